// The big map (toggled by view_map) with its sector grid labels, and the
// minimap in the top right corner otherwise; both carry markers for the
// shots in flight, the intel, the bases, the territories and the visible
// players.
#include "core/keys.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "gfx/textbatch.h"
#include "gfx/texture.h"
#include "net/network.h"
#include "render/camera.h"
#include "ui/huddraw.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Where map column (x, z) lands: the view shows columns origin .. origin +
// extent on both axes in a square of `size` pixels with its top-left corner at
// (left, top); z runs downwards.
struct MapView {
    float left, top, size;
    float origin_x, origin_z, extent;
    bool point(float x, float z, float* sx, float* sy) const {
        float u = (x - origin_x) / extent, v = (z - origin_z) / extent;
        *sx = left + u * size;
        *sy = top - v * size;
        return u >= 0 && u <= 1 && v >= 0 && v <= 1;
    }
};

// The markers of a map waiting to be drawn, all of one picture: markers
// come in runs of one picture (the players, say), and a run is one draw.
struct MarkerRun {
    const Texture* picture = nullptr;
    int count = 0;
    TurnedPicture items[PLAYERS_MAX];
};
MarkerRun marker_run;

void marker_flush() {
    MarkerRun& run = marker_run;
    if (run.count == 0) {
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, run.picture->name);
    texture_draw_rotated_many(run.items, run.count);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    run.count = 0;
}

// Queues one marker; marker_flush draws the run.
void marker(const MapView& view, const Texture& picture, float x, float z, float size, uint32_t color,
            float angle = 0) {
    float sx, sy;
    if (!view.point(x, z, &sx, &sy)) {
        return;
    }
    if (!text_batching) {
        // One draw per marker: the picture the runs must match.
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, picture.name);
        hud_color(color);
        texture_draw_rotated(sx, sy, size, size, angle);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        return;
    }
    MarkerRun& run = marker_run;
    if (run.count == PLAYERS_MAX || (run.count > 0 && run.picture->name != picture.name)) {
        marker_flush();
    }
    run.picture = &picture;
    // The float a colour of bytes becomes in GL.
    TurnedPicture& p = run.items[run.count++];
    p = {sx,
         sy,
         size,
         size,
         angle,
         {static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
          static_cast<float>((color >> 16) & 0xFF) / 255.0f, 1.0f}};
}

uint32_t team_or_white(uint8_t team) {
    return team == TEAM_1 || team == TEAM_2 ? gamestate_team_color(team) : COLOR_WHITE;
}

// Shots in flight, pointing the way they fly.
void draw_tracer_marks(const MapView& view, float u) {
    std::lock_guard<std::mutex> guard(tracers.lock);
    for (unsigned i = 0; i < tracers.count; i++) {
        const Tracer& t = tracers.items[i];
        float angle = std::atan2(-t.velocity.x, -t.velocity.z);
        marker(view, textures[TEXTURE_TRACER], t.pos.x, t.pos.z, 8 * u, COLOR_YELLOW, angle);
    }
}

