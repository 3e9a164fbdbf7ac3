// The registry as a reference: every registered class with its fields, operations and SDK.
#include "app/reference/reference.h"

#include <nlohmann/json.hpp>

#include "app/common/value_json.h"
#include "app/components.h"
#include "xpromo/host/scene/state_machine.h"
#include "xpromo/platform/component.h"
#include "xpromo/platform/fsm/fsm_registry.h"
#include "xpromo/platform/object.h"
#include "xpromo/platform/registry.h"
#include "xpromo/platform/ui/ui.h"

namespace xpromo::app {

namespace {

using nlohmann::json;
using platform::FieldKind;

// These names end up in the type column and the JSON, so changing one changes the generated
// reference.
const char* KindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::Bool:
            return "bool";
        case FieldKind::Int:
            return "int";
        case FieldKind::Float:
            return "float";
        case FieldKind::String:
            return "string";
        case FieldKind::Object:
            return "object";
        case FieldKind::ObjectList:
            return "object list";
        case FieldKind::StringList:
            return "string list";
        case FieldKind::Json:
            return "json";
    }
    // Reached only by a value outside the cases above.
    return "json";
}

// A field's value as a scene file would write it.
json ValueJson(const platform::Value& value) {
    return ValueToJson(value, [](const platform::GameObject& o) { return o.Name(); });
}

// An operation that can take an object is listed as such even if it can take text too. Null means
// no argument, which becomes JSON null and is printed as "none".
const char* ArgumentName(const platform::OperationInfo& op) {
    if (op.callWithObject)
        return "object";
    if (op.callWithText)
        return "text";
    return nullptr;
}

json ComponentJson(const platform::ClassInfo& info) {
    // Defaults are read from a new instance, before any scene value or hook has touched it.
    std::unique_ptr<platform::Component> instance = info.create ? info.create() : nullptr;
    // Made an array at once, so that a class without fields gives [] and not null;
    // PrintClassReference skips its table in that case.
    json fields = json::array();
    for (const platform::FieldInfo& f : info.fields) {
        fields.push_back({{"name", f.name},
                          {"type", KindName(f.kind)},
                          {"default", instance ? ValueJson(f.get(*instance)) : json(nullptr)},
                          {"access", "public"}});
    }
    json operations = json::array();
    for (const platform::OperationInfo& op : info.operations) {
        const char* argument = ArgumentName(op);
        operations.push_back(
            {{"name", op.name},
             {"access", op.access == platform::Access::Public ? "public" : "private"},
             {"argument", argument ? json(argument) : json(nullptr)}});
    }
    return {{"name", info.name},
            {"sdk", info.sdk.empty() ? json(nullptr) : json(info.sdk)},
            {"fields", std::move(fields)},
            {"operations", std::move(operations)}};
}

// Writes only the hints that are set, so a missing key means the hint does not apply. "list" and
// "column" go together: EditorText reads the column whenever it finds a list.
json EditorJson(const platform::fsm::EditorHints& e) {
    // Starts as an object, not null, because EditorText calls value() on it, which throws on
    // anything but an object.
    json out = json::object();
    if (e.required)
        out["required"] = true;
    if (!e.needsComponent.empty())
        out["needs_component"] = e.needsComponent;
    if (!e.listLabel.empty()) {
        out["list"] = e.listLabel;
        out["column"] = e.columnLabel;
    }
    if (e.slider)
        out["slider"] = {{"min", e.slider->min}, {"max", e.slider->max}};
    return out;
}

// Unlike ComponentJson this needs info.create to be set, as the instance is used at once.
json ActionJson(const platform::fsm::ActionClass& info) {
    std::unique_ptr<platform::fsm::Action> instance = info.create();
    // The defaults are the ones the runtime's reset gives.
    instance->Reset();
    json inputs = json::array();
    for (const platform::fsm::InputInfo& input : info.inputs) {
        json value;
        // The getter writes the instance's current value into the JSON; it must come after Reset
        // to show the default.
        input.get(*instance, value);
        inputs.push_back({{"name", input.name},
                          {"type", input.type},
                          {"default", std::move(value)},
                          {"access", "public"},
                          {"editor", EditorJson(input.editor)}});
    }
    return {{"name", info.name},
            {"category", info.category},
            {"tooltip", info.tooltip},
            {"inputs", std::move(inputs)}};
}

// Formats a value as a code span in a table cell. The dump keeps JSON quotes, so the text a|b
// comes out as "a\|b" between backticks, and a missing default as null.
std::string Code(const json& value) {
    std::string text = value.dump();
    // A Markdown table cell cannot hold a bar.
    std::string out;
    for (char c : text)
        out += c == '|' ? std::string("\\|") : std::string(1, c);
    return "`" + out + "`";
}

