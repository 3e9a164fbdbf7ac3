// Registers the board's classes from the installed package and finds them by name.
#include "board/register.h"
#include "platform/registry.h"

int main() {
    board::Register(platform::Registry::Global());
    return platform::Registry::Global().Find("BoardAdsVesmora") ? 0 : 1;
}
