#pragma once
// The registry as a reference: every component class and state-machine action the command
// registers, with its fields, types, defaults, access, operations, editor hints and SDK. The
// source of `xpromo classes`, `xpromo schema` and docs/components.md.
#include <ostream>

#include <nlohmann/json_fwd.hpp>

namespace xpromo::app {

// Registers every class the command knows (the platform's, the host's state machine and the
// components') in the global registries, and returns the reference of them:
//   {"components": [{name, sdk, fields: [{name, type, default, access}],
//                    operations: [{name, access, argument}]}],
//    "actions": [{name, category, tooltip, inputs: [{name, type, default, access, editor}]}]}
nlohmann::json ClassReference();

// The reference as Markdown, the text of docs/components.md.
void PrintClassReference(const nlohmann::json& reference, std::ostream& out);

}  // namespace xpromo::app
