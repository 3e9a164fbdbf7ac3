/*
 * Keeps one process-wide pointer to the running engine, null until SetCurrent stores one.
 */
#include "xpromo/platform/engine.h"

namespace xpromo::platform {

namespace {
Engine* current = nullptr;
}

Engine* Engine::Current() {
    return current;
}
void Engine::SetCurrent(Engine* engine) {
    current = engine;
}

}  // namespace xpromo::platform
