// Posed hit boxes and the combined block and player ray test (see hitbox.h).
#include "game/hitbox.h"

#include "map/map.h"
#include "shared/protocol/packets.h"
#include "shared/raywalk.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

// Indexed by HitBoxId, so rows keep the enum's order. Each row is pivot then size, both as x,
// forward, up in voxels of 0.1 blocks. The head spans -0.25..0.35 on x and forward, and
// -0.05..0.55 upward.
const HitBoxShape HITBOX_SHAPES[HITBOX_COUNT] = {
    {{2.5f, 2.5f, 0.5f}, {6, 6, 6}},    // head
    {{3.5f, 1.5f, 9.5f}, {8, 4, 9}},    // torso
    {{3.5f, 6.5f, 6.5f}, {8, 8, 7}},    // torso, crouched
    {{1.0f, 1.5f, 12.0f}, {3, 5, 12}},  // leg
    {{1.0f, 1.5f, 7.0f}, {3, 7, 8}},    // leg, crouched
    {{5.5f, -0.5f, 5.5f}, {2, 9, 6}},   // arms
    {{-3.5f, 4.25f, 1.5f}, {3, 14, 2}}, // arms, second box
};

// Flooring keeps the result in 0..1 for negative input too: -0.25 gives 0.75.
static float frac(float v) {
    return v - std::floor(v);
}

static float radians(float degrees) {
    return degrees * static_cast<float>(M_PI) / 180.0f;
}

// A zero, NaN or infinite d has no direction, so m comes back unrotated; the torso relies on this
// when the view is vertical.
glm::mat4 pose_point_at(const glm::mat4& m, glm::vec3 d) {
    float length = glm::length(d);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return m;
    }
    d /= length;
    // The yaw is negated because a positive turn about y carries +x towards -z.
    glm::mat4 out = glm::rotate(m, -std::atan2(d.z, d.x), glm::vec3(0, 1, 0));
    if (d.y != 0.0f) {
        // Rounding can leave d.y just past 1 after the division, and asin would then give NaN.
        out = glm::rotate(out, std::asin(glm::clamp(d.y, -1.0f, 1.0f)), glm::vec3(0, 0, 1));
    }
    return out;
}

void spade_angles(const Player& p, float now, bool first_person, float* angle_x, float* angle_y) {
    *angle_x = 0.0f;
    *angle_y = 0.0f;
    float a = now - p.action_anim_start;
    // Seen from outside, the swing follows the held buttons and ignores action_anim_active and
    // action_anim_kind.
    if (!first_person) {
        if (!(p.input_buttons & (BUTTON_PRIMARY | BUTTON_SECONDARY))) {
            return;
        }
        float rate = (p.input_buttons & BUTTON_PRIMARY) ? 2.5f : 0.5f;
        // A triangle wave: u = 0 gives 0 degrees, 0.25 gives 30, 0.5 gives the peak of 60, then it
        // falls back. One cycle takes 0.4 s with the primary button and 2 s with the secondary.
        float u = frac(rate * a);
        *angle_x = ((u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u) + 1.0f) * 30.0f;
        return;
    }
    if (!p.action_anim_active || a < 0.0f) {
        return;
    }
    if (p.action_anim_kind == 1 && a <= SPADE_STRIKE_SECONDS) {
        *angle_x = (1.0f - frac(5.0f * a)) * 90.0f;
    } else if (p.action_anim_kind == 2 && a <= SPADE_DIG_SECONDS) {
        // The dig swings down, holds 60 and -22.5 degrees until 0.7 s, then comes back. At a = 0.2
        // the angles are 30 and -11.25.
        if (a <= 0.4f) {
            *angle_x = 60.0f - (1.0f - frac(2.5f * a)) * 60.0f;
            *angle_y = -22.5f * a / 0.4f;
        } else if (a <= 0.7f) {
            *angle_x = 60.0f;
            *angle_y = -22.5f;
        } else {
            *angle_x = (1.0f - frac((a - 0.7f) / 0.3f)) * 60.0f;
            *angle_y = 22.5f * (a - 0.7f) / 0.4f - 22.5f;
        }
    }
}

