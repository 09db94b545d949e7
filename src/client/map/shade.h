// Sun shade: the world is lit from above and from -z, so every solid cell on
// the diagonal up and towards -z darkens what lies below it. The terrain
// meshes shade their blocks with it and models standing in the world take
// their light from it, so that a player in a block's shadow is as dark as the
// block. Pure code; the caller says what is solid.
#pragma once

#include <cstdint>

// Shade of full light.
constexpr uint32_t MAP_SHADE_FULL = 127;

// The shade of game cell (x, y, z) in 127ths: 127 less 20 - 2k (18, 16, ... 2)
// for each k = 1 ... 9 with y + k inside the map's 64 layers whose cell
// (x, y + k, z - k) is solid. solid(x, y, z) answers in game coordinates and
// wraps z around the map itself when it has to.
template <typename Solid>
constexpr uint32_t map_sun_shade_with(const Solid& solid, int32_t x, int32_t y, int32_t z) {
    uint32_t shade = MAP_SHADE_FULL;
    for (int32_t k = 1; k <= 9 && y + k <= 63; k++) {
        if (solid(x, y + k, z - k)) {
            shade -= static_cast<uint32_t>(20 - 2 * k);
        }
    }
    return shade;
}

// The same over the world map (one read-locked store call per cell): the
// light of a model standing in game cell (x, y, z).
uint32_t map_sun_shade(int32_t x, int32_t y, int32_t z);
