// The overlay items that are a few lines each: network graph, loading screen,
// menu texts, spectator hints, respawn countdown, crosshair and sights,
// health, the right-hand counter, the palette, the territory bar, big
// notices, controls help, exit prompt, target name, FPS and ping. The
// scoreboard, the maps and the chat lines have modules of their own.
#include "core/config.h"
#include "core/loop.h"
#include "game/gamestate.h"
#include "game/hitbox.h"
#include "game/hudstate.h"
#include "game/player.h"
#include "game/weapon.h"
#include "gfx/font.h"
#include "gfx/textbatch.h"
#include "gfx/texture.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "render/camera.h"
#include "ui/huddraw.h"
#include "ui/hudinput.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Serves as both the cutoff and the divisor of the fade, so the damage arrow reaches zero opacity
// just as it stops being drawn.
constexpr float DAMAGE_INDICATOR_SECONDS = 1.0f;

// y is the top edge and the box extends downwards from it, since y grows up the screen. A bar
// standing on a base line is therefore drawn at base + height.
void draw_box(float x, float y, float w, float h) {
    texture_draw_rect(x, y, w, h);
}

// One tick of the hit marker: a bar of `thickness` along the diagonal (dx,
// dy) from `inner` to `outer` pixels off the centre.
void draw_tick(float cx, float cy, float dx, float dy, float inner, float outer, float thickness) {
    // (nx, ny) is the tick's direction turned a quarter circle and scaled to half the thickness.
    // The width comes out right only if (dx, dy) has unit length, as the 0.7071 diagonals do.
    float nx = -dy * thickness / 2, ny = dx * thickness / 2;
    float ax = cx + dx * inner, ay = cy + dy * inner, bx = cx + dx * outer, by = cy + dy * outer;
    // Two triangles that share the edge from a + n to b - n make up the bar.
    const float xy[12] = {ax + nx, ay + ny, ax - nx, ay - ny, bx - nx, by - ny,
                          ax + nx, ay + ny, bx - nx, by - ny, bx + nx, by + ny};
    // The area passed on is the bounding box of both ends, widened by |nx| + |ny|, so that it
    // holds the four offset corners whichever diagonal is drawn.
    text_batch_flush_area(
        std::min(ax, bx) - std::abs(nx) - std::abs(ny), std::min(ay, by) - std::abs(nx) - std::abs(ny),
        std::max(ax, bx) + std::abs(nx) + std::abs(ny), std::max(ay, by) + std::abs(nx) + std::abs(ny));
    glEnableClientState(GL_VERTEX_ARRAY);
    // xy is a local array read straight from client memory. glDrawArrays has finished with it on
    // return, and the vertex array is switched off again so that later draws don't read a dead
    // pointer.
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Four diagonal ticks around the crosshair: white for a body hit, larger and
// red for a head hit, each over a dark edge when the outline is on.
void draw_hit_marker(HitMarkerKind kind, float cx, float cy, float u) {
    if (kind == HIT_MARKER_NONE) {
        return;
    }
    bool head = kind == HIT_MARKER_HEAD;
    // The sizes scale with u, but the thickness never falls below two pixels. At u = 1 a body hit
    // runs from 6 to 12 and is 2 thick (1.5 raised to the minimum), while a head hit runs from 7
    // to 16 and is 2.5 thick.
    float inner = (head ? 7 : 6) * u, outer = (head ? 16 : 12) * u,
          thick = std::max(2.0f, (head ? 2.5f : 1.5f) * u);
    static const float DIAGONALS[4][2] = {
        {0.7071f, 0.7071f}, {-0.7071f, 0.7071f}, {0.7071f, -0.7071f}, {-0.7071f, -0.7071f}};
    // The dark ticks go first and are one pixel larger at both ends and on both sides, so the
    // coloured ticks drawn over them leave a thin rim.
    if (settings.hud_outline) {
        glColor3ub(13, 13, 13);
        for (const auto& d : DIAGONALS) {
            draw_tick(cx, cy, d[0], d[1], inner - 1, outer + 1, thick + 2);
        }
    }
    if (head) {
        glColor3ub(255, 40, 40);
    } else {
        glColor3ub(255, 255, 255);
    }
    for (const auto& d : DIAGONALS) {
        draw_tick(cx, cy, d[0], d[1], inner, outer, thick);
    }
    // The colour is GL state that outlives this call, so it goes back to white to keep the red of
    // a head hit from tinting what is drawn next.
    glColor3ub(255, 255, 255);
}

} // namespace