static glm::vec3 unit_or(glm::vec3 v, glm::vec3 fallback) {
    float length = glm::length(v);
    // The negated comparison also catches a NaN length, which a plain "less than" would let
    // through.
    if (!(length > 1e-6f) || !std::isfinite(length)) {
        return fallback;
    }
    return v / length;
}

// Frames are chained from a translation to the eye: head and arms follow the full smoothed view,
// the torso only its yaw, and the legs hang from the torso. Each rotation applies in the frame
// built so far, so the order of the calls matters.
void player_pose_build(const Player& p, float now, float h0, bool first_person, PlayerPose* pose) {
    const glm::vec3 x_axis(1, 0, 0), y_axis(0, 1, 0), z_axis(0, 0, 1);
    bool crouched = p.input_keys & INPUT_CROUCH;
    bool sprinting = p.input_keys & INPUT_SPRINT;
    pose->crouched = crouched;
    glm::vec3 facing = unit_or(p.orientation, glm::vec3(1, 0, 0));
    glm::vec3 o = unit_or(p.orientation_smooth, facing);
    glm::mat4 base = glm::translate(glm::mat4(1.0f), p.eye + glm::vec3(0, h0, 0));

    float view_length = glm::length(p.orientation);
    if (!(view_length > 1e-6f) || !std::isfinite(view_length)) {
        view_length = 1.0f;
    }
    // The length of the raw orientation scales the head. A unit vector gives no lift and scale 1;
    // length 2 doubles the head and lifts it by 0.05.
    glm::mat4 head = glm::translate(base, glm::vec3(0, (view_length * 0.1f - 0.1f) * 0.5f, 0));
    head = glm::scale(head, glm::vec3(view_length));
    head = pose_point_at(head, o);
    // pose_point_at aims +x, but a box's forward axis is z; this quarter turn brings z onto the
    // aimed direction.
    pose->head = glm::rotate(head, radians(90), y_axis);

    // Dropping o.y keeps the body upright however far the player looks up or down.
    glm::mat4 torso = pose_point_at(base, glm::vec3(o.x, 0, o.z));
    torso = glm::rotate(torso, radians(90), y_axis);
    pose->torso = torso;

    // Forward and side speed for the leg swing.
    glm::vec3 flat = unit_or(glm::vec3(p.orientation.x, 0, p.orientation.z), glm::vec3(1, 0, 0));
    float forward = flat.x * p.velocity.x + flat.z * p.velocity.z;
    // Velocity left after removing the forward part, measured along (-flat.z, flat.x). Dividing by
    // the larger component of flat keeps the divisor at about 0.7 or more, never zero.
    float side = std::fabs(flat.x) >= std::fabs(flat.z) ? (p.velocity.z - flat.z * forward) / flat.x
                                                        : -(p.velocity.x - flat.x * forward) / flat.z;
    float period = sprinting ? 1.0f / 2.6f : 0.5f;
    // Runs from -1 to 1 over one period, or from 1 to -1 when the phase flag is clear. At 0.125 s
    // into a walking period of 0.5 s it is -0.5. It is not clamped past the period's end.
    float w = 2.0f * (now - p.leg_anim_time) / period - 1.0f;
    if (!p.leg_anim_phase) {
        w = -w;
    }
    if (!std::isfinite(w)) {
        w = 0.0f;
    }
    const HitBoxShape& torso_shape = HITBOX_SHAPES[crouched ? HITBOX_TORSO_CROUCHED : HITBOX_TORSO];
    const HitBoxShape& leg_shape = HITBOX_SHAPES[crouched ? HITBOX_LEG_CROUCHED : HITBOX_LEG];
    for (int i = 0; i < 2; i++) {
        float sign = i == 0 ? 1.0f : -1.0f;
        // Hip position in the torso frame. Standing: 0.25 to either side and 0.9 down; crouched:
        // 0.42 down and 0.525 back.
        glm::vec3 offset(sign * 0.05f * (torso_shape.size[0] - leg_shape.size[0]),
                         -0.1f * torso_shape.size[2] * (crouched ? 0.6f : 1.0f),
                         crouched ? -0.075f * torso_shape.size[2] : 0.0f);
        glm::mat4 leg = glm::translate(torso, offset);
        // The opposite signs make the legs swing against each other, and the speed sets the width:
        // forward 0.25 with w = 1 gives 45 degrees.
        leg = glm::rotate(leg, radians(sign * 45.0f * w * 4.0f * forward), x_axis);
        leg = glm::rotate(leg, radians(sign * 45.0f * w * 4.0f * side), z_axis);
        pose->leg[i] = leg;
    }

    glm::mat4 arms = glm::translate(base, glm::vec3(0, crouched ? -0.1f : -0.2f, 0));
    arms = pose_point_at(arms, o);
    arms = glm::rotate(arms, radians(90), y_axis);
    if (sprinting && !crouched) {
        arms = glm::rotate(arms, radians(45), x_axis);
    }
    if (p.held_item == TOOL_SPADE) {
        float ax, ay;
        spade_angles(p, now, first_person, &ax, &ay);
        arms = glm::rotate(arms, radians(ax), x_axis);
        arms = glm::rotate(arms, radians(ay), y_axis);
    }
    pose->arms = arms;
    // Built from the finished arms frame, so the second box shares the sprint tilt and the spade's
    // swing.
    pose->arms_second = glm::rotate(arms, radians(-45), y_axis);
}

