// The SDK test console's screens in the registry.
#include "xpromo/console/register.h"

#include "xpromo/console/second_scene.h"
#include "xpromo/console/start_scene.h"
#include "xpromo/console/test_scene.h"

namespace xpromo::console {

void Register(platform::Registry& registry) {
    registry.Add<StartScene>();
    registry.Add<SecondScene>();
    registry.Add<TestScene>();
}

}  // namespace xpromo::console