// Red sits in the lowest byte, then green, then blue: 0x0000FF is pure red and 0xFF0000 pure blue.
// The top byte is ignored, as opacity comes from alpha alone.
void hud_color(uint32_t rgb, uint8_t alpha) {
    glColor4ub(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, alpha);
}

// font_type is a shared global, set for this one string and put back to 0 afterwards, so a caller
// that wants another face must pass it each time. Callers set the colour before calling.
void hud_text(const char* text, float x, float y, float size, int type) {
    font_type = type;
    if (settings.hud_outline) {
        // A one-pixel dark edge keeps the figures readable over snow and sky:
        // the text's four sides (left, right, below, above; the four
        // diagonals as well would darken corners the eye does not miss).
        const float dark[3] = {0.05f, 0.05f, 0.05f};
        text_draw_outlined(text, x, y, size, dark);
    } else {
        text_draw(text, x, y, size);
    }
    font_type = 0;
}

// Measures with the same font type that hud_text will draw with. Pass the same size and type to
// both, or centred and right-aligned lines end up off their place.
float hud_text_width(const char* text, float size, int type) {
    font_type = type;
    float w = text_measure(text, size);
    font_type = 0;
    return w;
}

// Only x is centred: half of the measured width is taken off cx, and y goes through unchanged.
void hud_text_centered(const char* text, float cx, float y, float size, int type) {
    hud_text(text, cx - hud_text_width(text, size, type) / 2, y, size, type);
}

// True only for a connected player other than the local one. The range test on follow_id has to
// stay ahead of the players[] lookup, because the id may be negative. Plain spectator mode counts
// only when looking through the followed player's eyes.
bool hud_following_other() {
    bool following =
        camera.mode == CAMERA_FOLLOW || (camera.mode == CAMERA_SPECTATOR && camera.follow_first_person);
    return following && camera.follow_id >= 0 && camera.follow_id < PLAYERS_MAX &&
           camera.follow_id != local_player_id && players[camera.follow_id].connected;
}

// The followed player takes precedence over the local one. The result is null in the overview or
// while the local player isn't connected, so callers have to test it before use.
const Player* hud_viewed_player() {
    if (hud_following_other()) {
        return &players[camera.follow_id];
    }
    if (camera.mode == CAMERA_OVERVIEW || !player_local().connected) {
        return nullptr;
    }
    return &player_local();
}

// Following somebody from outside gives false, which is what hides the crosshair and sights in
// that view.
bool hud_first_person_view() {
    return camera.mode == CAMERA_FIRST_PERSON || (hud_following_other() && camera.follow_first_person);
}

