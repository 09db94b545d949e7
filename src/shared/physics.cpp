// Player movement physics (see physics.h): the fixed step, the box clip move
// with its step-up, landings and footsteps, dead bodies, crouching.
#include "shared/physics.h"

#include "shared/protocol/packets.h"
#include "shared/world.h"

#include <cmath>

namespace {

constexpr int MAP_X = WORLD_SIZE_X;
constexpr int MAP_Y = WORLD_SIZE_Y;
constexpr int MAP_Z = WORLD_SIZE_Z;
// Distance covered in one step at 60 steps a second: a velocity of 0.25 is 8 blocks per second, or
// about 0.133 blocks a step.
constexpr float STEP_SCALE = 32.0f / 60.0f; // velocity is in blocks per 1/32 s

bool clip(const PhysicsMap& map, float x, float y, float z) {
    return physics_clip(map, x, y, z);
}

// Two probes at the leading face of the box, over a column of heights.
bool probe_x(const PhysicsMap& map, float fx, float y, float nz, const float* heights, int count) {
    // fx is already the face's coordinate, while y is the box centre, so the probes sit at the two
    // side edges of that face. z points down, so a positive height entry lies below nz.
    for (int i = 0; i < count; i++) {
        if (clip(map, fx, y - PHYSICS_BOX_HALF, nz + heights[i]) ||
            clip(map, fx, y + PHYSICS_BOX_HALF, nz + heights[i])) {
            return true;
        }
    }
    return false;
}

bool probe_y(const PhysicsMap& map, float x, float fy, float nz, const float* heights, int count) {
    for (int i = 0; i < count; i++) {
        if (clip(map, x - PHYSICS_BOX_HALF, fy, nz + heights[i]) ||
            clip(map, x + PHYSICS_BOX_HALF, fy, nz + heights[i])) {
            return true;
        }
    }
    return false;
}

// Tests the four corners of the box at a single height; the callers use it for floor, ceiling and
// room to stand up.
bool corners_hit(const PhysicsMap& map, float x, float y, float z) {
    return clip(map, x - PHYSICS_BOX_HALF, y - PHYSICS_BOX_HALF, z) ||
           clip(map, x - PHYSICS_BOX_HALF, y + PHYSICS_BOX_HALF, z) ||
           clip(map, x + PHYSICS_BOX_HALF, y - PHYSICS_BOX_HALF, z) ||
           clip(map, x + PHYSICS_BOX_HALF, y + PHYSICS_BOX_HALF, z);
}

// Probe heights of the body: from its height down in steps of 0.9 while at
// least -1.36 (1.35, 0.45, -0.45, -1.35 standing; 0.9, 0, -0.9 crouched).
int body_heights(float height, float out[4]) {
    // The limit lies just past -1.35 so that rounding in the repeated subtraction does not lose
    // the last standing probe. The count test keeps the writes inside out[4].
    int count = 0;
    for (float zz = height; zz >= -1.36f && count < 4; zz -= 0.9f) {
        out[count++] = zz;
    }
    return count;
}

// The standing probe heights raised by one block (1.35 - 1 = 0.35, down to -1.35 - 1 = -2.35): if
// these are free where the body is blocked, the obstacle can be stepped onto.
constexpr float STEP_UP_HEIGHTS[4] = {0.35f, -0.55f, -1.45f, -2.35f};

// Render y points up and map z points down, so height 2 becomes z 61, and render z becomes map y.
// Directions use the separate pair below, which flips the sign without the 63 offset.
glm::vec3 to_map(glm::vec3 p) {
    return {p.x, p.z, 63.0f - p.y};
}
glm::vec3 to_render(glm::vec3 p) {
    return {p.x, 63.0f - p.z, p.y};
}
glm::vec3 dir_to_map(glm::vec3 d) {
    return {d.x, d.z, -d.y};
}
glm::vec3 dir_to_render(glm::vec3 d) {
    return {d.x, -d.z, d.y};
}

} // namespace

const char* physics_sound_file(PhysicsSound sound, int index) {
    static const char* const footsteps[4] = {"wav/footstep1.wav", "wav/footstep2.wav", "wav/footstep3.wav",
                                             "wav/footstep4.wav"};
    static const char* const wades[4] = {"wav/wade1.wav", "wav/wade2.wav", "wav/wade3.wav", "wav/wade4.wav"};
    switch (sound) {
    case PHYSICS_SOUND_JUMP:
        return "wav/jump.wav";
    case PHYSICS_SOUND_WATERJUMP:
        return "wav/waterjump.wav";
    case PHYSICS_SOUND_LAND:
        return "wav/land.wav";
    case PHYSICS_SOUND_WATERLAND:
        return "wav/waterland.wav";
    case PHYSICS_SOUND_FALLHURT:
        return "wav/fallhurt.wav";
    case PHYSICS_SOUND_FOOTSTEP:
        // The mask keeps the index within the four files: 5 picks the second one.
        return footsteps[index & 3];
    case PHYSICS_SOUND_WADE:
        return wades[index & 3];
    default:
        return nullptr;
    }
}

