// The world's fixed sizes: every map is 512 x 512 columns of 64 blocks, in
// the map frame (x, y horizontal, z down, z = 63 the bottom layer). The store,
// the physics, the support search and both programs' rules read them here.
#pragma once

constexpr int WORLD_SIZE_X = 512;
constexpr int WORLD_SIZE_Y = 512;
constexpr int WORLD_SIZE_Z = 64;
constexpr int WORLD_BOTTOM_Z = WORLD_SIZE_Z - 1; // the layer nobody can dig
