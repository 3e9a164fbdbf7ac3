#pragma once
// The attribution-event hooks the game's state-machine graphs call: a first-time experience
// and a retention event, each named by the scene.
#include <string>

#include "xpromo/platform/component.h"

namespace xpromo::marketing {

class AdbrixNewUser : public platform::Component {
public:
    std::string Flag;  // the event's name, passed on unchecked

    // Reports a first-time-experience event named Flag, every time it is called.
    void Send();

    static void Describe(platform::TypeInfo<AdbrixNewUser>& t);
};

class AdbrixRetention : public platform::Component {
public:
    std::string Flag;  // the event's name, passed on unchecked

    // Reports a retention event named Flag, without a parameter.
    void Send();

    static void Describe(platform::TypeInfo<AdbrixRetention>& t);
};

}  // namespace xpromo::marketing
