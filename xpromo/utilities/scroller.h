#pragma once
// Scroller: moves its object up the world's vertical axis through one loop length, over and over,
// in step with the global game clock: a looping background scroll.
#include "xpromo/platform/object.h"

namespace xpromo::utilities {

class Scroller : public platform::Component {
public:
    float scrollSpeed = 0;  // world units a second; the sign gives the direction
    // Length of one loop in world units, measured along the up axis despite its name. A length
    // that is not positive leaves the object at its start position, with one warning.
    float tileSizeZ = 1.0f;

    void Start() override;
    void Update() override;

    static void Describe(platform::TypeInfo<Scroller>& t);

private:
    platform::Vec3 startPosition;  // the object's position when the component started
    bool warnedTileSize_ = false;  // set by the first frame that met a length not positive
};

}  // namespace xpromo::utilities
