// The local player's state sent to the server: input keys, weapon buttons and
// the held tool when they change, position and orientation at most at their
// intervals. Main thread only.
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

constexpr float SYNC_POSITION_INTERVAL = 1.0f;
constexpr float SYNC_POSITION_MIN_SQUARED = 0.01f;
constexpr float SYNC_ORIENTATION_INTERVAL = 1.0f / 120.0f;
constexpr float SYNC_ORIENTATION_MIN_ANGLE = 0.008726389f; // half a degree with pi = 3.1415

// What the periodic sends compare with; each field is updated whether or not a
// message actually left.
struct SyncLastSent {
    uint8_t input_keys;
    uint8_t input_buttons;
    uint8_t held_item; // 255 at every connect, so the first tool always goes out
    glm::vec3 position;
    float position_time;
    glm::vec3 orientation;
    float orientation_time;
};

extern SyncLastSent sync_last_sent;

// Per connection: back to nothing sent (every connection attempt).
void sync_reset();
// The sends, whatever the player's state (exposed for tests).
void sync_periodic_sends();
// Once per network update: the sends, while in the game with a living player
// on a team.
void sync_update();

// The module record: every connection attempt starts from nothing sent.
struct Module;
extern const Module sync_module;
