#pragma once
// Sprites: named image assets that a scene lists, and the component that shows one of them.
#include <memory>
#include <string>

#include "xpromo/platform/object.h"

namespace xpromo::platform {

// A named image asset. Scenes list their sprites at the top level; components hold them by
// reference, so a sprite lives as long as anything shows it.
struct Sprite {
    std::string name;
};

// Empty for "no sprite".
using SpriteRef = std::shared_ptr<const Sprite>;

// Shows one sprite on its object, or none.
class SpriteRenderer : public Component {
public:
    SpriteRef sprite;

    static void Describe(TypeInfo<SpriteRenderer>& t);
};

// The name of a sprite, or "null" for none, for messages.
std::string SpriteName(const SpriteRef& sprite);

namespace detail {

// A scene writes a sprite as its name in the scene's "sprites" list, or null for none.
template <>
struct FieldTraits<SpriteRef> {
    static constexpr FieldKind kind = FieldKind::Json;
    static SpriteRef From(const Value& v, const std::string& name);
    static Value To(const SpriteRef& v);
};

}  // namespace detail
}  // namespace xpromo::platform
