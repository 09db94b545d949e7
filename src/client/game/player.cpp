// The player records and their reset, and the client's fixed step.
#include "game/player.h"

#include "net/link.h"

#include "core/config.h"
#include "core/keys.h"
#include "core/loop.h"
#include "core/modules.h"
#include "game/gamestate.h"
#include "map/map.h"
#include "render/camera.h"
#include "shared/physics.h"
#include "shared/protocol/packets.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include <glm/geometric.hpp>

PlayersConnection players_connection;
// These references bind once to fields of players_connection; resetting it by assignment keeps
// them valid.
Player (&players)[PLAYERS_MAX] = players_connection.players;
uint8_t& local_player_id = players_connection.local_player_id;
int& local_health = players_connection.local_health;
int& local_blocks = players_connection.local_blocks;
int& local_grenades = players_connection.local_grenades;
int& local_ammo = players_connection.local_ammo;
int& local_ammo_reserved = players_connection.local_ammo_reserved;
int& previous_tool = players_connection.previous_tool;
float& local_eye_height = players_connection.local_eye_height;

// Clears presence, input and motion but leaves fields such as team, position and orientation as
// they were; only a connection start wipes those.
void players_reset() {
    for (Player& p : players) {
        p.connected = 0;
        p.alive = 0;
        p.held_item = TOOL_GUN;
        p.block_color[0] = p.block_color[1] = p.block_color[2] = 111;
        p.score = 0;
        p.input_keys = 0;
        p.input_buttons = 0;
        p.jump_request = 0;
        p.airborne = 0;
        p.wade = 0;
        p.velocity = glm::vec3(0.0f);
    }
}

// Per connection: nothing of another server's players stays (names, teams,
// positions), the local id and counters are back at their start.
static void players_connection_start() {
    // The assignment must come first: players_reset then sets the values that are not plain
    // defaults, such as the gun in hand and the block colour 111.
    players_connection = {};
    players_reset();
}

// Also true with no connection at all, when the local player exists without a server.
bool player_local_present() {
    return network_in_game || !network_connected;
}

uint32_t player_block_color(const Player& player) {
    return packet_color_pack(player.block_color[2], player.block_color[1], player.block_color[0]);
}

int weapon_magazine_size(uint8_t weapon) {
    static constexpr int sizes[] = {10, 30, 6};
    // An unknown weapon id gets 0 rather than a read past the table.
    return weapon < 3 ? sizes[weapon] : 0;
}

int weapon_reserve_size(uint8_t weapon) {
    static constexpr int sizes[] = {50, 120, 48};
    return weapon < 3 ? sizes[weapon] : 0;
}

// The client's side of the movement physics: the world map's solid test,
// sounds through the game hooks, the keyboard into the local input bits.

bool (*player_input_blocked)() = nullptr;
bool player_mouse_held[3] = {};

namespace {

bool world_solid(const void*, int32_t x, int32_t y, int32_t z) {
    return map_is_solid_store(x, y, z);
}

constexpr PhysicsMap WORLD_PHYSICS = {world_solid, nullptr};

float player_clock() {
    return game_clock ? game_clock() : 0.0f;
}

// A null file name means there is nothing to play. The hook that follows a player is preferred;
// the positional one gets a null position for the local player.
void play_event(PhysicsSound sound, int index, int id, bool local) {
    const char* file = physics_sound_file(sound, index);
    if (file == nullptr) {
        return;
    }
    // Footsteps and landings follow the player that made them.
    if (game_hooks.play_sound_on_player) {
        game_hooks.play_sound_on_player(file, id, local);
    } else if (game_hooks.play_sound) {
        game_hooks.play_sound(file, local ? nullptr : &players[id].pos);
    }
}

bool input_blocked() {
    return player_input_blocked != nullptr && player_input_blocked();
}

} // namespace

const PhysicsMap& player_world_physics() {
    return WORLD_PHYSICS;
}

// The step length is ignored, as the physics calls take none. Dead players still move, as corpses,
// but make no sounds here.
void player_physics_step(float) {
    float now = player_clock();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        if (!p.connected) {
            continue;
        }
        if (!p.alive) {
            physics_move_corpse(p, WORLD_PHYSICS);
            continue;
        }
        // Local sound needs the first-person camera; in other modes the own player sounds like any
        // other.
        bool local = id == local_player_id && camera.mode == CAMERA_FIRST_PERSON;
        PhysicsEvents e = physics_move_player(p, WORLD_PHYSICS, now, rand());
        // Overwrites the crouch and stand adjustments that player_update_local_input made between
        // steps with the eye's real height.
        if (id == local_player_id) {
            local_eye_height = p.eye.y;
        }
        play_event(e.jump, 0, id, local);
        play_event(e.landing, 0, id, local);
        play_event(e.step, e.footstep, id, local);
    }
}

