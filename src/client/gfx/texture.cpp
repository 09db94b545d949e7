/*
 * Turns PNG files and computed pixel patterns into GL textures and draws rectangles with them from
 * client-side vertex arrays. A picture is decoded, resized if the context demands it and uploaded;
 * generated pixels join at the resize step, so both kinds start with the same filter and wrap
 * settings. The malloc'd pixel buffer belongs to its Texture until texture_free. texture_init
 * fills the shared textures and needs a current GL context. The rectangle functions flush text
 * queued under their area first, which keeps overlapping text and pictures in the order they were
 * issued.
 */
#include "gfx/texture.h"
#include "gfx/tesselator.h"
#include "gfx/textbatch.h"

#include "core/modules.h"
#include "shared/file.h"
#include "shared/log.h"

#include <GL/glew.h>
#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Indexed by TextureId, so the order here must match the enum entry for entry. A path left out
// would shift the later pictures and leave a null pointer at the end of the array.
const char* const texture_paths[TEXTURE_COUNT] = {
    "png/splash.png",       "png/health.png",       "png/block.png",       "png/grenade.png",
    "png/semiammo.png",     "png/smgammo.png",      "png/shotgunammo.png", "png/semi.png",
    "png/smg.png",          "png/shotgun.png",      "png/white.png",       "png/target.png",
    "png/indicator.png",    "png/player.png",       "png/medical.png",     "png/intel.png",
    "png/command.png",      "png/tracer.png",       "png/ui/wait.png",     "png/ui/join.png",
    "png/ui/reload.png",    "png/ui/bg.png",        "png/ui/input.png",    "png/ui/box_empty.png",
    "png/ui/box_check.png", "png/ui/collapsed.png", "png/ui/expanded.png", "png/ui/flags.png",
    "png/ui/alert.png",
};

Texture textures[TEXTURE_COUNT];
Texture palette_texture;
Texture minimap_texture;
Texture fog_texture;
Texture blank_texture;

// The caller owns the returned buffer and releases it with free. Width and height are written only
// on success, the error code and text only on failure; the text is a constant string that must not
// be freed.
uint8_t* texture_decode_png(const uint8_t* data, size_t size, int* width, int* height, unsigned* error_code,
                            const char** error_text) {
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    // Inspecting reads just the PNG header, so the size is known before any memory is spent on
    // pixels.
    unsigned error = lodepng_inspect(&w, &h, &state, data, size);
    lodepng_state_cleanup(&state);
    // A header error takes precedence, since w and h mean nothing then. The size complaint uses
    // code 0, which is lodepng's own code for success, so callers must detect failure by the null
    // return and not by the code.
    if (!error && (w > TEXTURE_MAX_SIDE || h > TEXTURE_MAX_SIDE)) {
        *error_code = 0;
        *error_text = "picture larger than 4096 pixels a side";
        return nullptr;
    }
    unsigned char* out = nullptr;
    if (!error) {
        // decode32 converts whatever colour type the file has to 8-bit RGBA, which is why the rest
        // of the code can count on 4 bytes per pixel.
        error = lodepng_decode32(&out, &w, &h, data, size);
    }
    if (error) {
        // out is still null when the header check or an early decoding step failed; free accepts
        // that.
        free(out);
        *error_code = error;
        *error_text = lodepng_error_text(error);
        return nullptr;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return out;
}

// Smallest power of two that is at least n: 600 gives 1024, 512 stays 512, and 1 or less gives 1.
// The bound of 2^30 stops the shift before it would overflow a signed int.
static int next_pow2(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) {
        p <<= 1;
    }
    return p;
}

// Each side is treated on its own, so the aspect ratio can change. Without the extension and with
// limit 4096, 600 x 300 becomes 1024 x 512; with limit 512 it becomes 512 x 512. Drawing uses
// coordinates from 0 to 1, so the stretched picture still fills its rectangle.
bool texture_pow2_target(int width, int height, int limit, bool npot, int* new_width, int* new_height) {
    int w, h;
    if (npot) {
        if (width <= limit && height <= limit) {
            // This early return leaves the output sizes unwritten, so callers may read them only
            // after a true result.
            return false;
        }
        w = std::min(limit, width);
        h = std::min(limit, height);
    } else {
        w = std::min(limit, next_pow2(width));
        h = std::min(limit, next_pow2(height));
    }
    *new_width = w;
    *new_height = h;
    return w != width || h != height;
}

