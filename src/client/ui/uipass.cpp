/*
 * Runs one UI frame of a screen and draws it with OpenGL. The toolkit style is sized from the
 * window height, the screen's draw_2d fills the command list between ui_begin and ui_end, and the
 * list is then drawn in order. Rectangles and clips are handled here, while text, flags and icons
 * go through hooks and are skipped while those are null. screen_frame_end comes last, so a screen
 * switch cannot reset the context while its commands are being read.
 */
#include "ui/uipass.h"

#include "core/config.h"
#include "microui/microui.h"
#include "ui/screen.h"

#include <GL/glew.h>

#include <algorithm>

void (*ui_pass_text_hook)(const char*, float, float, float, const unsigned char[4]) = nullptr;
void (*ui_pass_flag_hook)(float, float, float, float, float, float, const unsigned char[4]) = nullptr;
void (*ui_pass_icon_hook)(void*, float, float, float, float) = nullptr;

static void draw_rect(float x, float y_top, float w, float h, UiColor c) {
    // y_top is the rectangle's top edge in window coordinates (y up).
    glColor4ub(c.r, c.g, c.b, c.a);
    glBegin(GL_QUADS);
    glVertex2f(x, y_top - h);
    glVertex2f(x + w, y_top - h);
    glVertex2f(x + w, y_top);
    glVertex2f(x, y_top);
    glEnd();
}

void ui_pass_render(Screen* screen, float scale_x, float scale_y) {
    UiContext* ui = screen->ui;
    float s = settings.yres / 600.0f;
    UiStyle* style = ui->style;
    // Must be set before ui_begin, as the layout uses these sizes. At 600 pixels high padding is
    // 5, spacing 4 and the title 24; at 1200 they are 15, 12 and 72.
    style->padding = static_cast<int>(10 * s - 5);
    style->spacing = static_cast<int>(8 * s - 4);
    style->title_height = static_cast<int>(48 * s - 24);
    style->scrollbar_size = static_cast<int>(12 * s);
    style->thumb_size = static_cast<int>(8 * s);

    ui_begin(ui);
    screen->draw_2d(ui, scale_x, scale_y);
    ui_end(ui);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_TEXTURE_2D);
    int yres = settings.yres;
    int pos = 0;
    UiCommand cmd;
    while (ui_next_command(ui, &pos, &cmd)) {
        const UiRect& r = cmd.rect;
        // Toolkit y runs down from the top and GL's runs up: in a 600 pixel window, r.y = 100
        // becomes 500.
        float y = static_cast<float>(yres - r.y);
        switch (cmd.type) {
        case UI_COMMAND_CLIP:
            // glScissor wants the lower left corner and raises an error on a negative size, hence
            // the clamp.
            glScissor(r.x, yres - r.y - r.h, std::max(r.w, 0), std::max(r.h, 0));
            break;
        case UI_COMMAND_RECT:
            draw_rect(static_cast<float>(r.x), y, static_cast<float>(r.w), static_cast<float>(r.h),
                      cmd.color);
            break;
        case UI_COMMAND_TEXT:
            if (ui_pass_text_hook) {
                const unsigned char rgba[4] = {cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a};
                ui_pass_text_hook(cmd.text, static_cast<float>(cmd.pos.x),
                                  static_cast<float>(yres - cmd.pos.y),
                                  static_cast<float>(screen_text_height()), rgba);
            }
            break;
        case UI_COMMAND_ICON: {
            float m = static_cast<float>(std::min(r.w, r.h));
            // Ids from 64 on are flags, 14 to a row: 79 gives i = 15, column 1 of row 1. Id 63 has
            // a cell of its own at the start of row 20.
            if (cmd.icon >= 63) {
                float u = 0.0f, v = 0.9375f;
                if (cmd.icon > 63) {
                    int i = cmd.icon - 64;
                    u = 0.0703125f * static_cast<float>(i % 14);
                    v = 0.046875f * static_cast<float>(i / 14);
                }
                if (ui_pass_flag_hook) {
                    const unsigned char rgba[4] = {cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a};
                    // The flag is two thirds as high as wide; moving it down a sixth of m centres
                    // it in the square.
                    ui_pass_flag_hook(u, v, static_cast<float>(r.x), y - 0.167f * m, m, 0.667f * m, rgba);
                }
            } else if (screen->icon_texture && ui_pass_icon_hook) {
                bool square = false;
                if (Texture* t = screen->icon_texture(cmd.icon, &square)) {
                    ui_pass_icon_hook(t, static_cast<float>(r.x), y, square ? m : static_cast<float>(r.w),
                                      square ? m : static_cast<float>(r.h));
                }
            }
            break;
        }
        default:
            break;
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    screen_frame_end();
}