// At 60 steps a second this mixes 0.9 of the old direction with 0.1 of the new. The result's
// length is not kept at 1; player_pose_build normalises it. The local player is left out because
// player_update_local_input smooths his view.
void player_smooth_orientations(float dt) {
    float keep = std::pow(0.9f, 60.0f * dt);
    float take = std::pow(0.1f, 60.0f * dt);
    for (int id = 0; id < PLAYERS_MAX; id++) {
        Player& p = players[id];
        if (p.connected && id != local_player_id) {
            p.orientation_smooth = p.orientation_smooth * keep + p.orientation * take;
        }
    }
}

// Turns held actions and mouse buttons into the input bits that the physics and poses read, then
// smooths the view. The view follows even while input is blocked.
void player_update_local_input(float dt, glm::vec3 view) {
    Player& p = player_local();
    float now = player_clock();
    if (input_blocked()) {
        p.input_keys &= INPUT_CROUCH; // crouching is a body state, not a key
        p.input_buttons = 0;
    } else {
        bool crouch_held = action_state[ACTION_CROUCH] != 0;
        // Physics runs only when key and body state differ. The eye height is shifted by the same
        // amount, so the change shows before the next fixed step.
        if (crouch_held && !(p.input_keys & INPUT_CROUCH)) {
            local_eye_height -= physics_crouch(p);
        } else if (!crouch_held && (p.input_keys & INPUT_CROUCH)) {
            float rise = 0.0f;
            physics_stand_up(p, WORLD_PHYSICS, &rise);
            local_eye_height += rise;
        }
        // The crouch bit comes from the body after the physics calls, not from the key: a player
        // that physics_stand_up leaves crouched stays so, and is tried again on the next call.
        uint8_t keys = p.input_keys & INPUT_CROUCH;
        const struct {
            int action;
            uint8_t bit;
        } table[] = {{ACTION_MOVE_FORWARD, INPUT_FORWARD},
                     {ACTION_MOVE_BACKWARD, INPUT_BACKWARD},
                     {ACTION_MOVE_LEFT, INPUT_LEFT},
                     {ACTION_MOVE_RIGHT, INPUT_RIGHT},
                     {ACTION_JUMP, INPUT_JUMP},
                     {ACTION_SNEAK, INPUT_SNEAK},
                     {ACTION_SPRINT, INPUT_SPRINT}};
        for (const auto& entry : table) {
            if (action_state[entry.action]) {
                keys |= entry.bit;
            }
        }
        p.input_keys = keys;
        // Only raises the request, so a press between two fixed steps is not lost when the key is
        // released.
        if ((keys & INPUT_JUMP) && !p.airborne) {
            p.jump_request = 1;
        }
        bool sprinting = keys & INPUT_SPRINT;
        uint8_t buttons = player_mouse_held[0] ? BUTTON_PRIMARY : 0;
        // With the gun, the right button counts directly only under hold_down_sights, with no item
        // raise pending and no sprint. Otherwise the present bit is carried over, since rebuilding
        // the buttons from zero would drop it.
        if (p.held_item != TOOL_GUN) {
            buttons |= player_mouse_held[2] ? BUTTON_SECONDARY : 0;
        } else if (settings.hold_down_sights && !p.item_showup_pending && !sprinting) {
            buttons |= player_mouse_held[2] ? BUTTON_SECONDARY : 0;
        } else {
            buttons |= p.input_buttons & BUTTON_SECONDARY; // the weapon code toggles it
        }
        p.input_buttons = buttons;
        // Stamped on each call while sprinting, so the 0.4 s window opens at release. The pending
        // flag keeps later calls in that window from restarting the raise.
        if (sprinting) {
            p.sprint_end = now;
        } else if (now - p.sprint_end < 0.4f && !p.item_showup_pending) {
            // Sprinting lowers the item; letting go raises it again.
            p.item_showup = now;
            p.item_showup_pending = 1;
        }
    }
    // The power makes smoothing independent of the frame rate: one step of 1/60 s keeps 0.7, and
    // two of 1/120 s keep about 0.837 each, again 0.7 together.
    float k = std::pow(0.7f, 60.0f * dt);
    p.orientation_smooth = p.orientation_smooth * k + view * (1.0f - k);
    float length = glm::length(p.orientation_smooth);
    // If the old and new views cancel out there is no direction to take, and the last orientation
    // stays.
    if (length > 0.0f) {
        p.orientation = p.orientation_smooth / length;
    }
}

static void players_fixed_step() {
    player_physics_step(PHYSICS_STEP);
}

static void players_sub_step(float step) {
    player_smooth_orientations(step);
}

// A map start runs players_reset alone, so the local id and the counters survive a map change; a
// new connection clears them.
const Module players_module = {.name = "players",
                               .init = players_reset,
                               .connection_start = players_connection_start,
                               .map_start = players_reset,
                               .fixed_step = players_fixed_step,
                               .sub_step = players_sub_step};
