// The SDK test console's screens in the registry.
#include "console/register.h"

#include "console/second_scene.h"
#include "console/start_scene.h"
#include "console/test_scene.h"

namespace console {

void Register(platform::Registry& registry) {
    registry.Add<StartScene>();
    registry.Add<SecondScene>();
    registry.Add<TestScene>();
}

}  // namespace console
