// The part of a player that the movement physics reads and writes: position,
// view direction, speed and eye, the pressed keys and buttons, and the state
// of jumps, wading, climbing and footsteps. The client's player record adds
// its view, animation and weapon parts on top (client/game/player_record.h);
// the server's bots move a body of their own.
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

// Positions and directions are in the render frame (x, y up, z); times are
// seconds of the caller's clock.
struct PlayerBody {
    glm::vec3 pos;         // eye level of the physics body
    glm::vec3 orientation; // unit view direction
    glm::vec3 velocity;    // blocks per 1/32 s
    glm::vec3 eye;
    uint8_t held_item;     // 0 spade, 1 block, 2 gun, 3 grenade (a gun aimed slows the walk)
    uint8_t input_keys;    // InputKeyBits
    uint8_t input_buttons; // WeaponButtonBits
    uint8_t jump_request;
    uint8_t airborne;
    uint8_t wade;
    float lastclimb;
    float footstep_time;
    // The legs' walk cycle, which the step advances with the footsteps.
    float leg_anim_time;
    uint8_t leg_anim_phase;
};
