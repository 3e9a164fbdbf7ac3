// Scroller: a looping vertical scroll on the global game clock.
#include "xpromo/utilities/scroller.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace xpromo::utilities {

namespace {

// x wrapped into one loop [0, length], as the engine's repeat does it.
float Repeat(float x, float length) {
    return std::clamp(x - std::floor(x / length) * length, 0.0f, length);
}

}  // namespace

void Scroller::Start() {
    startPosition = Object().position;
}

void Scroller::Update() {
    if (!(tileSizeZ > 0) || !std::isfinite(tileSizeZ)) {
        if (!warnedTileSize_) {
            warnedTileSize_ = true;
            Log().Warning(fmt::format(
                "Scroller on '{}': tileSizeZ {} is not a positive length; the object stays at "
                "its start position",
                Object().Path(), tileSizeZ));
        }
        Object().position = startPosition;
        return;
    }
    const float x = static_cast<float>(Time().Time()) * scrollSpeed;
    const float offset = Repeat(x, tileSizeZ);
    Object().position = {startPosition.x, startPosition.y + offset, startPosition.z};
}

void Scroller::Describe(platform::TypeInfo<Scroller>& t) {
    t.Name("Scroller")
        .Field("scrollSpeed", &Scroller::scrollSpeed)
        .Field("tileSizeZ", &Scroller::tileSizeZ);
}

}  // namespace xpromo::utilities