// 1. The last samples of traffic and ping, newest at the right.
void hud_draw_netstats(const HudFrame& f) {
    const float u = f.sy;
    const float graph = 160 * u, left = 8 * u, base = 300 * u;
    // Starting from 1 keeps the divisions below valid while all samples are still zero.
    int largest = 1;
    for (const NetworkStatsSample& s : network_stats) {
        largest = std::max(largest, s.out + s.in);
    }
    float bar = graph / NETWORK_STATS_SAMPLES;
    glColor4ub(0, 0, 0, 128);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_box(left, base + graph, graph, graph);
    for (int i = 0; i < NETWORK_STATS_SAMPLES; i++) {
        const NetworkStatsSample& s = network_stats[i];
        // Sample 0 takes the rightmost slot and higher indices go left, one bar width each.
        float x = left + graph - (static_cast<float>(i) + 1) * bar;
        // Both heights share the scale of the busiest sample. With largest = 40, a sample of 30
        // out and 10 in gives a total of 160 units and an incoming part of 40. Green is drawn over
        // blue, so the blue left showing is the outgoing share.
        float total = static_cast<float>(s.out + s.in) / static_cast<float>(largest) * graph;
        float in = static_cast<float>(s.in) / static_cast<float>(largest) * graph;
        // The ping has no part in finding the largest value, so it is capped at the graph's
        // height. A ping of 100 with largest = 40 gives 100 / 25 / 40 * 160 = 16 units.
        float ping =
            std::min(graph, static_cast<float>(s.ping) / 25.0f / static_cast<float>(largest) * graph);
        glColor3ub(0, 0, 255);
        draw_box(x, base + total, bar, total);
        glColor3ub(0, 255, 0);
        draw_box(x, base + in, bar, in);
        glColor3ub(255, 0, 0);
        draw_box(x + bar / 4, base + ping, bar / 2, ping);
    }
    glDisable(GL_BLEND);
    char lines[3][32];
    hud_netstats_lines(lines);
    glColor3ub(255, 255, 255);
    for (int i = 0; i < 3; i++) {
        hud_text(lines[i], left + graph + 8 * u, base + (40 - 10 * i) * u, 8 * u);
    }
}

// The figures come from sample 1, the one before the newest, whereas the FPS display takes its
// ping from sample 0. Each row of out must have room for 32 characters; longer text is cut.
void hud_netstats_lines(char out[3][32]) {
    const NetworkStatsSample& whole = network_stats[1];
    snprintf(out[0], 32, "out: %i b/s", whole.out);
    snprintf(out[1], 32, "in: %i b/s", whole.in);
    snprintf(out[2], 32, "ping: %i", whole.ping);
}

// 2. While the map downloads nothing else is drawn.
bool hud_draw_loading(const HudFrame& f) {
    // The return value tells the caller whether the loading screen has taken over the frame; false
    // lets the rest of the overlay be drawn.
    if (!map_transfer_active) {
        return false;
    }
    const float u = f.sy;
    // The picture takes 70% of the screen height at a 4:3 shape and is centred. On a screen 600
    // high it is 420 by 560, with its top edge at (600 + 420) / 2 = 510.
    float h = 0.7f * f.height, w = h * 4.0f / 3.0f;
    glColor3ub(255, 255, 255);
    texture_draw(&textures[TEXTURE_SPLASH], (f.width - w) / 2, (f.height + h) / 2, w, h);

    float bar_w = 440 * u, bar_h = 20 * u;
    float bar_x = (f.width - bar_w) / 2, bar_y = f.height / 4;
    glColor3ub(68, 68, 68);
    draw_box(bar_x, bar_y, bar_w, bar_h);
    // An expected size of zero counts as no progress instead of dividing by it, and the clamp
    // below keeps the bar inside its frame if more arrives than was announced. 512 of 2048 bytes
    // gives 0.25, or 110 of the 440 units.
    double part = map_download.expected_size > 0 ? static_cast<double>(map_download.size) /
                                                       static_cast<double>(map_download.expected_size)
                                                 : 0.0;
    part = std::clamp(part, 0.0, 1.0);
    glColor3ub(255, 255, 50);
    draw_box(bar_x, bar_y, static_cast<float>(part) * bar_w, bar_h);

    char line[64];
    snprintf(line, sizeof line, "Loading Map %iKB/%iKB", static_cast<int>(map_download.size / 1024),
             static_cast<int>(map_download.expected_size / 1024));
    glColor3ub(69, 69, 69);
    hud_text_centered(line, f.width / 2, 130 * u, 27 * u);
    glColor3ub(255, 255, 0);
    hud_text("Quarrybound - made by its developers, for everyone who digs", 2 * u, 12 * u, 8 * u);
    return true;
}

