// Embeds the reference host from the installed package: an engine on virtual time with the
// board's classes registered runs one second.
#include "xpromo/board/register.h"
#include "xpromo/host/engine/engine.h"
#include "xpromo/platform/registry.h"

int main() {
    xpromo::board::Register(xpromo::platform::Registry::Global());
    xpromo::host::Engine engine;
    engine.RunFor(1.0);
    return engine.Now() >= 1.0 ? 0 : 1;
}
