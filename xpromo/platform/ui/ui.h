#pragma once
// UI components the board's scenes are built from.
#include <memory>
#include <string>

#include "xpromo/platform/object.h"

namespace xpromo::platform {

// An image element: shows one texture. Its object's name and rect are the slot's.
class ImageSlot : public Component {
public:
    std::shared_ptr<Texture> texture;

    static void Describe(TypeInfo<ImageSlot>& t);
};

// A tap binding: a tap on this object calls `operation` on the first component of `target`
// whose class has it, passing this object when `passSelf` is set. Only public operations.
class TapBinding : public Component {
public:
    GameObject* target = nullptr;
    std::string operation;
    bool passSelf = false;

    // Throws std::invalid_argument when the target or the operation cannot be found, or when
    // the operation is private.
    void Tap();

    static void Describe(TypeInfo<TapBinding>& t);
};

// Adds the platform's own component classes to a registry.
void RegisterPlatformTypes(Registry& registry);

}  // namespace xpromo::platform
