#pragma once
// The hook that initialises the marketing SDK's plugin when its scene wakes.
#include "xpromo/platform/component.h"

namespace xpromo::marketing {

class IgaworksReset : public platform::Component {
public:
    // Initialises the marketing SDK's plugin.
    void Awake() override;

    static void Describe(platform::TypeInfo<IgaworksReset>& t);
};

}  // namespace xpromo::marketing
