// The hook that initialises the marketing SDK's plugin when its scene wakes.
#include "marketing/igaworks_reset.h"

#include "platform/marketing_sdk.h"

namespace marketing {

void IgaworksReset::Awake() {
    Sdk<platform::MarketingSdk>().InitPlugin();
}

void IgaworksReset::Describe(platform::TypeInfo<IgaworksReset>& t) {
    t.Name("IgaworksReset").Uses("marketing");
}

}  // namespace marketing