// 4. The texts of the team and weapon menus (their models are 3D).
void hud_draw_menus(const HudFrame& f) {
    const float u = f.sy, y = 61 * u, size = 18 * u;
    char line[64];
    hud_color(COLOR_RED);
    // The three texts stand at a quarter, half and three quarters of the width. Any other menu
    // mode draws nothing here.
    if (menu_mode == MENU_TEAM) {
        snprintf(line, sizeof line, "Press 1 to join %s", game_state.teams[0].name);
        hud_text_centered(line, f.width / 4, y, size);
        snprintf(line, sizeof line, "Press 2 to join %s", game_state.teams[1].name);
        hud_text_centered(line, f.width * 3 / 4, y, size);
        hud_text_centered("Press 3 to spectate", f.width / 2, y, size);
    } else if (menu_mode == MENU_WEAPON) {
        hud_text_centered("Press 1 to select", f.width / 4, y, size);
        hud_text_centered("Press 2 to select", f.width / 2, y, size);
        hud_text_centered("Press 3 to select", f.width * 3 / 4, y, size);
    }
}

// 6. Spectating: who is followed, and how to switch.
void hud_draw_spectator(const HudFrame& f) {
    if (camera.mode != CAMERA_SPECTATOR && camera.mode != CAMERA_FOLLOW) {
        return;
    }
    const float u = f.sy;
    if (hud_following_other()) {
        const Player& p = players[camera.follow_id];
        // A team colour of 0 falls back to white, so that the name stays readable when the team
        // has no colour.
        hud_color(gamestate_team_color(p.team) ? gamestate_team_color(p.team) : COLOR_WHITE);
        hud_text_centered(p.name, f.width / 2, f.height - 30 * u, 27 * u);
    }
    hud_color(COLOR_YELLOW);
    hud_text_centered("Click to switch players", f.width / 2, 100 * u, 18 * u);
}

// 7. Dead and waiting: the seconds left, with a beep as each of the last
// three goes by.
void hud_draw_respawn(const HudFrame& f) {
    const Player& me = player_local();
    if (!network_in_game || me.alive || me.team == TEAM_SPECTATOR) {
        return;
    }
    // count starts at 0 so that nothing is drawn if the tick leaves it alone. The tick comes first
    // in the condition, so it runs every frame spent waiting, even when there is no beep for this
    // count or no sound hook is set.
    int count = 0;
    if (respawn_countdown_tick(f.now, &count) && respawn_beep(count) && game_hooks.play_sound) {
        game_hooks.play_sound(respawn_beep(count), nullptr);
    }
    if (count <= 0) {
        return;
    }
    const float u = f.sy;
    char line[32];
    snprintf(line, sizeof line, "INSERT COIN:%i", count);
    float y = (hud_following_other() && camera.follow_first_person) ? 420 * u : 200 * u;
    hud_color(COLOR_RED);
    hud_text_centered(line, f.width / 2, y, 53 * u);
}

