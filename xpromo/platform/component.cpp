/*
 * Forwards a component's delayed calls and routines to the engine of the scene object it sits on,
 * passing the component itself as target or owner. object_ starts null and is dereferenced
 * unchecked, so these calls need it set first.
 */
#include "xpromo/platform/component.h"

#include "xpromo/platform/object.h"

namespace xpromo::platform {

Engine& Component::GetEngine() const {
    return *object_->GetEngine();
}

void Component::Invoke(std::string_view operation, double delaySeconds) {
    GetEngine().Invoke(*this, operation, delaySeconds);
}

void Component::InvokeRepeating(std::string_view operation, double delaySeconds,
                                double repeatSeconds) {
    GetEngine().InvokeRepeating(*this, operation, delaySeconds, repeatSeconds);
}

RoutineHandle Component::StartRoutine(Routine routine) {
    return GetEngine().StartRoutine(*this, std::move(routine));
}

void Component::StopRoutine(RoutineHandle handle) {
    GetEngine().StopRoutine(handle);
}

}  // namespace xpromo::platform