// Moves the ray into box space and clips it against the three pairs of faces, keeping the interval
// that lies inside all of them.
float hitbox_ray_distance(const glm::mat4& frame, const HitBoxShape& shape, glm::vec3 origin, glm::vec3 dir) {
    glm::mat4 inverse = glm::inverse(frame);
    glm::vec3 o = glm::vec3(inverse * glm::vec4(origin, 1.0f));
    // The zero w leaves the translation out. d is deliberately not normalised again: distances
    // then stay in units of the world ray even when the head frame is scaled.
    glm::vec3 d = glm::vec3(inverse * glm::vec4(dir, 0.0f));
    // Box space axes: x, y up, z forward; the shape lists x, forward, up.
    const float low[3] = {-shape.pivot[0] * 0.1f, -shape.pivot[2] * 0.1f, -shape.pivot[1] * 0.1f};
    const float high[3] = {(shape.size[0] - shape.pivot[0]) * 0.1f, (shape.size[2] - shape.pivot[2]) * 0.1f,
                           (shape.size[1] - shape.pivot[1]) * 0.1f};
    // Starting at 0 makes a box behind the origin a miss and gives 0 for an origin inside.
    float t_near = 0.0f, t_far = FLT_MAX;
    for (int a = 0; a < 3; a++) {
        // A ray parallel to these faces never crosses them, so it misses unless the origin already
        // lies between them; dividing would give infinities or NaN.
        if (std::fabs(d[a]) < 1e-12f) {
            if (o[a] < low[a] || o[a] > high[a]) {
                return -1.0f;
            }
            continue;
        }
        float t1 = (low[a] - o[a]) / d[a];
        float t2 = (high[a] - o[a]) / d[a];
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        t_near = std::max(t_near, t1);
        t_far = std::min(t_far, t2);
        if (t_near > t_far) {
            return -1.0f;
        }
    }
    return std::isfinite(t_near) ? t_near : -1.0f;
}

// Negative means a miss, so a plain minimum would pick it over a real hit.
static float nearer(float a, float b) {
    if (a < 0.0f) {
        return b;
    }
    if (b < 0.0f) {
        return a;
    }
    return std::min(a, b);
}

void player_pose_hit(const Player& player, glm::vec3 origin, glm::vec3 dir, float now, float parts[4]) {
    PlayerPose pose;
    bool crouched = player.input_keys & INPUT_CROUCH;
    // Uses the outside view's spade motion and the remote body heights for whoever is tested. The
    // shapes chosen below must match the crouch bit that the pose was built with.
    player_pose_build(player, now, crouched ? POSE_HEIGHT_CROUCHED : POSE_HEIGHT_STANDING, false, &pose);
    parts[PART_HEAD] = hitbox_ray_distance(pose.head, HITBOX_SHAPES[HITBOX_HEAD], origin, dir);
    parts[PART_TORSO] = hitbox_ray_distance(
        pose.torso, HITBOX_SHAPES[crouched ? HITBOX_TORSO_CROUCHED : HITBOX_TORSO], origin, dir);
    const HitBoxShape& leg = HITBOX_SHAPES[crouched ? HITBOX_LEG_CROUCHED : HITBOX_LEG];
    parts[PART_LEGS] = nearer(hitbox_ray_distance(pose.leg[0], leg, origin, dir),
                              hitbox_ray_distance(pose.leg[1], leg, origin, dir));
    parts[PART_ARMS] =
        nearer(hitbox_ray_distance(pose.arms, HITBOX_SHAPES[HITBOX_ARMS], origin, dir),
               hitbox_ray_distance(pose.arms_second, HITBOX_SHAPES[HITBOX_ARMS_SECOND], origin, dir));
}

