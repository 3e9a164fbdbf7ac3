/*
 * Carries out taps and registers the platform's component classes. Each Describe publishes its
 * class under a name, with any fields and operations it exposes. Tap uses such descriptions from
 * the other side, searching the target's components for an operation by name.
 */
#include "xpromo/platform/ui/ui.h"

#include <stdexcept>

#include "xpromo/platform/ui/sprite.h"

namespace xpromo::platform {

void ImageSlot::Describe(TypeInfo<ImageSlot>& t) {
    t.Name("ImageSlot");
}

void TapBinding::Tap() {
    if (!target) {
        throw std::invalid_argument("tap on '" + Object().Name() + "': no target");
    }
    for (auto& c : target->Components()) {
        const OperationInfo* op = c->Class().FindOperation(operation);
        if (!op)
            continue;
        // A private match ends the search with an error, even if a later component has a public
        // operation of that name.
        if (op->access != Access::Public) {
            throw std::invalid_argument("tap on '" + Object().Name() + "': operation '" +
                                        operation + "' of " + c->Class().name +
                                        " is private; a tap reaches only public operations");
        }
        // An operation whose form does not fit passSelf is passed over and the search goes on; if
        // none fits, the error after the loop reports it as absent.
        if (passSelf && op->callWithObject) {
            op->callWithObject(*c, Object());
            return;
        }
        if (!passSelf && op->call) {
            op->call(*c);
            return;
        }
    }
    throw std::invalid_argument("tap on '" + Object().Name() + "': '" + target->Name() +
                                "' has no operation '" + operation + "'");
}

void TapBinding::Describe(TypeInfo<TapBinding>& t) {
    t.Name("TapBinding")
        .Field("target", &TapBinding::target)
        .Field("operation", &TapBinding::operation)
        .Field("passSelf", &TapBinding::passSelf)
        .Operation("Tap", &TapBinding::Tap);
}

void RegisterPlatformTypes(Registry& registry) {
    registry.Add<ImageSlot>();
    registry.Add<TapBinding>();
    registry.Add<SpriteRenderer>();
}

}  // namespace xpromo::platform
