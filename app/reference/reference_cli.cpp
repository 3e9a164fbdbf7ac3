// The `classes` and `schema` subcommands.
#include "app/reference/reference_cli.h"

#include <nlohmann/json.hpp>

#include "app/reference/reference.h"
#include "app/reference/scene_schema.h"

namespace xpromo::app {

// Sets up two subcommands and runs the one that was parsed. AddReference must come first and the
// command line must be parsed next, because RunReference calls parsed() on pointers that start as
// null. Both outputs are built from a new ClassReference result and go to the given stream.
void AddReference(CLI::App& root, ReferenceArgs& a) {
    a.classes = root.add_subcommand(
        "classes", "List every registered class: fields, types, defaults, operations, SDK");
    // CLI11 keeps a reference to a.json and writes it while parsing, so the args object must stay
    // in place until then.
    a.classes->add_flag("--json", a.json, "Print one JSON object instead of Markdown");
    a.classes->footer(
        "\nThe Markdown is docs/components.md. --json prints {components: [{name, sdk, fields: "
        "[{name, type, default, access}], operations: [{name, access, argument}]}], actions: "
        "[{name, category, tooltip, inputs: [{name, type, default, access, editor}]}]}.");
    a.schema = root.add_subcommand("schema", "Print a JSON Schema (draft 2020-12) of scene files");
    a.schema->footer(
        "\nA scene file names it in \"$schema\" for an editor to check the scene as it is "
        "typed: xpromo schema > scene.schema.json");
}

int RunReference(const ReferenceArgs& a, std::ostream& out) {
    if (a.classes->parsed()) {
        const nlohmann::json reference = ClassReference();
        if (a.json)
            out << reference.dump(2) << "\n";
        else
            PrintClassReference(reference, out);
        return 0;
    }
    if (a.schema->parsed()) {
        out << SceneSchema(ClassReference()).dump(2) << "\n";
        return 0;
    }
    return -1;
}

}  // namespace xpromo::app