// Takes map-frame coordinates. Beyond the sides is solid at any height, above the top is open, and
// below the bottom is solid; the side test comes first, so the open sky does not extend past the
// map's edge.
bool physics_clip(const PhysicsMap& map, float x, float y, float z) {
    // The negated comparisons also catch NaN: it is treated as a wall.
    if (!(x >= 0.0f && x < MAP_X && y >= 0.0f && y < MAP_Y)) {
        return true;
    }
    if (z < 0.0f) {
        return false;
    }
    if (!(z < MAP_Z)) {
        return true;
    }
    int height = static_cast<int>(z);
    // The bottom layer takes its answer from the layer above it, so map.solid is not asked about
    // the bottom layer from here.
    if (height == MAP_Z - 1) {
        height = MAP_Z - 2;
    }
    return map.solid(map.user, static_cast<int32_t>(x), static_cast<int32_t>(y), height);
}

// Takes a box in the render frame, y up. Unlike physics_clip it counts space outside the map as
// free and asks the bottom layer directly.
bool physics_box_collides(const PhysicsMap& map, float min_x, float min_y, float min_z, float max_x,
                          float max_y, float max_z) {
    if (!(min_x <= max_x && min_y <= max_y && min_z <= max_z)) {
        return false; // empty or NaN box
    }
    // Clamps an interval to the map's cells, both ends included, and fails when nothing is left:
    // -3 to -2 gives first 0 and last -2, so the box lies wholly outside.
    auto range = [](float low, float high, int size, int* first, int* last) {
        *first = static_cast<int>(std::fmax(std::floor(low), 0.0f));
        *last = static_cast<int>(std::fmin(std::floor(high), static_cast<float>(size - 1)));
        return *first <= *last;
    };
    int x0, x1, y0, y1, z0, z1;
    if (!range(min_x, max_x, MAP_X, &x0, &x1) || !range(min_y, max_y, MAP_Z, &y0, &y1) ||
        !range(min_z, max_z, MAP_Y, &z0, &z1)) {
        return false;
    }
    for (int x = x0; x <= x1; x++) {
        for (int z = z0; z <= z1; z++) {
            for (int y = y0; y <= y1; y++) {
                if (map.solid(map.user, x, z, MAP_Z - 1 - y)) {
                    return true;
                }
            }
        }
    }
    return false;
}

glm::vec3 player_view_point(const PlayerBody& player) {
    float rise = (player.input_keys & INPUT_CROUCH) ? PLAYER_VIEW_HEIGHT_CROUCHED : PLAYER_VIEW_HEIGHT;
    return player.eye + glm::vec3(0.0f, rise, 0.0f);
}

