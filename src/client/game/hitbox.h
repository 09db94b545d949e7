// What a shot or a tool touches: the posed hit boxes of a player's body, the
// ray test against them, and the combined test against the map's blocks and
// every player in the game. Pure code over the player table and the map
// layer's solid test; the main thread calls it.
#pragma once

#include "game/player.h"

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

enum RayHitKind : uint8_t { RAY_HIT_NOTHING = 0, RAY_HIT_BLOCK = 1, RAY_HIT_PLAYER = 2 };
enum BodyPart : uint8_t { PART_TORSO = 0, PART_HEAD = 1, PART_ARMS = 2, PART_LEGS = 3 };

struct RayHit {
    uint8_t kind;
    float x, y, z;     // block cell (game coordinates) or the player's position
    float distance;    // along the unit ray; the largest float when nothing was hit
    int previous[3];   // the free cell walked before the block
    uint8_t player_id; // player hits
    uint8_t part;      // BodyPart
};

// A box of a body part: pivot and size in voxels of 0.1 blocks. In the part's
// frame it spans -pivot * 0.1 .. (size - pivot) * 0.1 on each axis, with the
// vertical pivot counted from the bottom (axes: x, y up, z forward).
struct HitBoxShape {
    float pivot[3]; // x, forward, up
    float size[3];
};
enum HitBoxId {
    HITBOX_HEAD = 0,
    HITBOX_TORSO,
    HITBOX_TORSO_CROUCHED,
    HITBOX_LEG,
    HITBOX_LEG_CROUCHED,
    HITBOX_ARMS,
    HITBOX_ARMS_SECOND,
    HITBOX_COUNT
};
extern const HitBoxShape HITBOX_SHAPES[HITBOX_COUNT];

// The posed body: one frame per box (box space -> world). Legs 0 and 1.
struct PlayerPose {
    glm::mat4 head, torso, leg[2], arms, arms_second;
    bool crouched;
};

// Heights of the pose above `eye`: remote bodies as they are hit, the local
// player's own drawn model.
constexpr float POSE_HEIGHT_STANDING = 0.85f, POSE_HEIGHT_CROUCHED = 0.8f;
constexpr float POSE_LOCAL_STANDING = 1.1f, POSE_LOCAL_CROUCHED = 1.05f;

// The spade's angles in degrees (about x, about y) at time now; `first_person`
// selects the local player's strike and dig curves.
void spade_angles(const Player& player, float now, bool first_person, float* angle_x, float* angle_y);

// Builds the pose at time now with its frames starting at eye + h0.
void player_pose_build(const Player& player, float now, float h0, bool first_person, PlayerPose* pose);

// Entry distance of the ray into a box placed by `frame` (a box shape in its
// frame); negative when the ray misses. Origin inside the box: 0.
float hitbox_ray_distance(const glm::mat4& frame, const HitBoxShape& shape, glm::vec3 origin, glm::vec3 dir);

// Per-part distances of the ray (unit dir) against the player's posed boxes at
// time now: parts[PART_*], negative for a miss (each part its nearest box).
void player_pose_hit(const Player& player, glm::vec3 origin, glm::vec3 dir, float now, float parts[4]);

// The combined test: the first solid block within range, then every
// connected, alive, non-spectator player other than exclude_id whose
// horizontal distance from the origin is within range; the nearer wins.
// exclude_id -1 excludes nobody. dir need not be unit length.
void ray_hit(RayHit* result, int exclude_id, glm::vec3 origin, glm::vec3 dir, float range, float now);

// Rotates m so that its +x axis points along d (yaw about y, then pitch about z).
glm::mat4 pose_point_at(const glm::mat4& m, glm::vec3 d);

// How long the spade's two motions last; the block walk's reach (128 blocks).
constexpr float SPADE_STRIKE_SECONDS = 0.2f, SPADE_DIG_SECONDS = 1.0f;
constexpr float SHOT_RANGE_WALK = 128.0f;
// A sphere around eye + 0.3 that holds every posed box (legs 1.3 below the
// eye, the head 1.4 above it, the arms 1 ahead, with room to spare).
constexpr float POSE_BOUND_RADIUS = 2.5f, POSE_BOUND_LIFT = 0.3f;
