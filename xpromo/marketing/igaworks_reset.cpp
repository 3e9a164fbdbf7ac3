// The hook that initialises the marketing SDK's plugin when its scene wakes.
#include "xpromo/marketing/igaworks_reset.h"

#include "xpromo/platform/sdk/marketing_sdk.h"

namespace xpromo::marketing {

void IgaworksReset::Awake() {
    Sdk<platform::MarketingSdk>().InitPlugin();
}

void IgaworksReset::Describe(platform::TypeInfo<IgaworksReset>& t) {
    t.Name("IgaworksReset").Uses("marketing");
}

}  // namespace xpromo::marketing