void draw_markers(const MapView& view, float u) {
    float s = 12 * u;
    draw_tracer_marks(view, u);
    if (game_state.mode == GAME_MODE_CTF) {
        const PacketCtfState& ctf = game_state.data.ctf;
        // The mode data is a packed record: its floats are copied out, never
        // read through a float pointer that may be misaligned.
        float bases[2][3], intel_at[2][3];
        memcpy(bases[0], ctf.team_1_base, sizeof bases[0]);
        memcpy(bases[1], ctf.team_2_base, sizeof bases[1]);
        memcpy(intel_at[0], ctf.team_1_intel.position, sizeof intel_at[0]);
        memcpy(intel_at[1], ctf.team_2_intel.position, sizeof intel_at[1]);
        const uint8_t carriers[2] = {ctf.team_1_intel.carrier, ctf.team_2_intel.carrier};
        for (int t = 0; t < 2; t++) {
            uint32_t color = gamestate_team_color(static_cast<uint8_t>(t));
            // Wire coordinates: x and y horizontal.
            marker(view, textures[TEXTURE_COMMAND], bases[t][0], bases[t][1], s, color);
            if (ctf.intels & (1 << t)) {
                const Player& carrier = players[carriers[t]];
                if (carrier.connected) {
                    marker(view, textures[TEXTURE_INTEL], carrier.pos.x, carrier.pos.z, s, color);
                }
            } else {
                marker(view, textures[TEXTURE_INTEL], intel_at[t][0], intel_at[t][1], s, color);
            }
        }
    } else if (game_state.mode == GAME_MODE_TC) {
        int count = gamestate_territory_count();
        for (int i = 0; i < count; i++) {
            const PacketTcTerritory& t = game_state.data.tc.territories[i];
            marker(view, textures[TEXTURE_COMMAND], t.x, t.y, s, team_or_white(t.team));
        }
    }
    const Player& me = player_local();
    int followed = hud_following_other() ? camera.follow_id : -1;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = players[id];
        if (!p.connected || !p.alive || p.team == TEAM_SPECTATOR) {
            continue;
        }
        bool mine = id == local_player_id && network_in_game;
        // Team-mates only, unless the local player watches as a spectator.
        if (!mine && me.team != TEAM_SPECTATOR && p.team != me.team) {
            continue;
        }
        float angle = std::atan2(-p.orientation.x, -p.orientation.z);
        float size = mine || id == followed ? 16 * u : 10 * u;
        uint32_t color = mine ? COLOR_YELLOW : gamestate_team_color(p.team);
        marker(view, textures[TEXTURE_PLAYER], p.pos.x, p.pos.z, size, color, angle);
    }
    marker_flush();
}

// The sector a column lies in: letter by x, digit by z.
void sector_name(float x, float z, char out[3]) {
    int col = static_cast<int>(std::floor(x / 64)), row = static_cast<int>(std::floor(z / 64));
    out[0] = static_cast<char>('A' + (col < 0 ? 0 : col > 7 ? 7 : col));
    out[1] = static_cast<char>('1' + (row < 0 ? 0 : row > 7 ? 7 : row));
    out[2] = 0;
}

} // namespace

void hud_draw_map(const HudFrame& f) {
    const float u = f.sy;
    if (action_state[ACTION_VIEW_MAP]) {
        if (camera.mode == CAMERA_OVERVIEW) {
            return;
        }
        MapView view = {(f.width - 513 * u) / 2, 556.5f * u, 512 * u, 0, 0, 512};
        glColor4ub(255, 255, 255, 255);
        texture_draw(&minimap_texture, view.left, view.top, view.size, view.size);
        glColor3ub(255, 255, 255);
        for (int i = 0; i < 8; i++) {
            char label[2] = {static_cast<char>('A' + i), 0};
            hud_text_centered(label, view.left + (32 + 64 * static_cast<float>(i)) * u,
                              view.top + 8 * u + 12 * u, 8 * u, 1);
            label[0] = static_cast<char>('1' + i);
            hud_text_centered(label, view.left - 8 * u,
                              view.top - (28 + 64 * static_cast<float>(i)) * u + 6 * u, 8 * u, 1);
        }
        draw_markers(view, u);
        return;
    }
    if (camera.mode == CAMERA_OVERVIEW) {
        return;
    }
    char sector[3];
    sector_name(camera.pos.x, camera.pos.z, sector);
    uint32_t color = team_or_white(player_local().team);
    hud_color(color);
    hud_text_centered(sector, f.width - 79 * u, 456 * u, 20 * u);
    glColor3ub(0, 0, 0);
    texture_draw_rect(f.width - 144 * u, 586 * u, 130 * u, 130 * u);
    MapView view = {f.width - 143 * u, 585 * u, 128 * u, camera.pos.x - 64, camera.pos.z - 64, 128};
    glColor3ub(255, 255, 255);
    texture_draw_sub(&minimap_texture, view.left, view.top, view.size, view.size, view.origin_x / 512,
                     view.origin_z / 512, 0.25f, 0.25f);
    draw_markers(view, u);
}
