// Textures: GL texture objects with their RGBA pixels, and the textures the
// program generates itself. For now the world's two: the fog gradient and the
// minimap that chunk meshing fills tile by tile.
#pragma once

#include <cstdint>

struct Texture {
    int width, height;
    unsigned int name; // GL texture name, 0 while unset
    uint8_t* pixels;   // RGBA, row-major; kept after upload, null for the minimap
};

constexpr int FOG_TEXTURE_SIZE = 512;
constexpr int MINIMAP_SIZE = 512;

extern Texture fog_texture;
extern Texture minimap_texture;

// Radial grey gradient: pixel (column c, row r) has grey trunc(d / 256 x 255),
// d its distance from (256, 256), capped at opaque white. size x size x 4 bytes.
void texture_fog_gradient(uint8_t* pixels, int size);
// Creates the GL texture for width x height pixels (pixels may be null:
// storage only). Nearest filtering, repeat wrapping. Takes ownership of pixels.
void texture_create(Texture* texture, int width, int height, uint8_t* pixels);
void texture_set_linear(unsigned int name);
// Creates the generated textures the world pass and the minimap need. Main
// thread, after the GL context exists.
void texture_init_world();
void texture_free(Texture* texture);