// Converts to the map frame, applies jump, input, gravity and friction, then moves along x, y and
// z in turn before converting back. Acceleration and friction use the airborne and wade flags left
// by the previous step, as this step renews them only at the vertical move. The constants assume
// 60 calls a second.
PhysicsEvents physics_move_player(PlayerBody& player, const PhysicsMap& map, float now, int random) {
    PhysicsEvents events = {};
    glm::vec3 pos = to_map(player.pos);
    glm::vec3 vel = dir_to_map(player.velocity);
    glm::vec3 ori = dir_to_map(player.orientation);
    const uint8_t keys = player.input_keys;
    const bool crouch = keys & INPUT_CROUCH;
    const bool sprint = keys & INPUT_SPRINT;

    // The jump replaces the vertical speed and uses up the request. Airborne is not tested here,
    // so whoever sets the request decides when a jump is allowed.
    if (player.jump_request) {
        events.jump = player.wade ? PHYSICS_SOUND_WATERJUMP : PHYSICS_SOUND_JUMP;
        player.jump_request = 0;
        vel.z = PHYSICS_JUMP_SPEED;
    }

    float accel;
    // The first match wins: being in the air overrides all keys, and sneaking or holding the gun's
    // secondary button overrides sprint.
    if (player.airborne) {
        accel = PHYSICS_ACCEL_AIR;
    } else if (crouch) {
        accel = PHYSICS_ACCEL_CROUCH;
    } else if ((keys & INPUT_SNEAK) ||
               (player.held_item == TOOL_GUN && (player.input_buttons & BUTTON_SECONDARY))) {
        accel = PHYSICS_ACCEL_SNEAK;
    } else if (sprint) {
        accel = PHYSICS_ACCEL_SPRINT;
    } else {
        accel = PHYSICS_ACCEL_WALK;
    }
    if ((keys & (INPUT_FORWARD | INPUT_BACKWARD)) && (keys & (INPUT_LEFT | INPUT_RIGHT))) {
        accel *= PHYSICS_DIAGONAL;
    }
    // The forward push uses the horizontal part of the view as it is, so it weakens when looking
    // up or down, while the sideways push is divided by its length. With ori (0.6, 0, 0.8) forward
    // adds 0.6 of accel and strafing adds all of it.
    if (keys & INPUT_FORWARD) {
        vel.x += accel * ori.x;
        vel.y += accel * ori.y;
    } else if (keys & INPUT_BACKWARD) {
        vel.x -= accel * ori.x;
        vel.y -= accel * ori.y;
    }
    float l = std::sqrt(ori.x * ori.x + ori.y * ori.y);
    // Looking straight up or down leaves no horizontal direction, and the division would be by
    // zero.
    if (l > 0.0f) {
        if (keys & INPUT_LEFT) {
            vel.x += accel * ori.y / l;
            vel.y -= accel * ori.x / l;
        } else if (keys & INPUT_RIGHT) {
            vel.x -= accel * ori.y / l;
            vel.y += accel * ori.x / l;
        }
    }

    // Gravity with drag: from rest the first step gives about 0.0164, and the speed levels off
    // towards 1, which is 32 blocks per second.
    vel.z = (vel.z + 1.0f / 60.0f) / (1.0f + 1.0f / 60.0f);
    // Kept because contact sets vel.z to zero below, while the landing test needs the speed before
    // it.
    const float fall = vel.z;
    events.fall_speed = fall;
    float friction = player.wade ? 1.1f : (player.airborne ? 1.0f + 1.0f / 60.0f : 1.0f + 4.0f / 60.0f);
    vel.x /= friction;
    vel.y /= friction;

    // Box clip move, one axis at a time.
    const float nx = pos.x + vel.x * STEP_SCALE;
    const float ny = pos.y + vel.y * STEP_SCALE;
    // Distance from pos down to the box centre. Feet are at 0.9 + 1.35 = 2.25 below pos standing
    // and 0.45 + 0.9 = 1.35 crouched; the top is 0.45 above pos in both stances.
    const float offset = crouch ? 0.45f : 0.9f;
    const float height = crouch ? 0.9f : 1.35f;
    float nz = pos.z + offset;
    float heights[4];
    const int count = body_heights(height, heights);
    // z points down, so looking steeply downwards prevents the step-up, as do crouching and
    // sprinting.
    const bool may_climb = !crouch && ori.z < 0.5f && !sprint;
    bool climbed = false;

    float f = vel.x < 0.0f ? -PHYSICS_BOX_HALF : PHYSICS_BOX_HALF;
    if (!probe_x(map, nx + f, pos.y, nz, heights, count)) {
        pos.x = nx;
    } else if (may_climb && !probe_x(map, nx + f, pos.y, nz, STEP_UP_HEIGHTS, 4)) {
        pos.x = nx;
        climbed = true;
    } else {
        vel.x = 0.0f;
    }

    f = vel.y < 0.0f ? -PHYSICS_BOX_HALF : PHYSICS_BOX_HALF;
    // Uses the x just settled, so a body blocked on one axis can still slide along the other.
    if (!probe_y(map, pos.x, ny + f, nz, heights, count)) {
        pos.y = ny;
    } else if (climbed) {
        // Already climbing on x: y stays where it is.
    } else if (may_climb && !probe_y(map, pos.x, ny + f, nz, STEP_UP_HEIGHTS, 4)) {
        pos.y = ny;
        climbed = true;
    } else {
        vel.y = 0.0f;
    }

    float m;
    // A climb lifts the box one block instead of applying the vertical speed, and m selects the
    // head, so the corner test below checks for a ceiling at the new height.
    if (climbed) {
        vel.x *= 0.5f;
        vel.y *= 0.5f;
        player.lastclimb = now;
        nz -= 1.0f;
        m = -1.35f;
    } else {
        // Rising tests the head, falling tests the feet.
        m = vel.z < 0.0f ? -height : height;
        nz += vel.z * STEP_SCALE;
    }
    player.airborne = 1;
    // Airborne is assumed and cleared only by contact while not rising; bumping the head on the
    // way up just stops the rise. On contact pos.z keeps its old value, so the body is not snapped
    // to the surface.
    if (corners_hit(map, pos.x, pos.y, nz + m)) {
        if (vel.z >= 0.0f) {
            player.airborne = 0;
            player.wade = pos.z > 61.0f;
        }
        vel.z = 0.0f;
    } else {
        pos.z = nz - offset;
    }
    events.climbed = climbed;

    glm::vec3 eye = pos;
    // Right after a climb the eye is drawn PHYSICS_EYE_LAG * 4 blocks lower, and the gap shrinks
    // evenly to zero over that time, which hides the jump of a whole block.
    if (player.lastclimb - now > -PHYSICS_EYE_LAG && !crouch) {
        eye.z += (player.lastclimb - now + PHYSICS_EYE_LAG) * 4.0f;
    }

    // The exact comparison works because contact stores a literal zero. wade was renewed by the
    // same contact, so the sound fits the ground just reached.
    if (vel.z == 0.0f && fall > PHYSICS_LAND_SPEED) {
        vel.x *= 0.5f;
        vel.y *= 0.5f;
        if (fall > PHYSICS_HURT_SPEED) {
            events.landing = PHYSICS_SOUND_FALLHURT;
        } else {
            events.landing = player.wade ? PHYSICS_SOUND_WATERLAND : PHYSICS_SOUND_LAND;
        }
    }

    player.pos = to_render(pos);
    player.eye = to_render(eye);
    player.velocity = dir_to_render(vel);

    if (keys & (INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT)) {
        const float period = sprint ? PHYSICS_STEP_PERIOD_SPRINT : PHYSICS_STEP_PERIOD_WALK;
        const glm::vec3& v = player.velocity;
        // The last term asks for a horizontal speed above 1/8, which is 4 blocks per second. The
        // timer restarts only when a step sounds.
        if (now - player.footstep_time > period && !crouch && !(keys & INPUT_SNEAK) && !player.airborne &&
            v.x * v.x + v.z * v.z > 1.0f / 64.0f) {
            events.step = player.wade ? PHYSICS_SOUND_WADE : PHYSICS_SOUND_FOOTSTEP;
            events.footstep = static_cast<uint8_t>(random % 4);
            player.footstep_time = now;
        }
        // The leg swing has its own timer and none of the footstep conditions, so legs keep moving
        // in the air, crouched or sneaking while a direction key is held.
        if (now - player.leg_anim_time > period) {
            player.leg_anim_time = now;
            player.leg_anim_phase = !player.leg_anim_phase;
        }
    }
    return events;
}

