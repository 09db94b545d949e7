// Seeded generator of the reference maps (512 x 512 x 64 VXL) and their encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int MAP_X = 512, MAP_Y = 512, MAP_Z = 64;

enum Material : uint8_t {
    MAT_AIR = 0,
    MAT_WATER,
    MAT_GRASS,
    MAT_DIRT,
    MAT_ROCK,
    MAT_SAND,
    MAT_GRAVEL,
    MAT_PLANK,
    MAT_BRICK,
    MAT_STONE,
    MAT_ROOF,
    MAT_LOG,
    MAT_LEAVES,
    MAT_CONCRETE,
    MAT_SNOW,
};

// Map frame: z = 0 is the sky side, z = 63 the bottom layer (always solid).
struct Terrain {
    uint32_t seed = 0;
    std::vector<uint8_t> mat; // (y * MAP_X + x) * MAP_Z + z
};

enum MapStyle { MAP_QUARRY, MAP_HAMLET };

Terrain terrain_generate(MapStyle style, uint32_t seed);
uint8_t terrain_get(const Terrain& t, int x, int y, int z); // x, y wrap; z outside -> air above, solid below
// The colour of a cell as red << 16 | green << 8 | blue.
uint32_t terrain_colour(const Terrain& t, int x, int y, int z);
// Encodes the whole map in VXL column order, colouring exactly the exposed cells.
std::vector<uint8_t> terrain_encode(const Terrain& t);
