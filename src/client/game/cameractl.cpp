// The camera controllers and mouse look (see cameractl.h).
#include "game/cameractl.h"

#include "core/config.h"
#include "core/keys.h"
#include "core/modules.h"
#include "game/player.h"
#include "map/map.h"
#include "render/camera.h"
#include "shared/physics.h"
#include "shared/protocol/packets.h"

#include <cmath>

#include <glm/geometric.hpp>

// Works out once per sub-step where the camera stands and looks. camera_update runs the controller
// of the current mode, which leaves its result in the shared camera record. Mouse moves arrive
// separately and only turn that record's yaw and pitch. First person also drives the local
// player's movement before it takes his view point, and the death flight hands over to the follow
// view once it comes to rest. The views of another player look up the followed id anew on each
// sub-step, since he may leave or change team.
bool (*camera_pointer_released)() = nullptr;

namespace {

struct MouseState {
    bool known;
    double x, y;
};
MouseState mouse = {};

bool box_hits(glm::vec3 c, float half) {
    return map_box_collides(c.x - half, c.y - half, c.z - half, c.x + half, c.y + half, c.z + half);
}

bool typing() {
    return player_input_blocked != nullptr && player_input_blocked();
}

// Another player (the local one is never his own target: alone on his
// team, the search ends where it began), connected, and on the local
// player's team unless the local player spectates.
bool followable(int id) {
    const Player& p = players[id];
    if (!p.connected || id == local_player_id) {
        return false;
    }
    const Player& local = player_local();
    if (local.team == TEAM_1 || local.team == TEAM_2) {
        return p.team == local.team;
    }
    return true;
}

// Whether the viewed player aims down the sights.
bool aims(const Player& p) {
    return p.held_item == TOOL_GUN && (p.input_buttons & BUTTON_SECONDARY) &&
           !(p.input_keys & INPUT_SPRINT) && p.alive;
}

void update_first_person(float dt) {
    Player& p = player_local();
    p.alive = 1;
    p.connected = 1;
    glm::vec3 d = camera_direction();
    // Runs first, so that the eye point and velocity read below are those after this sub-step's
    // input.
    player_update_local_input(dt, d);
    // The first-person model trails the body a little when it rises or falls.
    local_eye_height = p.eye.y - p.velocity.y * 0.4f;
    camera.pos = player_view_point(p);
    camera.velocity = p.velocity;
    camera.look = d;
    camera.aiming = aims(p);
}

void update_spectator(float dt) {
    glm::vec3 d = camera_direction();
    if (!typing()) {
        glm::vec3 dir(0.0f);
        if (action_state[ACTION_MOVE_FORWARD]) {
            dir += d;
        } else if (action_state[ACTION_MOVE_BACKWARD]) {
            dir -= d;
        }
        if (action_state[ACTION_MOVE_LEFT]) {
            dir += glm::vec3(std::sin(camera.yaw + 1.57f), 0.0f, std::cos(camera.yaw + 1.57f));
        } else if (action_state[ACTION_MOVE_RIGHT]) {
            dir += glm::vec3(std::sin(camera.yaw - 1.57f), 0.0f, std::cos(camera.yaw - 1.57f));
        }
        if (action_state[ACTION_JUMP]) {
            dir.y += 1.0f;
        } else if (action_state[ACTION_CROUCH]) {
            dir.y -= 1.0f;
        }
        float length = glm::length(dir);
        if (length > 0.0f) {
            // Unit length keeps diagonal flight from being faster. The result is a distance per
            // sub-step, not per second: 32 / 60, about 0.533, at dt = 1/60. Keys that cancel out
            // give length 0 and leave the old velocity to ease out.
            camera.fly_velocity = dir / length * 32.0f * dt;
        }
    }
    // Below one block per sub-step the flight eases out.
    float ease = std::pow(0.0025f, dt);
    for (int i = 0; i < 3; i++) {
        // trunc gives 0 for anything between -1 and 1, so this also acts while a key is held. At
        // dt = 1/60 the factor is about 0.905, and 0.533 becomes 0.483, roughly 29 blocks per
        // second.
        if (std::trunc(camera.fly_velocity[i]) == 0.0f) {
            camera.fly_velocity[i] *= ease;
        }
    }
    glm::vec3& v = camera.fly_velocity;
    glm::vec3 p = camera.pos;
    // The axes are tried one at a time, each from where the accepted moves of the earlier ones
    // lead. A blocked axis loses only its own speed, so the camera slides along walls.
    float nx = p.x + v.x;
    if (nx < 0.0f || nx > 512.0f || box_hits({nx, p.y, p.z}, CAMERA_BOX_HALF)) {
        v.x = 0.0f;
    }
    float ny = p.y + v.y;
    if (ny < 0.0f || box_hits({p.x + v.x, ny, p.z}, CAMERA_BOX_HALF)) {
        v.y = 0.0f;
    }
    float nz = p.z + v.z;
    if (nz < 0.0f || nz > 512.0f || box_hits({p.x + v.x, p.y + v.y, nz}, CAMERA_BOX_HALF)) {
        v.z = 0.0f;
    }
    camera.pos += v;
    camera.velocity = v;
    camera.look = d;
    camera.aiming = false;
    // Replaces the flight result just computed. The search starts at the current id, so a target
    // that still qualifies is kept; while he is dead the camera stays with its own flight.
    if (camera.follow_first_person) {
        camera.follow_id = camera_follow_search(camera.follow_id, 1);
        const Player& t = players[camera.follow_id];
        if (t.alive) {
            camera.pos = player_view_point(t);
            camera.velocity = t.velocity;
            float l = glm::length(t.orientation_smooth);
            camera.look = l > 0.0f ? t.orientation_smooth / l : d;
            camera.aiming = aims(t);
        }
    }
}

void update_follow(float dt) {
    camera.follow_id = camera_follow_search(camera.follow_id, 1);
    const Player& t = players[camera.follow_id];
    glm::vec3 target = t.pos + glm::vec3(0.0f, t.alive ? 0.0f : 1.0f, 0.0f);
    glm::vec3 d = camera_direction();
    float back = -1.0f, front = -1.0f;
    // Probes in steps of 0.05, up to 4.95, for the first blocked spot behind the target and the
    // first free one ahead. back stays 0.1 short of the block: a hit at 2.0 gives 1.9.
    for (int i = 0; i < 100 && (back < 0.0f || front < 0.0f); i++) {
        float r = i * 0.05f;
        if (back < 0.0f && box_hits(target - r * d, CAMERA_BOX_HALF)) {
            back = std::fmax(r - 0.1f, 0.0f);
        }
        if (front < 0.0f && !box_hits(target + r * d, CAMERA_BOX_HALF)) {
            front = std::fmax(r - 0.1f, 0.0f);
        }
    }
    float limit;
    if (back < 0.0f) {
        limit = CAMERA_FOLLOW_MAX;
    } else {
        if (front < 0.0f) {
            front = CAMERA_FOLLOW_MAX;
        }
        // The player's own spot is blocked: the camera moves in front of him.
        limit = back > 0.0f ? back : -front;
    }
    // Shrinks at once, so that the camera does not stay behind a wall, but widens gradually: about
    // 0.133 per sub-step at dt = 1/60, or 0.625 s from 0 to 5.
    if (camera.follow_distance <= limit) {
        camera.follow_distance = std::fmin(camera.follow_distance + CAMERA_FOLLOW_SPEED * dt, limit);
    } else {
        camera.follow_distance = limit;
    }
    camera.pos = target - camera.follow_distance * d;
    camera.velocity = t.velocity;
    camera.look = target - camera.pos;
    if (glm::length(camera.look) < 1e-4f) {
        camera.look = d;
    }
    camera.aiming = false;
    if (camera.follow_first_person && t.alive) {
        camera.pos = player_view_point(t);
        float l = glm::length(t.orientation_smooth);
        camera.look = l > 0.0f ? t.orientation_smooth / l : d;
        camera.aiming = aims(t);
    }
}

void update_death(float dt) {
    glm::vec3& v = camera.death_velocity;
    glm::vec3 c = camera.pos;
    c.x += dt * v.x;
    c.z += dt * v.z;
    c.y += dt * (v.y - 32.0f * dt);
    v.y -= 32.0f * dt;
    // A hit keeps the old position, so the box does not move into the blocks. Speed is halved and
    // its vertical part flipped: v.y = -8 becomes 4.
    if (box_hits(c, CAMERA_BOX_HALF)) {
        v = glm::vec3(0.5f * v.x, -0.5f * v.y, 0.5f * v.z);
        // Lying on the ground the camera still "bounces" by what one
        // sub-step of gravity gives it (it settles at a third of 32 dt), so
        // that share of the vertical speed does not count as flying.
        float vertical = std::fmax(std::fabs(v.y) - 32.0f * dt, 0.0f);
        if (std::sqrt(v.x * v.x + vertical * vertical + v.z * v.z) < CAMERA_DEATH_STOP) {
            camera.mode = CAMERA_FOLLOW;
        }
    } else {
        camera.pos = c;
    }
    camera.look = player_local().orientation;
    camera.aiming = false;
}

} // namespace