// Joins the hints from EditorJson into one cell. With required set, list "Events" and column
// "Name" it gives: required; list "Events", column "Name". No hints at all give "plain".
std::string EditorText(const json& editor) {
    std::string out;
    auto add = [&out](const std::string& part) { out += (out.empty() ? "" : "; ") + part; };
    if (editor.value("required", false))
        add("required");
    if (editor.contains("needs_component"))
        add("needs a " + editor["needs_component"].get<std::string>());
    if (editor.contains("list"))
        add("list \"" + editor["list"].get<std::string>() + "\", column \"" +
            editor["column"].get<std::string>() + "\"");
    if (editor.contains("slider"))
        add("slider " + editor["slider"]["min"].dump() + " to " + editor["slider"]["max"].dump());
    return out.empty() ? "plain" : out;
}

}  // namespace

// Registers the classes in the global registry itself before listing them, so the caller need not
// have done so. It therefore changes global state. A component class that is not registered by one
// of these calls, or earlier, does not appear.
json ClassReference() {
    platform::Registry& registry = platform::Registry::Global();
    platform::RegisterPlatformTypes(registry);
    registry.Add<host::StateMachine>();
    RegisterComponents(registry);

    json components = json::array();
    for (const platform::ClassInfo* info : registry.Classes())
        components.push_back(ComponentJson(*info));
    // Sorted by name, so that the order of registration does not show in the output. The actions
    // below keep the order their registry gives.
    std::sort(components.begin(), components.end(),
              [](const json& a, const json& b) { return a["name"] < b["name"]; });
    json actions = json::array();
    for (const platform::fsm::ActionClass* info : platform::fsm::ActionRegistry::Global().Classes())
        actions.push_back(ActionJson(*info));
    return {{"components", std::move(components)}, {"actions", std::move(actions)}};
}

// Works from the JSON of ClassReference alone and never asks the registry. The keys are read with
// operator[] on a const json, which requires them to exist, so a key renamed in ComponentJson,
// ActionJson or EditorJson must be renamed here or in EditorText too.
void PrintClassReference(const json& reference, std::ostream& out) {
    out << "# Component reference\n\n"
           "Every class a scene file can name, as the registry describes it. Generated by "
           "`xpromo classes`\n(`make docs` writes it to docs/components.md; a test fails when "
           "the file is out of date).\n`xpromo classes --json` gives the same as JSON, and "
           "`xpromo schema` a JSON Schema of scene files.\n\n"
           "Scene files set a component's public fields under `\"fields\"`; graphs, tap "
           "bindings and `xpromo play`\ncall its public operations; delayed calls reach the "
           "private ones too.\n";
    out << "\n## Components\n";
    for (const json& c : reference["components"]) {
        out << "\n### " << c["name"].get<std::string>() << "\n\n";
        out << "SDK: " << (c["sdk"].is_null() ? "none" : c["sdk"].get<std::string>()) << "\n";
        // A class without fields gets no table rather than an empty one; the same goes for
        // operations.
        if (!c["fields"].empty()) {
            out << "\n| field | type | default | access |\n|---|---|---|---|\n";
            for (const json& f : c["fields"]) {
                out << "| `" << f["name"].get<std::string>() << "` | "
                    << f["type"].get<std::string>() << " | " << Code(f["default"]) << " | "
                    << f["access"].get<std::string>() << " |\n";
            }
        }
        if (!c["operations"].empty()) {
            out << "\n| operation | argument | access |\n|---|---|---|\n";
            for (const json& op : c["operations"]) {
                out << "| `" << op["name"].get<std::string>() << "` | "
                    << (op["argument"].is_null() ? "none" : op["argument"].get<std::string>())
                    << " | " << op["access"].get<std::string>() << " |\n";
            }
        }
    }
    out << "\n## State-machine actions\n";
    for (const json& a : reference["actions"]) {
        out << "\n### " << a["name"].get<std::string>() << "\n\n";
        out << "Category \"" << a["category"].get<std::string>()
            << "\": " << a["tooltip"].get<std::string>() << "\n";
        // Printed for each action, so one without inputs shows just the table's head.
        out << "\n| input | type | default on reset | access | editor |\n|---|---|---|---|---|\n";
        for (const json& i : a["inputs"]) {
            out << "| `" << i["name"].get<std::string>() << "` | " << i["type"].get<std::string>()
                << " | " << Code(i["default"]) << " | " << i["access"].get<std::string>() << " | "
                << EditorText(i["editor"]) << " |\n";
        }
    }
}

}  // namespace xpromo::app