// 8. Crosshair, the sight of an aimed gun with its kick, and where the last
// damage came from.
void hud_draw_crosshair(const HudFrame& f) {
    if (!hud_first_person_view()) {
        return;
    }
    const Player* p = hud_viewed_player();
    float cx = f.width / 2, cy = f.height / 2;
    glColor3ub(255, 255, 255);
    // p can be null even in first person, when the local player isn't connected, so it is tested
    // before each use in this function.
    bool aiming = p && p->alive && p->held_item == TOOL_GUN && (p->input_buttons & BUTTON_SECONDARY);
    // The weapon id is added to TEXTURE_SEMI, so the sight textures must stay in the same order as
    // the weapon ids. An id above WEAPON_SHOTGUN falls through to the plain crosshair.
    if (aiming && p->weapon <= WEAPON_SHOTGUN) {
        const Texture& sight = textures[TEXTURE_SEMI + p->weapon];
        // The kick fades over the fire delay after the local player's shot.
        float kick = 0;
        float delay = weapon_info(p->weapon).fire_delay;
        if (p == &player_local() && delay > 0 && weapon_local.last_shot > 0) {
            // The kick runs from 1 at the shot down to 0 once the delay is over. With a delay of
            // 0.5 s, 0.1 s after the shot it is 0.8 and the sight is drawn 1.2 times its size. A
            // followed player gets no kick, as weapon_local knows only the local shots.
            kick = std::clamp(1 - (f.now - weapon_local.last_shot) / delay, 0.0f, 1.0f);
        }
        float scale = 1 + 0.25f * kick;
        float h = f.height * scale;
        float w =
            sight.height > 0 ? h * static_cast<float>(sight.width) / static_cast<float>(sight.height) : h;
        texture_draw(&sight, cx - w / 2, cy + h / 2, w, h);
    } else {
        // The plain crosshair is a fixed 16 pixels and doesn't grow with the screen; the offsets
        // of 8 centre it.
        texture_draw(&textures[TEXTURE_TARGET], cx - 8, cy + 8, 16, 16);
    }
    if (settings.hit_marker && p == &player_local()) {
        draw_hit_marker(hit_marker_at(f.now), cx, cy, f.sy);
    }
    float since = f.now - damage_time;
    if (p && damage_time > 0 && since >= 0 && since < DAMAGE_INDICATOR_SECONDS) {
        float dx = damage_source[0] - p->pos.x, dz = damage_source[1] - p->pos.z;
        float yaw = camera.yaw;
        // Turns the horizontal offset to the source into the camera's own right and ahead axes;
        // height plays no part. At yaw 0, a source 10 along +z gives ahead = 10 and angle 0, while
        // one 10 along -x gives right = 10 and an angle of -90 degrees.
        float right = -dx * std::cos(yaw) + dz * std::sin(yaw);
        float ahead = dx * std::sin(yaw) + dz * std::cos(yaw);
        float angle = std::atan2(-right, ahead);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, textures[TEXTURE_INDICATOR].name);
        // Opacity falls in a straight line with age: after 0.25 s it is 255 * 0.75, cut to 191.
        glColor4ub(255, 255, 255, static_cast<uint8_t>(255 * (1 - since / DAMAGE_INDICATOR_SECONDS)));
        texture_draw_rotated(cx, cy, 200 * f.sy, 200 * f.sy, angle);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
    }
}

// 9. Health, bottom centre.
void hud_draw_health(const HudFrame& f) {
    const Player* p = hud_viewed_player();
    if (!p || p->team == TEAM_SPECTATOR) {
        return;
    }
    const float u = f.sy;
    // A followed player's health isn't read, so he shows 100 while alive and 0 once dead. Only the
    // local player has a real figure here.
    int health = hud_following_other() ? 100 : local_health;
    bool dead = !p->alive;
    char line[16];
    snprintf(line, sizeof line, "%i", dead ? 0 : health);
    float size = 32 * u, tw = hud_text_width(line, size);
    // Icon and figure are centred as a pair, so the left edge moves as the number gains or loses
    // digits.
    float x = f.width / 2 - (size + tw) / 2;
    glColor3ub(255, 255, 255);
    texture_draw(&textures[TEXTURE_HEALTH], x, 40 * u, size, size);
    hud_color(health < 31 || dead ? COLOR_RED : COLOR_WHITE);
    hud_text(line, x + size + 4 * u, 40 * u, size);
}

