// The short-lived objects of a fight: thrown grenades (flight, bounce, fuse,
// explosion), bullet tracers that fly to what the shot hit, and particles
// (blood, block chips, explosion sparks, shell casings). Each kind lives in
// its own LockedArray: network handlers and the weapon code add to them, the
// main loop advances them (grenades in the fixed step, the rest in the camera
// sub-steps) and the world pass draws them. Every list has a bound; an add to
// a full list is dropped.
//
// Lock order: the grenade pass takes the particle lock inside its own (an
// explosion's sparks); nothing takes them the other way round.
#pragma once

#include "core/list.h"
#include "game/hitbox.h"
#include "shared/protocol/packets.h"

#include <cstdint>

#include <glm/vec3.hpp>

constexpr unsigned GRENADES_LIVE_MAX = 32;
constexpr unsigned TRACERS_MAX = 256;
constexpr unsigned PARTICLES_MAX = 256;

struct Grenade {
    uint8_t team;
    float fuse;    // seconds from creation to explosion
    float created; // seconds
    glm::vec3 pos; // render frame
    glm::vec3 velocity;
};

struct Tracer {
    RayHit hit; // what the shot will hit; distance from the start of the shot
    glm::vec3 start;
    glm::vec3 pos;
    glm::vec3 velocity; // blocks per 1/32 s (a shot: 8, with the shooter's own)
    int32_t type;       // weapon
    float created;
};

constexpr uint8_t PARTICLE_CUBE = 255; // 0, 1, 2: a casing of that weapon

struct Particle {
    glm::vec3 pos;         // render frame
    glm::vec3 velocity;    // blocks per second
    glm::vec3 orientation; // casings: the shooter's view
    uint8_t type;
    float size; // edge at birth
    float created;
    uint32_t color; // red | green << 8 | blue << 16; casings 0xFFFF
};

extern LockedArray<Grenade> grenades;
extern LockedArray<Tracer> tracers;
extern LockedArray<Particle> particles;

// Start-up: the three empty lists.
void effects_init();
// Empties every list (a new map).
void effects_clear();

// ---- grenades ----

// A grenade from a grenade message of a thrower of `team`, created now:
// position and velocity converted from the map frame, the fuse clamped to
// 0 .. 10 s (a fuse that is not finite goes off at once). Positions or
// velocities that are not finite, or lie far from the map, are refused (a log
// line). Returns whether it was added.
bool grenade_add(const PacketGrenade& packet, uint8_t team, float now);
// One fixed step of dt seconds; true when it exploded (and should go).
bool grenade_update(Grenade* grenade, float dt, float now);
// grenade_update over the whole list.
void grenades_update(float dt, float now);
// The spin of a flying grenade: angle in degrees and the axis (-vz, 0, vx).
// False while it rests or falls straight down (no axis to turn about).
bool grenade_spin(const Grenade& grenade, float now, float* degrees, glm::vec3* axis);

// ---- tracers ----

// A tracer of weapon `type` from origin: its shot is traced once (range 128,
// not hitting the shooter `exclude_id`) and it flies to what that hits.
void tracer_add(int type, glm::vec3 origin, glm::vec3 velocity, int exclude_id, float now);
// One sub-step; true when the tracer is done.
bool tracer_update(Tracer* tracer, float dt, float now);

// ---- particles ----

// 8 cube particles of the colour, speed in blocks per second, sizes 0.1 up to
// max_size.
void particle_burst(uint32_t color, glm::vec3 pos, float speed, float max_size);
// 4 small chips of a block's colour (a shot that did not break it).
void particle_chips(uint32_t color, glm::vec3 pos);
// Blood: 8 red particles.
void particle_blood(glm::vec3 pos);
// The 64 sparks of an explosion centred 1.5 above pos.
void particle_explosion(glm::vec3 pos, uint32_t color);
// A spent casing of the weapon.
void particle_casing(uint8_t weapon, glm::vec3 pos, glm::vec3 velocity, glm::vec3 orientation, float now);
// A single cube particle (the debris hook).
void particle_add_cube(glm::vec3 pos, glm::vec3 velocity, float size, uint32_t color);
// One sub-step of a particle; true when it is gone.
bool particle_update(Particle* particle, float dt, float now);

// The cube particles within `reach` horizontally of the camera as one batch
// of cubes (the caller holds the particle lock; casings are drawn apart).
struct Tesselator;
// in_view (may be null: every cube counts) leaves out the cubes that cannot
// be seen: it gets a cube's centre and the radius of a sphere around it.
void particle_batch_build(Tesselator* batch, float now, glm::vec3 camera, float reach,
                          bool (*in_view)(glm::vec3 centre, float radius) = nullptr);

// Tracers and particles, once per camera sub-step.
void effects_update(float dt, float now);
