/*
 * Keeps the open menu, the picked team and the hit marker, and works out the respawn count from
 * the kill handler's record. Callers pass in the current time, and nothing here runs a timer:
 * marker and countdown are computed when asked for. The module hooks reset the two state structs
 * by assigning into them, which keeps the references to their fields valid.
 */
#include "game/hudstate.h"

#include "core/modules.h"
#include "game/combat.h"
#include "game/hitbox.h"
#include "game/player.h"

#include <cmath>

HudStateConnection hud_state_connection;
HudStateRound hud_state_round;
int& menu_mode = hud_state_round.menu_mode;
uint8_t& menu_team = hud_state_connection.menu_team;

// The marker lives with the connection's state.
static HitMarker& hit_marker = hud_state_connection.hit_marker;

void hit_marker_note(int shooter, int part, float now) {
    if (shooter != local_player_id) {
        return;
    }
    hit_marker = {now, part == PART_HEAD ? HIT_MARKER_HEAD : HIT_MARKER_BODY};
}

HitMarkerKind hit_marker_at(float now) {
    // A time of -1 means no hit yet; a negative since, from a clock that was set back, shows
    // nothing either.
    float since = now - hit_marker.time;
    return hit_marker.time >= 0 && since >= 0 && since < HIT_MARKER_SECONDS ? hit_marker.kind
                                                                            : HIT_MARKER_NONE;
}

int respawn_countdown_left(float now) {
    // A death at 10 with 5 seconds to wait leaves 2.7 at time 12.3, which reads 3.
    float left = respawn_countdown.death_time + static_cast<float>(respawn_countdown.seconds) - now;
    return left > 0 ? static_cast<int>(std::ceil(left)) : 0;
}

bool respawn_countdown_tick(float now, int* count) {
    int left = respawn_countdown_left(now);
    *count = left;
    if (left <= 0 || left == respawn_countdown.last_announced) {
        return false;
    }
    // Remembering the count makes repeated calls within the same second return false.
    respawn_countdown.last_announced = left;
    return true;
}

const char* respawn_beep(int count) {
    if (count <= 0 || count >= 4) {
        return nullptr;
    }
    return count == 1 ? "wav/beep1.wav" : "wav/beep2.wav";
}

const char* hud_body_part_name(int part) {
    static const char* const NAMES[4] = {"torso", "head", "arms", "legs"};
    return part >= 0 && part < 4 ? NAMES[part] : "body";
}

// Per connection: no team picked yet.
static void hud_state_connection_start() {
    hud_state_connection = {};
}

// A new map: its state data opens the team menu; until then none is open.
static void hud_state_map_start() {
    hud_state_round = {};
}

const Module hud_state_module = {
    .name = "menus state", .connection_start = hud_state_connection_start, .map_start = hud_state_map_start};