void camera_update(float dt) {
    switch (camera.mode) {
    case CAMERA_OVERVIEW:
        camera_update_overview();
        camera.look = glm::vec3(0.0f);
        camera.aiming = false;
        break;
    case CAMERA_FIRST_PERSON:
        update_first_person(dt);
        break;
    case CAMERA_SPECTATOR:
        update_spectator(dt);
        break;
    case CAMERA_FOLLOW:
        update_follow(dt);
        break;
    case CAMERA_DEATH:
        update_death(dt);
        break;
    default:
        break;
    }
}

void camera_mouse_reset() {
    mouse.known = false;
}

void camera_mouse_move(double x, double y) {
    bool released = camera_pointer_released != nullptr && camera_pointer_released();
    if (released || !mouse.known) {
        // Recording while the pointer is free means that the view does not jump by the whole
        // distance travelled when it is taken back.
        mouse = {true, x, y};
        return;
    }
    float dx = static_cast<float>(x - mouse.x);
    float dy = static_cast<float>(y - mouse.y);
    mouse.x = x;
    mouse.y = y;
    // At sensitivity 5 a pixel is worth 0.002 rad, so 100 pixels turn the view by 0.2, or by 0.1
    // while aiming.
    float s = settings.mouse_sensitivity / 5.0f * CAMERA_MOUSE_SCALE;
    const Player& local = player_local();
    bool aiming = camera.mode == CAMERA_FIRST_PERSON && local.held_item == TOOL_GUN &&
                  (local.input_buttons & BUTTON_SECONDARY);
    float e = aiming ? 0.5f : 1.0f;
    camera.yaw -= e * dx * s;
    camera.pitch += e * (settings.inverty ? -dy : dy) * s;
    camera.pitch = std::fmin(std::fmax(camera.pitch, CAMERA_PITCH_MIN), CAMERA_PITCH_MAX);
    if (camera.yaw > CAMERA_YAW_TURN) {
        camera.yaw -= CAMERA_YAW_TURN;
    }
    // One turn is added per call: yaw 0.1 less 0.2 gives -0.1, which wraps to 6.183.
    if (camera.yaw < 0.0f) {
        camera.yaw += CAMERA_YAW_TURN;
    }
}

