/*
 * Turns scene JSON into a tree of game objects with components, and reports the first mistake as
 * an exception naming its place. Builder works in two passes. The first checks keys, creates
 * objects and components and sets plain field values, while object references and raw JSON fields
 * are put aside in links_. When all roots exist, the second resolves and sets those links, so a
 * path may name an object that comes later in the text. During it the Builder also serves as
 * lookup for nested paths and sprite names. If anything throws, the partly built roots are
 * destroyed on the way out.
 */
#include "xpromo/host/scene/scene_file.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>

#include "xpromo/platform/ui/sprite.h"

namespace xpromo::host {

using nlohmann::json;
using platform::FieldKind;
using platform::GameObject;

// Same lookup as the header's template; being a plain function, it is preferred for the vectors of
// raw pointers used below.
platform::GameObject* FindInRoots(const std::vector<platform::GameObject*>& roots,
                                  std::string_view path) {
    auto slash = path.find('/');
    // Without a slash, the length npos takes the whole path. "Board/Panels/Portrait" gives "Board"
    // here and "Panels/Portrait" for Find.
    std::string_view first = path.substr(0, slash);
    for (GameObject* root : roots) {
        if (root->Name() != first)
            continue;
        if (slash == std::string_view::npos)
            return root;
        // The first root of that name decides: if the rest is not found below it, a later root
        // with the same name is not tried.
        return root->Find(path.substr(slash + 1));
    }
    return nullptr;
}

namespace {

// An object or nested field waiting for the hierarchy to be complete.
struct PendingLink {
    // Set at the end of Build, so the component must stay at this address until then.
    platform::Component* component;
    const platform::FieldInfo* field;
    // The place for error messages, stored because the object path is no longer at hand when links
    // are resolved.
    std::string where;
    json value;
};

// Made for a single Build. It keeps references to the origin and registry, and raw pointers to
// roots whose ownership Build hands to its caller.
class Builder final : public platform::SceneLookup {
public:
    Builder(const std::string& origin, platform::Engine* engine, const platform::Registry& registry)
        : origin_(origin), engine_(engine), registry_(registry) {}

    std::vector<std::unique_ptr<GameObject>> Build(std::string_view text) {
        json doc;
        try {
            doc = json::parse(text);
        } catch (const json::exception& e) {
            Fail("", std::string("not valid JSON: ") + e.what());
        }
        if (!doc.is_object())
            Fail("", "the scene must be a JSON object");
        // Checked before anything is built; without this, a misspelt "object" would quietly give
        // an empty scene.
        for (auto& [key, value] : doc.items()) {
            // "$schema" names the scene's JSON Schema for editors (xpromo schema).
            if (key != "name" && key != "objects" && key != "sprites" && key != "$schema")
                Fail("", "unknown key '" + key + "'");
            (void)value;
        }
        // contains comes first because operator[] on a non-const json inserts a missing key. The
        // name is checked for its type and plays no further part.
        if (doc.contains("name") && !doc["name"].is_string()) {
            Fail("", "\"name\" must be a string");
        }

        if (doc.contains("sprites"))
            AddSprites(doc["sprites"]);

        std::vector<std::unique_ptr<GameObject>> roots;
        if (doc.contains("objects")) {
            const json& objects = doc["objects"];
            if (!objects.is_array())
                Fail("", "\"objects\" must be an array");
            for (const json& o : objects) {
                std::string name = ObjectName(o, "");
                // The root is owned by the vector before Fill runs, so an error inside Fill frees
                // it along with what was added so far.
                roots.push_back(std::make_unique<GameObject>(name, engine_));
                Fill(*roots.back(), o, name);
            }
        }

        // FindObject searches roots_, so it has to be complete before the first link is set.
        for (auto& r : roots)
            roots_.push_back(r.get());
        for (auto& link : links_)
            Link(link, roots_);
        return roots;
    }

    // platform::SceneLookup, for nested values; valid once the hierarchy is complete.
    GameObject& FindObject(std::string_view path) const override {
        // The lookup does not know which field asked, so it throws a plain reason, and Set adds
        // the object and field when it catches it.
        GameObject* o = FindInRoots(roots_, path);
        if (!o)
            throw std::invalid_argument("no object at path '" + std::string(path) + "'");
        return *o;
    }
    platform::SpriteRef FindSprite(std::string_view name) const override {
        // The map's std::less<> comparator allows searching by string_view without building a
        // string.
        auto it = sprites_.find(name);
        if (it == sprites_.end()) {
            throw std::invalid_argument("no sprite named '" + std::string(name) +
                                        "' in the scene's \"sprites\"");
        }
        return it->second;
    }

private:
    void AddSprites(const json& list) {
        if (!list.is_array())
            Fail("", "\"sprites\" must be an array of names");
        for (const json& name : list) {
            if (!name.is_string() || name.get_ref<const std::string&>().empty())
                Fail("", "\"sprites\" must be an array of non-empty names");
            auto sprite =
                std::make_shared<const platform::Sprite>(platform::Sprite{name.get<std::string>()});
            // emplace leaves an existing entry alone and returns false. It was given a copy of the
            // pointer, so sprite is still valid for the message.
            if (!sprites_.emplace(sprite->name, sprite).second)
                Fail("", "\"sprites\" names '" + sprite->name + "' twice");
        }
    }