// 10. The right-hand counter: rounds, grenades or blocks.
void hud_draw_counter(const HudFrame& f) {
    const Player* p = hud_viewed_player();
    if (!p || p->team == TEAM_SPECTATOR || !p->alive) {
        return;
    }
    const float u = f.sy;
    bool other = hud_following_other();
    char line[32];
    const Texture* icon;
    uint32_t color = COLOR_YELLOW;
    float shift = 0;
    switch (p->held_item) {
    case TOOL_GUN: {
        // The local player's counts come from the local_ variables, a followed player's from his
        // entry in players[].
        int magazine = other ? p->ammo : local_ammo;
        int reserve = other ? p->ammo_reserved : local_ammo_reserved;
        snprintf(line, sizeof line, "%i-%i", magazine, reserve);
        static const TextureId AMMO[3] = {TEXTURE_SEMIAMMO, TEXTURE_SMGAMMO, TEXTURE_SHOTGUNAMMO};
        // Ids above 2 are held to the last entry, so an unexpected weapon shows the shotgun's
        // ammunition instead of reading past the table.
        icon = &textures[AMMO[std::min<int>(p->weapon, 2)]];
        if (magazine == 0) {
            color = COLOR_RED;
        }
        break;
    }
    case TOOL_GRENADE:
        // For a followed player this is a fixed 3, and the block count below a fixed 50; neither
        // follows what he has used.
        snprintf(line, sizeof line, "%i", other ? 3 : local_grenades);
        icon = &textures[TEXTURE_GRENADE];
        break;
    // Every tool other than the gun and the grenade shows the block count. Only the block tool
    // moves it left: 16 + 64 = 80 units from the right edge, exactly where the palette begins.
    default:
        snprintf(line, sizeof line, "%i", other ? 50 : local_blocks);
        icon = &textures[TEXTURE_BLOCK];
        if (p->held_item == TOOL_BLOCK) {
            shift = 64 * u;
        }
        break;
    }
    float size = 32 * u, tw = hud_text_width(line, size);
    float right = f.width - 16 * u - shift;
    float icon_w =
        icon->height > 0 ? size * static_cast<float>(icon->width) / static_cast<float>(icon->height) : size;
    glColor3ub(255, 255, 255);
    texture_draw(icon, right - icon_w, 40 * u, icon_w, size);
    hud_color(color);
    hud_text(line, right - icon_w - tw - 4 * u, 40 * u, size);
}

// 11. The palette while the block tool is held, the current colour outlined.
void hud_draw_palette(const HudFrame& f) {
    const Player* p = hud_viewed_player();
    if (!p || !p->alive || p->held_item != TOOL_BLOCK || p->team == TEAM_SPECTATOR) {
        return;
    }
    const float u = f.sy, cell = 8 * u, gap = 1 * u;
    // Eight cells with their gaps take 72 units, and 8 more form the margin, so the grid starts 80
    // units from the right and its top row 80 units up. The counter's shift depends on this width.
    float left = f.width - 8 * (cell + gap) - 8 * u, top = 8 * (cell + gap) + 8 * u;
    uint32_t current = player_block_color(*p);
    for (int i = 0; i < 8; i++) {
        for (int a = 0; a < 8; a++) {
            uint32_t c = texture_palette_color(a, i);
            float x = left + static_cast<float>(a) * (cell + gap),
                  y = top - static_cast<float>(i) * (cell + gap);
            // The match is by exact colour, so a block colour that isn't in the palette leaves
            // every cell without a mark. The frame is just a larger box under the cell, reaching
            // 1.5 gaps out on each side, and must be drawn before it.
            if (c == current) {
                if (settings.hud_outline) {
                    glColor3ub(13, 13, 13);
                    draw_box(x - 1.5f * gap - 1, y + 1.5f * gap + 1, cell + 3 * gap + 2, cell + 3 * gap + 2);
                }
                glColor3ub(255, 255, 255);
                draw_box(x - 1.5f * gap, y + 1.5f * gap, cell + 3 * gap, cell + 3 * gap);
            }
            hud_color(c);
            draw_box(x, y, cell, cell);
        }
    }
}

