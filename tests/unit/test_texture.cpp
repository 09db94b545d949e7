// Pictures without a GL context: PNG decoding and its refusals, the
// power-of-two rule and its resampling, the palette and the rectangle layout.
#include "gfx/texture.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> png_of(const std::vector<uint8_t>& rgba, unsigned w, unsigned h) {
    unsigned char* out = nullptr;
    size_t size = 0;
    EXPECT_EQ(lodepng_encode32(&out, &size, rgba.data(), w, h), 0u);
    std::vector<uint8_t> bytes(out, out + size);
    free(out);
    return bytes;
}

TEST(TexturePow2, TargetSizes) {
    struct Case {
        int w, h, limit;
        bool npot;
        bool resized;
        int nw, nh;
    } cases[] = {
        {100, 30, 4096, false, true, 128, 32}, // the rule's example
        {64, 64, 4096, false, false, 64, 64},  // already powers of two
        {1, 1, 4096, false, false, 1, 1},
        {100, 30, 4096, true, false, 100, 30}, // the extension keeps any size within the limit
        {5000, 30, 4096, true, true, 4096, 30},
        {3000, 10, 2048, false, true, 2048, 16}, // next power 4096 is over the limit
        {513, 512, 8192, false, true, 1024, 512},
    };
    for (const Case& c : cases) {
        int nw = c.w, nh = c.h;
        bool resized = texture_pow2_target(c.w, c.h, c.limit, c.npot, &nw, &nh);
        EXPECT_EQ(resized, c.resized) << c.w << "x" << c.h;
        if (resized) {
            EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h;
            EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h;
        }
    }
}

// A 3 x 2 picture with distinct pixels, upscaled: the last source column and
// row are clamped (nothing past the buffer is blended in), the first target
// pixel is the first source pixel, and interior pixels blend bilinearly.
TEST(TexturePow2, ResampleClampsEdges) {
    std::vector<uint8_t> src(3 * 2 * 4);
    for (int i = 0; i < 6; i++) {
        src[4 * i + 0] = static_cast<uint8_t>(40 * i);
        src[4 * i + 1] = static_cast<uint8_t>(255 - 40 * i);
        src[4 * i + 2] = 7;
        src[4 * i + 3] = 255;
    }
    uint8_t* out = texture_resample(src.data(), 3, 2, 4, 4);
    auto px = [&](int x, int y, int k) { return out[4 * (y * 4 + x) + k]; };
    EXPECT_EQ(px(0, 0, 0), 0);
    EXPECT_EQ(px(0, 0, 1), 255);
    // Target column 3 maps to source x 2.25: column 2 blended with itself.
    EXPECT_EQ(px(3, 0, 0), 80);
    // Target row 3 maps to source y 1.5: row 1 blended with itself.
    EXPECT_EQ(px(0, 3, 0), 120);
    EXPECT_EQ(px(3, 3, 0), 200);
    // Target (2, 2): source (1.5, 1.0): between pixels 4 and 5 of row 1.
    EXPECT_EQ(px(2, 2, 0), 180);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(out[4 * i + 2], 7);
        EXPECT_EQ(out[4 * i + 3], 255);
    }
    free(out);
}

TEST(TexturePow2, ResizeReplacesPixelsAndSize) {
    Texture t = {};
    t.width = 100;
    t.height = 30;
    t.pixels = static_cast<uint8_t*>(calloc(100 * 30, 4));
    texture_resize_to(&t, 4096, false);
    EXPECT_EQ(t.width, 128);
    EXPECT_EQ(t.height, 32);
    texture_resize_to(&t, 4096, true); // within the limit now: unchanged
    EXPECT_EQ(t.width, 128);
    free(t.pixels);
}

TEST(TexturePalette, Corners) {
    struct Case {
        int a, i;
        uint32_t rgb; // red, green, blue as 0xRRGGBB for reading
    } cases[] = {
        {0, 0, 0x0F0F0F}, {7, 0, 0xEFEFEF}, {0, 1, 0x1F0000}, {3, 1, 0xDF0000}, {4, 1, 0xFF1F1F},
        {7, 1, 0xFFDFDF}, {0, 7, 0x1F001F}, {7, 6, 0xDFDFFF}, {7, 7, 0xFFDFFF}, {4, 4, 0x1FFF1F},
    };
    for (const Case& c : cases) {
        uint32_t v = texture_palette_color(c.a, c.i);
        uint32_t rgb = (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
        EXPECT_EQ(rgb, c.rgb) << "column " << c.a << " row " << c.i;
        EXPECT_EQ(v >> 24, 0u);
    }
}

TEST(TexturePalette, PictureCells) {
    std::vector<uint8_t> p(64 * 64 * 4, 0xAA);
    texture_palette_pixels(p.data());
    auto at = [&](int x, int y) { return p.data() + 4 * (y * 64 + x); };
    // Cell (7, 6): columns 56..63, rows 48..55; the first 6 x 6 are coloured.
    const uint8_t* inside = at(61, 53);
    EXPECT_EQ(inside[0], 223);
    EXPECT_EQ(inside[1], 223);
    EXPECT_EQ(inside[2], 255);
    EXPECT_EQ(inside[3], 255);
    for (const uint8_t* outside : {at(62, 48), at(56, 54), at(63, 55)}) {
        EXPECT_EQ(outside[0] | outside[1] | outside[2] | outside[3], 0);
    }
}

TEST(TexturePng, DecodesAndRefuses) {
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128};
    std::vector<uint8_t> png = png_of(rgba, 2, 1);
    int w = 0, h = 0;
    unsigned code = 0;
    const char* text = nullptr;
    uint8_t* pixels = texture_decode_png(png.data(), png.size(), &w, &h, &code, &text);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(memcmp(pixels, rgba.data(), 8), 0);
    free(pixels);

    const char not_png[] = "GIF89a this is no picture";
    EXPECT_EQ(
        texture_decode_png(reinterpret_cast<const uint8_t*>(not_png), sizeof not_png, &w, &h, &code, &text),
        nullptr);
    EXPECT_NE(code, 0u);
    EXPECT_NE(text, nullptr);

    for (size_t cut : {size_t(0), size_t(8), size_t(20), png.size() - 13}) {
        EXPECT_EQ(texture_decode_png(png.data(), cut, &w, &h, &code, &text), nullptr) << cut;
    }

    // A header announcing 100000 x 100000 pixels is refused before decoding.
    // Width and height are big-endian at bytes 16..23: 100000 is 0x000186A0.
    std::vector<uint8_t> huge = png;
    const uint8_t side[8] = {0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0};
    ASSERT_GT(huge.size(), 24u);
    std::copy(side, side + 8, huge.begin() + 16);
    lodepng_chunk_generate_crc(huge.data() + 8);
    text = nullptr;
    EXPECT_EQ(texture_decode_png(huge.data(), huge.size(), &w, &h, &code, &text), nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(strstr(text, "4096"), nullptr) << text;
}

TEST(TextureRect, RightHalfCoordinates) {
    float xy[12], uv[12];
    texture_rect_vertices(10, 100, 40, 20, 0.5f, 0, 0.5f, 1, xy, uv);
    const float want_xy[12] = {10, 100, 10, 80, 50, 80, 10, 100, 50, 80, 50, 100};
    const float want_uv[12] = {0.5f, 0, 0.5f, 1, 1, 1, 0.5f, 0, 1, 1, 1, 0};
    for (int k = 0; k < 12; k++) {
        EXPECT_FLOAT_EQ(xy[k], want_xy[k]) << k;
        EXPECT_FLOAT_EQ(uv[k], want_uv[k]) << k;
    }
}

} // namespace