int camera_follow_search(int start, int direction) {
    // The remainder keeps its sign in C++, so a start of -1 would stay -1; adding PLAYERS_MAX
    // makes it PLAYERS_MAX - 1. camera_cycle_follow relies on this when it steps below 0.
    int id = ((start % PLAYERS_MAX) + PLAYERS_MAX) % PLAYERS_MAX;
    // Two full laps return to the start when nobody qualifies. The result is then a valid index
    // but not a followable player.
    for (int tries = 0; tries < 2 * PLAYERS_MAX; tries++) {
        if (followable(id)) {
            return id;
        }
        id = (id + direction + PLAYERS_MAX) % PLAYERS_MAX;
    }
    return id;
}

void camera_cycle_follow(int direction) {
    // Starting one step past the current id means that the current player is tested last, and kept
    // if he is the only choice.
    camera.follow_id = camera_follow_search(camera.follow_id + direction, direction);
}

void camera_follow_nearest() {
    const Player& local = player_local();
    int best = -1;
    float best_distance = 0.0f;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = players[id];
        if (id == camera.follow_id || !p.connected || !p.alive || p.team != local.team) {
            continue;
        }
        glm::vec3 d = p.pos - camera.pos;
        // Squared distances order the same way and save a root. The strict comparison keeps the
        // lower id on a tie.
        float distance = glm::dot(d, d);
        if (best < 0 || distance < best_distance) {
            best = id;
            best_distance = distance;
        }
    }
    if (best >= 0) {
        camera.follow_id = best;
    }
}

// A connection starts from camera_init: nothing of the last server's view
// stays (the followed id, its distance). A new map is first seen from above, until the local player spawns on
// it.
static void camera_map_start() {
    camera.mode = CAMERA_OVERVIEW;
}

const Module camera_module = {.name = "camera",
                              .init = camera_init,
                              .connection_start = camera_init,
                              .map_start = camera_map_start,
                              .sub_step = camera_update};
