// The state of a full game for drawing the HUD: 32 players on two teams with
// scores, the local player in first person holding a gun, six chat lines and
// six notice lines (the kill feed) just arrived, the scoreboard held open and
// the minimap with its 32 markers. Used by the HUD's GL test and benchmark.
#pragma once

#include "core/keys.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "lifetimes.h"
#include "net/network.h"
#include "render/camera.h"

#include <cstdio>
#include <cstring>

inline void hud_fixture_full_game(float now, bool scoreboard) {
    lifetimes_reset();
    snprintf(game_state.teams[0].name, sizeof game_state.teams[0].name, "Blue");
    snprintf(game_state.teams[1].name, sizeof game_state.teams[1].name, "Green");
    const uint8_t blue[3] = {40, 80, 230}, green[3] = {40, 200, 60};
    memcpy(game_state.teams[0].color, blue, 3);
    memcpy(game_state.teams[1].color, green, 3);
    game_state.mode = GAME_MODE_CTF;
    game_state.data.ctf.capture_limit = 10;
    game_state.data.ctf.team_1_score = 3;
    game_state.data.ctf.intels = 1;
    game_state.data.ctf.team_1_intel.carrier = 5;
    for (int id = 0; id < 32; id++) {
        Player& p = players[id];
        p.connected = 1;
        p.alive = id % 7 != 3;
        p.team = static_cast<uint8_t>(id % 2);
        p.score = (id * 37) % 23;
        snprintf(p.name, sizeof p.name, "Digger%02d", id);
        p.pos =
            glm::vec3(240.0f + static_cast<float>(id % 8) * 4, 40, 240.0f + static_cast<float>(id / 8) * 4);
        p.orientation = glm::vec3(1, 0, 0);
    }
    local_player_id = 0;
    Player& me = player_local();
    me.alive = 1;
    me.team = 0;
    me.held_item = TOOL_GUN;
    me.weapon = WEAPON_RIFLE;
    local_health = 87;
    local_ammo = 7;
    local_ammo_reserved = 40;
    local_blocks = 50;
    local_grenades = 3;
    network_in_game = true;
    camera.mode = CAMERA_FIRST_PERSON;
    camera.pos = glm::vec3(256, 40, 256);
    for (int i = 0; i < 6; i++) {
        char line[96];
        snprintf(line, sizeof line, "Digger%02d (Blue): chat line number %d of a busy round", i, i);
        chat_add(0, COLOR_WHITE, line);
        snprintf(line, sizeof line, "Digger%02d killed Digger%02d (Headshot)", i, i + 1);
        chat_add(1, COLOR_WHITE, line);
    }
    for (int c = 0; c < CHAT_CHANNELS; c++) {
        for (ChatLine& l : chat[c]) {
            l.time = now;
        }
    }
    action_state[ACTION_VIEW_SCORE] = scoreboard ? 1 : 0;
    action_state[ACTION_VIEW_MAP] = 0;
    action_state[ACTION_HIDE_HUD] = 0;
}
