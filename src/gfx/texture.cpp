/*
 * Creates and frees GL textures together with the pixel memory they own, and builds the fog
 * gradient and the empty minimap. texture_init_world needs a current GL context, because
 * texture_create uploads at once.
 */
#include "gfx/texture.h"

#include "core/log.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>

Texture fog_texture;
Texture minimap_texture;

void texture_fog_gradient(uint8_t* pixels, int size) {
    float centre = static_cast<float>(size) / 2.0f;
    for (int r = 0; r < size; r++) {
        for (int c = 0; c < size; c++) {
            float dr = static_cast<float>(r) - centre, dc = static_cast<float>(c) - centre;
            // At size 512, a pixel 128 from the centre gets 128 / 256 * 255 = 127.5, stored as
            // 127. The corners exceed 255 and are capped before the cast, which would be undefined
            // for them.
            float level = std::sqrt(dr * dr + dc * dc) / centre * 255.0f;
            uint8_t grey = level >= 255.0f ? 255 : static_cast<uint8_t>(level);
            uint8_t* p = pixels + 4 * (static_cast<size_t>(r) * size + c);
            p[0] = grey;
            p[1] = grey;
            p[2] = grey;
            p[3] = 255;
        }
    }
}

void texture_create(Texture* texture, int width, int height, uint8_t* pixels) {
    texture->width = width;
    texture->height = height;
    texture->pixels = pixels;
    glGenTextures(1, &texture->name);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void texture_set_linear(unsigned int name) {
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void texture_init_world() {
    // Null pixels reserve storage without filling it.
    texture_create(&minimap_texture, MINIMAP_SIZE, MINIMAP_SIZE, nullptr);
    auto* fog = static_cast<uint8_t*>(malloc(static_cast<size_t>(FOG_TEXTURE_SIZE) * FOG_TEXTURE_SIZE * 4));
    if (!fog) {
        FATAL_ALLOC("texture_init_world");
    }
    texture_fog_gradient(fog, FOG_TEXTURE_SIZE);
    texture_create(&fog_texture, FOG_TEXTURE_SIZE, FOG_TEXTURE_SIZE, fog);
    // Has to follow texture_create, which sets nearest filtering.
    texture_set_linear(fog_texture.name);
}

// The pixels must come from malloc, or be null. Clearing the record makes a second call harmless,
// since name and pixels are then 0.
void texture_free(Texture* texture) {
    if (texture->name) {
        glDeleteTextures(1, &texture->name);
    }
    free(texture->pixels);
    *texture = Texture{};
}
