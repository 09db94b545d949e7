// One player's record: the table of players (player.h) holds one per id. Its
// body (shared/player_body.h) is what the movement physics moves; the rest is
// the client's view, animation and weapon state.
#pragma once

#include "shared/player_body.h"

#include <cstdint>

#include <glm/vec3.hpp>

constexpr int PLAYERS_MAX = 256; // player ids are one byte

// Positions and directions are in the render frame (x, y up, z); times are
// seconds of the window clock.
struct Player : PlayerBody {
    char name[17];                // at most 16 characters, always terminated
    glm::vec3 orientation_smooth; // remote players' smoothed view, normalised at use
    glm::vec3 gun_pos;            // breech of the held gun (casings appear here)
    glm::vec3 casing_dir;
    float last_hit_time;
    int32_t ammo;
    int32_t ammo_reserved;
    float action_anim_start;
    uint8_t action_anim_active;
    uint8_t action_anim_kind; // 1 spade strike (0.2 s), 2 spade dig (1 s)
    int32_t score;
    uint8_t team; // 0, 1, 255 spectator
    uint8_t weapon;
    uint8_t alive;
    uint8_t connected;
    float item_disabled;
    float sprint_end;
    float item_showup;
    uint8_t item_showup_pending;
    uint8_t block_color[3]; // red, green, blue
    float primary_start;
    float secondary_start;
};