// 12. The capture under way near the player, in the two teams' colours.
void hud_draw_territory_bar(const HudFrame& f) {
    if (game_state.mode != GAME_MODE_TC || !network_in_game) {
        return;
    }
    const CaptureProgress& cp = game_state.progress;
    int count = gamestate_territory_count();
    // Rejects an index outside the territory list before it is used, which also covers the case of
    // no capture going on.
    if (cp.territory >= count) {
        return;
    }
    const PacketTcTerritory& t = game_state.data.tc.territories[cp.territory];
    if (t.team == cp.team) {
        return;
    }
    // Progress is carried forward from the last known value, so the bar moves smoothly between
    // updates. A value of 0.2 at rate 2 becomes 0.2 + 3 * 2 * 0.05 = 0.5 after 3 s. A falling
    // value stops at 0, and at 1 the bar disappears.
    float p = cp.value + (f.now - cp.start) * cp.rate * 0.05f;
    p = std::max(p, 0.0f);
    if (!(p < 1)) {
        return;
    }
    const Player& me = player_local();
    // Wire (x, y, z down) to game (x, 63 - z, y).
    float dx = t.x - me.pos.x, dy = (63 - t.z) - me.pos.y, dz = t.y - me.pos.z;
    // Compares squared distances, so 400 means within 20 units of the territory, height included.
    if (!(dx * dx + dy * dy + dz * dz < 400)) {
        return;
    }
    const float u = f.sy, w = 440 * u, h = 20 * u;
    float x = (f.width - w) / 2, y = f.height / 4;
    glColor3ub(255, 255, 255);
    hud_color(gamestate_team_color(cp.team));
    // The capturing team's colour grows from the left and the owner's fills the rest: at p = 0.25
    // they take 110 and 330 of the 440 units.
    texture_draw(&textures[TEXTURE_WHITE], x, y, p * w, h);
    hud_color(gamestate_team_color(t.team));
    texture_draw(&textures[TEXTURE_WHITE], x + p * w, y, (1 - p) * w, h);
}

// 15. The big notice, centred at mid-height.
void hud_draw_big_notice(const HudFrame& f) {
    // A notice ends by time alone, so nothing has to clear its text. One with a duration of 0 is
    // not shown.
    if (!(f.now - big_notice.start < big_notice.duration)) {
        return;
    }
    const float u = f.sy;
    hud_color(big_notice.color);
    hud_text_centered(big_notice.text, f.width / 2, f.height / 2 + 13 * u, 27 * u);
}

// 16. Controls help before the local player exists.
void hud_draw_controls(const HudFrame& f) {
    if (camera.mode != CAMERA_OVERVIEW) {
        return;
    }
    static const char* const ROWS[18][2] = {
        {"Movement", "W S A D"},
        {"Fire", "L. Mouse"},
        {"Gunsight", "R. Mouse"},
        {"Weapons", "1-4/Wheel"},
        {"Reload", "R"},
        {"Jump", "Space"},
        {"Crouch", "CTRL"},
        {"Sneak", "V"},
        {"Sprint", "SHIFT"},
        {"View Score", "TAB"},
        {"Map", "M"},
        {"Change Team", ","},
        {"Change Weapon", "."},
        {"Global Chat", "T"},
        {"Team Chat", "Y"},
        {"Color Select", "Arrow Keys"},
        {"Grab Color", "E"},
        {"Quit", "ESC"},
    };
    const float u = f.sy;
    float h = 0.7f * f.height, w = h * 4.0f / 3.0f;
    float left = (f.width - w) / 2, top = (f.height + h) / 2;
    glColor4ub(255, 255, 255, 255);
    texture_draw(&textures[TEXTURE_SPLASH], left, top, w, h);
    // The table sits under the picture's title, over a dark box.
    float box_top = top - 150 * u;
    glColor4ub(0, 0, 0, 170);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_box(left + w * 0.08f, box_top, w * 0.84f, 250 * u);
    glDisable(GL_BLEND);
    hud_color(COLOR_YELLOW);
    hud_text_centered("CONTROLS", f.width / 2, box_top - 8 * u, 27 * u);
    const float size = 12 * u;
    for (int r = 0; r < 18; r++) {
        // The first nine rows fill the left column and the rest the right: r = 12 lands in column
        // 1, row 3. The table size, the loop bound and the 9 here have to change together.
        int column = r / 9, row = r % 9;
        float x = left + w * (0.14f + 0.4f * static_cast<float>(column));
        float y = box_top - 50 * u - static_cast<float>(row) * 20 * u;
        hud_color(COLOR_WHITE);
        hud_text(ROWS[r][0], x, y, size);
        hud_color(COLOR_YELLOW);
        hud_text(ROWS[r][1], x + w * 0.2f, y, size);
    }
}

