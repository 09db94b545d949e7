// The two message logs on screen: notices (kills, joins) at the top left and
// chat at the bottom left, each over a half-transparent box, and the chat line
// being typed.
#include "core/config.h"
#include "game/gamestate.h"
#include "gfx/texture.h"
#include "ui/hudchat.h"
#include "ui/huddraw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int LINES_SHOWN = 6;
constexpr float LINE_SECONDS = 10.0f;

void shadowed_text(const char* text, float x, float y, float size, uint32_t color) {
    if (settings.chat_shadow) {
        glColor4ub(0, 0, 0, 255);
        hud_text(text, x + 1, y - 1, size);
    }
    hud_color(color);
    hud_text(text, x, y, size);
}

// Draws up to six lines of a channel whose time has not run out; line k has
// its top at top_of(k). Returns nothing: the box is drawn first, sized to the
// longest shown line.
void draw_log(int channel, bool always, float now, float x, float size, float step, float first_top,
              bool downwards) {
    const ChatLine* shown[LINES_SHOWN];
    int count = 0;
    for (int i = 1; i <= LINES_SHOWN && i < CHAT_LINES; i++) {
        const ChatLine& line = chat[channel][i];
        if (line.text[0] && (always || now - line.time < LINE_SECONDS)) {
            shown[count++] = &line;
        }
    }
    if (count == 0) {
        return;
    }
    float widest = 0;
    for (int k = 0; k < count; k++) {
        widest = std::max(widest, hud_text_width(shown[k]->text, size));
    }
    float top = downwards ? first_top : first_top + static_cast<float>(count - 1) * step;
    float height = static_cast<float>(count - 1) * step + size;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(0, 0, 0, 128);
    texture_draw_rect(x - 2, top + 2, widest + 4, height + 4);
    glDisable(GL_BLEND);
    for (int k = 0; k < count; k++) {
        float y =
            downwards ? first_top - static_cast<float>(k) * step : first_top + static_cast<float>(k) * step;
        shadowed_text(shown[k]->text, x, y, size, shown[k]->color);
    }
}

} // namespace

HudChatLayout hud_chat_layout(float height, float u, bool typing) {
    HudChatLayout l;
    l.base = 0.15f * height;
    l.label_bottom = l.base + 20 * u;
    l.input_bottom = l.base + 10 * u;
    // While typing, the log makes room for the two lines above the base.
    l.log_bottom = typing ? l.base + 30 * u : l.base;
    return l;
}

void hud_draw_chat(const HudFrame& f) {
    const float u = f.sy, x = 8 * u, size = 11 * u, step = 10 * u;
    // Notices: newest at the top, going down.
    draw_log(1, false, f.now, x, size, step, f.height - 22 * u + size, true);
    // Chat: newest at the bottom, going up; the channel and the typed line
    // above the base. Text is placed by its top edge.
    bool typing = hud_chat_open();
    HudChatLayout l = hud_chat_layout(f.height, u, typing);
    draw_log(0, typing, f.now, x, size, step, l.log_bottom + size, false);
    if (typing) {
        char line[CHAT_INPUT_MAX + 2];
        snprintf(line, sizeof line, "%s_", chat_input);
        shadowed_text(chat_mode == 2 ? "Team:" : "Global:", x, l.label_bottom + size, size, COLOR_WHITE);
        shadowed_text(line, x, l.input_bottom + size, size, COLOR_WHITE);
    }
}
