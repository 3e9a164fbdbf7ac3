// Sprites: named image assets that a scene lists, and the component that shows one of them.
#include "xpromo/platform/ui/sprite.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace xpromo::platform {

void SpriteRenderer::Describe(TypeInfo<SpriteRenderer>& t) {
    t.Name("SpriteRenderer").Field("sprite", &SpriteRenderer::sprite);
}

std::string SpriteName(const SpriteRef& sprite) {
    return sprite ? sprite->name : "null";
}

namespace detail {

// The string is resolved through the scene that came with the value, so a name means whatever that
// scene's FindSprite returns for it.
SpriteRef FieldTraits<SpriteRef>::From(const Value& v, const std::string& name) {
    const auto* value = std::get_if<JsonValue>(&v);
    // Tested left to right: get_if gives null when the value holds another kind, so neither
    // pointer is dereferenced before it is checked.
    if (!value || !value->json || !(value->json->is_null() || value->json->is_string())) {
        throw std::invalid_argument("field '" + name + "' expects a sprite name or null");
    }
    // Null needs no lookup, so it is accepted ahead of the scene check, even without a scene.
    if (value->json->is_null())
        return nullptr;
    if (!value->scene) {
        throw std::invalid_argument("field '" + name + "' names a sprite outside of a scene");
    }
    return value->scene->FindSprite(value->json->get<std::string>());
}

Value FieldTraits<SpriteRef>::To(const SpriteRef& v) {
    return JsonValue{std::make_shared<const nlohmann::json>(v ? nlohmann::json(v->name)
                                                              : nlohmann::json(nullptr)),
                     nullptr};
}

}  // namespace detail
}  // namespace xpromo::platform