// Each output pixel maps to i / new_width * width in the source, with no half-pixel shift.
// Widening a row of 0, 100 to four pixels samples at 0, 0.5, 1 and 1.5 and gives 0, 50, 100, 100.
// Shrinking blends at most two neighbours per axis and skips the rest: from four pixels to two it
// reads columns 0 and 2.
uint8_t* texture_resample(const uint8_t* pixels, int width, int height, int new_width, int new_height) {
    auto* out = static_cast<uint8_t*>(malloc(static_cast<size_t>(new_width) * new_height * 4));
    if (!out) {
        FATAL_ALLOC("texture_resize_pow2");
    }
    for (int j = 0; j < new_height; j++) {
        float sy = static_cast<float>(j) / static_cast<float>(new_height) * static_cast<float>(height);
        // The min guards against float rounding that would bring sy up to height, one row past the
        // end.
        int y0 = std::min(static_cast<int>(sy), height - 1);
        int y1 = std::min(y0 + 1, height - 1);
        float fy = sy - static_cast<float>(static_cast<int>(sy));
        for (int i = 0; i < new_width; i++) {
            float sx = static_cast<float>(i) / static_cast<float>(new_width) * static_cast<float>(width);
            int x0 = std::min(static_cast<int>(sx), width - 1);
            int x1 = std::min(x0 + 1, width - 1);
            float fx = sx - static_cast<float>(static_cast<int>(sx));
            // a and b are the left and right neighbours in the upper source row, c and d those in
            // the lower. The size_t cast makes the index arithmetic wide before the
            // multiplication.
            const uint8_t* a = pixels + 4 * (static_cast<size_t>(y0) * width + x0);
            const uint8_t* b = pixels + 4 * (static_cast<size_t>(y0) * width + x1);
            const uint8_t* c = pixels + 4 * (static_cast<size_t>(y1) * width + x0);
            const uint8_t* d = pixels + 4 * (static_cast<size_t>(y1) * width + x1);
            uint8_t* o = out + 4 * (static_cast<size_t>(j) * new_width + i);
            for (int k = 0; k < 4; k++) {
                float top = static_cast<float>(a[k]) * (1 - fx) + static_cast<float>(b[k]) * fx;
                float bottom = static_cast<float>(c[k]) * (1 - fx) + static_cast<float>(d[k]) * fx;
                float v = top * (1 - fy) + bottom * fy;
                // The fraction is dropped, not rounded, so 127.9 is stored as 127. The clamp comes
                // first because converting a float outside the byte range is undefined.
                o[k] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
    return out;
}

// The old buffer is freed once the new one is filled, so pixels must come from malloc and no other
// pointer to them may be used after a resize.
void texture_resize_to(Texture* texture, int limit, bool npot) {
    if (!texture->pixels || texture->width <= 0 || texture->height <= 0) {
        return;
    }
    int w, h;
    if (!texture_pow2_target(texture->width, texture->height, limit, npot, &w, &h)) {
        return;
    }
    log_info("texture original: %i:%i now: %i:%i limit: %i", texture->width, texture->height, w, h, limit);
    uint8_t* resized = texture_resample(texture->pixels, texture->width, texture->height, w, h);
    free(texture->pixels);
    texture->pixels = resized;
    texture->width = w;
    texture->height = h;
}

void texture_resize_pow2(Texture* texture, int minimum_limit) {
    if (!texture->pixels) {
        return;
    }
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // glGetString may return null, for instance in a core profile context; that counts as no
    // extension, and the sides are then rounded to powers of two.
    bool npot = extensions && strstr(extensions, "ARB_texture_non_power_of_two");
    // The minimum keeps a generated texture from being shrunk below its own size when the driver
    // reports a smaller limit: 512 stays 512 even if the driver says 256.
    texture_resize_to(texture, std::max(static_cast<int>(max_size), minimum_limit), npot);
}

// Column a sets the brightness. A base of 31 gives 31 at a = 0, 31 + 6 * 32 = 223 at a = 3, and
// 287 cut to 255 at a = 4, so from there on the colour gets paler through its zero channels. Those
// stay 0 up to a = 3, then rise through 31 at a = 4 to 223 at a = 7. The grey row runs from 15 to
// 239.
uint32_t texture_palette_color(int a, int i) {
    static constexpr int BASE[8][3] = {{15, 15, 15}, {31, 0, 0},  {31, 15, 0}, {31, 31, 0},
                                       {0, 31, 0},   {0, 31, 31}, {0, 0, 31},  {31, 0, 31}};
    uint32_t color = 0;
    for (int k = 0; k < 3; k++) {
        int x = BASE[i & 7][k];
        int value;
        if (x > 0) {
            value = x + 2 * a * (x + 1);
            if (a >= 4) {
                // Without this cap, 287 would be masked to 31 below and a bright channel would
                // turn dark.
                value = std::min(255, value);
            }
        } else {
            value = a <= 3 ? 0 : 64 * a - 225;
        }
        // Channel 0 is red and lands in the lowest byte.
        color |= static_cast<uint32_t>(value & 0xFF) << (8 * k);
    }
    return color;
}

// Cells are 8 pixels apart in both directions. Cell a = 3, i = 2 starts at column 24, row 16,
// which is byte 4 * (16 * 64 + 24) = 4192.
void texture_palette_pixels(uint8_t* pixels) {
    // Clearing first supplies the transparent gap of 2 pixels beside and below each 6 x 6 patch.
    memset(pixels, 0, static_cast<size_t>(PALETTE_TEXTURE_SIZE) * PALETTE_TEXTURE_SIZE * 4);
    for (int i = 0; i < 8; i++) {
        for (int a = 0; a < 8; a++) {
            uint32_t color = texture_palette_color(a, i);
            for (int row = 0; row < 6; row++) {
                for (int col = 0; col < 6; col++) {
                    uint8_t* p =
                        pixels + 4 * (static_cast<size_t>(i * 8 + row) * PALETTE_TEXTURE_SIZE + a * 8 + col);
                    p[0] = color & 0xFF;
                    p[1] = (color >> 8) & 0xFF;
                    p[2] = (color >> 16) & 0xFF;
                    p[3] = 255;
                }
            }
        }
    }
}

void texture_fog_gradient(uint8_t* pixels, int size) {
    float centre = static_cast<float>(size) / 2.0f;
    for (int r = 0; r < size; r++) {
        for (int c = 0; c < size; c++) {
            float dr = static_cast<float>(r) - centre, dc = static_cast<float>(c) - centre;
            float level = std::sqrt(dr * dr + dc * dc) / centre * 255.0f;
            // With size 512, a pixel 128 from the centre has level 127.5 and is stored as 127. The
            // corner at (0, 0) works out near 360 and must be capped before the conversion to a
            // byte.
            uint8_t grey = level >= 255.0f ? 255 : static_cast<uint8_t>(level);
            uint8_t* p = pixels + 4 * (static_cast<size_t>(r) * size + c);
            p[0] = grey;
            p[1] = grey;
            p[2] = grey;
            p[3] = 255;
        }
    }
}

// Computes the filtered value without reading texels, so it needs neither the pixels nor GL. For
// size 512, s = 0.75 and t = 0.5 give offsets 127.5 and -0.5, a level of about 127.0, and a result
// of (127.0 - 0.5) / 255, about 0.496.
float texture_fog_level(float s, float t, int size) {
    float centre = static_cast<float>(size) / 2.0f, last = static_cast<float>(size - 1);
    // Texel (c, r) is sampled whole at s = (c + 0.5) / size.
    float c = std::clamp(s * static_cast<float>(size) - 0.5f, 0.0f, last) - centre;
    float r = std::clamp(t * static_cast<float>(size) - 0.5f, 0.0f, last) - centre;
    float level = std::sqrt(c * c + r * r) / centre * 255.0f;
    // The half level stands for the average loss from truncating the texels. It is not taken off
    // at 255 and above, because texels there are capped at exactly 255, and the max keeps the
    // centre from going negative.
    return level >= 255.0f ? 1.0f : std::max(0.0f, level - 0.5f) / 255.0f;
}

// Always generates a fresh name, so a name already in the Texture is overwritten without being
// deleted.
static void texture_upload(Texture* texture) {
    glGenTextures(1, &texture->name);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    // GL's default minifying filter expects mipmaps; with just level 0 uploaded the texture would
    // be incomplete, so a filter without mipmaps has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Null pixels reserve storage with undefined contents. RGBA rows are multiples of 4 bytes,
    // which suits GL's default unpack alignment.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture->width, texture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture->pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Overwrites the Texture without releasing what it held, so call texture_free before loading into
// a used one.
void texture_load(Texture* texture, const char* path) {
    size_t size = 0;
    char* data = file_load(path, &size);
    unsigned code = 0;
    const char* text = nullptr;
    int w = 0, h = 0;
    uint8_t* pixels = texture_decode_png(reinterpret_cast<const uint8_t*>(data), size, &w, &h, &code, &text);
    // The decoded pixels are a separate buffer, so the file's bytes can go whether or not decoding
    // worked.
    free(data);
    if (!pixels) {
        log_warn("Could not load texture (%u): %s", code, text ? text : "unknown error code");
        *texture = Texture{};
        return;
    }
    texture->width = w;
    texture->height = h;
    texture->pixels = pixels;
    texture_resize_pow2(texture, 0);
    texture_upload(texture);
}

void texture_create(Texture* texture, int width, int height, uint8_t* pixels) {
    texture->width = width;
    texture->height = height;
    texture->pixels = pixels;
    texture_resize_pow2(texture, std::max(width, height));
    texture_upload(texture);
}

// Ends with texture 0 bound, so a caller in the middle of drawing must bind its own texture again.
void texture_set_linear(unsigned int name) {
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

static uint8_t* allocate_pixels(int width, int height) {
    auto* p = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * height * 4));
    if (!p) {
        FATAL_ALLOC("texture_init");
    }
    return p;
}

// Side lengths of 64, 512 and 1 are powers of two already, so these textures pass through
// texture_create without resampling.
void texture_init_world() {
    uint8_t* palette = allocate_pixels(PALETTE_TEXTURE_SIZE, PALETTE_TEXTURE_SIZE);
    texture_palette_pixels(palette);
    texture_create(&palette_texture, PALETTE_TEXTURE_SIZE, PALETTE_TEXTURE_SIZE, palette);

    // No pixels yet: this only reserves the storage.
    texture_create(&minimap_texture, MINIMAP_SIZE, MINIMAP_SIZE, nullptr);

    uint8_t* fog = allocate_pixels(FOG_TEXTURE_SIZE, FOG_TEXTURE_SIZE);
    texture_fog_gradient(fog, FOG_TEXTURE_SIZE);
    texture_create(&fog_texture, FOG_TEXTURE_SIZE, FOG_TEXTURE_SIZE, fog);
    texture_set_linear(fog_texture.name);

    uint8_t* blank = allocate_pixels(1, 1);
    memset(blank, 0, 4);
    texture_create(&blank_texture, 1, 1, blank);
}

void texture_init() {
    for (int i = 0; i < TEXTURE_COUNT; i++) {
        texture_load(&textures[i], texture_paths[i]);
    }
    // The spinner, the flags and the alert sign are drawn scaled and turned.
    for (TextureId id : {TEXTURE_UI_WAIT, TEXTURE_UI_FLAGS, TEXTURE_UI_ALERT}) {
        // A picture that failed to load has name 0, and setting filters on it would alter GL's
        // default texture instead.
        if (textures[id].name) {
            texture_set_linear(textures[id].name);
        }
    }
    texture_init_world();
}

void texture_free(Texture* texture) {
    if (texture->name) {
        glDeleteTextures(1, &texture->name);
    }
    // The reset that follows makes a second call harmless: name 0 is skipped and free gets null.
    free(texture->pixels);
    *texture = Texture{};
}

void texture_rect_vertices(float x, float y, float w, float h, float u, float v, float uw, float vh,
                           float out_xy[12], float out_uv[12]) {
    // Two triangles share the diagonal from top left to bottom right: top left, bottom left,
    // bottom right, then top left, bottom right, top right. For x = 10, y = 50, w = 20, h = 30 the
    // bottom edge is at 20. The top edge takes v, because the first pixel row is uploaded at
    // coordinate 0.
    const float xy[12] = {x, y, x, y - h, x + w, y - h, x, y, x + w, y - h, x + w, y};
    const float uv[12] = {u, v, u, v + vh, u + uw, v + vh, u, v, u + uw, v + vh, u + uw, v};
    memcpy(out_xy, xy, sizeof xy);
    memcpy(out_uv, uv, sizeof uv);
}

static void draw_rect_arrays(float x, float y, float w, float h, float u, float v, float uw, float vh) {
    float xy[12], uv[12];
    texture_rect_vertices(x, y, w, h, u, v, uw, vh, xy, uv);
    // Runs after the caller has set up texture and blending, so the draw relies on the flush
    // leaving that state in place.
    text_batch_flush_area(x, y - h, x + w, y);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The pointers refer to stack arrays, which works because glDrawArrays reads client memory
    // before it returns. No buffer may be bound to GL_ARRAY_BUFFER, or the addresses would be
    // taken as offsets.
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    gfx_count_draw(6);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void texture_draw_sub(const Texture* texture, float x, float y, float w, float h, float u, float v, float uw,
                      float vh) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A null texture or name 0 binds GL's default texture, and the rectangle is drawn all the
    // same.
    glBindTexture(GL_TEXTURE_2D, texture ? texture->name : 0);
    draw_rect_arrays(x, y, w, h, u, v, uw, vh);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Blending and texturing are switched off, not restored; a caller that had them on must enable
    // them again.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void texture_draw(const Texture* texture, float x, float y, float w, float h) {
    texture_draw_sub(texture, x, y, w, h, 0, 0, 1, 1);
}

void texture_draw_full(float x, float y, float w, float h) {
    draw_rect_arrays(x, y, w, h, 0, 0, 1, 1);
}

// The six corners of the turned rectangle in the order of the rectangle's
// vertices.
static void rotated_vertices(float cx, float cy, float w, float h, float angle, float xy[12]) {
    // The angle is in radians. With w = 4, h = 2 and a quarter turn, the top left corner (-2, 1)
    // moves to (-1, -2) relative to the centre.
    float c = std::cos(angle), s = std::sin(angle);
    const float corner[6][2] = {{-w / 2, h / 2}, {-w / 2, -h / 2}, {w / 2, -h / 2},
                                {-w / 2, h / 2}, {w / 2, -h / 2},  {w / 2, h / 2}};
    for (int k = 0; k < 6; k++) {
        xy[2 * k] = cx + corner[k][0] * c - corner[k][1] * s;
        xy[2 * k + 1] = cy + corner[k][0] * s + corner[k][1] * c;
    }
}

// Text queued under the turned rectangle goes out first; the rectangle lies
// inside the circle through its corners.
static void rotated_flush_text(float cx, float cy, float w, float h) {
    // A 6 x 8 rectangle gives a radius of 5, so the flushed square covers it at any angle, at the
    // price of some text that is merely near.
    float r = std::sqrt(w * w + h * h) / 2;
    text_batch_flush_area(cx - r, cy - r, cx + r, cy + r);
}

// Must follow the corner order of rotated_vertices, or the picture would be skewed across its two
// triangles.
static const float ROTATED_UV[12] = {0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0};

void texture_draw_rotated(float cx, float cy, float w, float h, float angle) {
    float xy[12];
    rotated_vertices(cx, cy, w, h, angle, xy);
    rotated_flush_text(cx, cy, w, h);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glTexCoordPointer(2, GL_FLOAT, 0, ROTATED_UV);
    gfx_count_draw(6);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void texture_draw_rotated_many(const TurnedPicture* pictures, int count) {
    constexpr int CHUNK = 64;
    // Static buffers keep these arrays off the stack but make the function unfit for concurrent
    // calls. Each picture takes 6 vertices: 12 floats of positions, 12 of coordinates and 24 of
    // colour.
    static float xy[CHUNK * 12], uv[CHUNK * 12], rgba[CHUNK * 24];
    for (int first = 0; first < count; first += CHUNK) {
        // 150 pictures go out as draws of 64, 64 and 22. A count of 0 or less draws nothing and
        // leaves the current colour alone.
        int n = std::min(CHUNK, count - first);
        for (int i = 0; i < n; i++) {
            const TurnedPicture& p = pictures[first + i];
            rotated_vertices(p.cx, p.cy, p.w, p.h, p.angle, xy + 12 * i);
            memcpy(uv + 12 * i, ROTATED_UV, sizeof ROTATED_UV);
            for (int k = 0; k < 6; k++) {
                // Each of the six vertices needs its own copy of the colour, because a colour
                // array is read per vertex.
                memcpy(rgba + 24 * i + 4 * k, p.rgba, sizeof p.rgba);
            }
            rotated_flush_text(p.cx, p.cy, p.w, p.h);
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, xy);
        glTexCoordPointer(2, GL_FLOAT, 0, uv);
        glColorPointer(4, GL_FLOAT, 0, rgba);
        gfx_count_draw(6u * static_cast<uint64_t>(n));
        glDrawArrays(GL_TRIANGLES, 0, 6 * n);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    if (count > 0) {
        // A colour array leaves the current colour undefined.
        glColor4fv(pictures[count - 1].rgba);
    }
}

// Supplies no texture coordinates, so 2D texturing should be off; otherwise the box would be
// tinted by a single texel of the bound texture.
void texture_draw_rect(float x, float y, float w, float h) {
    const float xy[12] = {x, y, x, y - h, x + w, y - h, x, y, x + w, y - h, x + w, y};
    text_batch_flush_area(x, y - h, x + w, y);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    gfx_count_draw(6);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_VERTEX_ARRAY);
}

const Module texture_module = {.name = "textures", .init = texture_init};