// Works in the render frame, so gravity lowers y. On a hit the body stays put and all axes keep 36
// % of their speed, with only y reversed: (0.5, -0.5, 0) becomes (0.18, 0.18, 0).
void physics_move_corpse(PlayerBody& player, const PhysicsMap& map) {
    player.velocity.y -= 1.0f / 60.0f;
    glm::vec3 c = player.pos + player.velocity * STEP_SCALE;
    if (physics_box_collides(map, c.x - 0.35f, c.y - 0.075f, c.z - 0.35f, c.x + 0.35f, c.y + 0.075f,
                             c.z + 0.35f)) {
        player.velocity *= glm::vec3(0.36f, -0.36f, 0.36f);
    } else {
        player.pos = c;
    }
}

// Returns how far pos and eye were lowered. In the air they stay and the shorter box pulls the
// feet up; on the ground they drop so that the feet stay on the floor.
float physics_crouch(PlayerBody& player) {
    if (player.input_keys & INPUT_CROUCH) {
        return 0.0f;
    }
    player.input_keys |= INPUT_CROUCH;
    if (player.airborne) {
        return 0.0f;
    }
    player.pos.y -= PHYSICS_CROUCH_DROP;
    player.eye.y -= PHYSICS_CROUCH_DROP;
    return PHYSICS_CROUCH_DROP;
}

bool physics_stand_up(PlayerBody& player, const PhysicsMap& map, float* rise) {
    *rise = 0.0f;
    if (!(player.input_keys & INPUT_CROUCH)) {
        return true;
    }
    glm::vec3 p = to_map(player.pos);
    // In the air the legs can stretch down to the standing depth of 2.25 without moving pos; if
    // something is there, the upward way below is tried.
    if (player.airborne && !corners_hit(map, p.x, p.y, p.z + 2.25f)) {
        player.input_keys &= ~INPUT_CROUCH;
        return true;
    }
    // Standing up raises the head, so its new height must be free first. On failure the player
    // stays crouched and unmoved, and the call can be repeated later.
    if (corners_hit(map, p.x, p.y, p.z - 1.35f)) {
        return false;
    }
    player.pos.y += PHYSICS_CROUCH_DROP;
    player.eye.y += PHYSICS_CROUCH_DROP;
    *rise = PHYSICS_CROUCH_DROP;
    player.input_keys &= ~INPUT_CROUCH;
    return true;
}
