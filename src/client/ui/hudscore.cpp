// The scoreboard: ping, both teams' scores and names, and every connected
// player in his team's column (spectators in the middle), highest score first.
#include "core/keys.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "gfx/texture.h"
#include "net/network.h"
#include "render/camera.h"
#include "ui/huddraw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t COLOR_DEAD = 0x999999; // grey 0.6

// The player carrying an intel, or -1.
int intel_carrier(int intel) {
    // The mode is tested first because data.ctf has meaning only in that mode. Bit 0 of intels
    // stands for intel 0 and bit 1 for intel 1; a clear bit means nobody carries it.
    if (game_state.mode != GAME_MODE_CTF || !(game_state.data.ctf.intels & (1 << intel))) {
        return -1;
    }
    const PacketCtfIntel& i =
        intel == 0 ? game_state.data.ctf.team_1_intel : game_state.data.ctf.team_2_intel;
    return i.carrier;
}

// Capture the flag shows the score against the capture limit. Any other mode counts the
// territories the team owns, so 3 of 8 reads 3-8.
void draw_team_score(const HudFrame& f, int team, float cx) {
    const float u = f.sy;
    char line[32];
    if (game_state.mode == GAME_MODE_CTF) {
        int score = team == 0 ? game_state.data.ctf.team_1_score : game_state.data.ctf.team_2_score;
        snprintf(line, sizeof line, "%i-%i", score, game_state.data.ctf.capture_limit);
    } else {
        int owned = 0, count = gamestate_territory_count();
        for (int i = 0; i < count; i++) {
            if (game_state.data.tc.territories[i].team == team) {
                owned++;
            }
        }
        snprintf(line, sizeof line, "%i-%i", owned, count);
    }
    hud_color(gamestate_team_color(static_cast<uint8_t>(team)));
    hud_text_centered(line, cx, 487 * u + 53 * u, 53 * u);
    hud_text_centered(game_state.teams[team].name, cx, 460 * u, 18 * u);
}

} // namespace

void hud_draw_scoreboard(const HudFrame& f) {
    // Shown while the score key is active, and without it in the overview.
    if (!action_state[ACTION_VIEW_SCORE] && camera.mode != CAMERA_OVERVIEW) {
        return;
    }
    const float u = f.sy;
    char line[64];
    if (network_connected && network_in_game) {
        snprintf(line, sizeof line, "PING: %ims", network_stats[0].ping);
        hud_color(COLOR_RED);
        hud_text_centered(line, f.width / 2, 0.92f * f.height + 9 * u, 18 * u);
    }
    draw_team_score(f, 0, f.width / 4);
    draw_team_score(f, 1, f.width * 3 / 4);

    // Ids sorted by score, highest first.
    static uint8_t order[PLAYERS_MAX];
    int count = 0;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        if (players[id].connected) {
            order[count++] = static_cast<uint8_t>(id);
        }
    }
    // Only the first count entries are valid, as the array is static and refilled on every call.
    // Players with equal scores may come in any order, since std::sort isn't stable.
    std::sort(order, order + count, [](uint8_t a, uint8_t b) { return players[a].score > players[b].score; });

    // An intel nobody carries gives -1, which matches no player id below.
    int carriers[2] = {intel_carrier(0), intel_carrier(1)};
    int rows[3] = {0, 0, 0};
    const float size = 16 * u;
    for (int k = 0; k < count; k++) {
        int id = order[k];
        const Player& p = players[id];
        // Columns 0, 1 and 2 are centred at a quarter, half and three quarters of the width, so
        // each team's list stands under its score.
        int column = p.team == TEAM_1 ? 0 : p.team == TEAM_2 ? 2 : 1;
        float cx = f.width * (1 + static_cast<float>(column)) / 4;
        // Each column counts its own rows, 18 units apart. Row 22 lies at 427 - 396 = 31 units and
        // is drawn; row 23 would be at 13, below the limit of 20, so a column holds 23 names.
        float y = 427 * u - static_cast<float>(rows[column]++) * 18 * u;
        if (y < 20 * u) {
            continue; // the column is full
        }
        // The local player stays yellow even when dead, because that test comes first.
        uint32_t color = id == local_player_id && network_in_game ? COLOR_YELLOW
                         : p.alive                                ? COLOR_WHITE
                                                                  : COLOR_DEAD;
        hud_color(color);
        snprintf(line, sizeof line, "#%i", id);
        hud_text(line, cx - 120 * u, y, size);
        hud_text(p.name, cx - 80 * u, y, size);
        if (column != 1) {
            snprintf(line, sizeof line, "%i", p.score);
            hud_text(line, cx + 80 * u, y, size);
        }
        if (id == carriers[0] || id == carriers[1]) {
            glColor3ub(255, 255, 255);
            // The icon is placed by the measured width of the name, so it follows directly after
            // it.
            float name_w = hud_text_width(p.name, size);
            texture_draw(&textures[TEXTURE_INTEL], cx - 80 * u + name_w + 4 * u, y, size, size);
        }
    }
}