// 17. The exit prompt, with the time played.
void hud_draw_exit_prompt(const HudFrame& f) {
    if (!pointer_released) {
        return;
    }
    const float u = f.sy;
    hud_color(COLOR_RED);
    hud_text_centered("EXIT GAME? Y/N", f.width / 2, f.height / 2 + 53 * u, 53 * u);
    // Held at zero in case the entry time lies ahead of the clock. Fractions are dropped: 125.7 s
    // reads 2m5s.
    int played = std::max(0, static_cast<int>(f.now - f.entered));
    char line[48];
    snprintf(line, sizeof line, "Playing for %im%is", played / 60, played % 60);
    hud_color(COLOR_WHITE);
    float size = 27 * u;
    hud_text(line, f.width - hud_text_width(line, size) - 8 * u, f.height - 8 * u, size);
}

void hud_crosshair_ray(RayHit* hit, float now) {
    bool riding = (camera.mode == CAMERA_SPECTATOR || camera.mode == CAMERA_FOLLOW) &&
                  camera.follow_first_person && players[camera.follow_id].alive;
    // Looking out of a followed player's eyes the ray starts inside his head:
    // he is left out as the local player is in first person, and the ray
    // goes where he looks.
    int exclude = riding ? camera.follow_id : local_player_id;
    // The followed player's look vector is used only when it has a length; a zero vector gives no
    // direction, so the camera's own is taken instead.
    glm::vec3 dir = riding && glm::length(camera.look) > 0.0f ? camera.look : camera_direction();
    ray_hit(hit, exclude, camera.pos, dir, 128, now);
}

// 18. A team-mate (or, for spectators, anyone) under the crosshair.
void hud_draw_target(const HudFrame& f) {
    if (camera.mode == CAMERA_OVERVIEW || !network_in_game) {
        return;
    }
    RayHit hit;
    hud_crosshair_ray(&hit, f.now);
    // Only a player hit carries on, since player_id and part are used as a player's from here on.
    // When the ray reports anything else, no name is shown.
    if (hit.kind != RAY_HIT_PLAYER) {
        return;
    }
    int id = hit.player_id, part = hit.part;
    const Player& target = players[id];
    const Player& me = player_local();
    if (!target.connected || (me.team != TEAM_SPECTATOR && me.team != target.team)) {
        return;
    }
    char line[64];
    snprintf(line, sizeof line, "%s's %s", target.name, hud_body_part_name(part));
    uint32_t color = gamestate_team_color(target.team);
    hud_color(target.team == TEAM_1 || target.team == TEAM_2 ? color : COLOR_WHITE);
    hud_text_centered(line, f.width / 2, 0.2f * f.height, 18 * f.sy);
}

// 19. Round-trip time and frames per second.
void hud_draw_fps(const HudFrame& f) {
    if (!settings.show_fps) {
        return;
    }
    const float u = f.sy, size = 11 * u;
    char line[32];
    // Without a live connection the ping reads 0 instead of repeating the last sample.
    int ping = network_connected && network_peer ? network_stats[0].ping : 0;
    hud_color(COLOR_WHITE);
    snprintf(line, sizeof line, "%ims", ping);
    hud_text(line, 8 * u, 0.33f * f.height, size);
    snprintf(line, sizeof line, "%i", frame_timing.frames_per_second);
    hud_text(line, 8 * u, 0.33f * f.height - size, size);
}