void ray_hit(RayHit* result, int exclude_id, glm::vec3 origin, glm::vec3 dir, float range, float now) {
    *result = {};
    result->kind = RAY_HIT_NOTHING;
    result->distance = FLT_MAX;
    float length = glm::length(dir);
    if (!(length > 0.0f) || !std::isfinite(length) || !std::isfinite(range)) {
        return;
    }
    dir /= length;
    // The walk reaches SHOT_RANGE_WALK whatever the range is; the range is applied to its result
    // afterwards.
    RayWalkResult walk =
        ray_walk(origin, dir, SHOT_RANGE_WALK, [](int x, int y, int z) { return map_is_solid(x, y, z); });
    if (walk.hit) {
        glm::vec3 corner(walk.cell[0], walk.cell[1], walk.cell[2]);
        // Range is measured to the cell's integer corner, while the stored distance is the walk's
        // own.
        if (glm::length(corner - origin) <= range) {
            result->kind = RAY_HIT_BLOCK;
            result->x = corner.x;
            result->y = corner.y;
            result->z = corner.z;
            result->distance = walk.distance;
            for (int a = 0; a < 3; a++) {
                result->previous[a] = walk.previous[a];
            }
        }
    }
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const Player& p = players[id];
        if (id == exclude_id || !p.connected || !p.alive || p.team == TEAM_SPECTATOR) {
            continue;
        }
        // Height does not count towards the range. The negated test also skips players whose
        // position is NaN.
        float dx = p.pos.x - origin.x, dz = p.pos.z - origin.z;
        if (!(dx * dx + dz * dz <= range * range)) {
            continue;
        }
        // Every box of a posed body lies within this sphere: most rays pass
        // far from most players and need no pose at all.
        glm::vec3 centre = p.eye + glm::vec3(0.0f, POSE_BOUND_LIFT, 0.0f);
        glm::vec3 to_centre = centre - origin;
        float along = glm::dot(to_centre, dir);
        // For a centre behind the origin the nearest point is the origin itself, so a body around
        // the shooter is still tested.
        glm::vec3 nearest = to_centre - dir * std::max(along, 0.0f);
        // The second condition drops players wholly behind the best hit so far: with a block at
        // 10, a centre 13 along the ray exceeds 12.5 and is skipped.
        if (glm::dot(nearest, nearest) > POSE_BOUND_RADIUS * POSE_BOUND_RADIUS ||
            along > result->distance + POSE_BOUND_RADIUS) {
            continue;
        }
        float parts[4];
        player_pose_hit(p, origin, dir, now, parts);
        // Nearest part, arms first; a later part must be strictly nearer.
        static const uint8_t order[4] = {PART_ARMS, PART_LEGS, PART_TORSO, PART_HEAD};
        int best_part = -1;
        float best = FLT_MAX;
        for (uint8_t part : order) {
            if (parts[part] >= 0.0f && parts[part] < best) {
                best = parts[part];
                best_part = part;
            }
        }
        // Strictly nearer, so a block wins a tie with a player and a lower id wins one between
        // players. A player replacing a block leaves previous filled, so it has meaning only for
        // block hits.
        if (best_part >= 0 && best < result->distance) {
            result->kind = RAY_HIT_PLAYER;
            result->distance = best;
            result->x = p.pos.x;
            result->y = p.pos.y;
            result->z = p.pos.z;
            result->player_id = static_cast<uint8_t>(id);
            result->part = static_cast<uint8_t>(best_part);
        }
    }
}
