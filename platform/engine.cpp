/*
 * Holds the process-wide engine pointer, null until set, and never deletes it.
 */
#include "platform/engine.h"

namespace platform {

namespace {
Engine* current = nullptr;
}

Engine* Engine::Current() {
    return current;
}
void Engine::SetCurrent(Engine* engine) {
    current = engine;
}

}  // namespace platform