    // Joins origin, place and reason, as in "scene 'board': object 'Board', field 'x': expects a
    // number"; an empty place is left out. Being noreturn, it can end a switch case in Scalar
    // without a break.
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw std::runtime_error(origin_ + (where.empty() ? "" : ": " + where) + ": " + what);
    }

    std::string ObjectName(const json& o, const std::string& parentPath) const {
        // The object's own name is still unknown at this point, so the message points to its
        // parent.
        std::string where = parentPath.empty() ? "object" : "a child of '" + parentPath + "'";
        if (!o.is_object())
            Fail(where, "must be a JSON object");
        if (!o.contains("name") || !o["name"].is_string())
            Fail(where, "needs a string \"name\"");
        return o["name"].get<std::string>();
    }

    std::vector<float> Numbers(const json& value, std::size_t count, const std::string& where,
                               const char* key) const {
        // Built once with fmt: GCC 12 at -O3 warns falsely (-Wrestrict) on the string sum.
        const auto wrongShape = [&] {
            return fmt::format("\"{}\" must be an array of {} numbers", key, count);
        };
        if (!value.is_array() || value.size() != count) {
            Fail(where, wrongShape());
        }
        std::vector<float> out;
        for (const json& v : value) {
            // Integers and fractions both count as numbers, so [0, 1.5, 2] is accepted; each value
            // is narrowed to float.
            if (!v.is_number()) {
                Fail(where, wrongShape());
            }
            out.push_back(v.get<float>());
        }
        return out;
    }

    // Goes depth first: the object's own values, then its components, then its children. Keys that
    // are absent leave the object's defaults untouched.
    void Fill(GameObject& object, const json& o, const std::string& path) {
        std::string where = "object '" + path + "'";
        for (auto& [key, value] : o.items()) {
            if (key == "name")
                continue;
            if (key == "active") {
                if (!value.is_boolean())
                    Fail(where, "\"active\" must be true or false");
                object.SetActive(value.get<bool>());
            } else if (key == "position") {
                auto n = Numbers(value, 3, where, "position");
                object.position = {n[0], n[1], n[2]};
            } else if (key == "rect") {
                auto n = Numbers(value, 4, where, "rect");
                object.rect = {n[0], n[1], n[2], n[3]};
            } else if (key != "components" && key != "children") {
                Fail(where, "unknown key '" + key + "'");
            }
        }
        // Kept out of the loop above because json iterates its keys in sorted order, which would
        // put "children" ahead of "components".
        if (o.contains("components")) {
            const json& list = o["components"];
            if (!list.is_array())
                Fail(where, "\"components\" must be an array");
            for (const json& c : list)
                AddComponent(object, c, where);
        }
        if (o.contains("children")) {
            const json& list = o["children"];
            if (!list.is_array())
                Fail(where, "\"children\" must be an array");
            for (const json& child : list) {
                std::string name = ObjectName(child, path);
                // The path grows by a level per call, from "Board" to "Board/Panels", and is used
                // for messages alone; the tree itself comes from CreateChild.
                Fill(object.CreateChild(name), child, path + "/" + name);
            }
        }
    }

    void AddComponent(GameObject& object, const json& c, const std::string& objectWhere) {
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
            Fail(objectWhere, "a component needs a string \"type\"");
        }
        std::string type = c["type"].get<std::string>();
        std::string where = objectWhere + ", component '" + type + "'";
        for (auto& [key, value] : c.items()) {
            if (key != "type" && key != "fields")
                Fail(where, "unknown key '" + key + "'");
            (void)value;
        }
        const platform::ClassInfo* info = registry_.Find(type);
        if (!info)
            Fail(objectWhere, "unknown component type '" + type + "'");
        // A class may be registered without a create function; it is turned away before
        // AddComponent is asked to make one.
        if (!info->create)
            Fail(where, "this class cannot be created");
        platform::Component& component = object.AddComponent(*info);

        if (!c.contains("fields"))
            return;
        const json& fields = c["fields"];
        if (!fields.is_object())
            Fail(where, "\"fields\" must be an object");
        // json keeps object keys sorted, so setters run in order of field name rather than file
        // order. Deferred kinds are set later still, after the plain fields of the entire scene.
        for (auto& [name, value] : fields.items()) {
            std::string fieldWhere = where + ", field '" + name + "'";
            const platform::FieldInfo* field = info->FindField(name);
            if (!field)
                Fail(where, "unknown field '" + name + "'");
            // Raw JSON may contain object paths at any depth, which FindObject can answer only
            // once the roots are complete.
            if (field->kind == FieldKind::Json) {
                links_.push_back({&component, field, fieldWhere, value});
                continue;
            }
            if (field->kind == FieldKind::Object || field->kind == FieldKind::ObjectList) {
                // Shape errors are caught now, which also lets Link read the strings without
                // checking their type again.
                CheckPaths(*field, value, fieldWhere);
                links_.push_back({&component, field, fieldWhere, value});
                continue;
            }
            Set(component, *field, Scalar(*field, value, fieldWhere), fieldWhere);
        }
    }

