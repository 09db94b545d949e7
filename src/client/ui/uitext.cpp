/*
 * Puts the font renderer and the flag and icon textures behind the UI pass's hooks.
 * ui_text_install, run as the module's init, points the hooks at the functions here. Drawing and
 * measuring both select font 0, so that measured widths fit the text drawn later. Text and flags
 * are tinted through the GL colour, which is set back to opaque white so the tint does not reach
 * later drawing.
 */
#include "ui/uitext.h"

#include "core/modules.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "ui/screen.h"
#include "ui/uipass.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>

namespace {

// One cell of png/ui/flags.png: 18 x 12 pixels of the 256 x 256 atlas.
constexpr float FLAG_CELL_U = 0.0703125f;
constexpr float FLAG_CELL_V = 0.046875f;

void draw_text(const char* text, float x, float y, float height, const unsigned char rgba[4]) {
    glColor4ubv(rgba);
    font_type = 0;
    text_draw(text, x, y, height);
    glColor4ub(255, 255, 255, 255);
}

void draw_flag(float u, float v, float x, float y, float w, float h, const unsigned char rgba[4]) {
    glColor4ubv(rgba);
    texture_draw_sub(&textures[TEXTURE_UI_FLAGS], x, y, w, h, u, v, FLAG_CELL_U, FLAG_CELL_V);
    glColor4ub(255, 255, 255, 255);
}

void draw_icon(void* texture, float x, float y, float w, float h) {
    glColor4ub(255, 255, 255, 255);
    texture_draw(static_cast<const Texture*>(texture), x, y, w, h);
}

int measure_width(const char* text, int length, int height) {
    font_type = 0;
    // The toolkit passes a length; measure a terminated copy of that prefix.
    char buffer[1024];
    // A negative length means the whole string. Anything longer than 1023 bytes is measured only
    // up to there, leaving room for the terminator.
    if (length < 0) {
        length = static_cast<int>(strlen(text));
    }
    if (length >= static_cast<int>(sizeof buffer)) {
        length = static_cast<int>(sizeof buffer) - 1;
    }
    memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = 0;
    return static_cast<int>(std::lround(text_measure(buffer, static_cast<float>(height))));
}

} // namespace

void ui_text_install() {
    ui_pass_text_hook = draw_text;
    ui_pass_flag_hook = draw_flag;
    ui_pass_icon_hook = draw_icon;
    screen_text_width_hook = measure_width;
}

const Module ui_text_module = {.name = "ui text", .init = ui_text_install};
