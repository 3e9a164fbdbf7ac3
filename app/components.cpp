#include "app/components.h"

#include "ads/register.h"
#include "board/register.h"

namespace app {

void RegisterComponents(platform::Registry& registry) {
    board::Register(registry);
    ads::Register(registry);
}

}  // namespace app
