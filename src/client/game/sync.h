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
// What one connection holds: what the sends last sent. Every connection
// attempt starts it afresh.
struct SyncLastSent {
    uint8_t input_keys = 0;
    uint8_t input_buttons = 0;
    uint8_t held_item = 255; // so that the first tool always goes out
    glm::vec3 position = glm::vec3(0.0f);
    float position_time = 0.0f;
    glm::vec3 orientation = glm::vec3(0.0f);
    float orientation_time = 0.0f;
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
