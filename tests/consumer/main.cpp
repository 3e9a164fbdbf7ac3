// Registers the board's classes from the installed package and finds them by name.
#include "xpromo/board/register.h"
#include "xpromo/platform/registry.h"

int main() {
    xpromo::board::Register(xpromo::platform::Registry::Global());
    return xpromo::platform::Registry::Global().Find("BoardAdsVesmora") ? 0 : 1;
}
