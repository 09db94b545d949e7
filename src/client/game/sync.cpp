// The local player's periodic state sends (see sync.h).
#include "game/sync.h"

#include "core/loop.h"
#include "core/modules.h"
#include "game/player.h"
#include "net/network.h"
#include "shared/protocol/packets.h"

#include <cmath>

#include <glm/geometric.hpp>

// Tells the server about the local player by comparing his record with the values last sent, kept
// here. sync_update decides whether he may send at all; sync_periodic_sends then checks keys,
// buttons, tool, position and orientation in that order and stores a value just before sending it.
// sync_reset forgets them at connection start, so a new server is told afresh.
SyncLastSent sync_last_sent;

void sync_reset() {
    sync_last_sent = {};
}

static void send_pair(uint8_t id, uint8_t value) {
    uint8_t payload[2] = {local_player_id, value};
    network_send(id, payload, 2);
}

void sync_periodic_sends() {
    Player& local = player_local();
    // Called without a null test, so the clock must be installed before the first send.
    float now = game_clock();
    if (local.input_keys != sync_last_sent.input_keys) {
        sync_last_sent.input_keys = local.input_keys;
        send_pair(PACKET_INPUT_KEYS, local.input_keys);
    }
    // A button change while sprinting is held back until sprinting stops.
    if (local.input_buttons != sync_last_sent.input_buttons && !(local.input_keys & INPUT_SPRINT)) {
        // Stored only when sent, so a held-back change still differs and goes out once sprinting
        // ends; a press and release within one sprint is not sent.
        sync_last_sent.input_buttons = local.input_buttons;
        send_pair(PACKET_WEAPON_BUTTONS, local.input_buttons & 3);
    }
    if (local.held_item != sync_last_sent.held_item) {
        sync_last_sent.held_item = local.held_item;
        send_pair(PACKET_SET_TOOL, local.held_item);
    }
    // Measured from the last sent position, not the last frame, so slow creeping adds up until it
    // passes 0.1 units.
    glm::vec3 moved = local.pos - sync_last_sent.position;
    if (now - sync_last_sent.position_time > SYNC_POSITION_INTERVAL &&
        glm::dot(moved, moved) > SYNC_POSITION_MIN_SQUARED) {
        sync_last_sent.position_time = now;
        sync_last_sent.position = local.pos;
        glm::vec3 wire = packet_position_to_wire(local.pos);
        PacketPosition packet = {wire.x, wire.y, wire.z};
        network_send(PACKET_POSITION, &packet, sizeof(packet));
    }
    float cosine = glm::dot(local.orientation, sync_last_sent.orientation);
    // Rounding can push the cosine just past 1, where acos gives NaN. After a reset the stored
    // zero vector gives cosine 0, a quarter turn, so the first orientation passes the angle test.
    float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, cosine)));
    if (now - sync_last_sent.orientation_time > SYNC_ORIENTATION_INTERVAL &&
        angle > SYNC_ORIENTATION_MIN_ANGLE) {
        sync_last_sent.orientation_time = now;
        sync_last_sent.orientation = local.orientation;
        glm::vec3 wire = packet_direction_to_wire(local.orientation);
        PacketOrientation packet = {wire.x, wire.y, wire.z};
        network_send(PACKET_ORIENTATION, &packet, sizeof(packet));
    }
}

void sync_update() {
    const Player& local = player_local();
    if (network_in_game && local.team != TEAM_SPECTATOR && local.alive) {
        sync_periodic_sends();
    }
}

const Module sync_module = {.name = "state sends", .connection_start = sync_reset};
