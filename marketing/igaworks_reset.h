#pragma once
// The hook that initialises the marketing SDK's plugin when its scene wakes.
#include "platform/component.h"

namespace marketing {

class IgaworksReset : public platform::Component {
public:
    // Initialises the marketing SDK's plugin.
    void Awake() override;

    static void Describe(platform::TypeInfo<IgaworksReset>& t);
};

}  // namespace marketing
