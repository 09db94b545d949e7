// Textures: GL texture objects with their RGBA pixels. The pictures under png/
// are decoded once at start-up; the palette, the minimap, the fog gradient and
// a blank pixel are generated. The 2D draw helpers put textured rectangles on
// the overlay, whose origin is the bottom-left corner of the window; a
// rectangle's y is its top edge and it extends h downwards.
//
// The decoding, resampling and palette routines are pure code; everything
// that touches GL runs on the main thread once the context exists.
#pragma once

#include <cstddef>
#include <cstdint>

struct Texture {
    int width, height; // after any resizing
    unsigned int name; // GL texture name, 0 while unset (draws untextured)
    uint8_t* pixels;   // RGBA, row-major; kept after upload, null for the minimap
};

constexpr int FOG_TEXTURE_SIZE = 512;
constexpr int MINIMAP_SIZE = 512;
constexpr int PALETTE_TEXTURE_SIZE = 64;

// The pictures loaded from files, in loading order.
enum TextureId {
    TEXTURE_SPLASH,
    TEXTURE_HEALTH,
    TEXTURE_BLOCK,
    TEXTURE_GRENADE,
    TEXTURE_SEMIAMMO,
    TEXTURE_SMGAMMO,
    TEXTURE_SHOTGUNAMMO,
    TEXTURE_SEMI,
    TEXTURE_SMG,
    TEXTURE_SHOTGUN,
    TEXTURE_WHITE,
    TEXTURE_TARGET,
    TEXTURE_INDICATOR,
    TEXTURE_PLAYER,
    TEXTURE_MEDICAL,
    TEXTURE_INTEL,
    TEXTURE_COMMAND,
    TEXTURE_TRACER,
    TEXTURE_UI_WAIT,
    TEXTURE_UI_JOIN,
    TEXTURE_UI_RELOAD,
    TEXTURE_UI_BG,
    TEXTURE_UI_INPUT,
    TEXTURE_UI_BOX_EMPTY,
    TEXTURE_UI_BOX_CHECK,
    TEXTURE_UI_COLLAPSED,
    TEXTURE_UI_EXPANDED,
    TEXTURE_UI_FLAGS,
    TEXTURE_UI_ALERT,
    TEXTURE_COUNT,
};

extern const char* const texture_paths[TEXTURE_COUNT];
extern Texture textures[TEXTURE_COUNT];

extern Texture palette_texture;
extern Texture minimap_texture;
extern Texture fog_texture;
extern Texture blank_texture;

// Pictures wider or taller than this are refused before they are decoded: a
// PNG header can announce 2^31 pixels a side, far more memory than any HUD
// picture needs.
constexpr int TEXTURE_MAX_SIDE = 4096;

// Decodes PNG bytes into malloc'd RGBA pixels. On failure returns null and
// fills error with the decoder's code and text (or a size complaint).
uint8_t* texture_decode_png(const uint8_t* data, size_t size, int* width, int* height, unsigned* error_code,
                            const char** error_text);

// The size the power-of-two rule gives a width x height picture under the
// limit, with or without the non-power-of-two extension. Returns false when
// the size stays as it is.
bool texture_pow2_target(int width, int height, int limit, bool npot, int* new_width, int* new_height);
// Bilinear resampling of RGBA pixels; the neighbours of the last column and
// row are clamped to the image. Returns malloc'd pixels (fatal on no memory).
uint8_t* texture_resample(const uint8_t* pixels, int width, int height, int new_width, int new_height);
// Resizes texture->pixels to the power-of-two rule (no GL: limit and npot given).
void texture_resize_to(Texture* texture, int limit, bool npot);
// The same with the limit max(GL_MAX_TEXTURE_SIZE, minimum) and the context's
// extension string. Does nothing without pixels.
void texture_resize_pow2(Texture* texture, int minimum_limit);

// Palette colour of column a, row i (0..7 each) as 0x00BBGGRR.
uint32_t texture_palette_color(int a, int i);
// The 64 x 64 RGBA palette picture: in cell (a, i) the first 6 x 6 pixels
// hold the colour, opaque; the rest is transparent black.
void texture_palette_pixels(uint8_t* pixels);

// Radial grey gradient: pixel (column c, row r) has grey trunc(d / 256 x 255),
// d its distance from (256, 256), capped at opaque white. size x size x 4 bytes.
void texture_fog_gradient(uint8_t* pixels, int size);
// The level (0 to 1) GL's linear filter reads from that gradient at texture
// coordinates (s, t), clamped to the edge: worked out from the formula, within
// three quarters of a level of the texels' mix (their truncation counts as
// half a level).
float texture_fog_level(float s, float t, int size);

// Decodes a PNG file; a missing file ends the program (whole-file loader), a
// file that is not a PNG logs a warning and leaves the texture unset.
void texture_load(Texture* texture, const char* path);
// Creates the GL texture for width x height pixels (pixels may be null:
// storage only), resized to the power-of-two rule with the limit at least
// max(width, height). Nearest filtering, repeat wrapping. Takes ownership.
void texture_create(Texture* texture, int width, int height, uint8_t* pixels);
void texture_set_linear(unsigned int name);
// Loads every picture and makes the generated textures. Main thread, with GL.
void texture_init();
// The module record: its init is texture_init.
struct Module;
extern const Module texture_module;
// The generated textures alone (the world's fog and minimap, the palette and
// the blank pixel); texture_init calls it, tools without pictures too.
void texture_init_world();
void texture_free(Texture* texture);

// Binds the texture and draws the rectangle (x, y top edge, w, h) with texture
// coordinates (u, v) .. (u + uw, v + vh), with 2D texturing and alpha blending
// on for the draw only.
void texture_draw_sub(const Texture* texture, float x, float y, float w, float h, float u, float v, float uw,
                      float vh);
// The whole texture in the rectangle.
void texture_draw(const Texture* texture, float x, float y, float w, float h);
// With the texture already bound: coordinates (0, 0) .. (1, 1); no state change.
void texture_draw_full(float x, float y, float w, float h);
// As texture_draw_full, centred on (cx, cy) and turned counter-clockwise.
void texture_draw_rotated(float cx, float cy, float w, float h, float angle);
// Several turned pictures of the bound texture in one draw call: the picture
// of one texture_draw_rotated per entry, in order, each in its colour (rgba,
// 0..1), which it leaves current as the last of those draws would.
struct TurnedPicture {
    float cx, cy, w, h, angle;
    float rgba[4];
};
void texture_draw_rotated_many(const TurnedPicture* pictures, int count);
// A filled rectangle in the current colour (no texture): the plain boxes of
// the HUD.
void texture_draw_rect(float x, float y, float w, float h);

// The six vertices of a rectangle as (x, y) pairs and their texture
// coordinates, in drawing order (exposed for tests).
void texture_rect_vertices(float x, float y, float w, float h, float u, float v, float uw, float vh,
                           float out_xy[12], float out_uv[12]);