    platform::Value Scalar(const platform::FieldInfo& field, const json& v,
                           const std::string& where) const {
        switch (field.kind) {
            case FieldKind::Bool:
                if (v.is_boolean())
                    return v.get<bool>();
                Fail(where, "expects true or false");
            case FieldKind::Int:
                if (v.is_number_unsigned()) {
                    auto u = v.get<std::uint64_t>();
                    // Non-negative integers are stored as unsigned, and 9223372036854775808 would
                    // become negative in the cast below. A value such as 3000000000 passes,
                    // leaving any narrower range to the field's setter.
                    if (u > static_cast<std::uint64_t>(INT64_MAX)) {
                        Fail(where, "expects a 32-bit integer");
                    }
                    return static_cast<std::int64_t>(u);
                }
                if (v.is_number_integer())
                    return v.get<std::int64_t>();
                // A number written with a decimal point is a float to the parser, so even 1.0 is
                // refused for an integer field.
                Fail(where, "expects an integer");
            case FieldKind::Float:
                // Accepts integers as well: 3 is read as 3.0.
                if (v.is_number())
                    return v.get<double>();
                Fail(where, "expects a number");
            case FieldKind::String:
                if (v.is_string())
                    return v.get<std::string>();
                Fail(where, "expects a string");
            case FieldKind::StringList: {
                std::vector<std::string> out;
                if (!v.is_array())
                    Fail(where, "expects an array of strings");
                for (const json& s : v) {
                    if (!s.is_string())
                        Fail(where, "expects an array of strings");
                    out.push_back(s.get<std::string>());
                }
                return out;
            }
            // AddComponent filters these kinds out before calling Scalar. They are listed without
            // a default label so that a compiler can warn when a new kind is added.
            case FieldKind::Object:
            case FieldKind::ObjectList:
            case FieldKind::Json:
                break;
        }
        Fail(where, "unsupported field kind");
    }

    void CheckPaths(const platform::FieldInfo& field, const json& v,
                    const std::string& where) const {
        if (field.kind == FieldKind::Object) {
            // null is allowed for a single reference and means no object; inside a list it is
            // refused.
            if (!v.is_string() && !v.is_null())
                Fail(where, "expects an object path");
            return;
        }
        if (!v.is_array())
            Fail(where, "expects an array of object paths");
        for (const json& p : v) {
            if (!p.is_string())
                Fail(where, "expects an array of object paths");
        }
    }

    // Does not return null: a path that leads nowhere is an error, so a null reference comes only
    // from an explicit JSON null.
    GameObject* Resolve(const std::vector<GameObject*>& roots, const std::string& path,
                        const std::string& where) const {
        GameObject* o = FindInRoots(roots, path);
        if (!o)
            Fail(where, "no object at path '" + path + "'");
        return o;
    }

    void Link(const PendingLink& link, const std::vector<GameObject*>& roots) const {
        platform::Value value;
        if (link.field->kind == FieldKind::Json) {
            // The setter gets shared ownership of a copy of the JSON, but the lookup is this
            // Builder, which is gone when BuildScene returns. Lookups must therefore happen while
            // the setter runs.
            value = platform::JsonValue{std::make_shared<const json>(link.value), this};
        } else if (link.field->kind == FieldKind::Object) {
            // Both branches have type GameObject*, so a JSON null is passed on as a null object
            // pointer.
            value = link.value.is_null()
                        ? nullptr
                        : Resolve(roots, link.value.get<std::string>(), link.where);
        } else {
            std::vector<GameObject*> list;
            // Keeps the order of the JSON array; an empty array sets an empty list.
            for (const json& p : link.value) {
                list.push_back(Resolve(roots, p.get<std::string>(), link.where));
            }
            value = std::move(list);
        }
        Set(*link.component, *link.field, value, link.where);
    }

    void Set(platform::Component& component, const platform::FieldInfo& field,
             const platform::Value& value, const std::string& where) const {
        // Setters and the lookups they call throw without knowing their place in the scene;
        // catching here gives every such error its origin, object and field.
        try {
            field.set(component, value);
        } catch (const std::exception& e) {
            Fail(where, e.what());
        }
    }

    const std::string& origin_;
    platform::Engine* engine_;
    const platform::Registry& registry_;
    std::vector<PendingLink> links_;
    std::vector<GameObject*> roots_;
    std::map<std::string, platform::SpriteRef, std::less<>> sprites_;
};

}  // namespace

std::vector<std::unique_ptr<platform::GameObject>> BuildScene(std::string_view json,
                                                              const std::string& origin,
                                                              platform::Engine* engine,
                                                              const platform::Registry& registry) {
    // The Builder is a temporary that lasts for this statement, which is long enough for its
    // reference members.
    return Builder(origin, engine, registry).Build(json);
}

}  // namespace xpromo::host
