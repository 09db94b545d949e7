// Grenades, tracers and particles (see effects.h).
#include "game/effects.h"

#include "game/gamestate.h"
#include "gfx/tesselator.h"
#include "map/map.h"
#include "shared/grenade_physics.h"
#include "shared/log.h"

#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>

// Keeps the short-lived things of the scene, grenades, tracers and particles, in three lists that
// each have their own lock. effects_init must run before anything is added; new items then go
// through add_bounded, which refuses them when a list is full. The update passes advance each item
// and drop it when its update function returns true. A grenade whose fuse has run out creates
// particles from inside the grenade pass, so the two locks nest in that order.
// particle_batch_build turns the cube particles into geometry for drawing.
LockedArray<Grenade> grenades;
LockedArray<Tracer> tracers;
LockedArray<Particle> particles;
static void play_at(const char* file, glm::vec3 at) {
    if (game_hooks.play_sound) {
        game_hooks.play_sound(file, &at);
    }
}

// The process-wide generator (seeded at start-up), taken as 0..32767.
static float random_unit() {
    // The mask gives the same 32768 steps on platforms with a larger RAND_MAX. Both 0 and 1 can
    // come out.
    return static_cast<float>(rand() & 0x7FFF) / 32767.0f;
}

// Picks a point in a cube and scales it to length 1, so directions toward the cube's corners come
// up somewhat more often. A zero vector cannot be scaled and is replaced by straight up.
static glm::vec3 random_direction() {
    glm::vec3 d(random_unit() * 2.0f - 1.0f, random_unit() * 2.0f - 1.0f, random_unit() * 2.0f - 1.0f);
    float length = glm::length(d);
    return length > 0.0f ? d / length : glm::vec3(0.0f, 1.0f, 0.0f);
}

void effects_init() {
    locked_array_init(grenades, GRENADES_LIVE_MAX);
    locked_array_init(tracers, 64);
    locked_array_init(particles, 256);
}

void effects_clear() {
    locked_array_clear(grenades);
    locked_array_clear(tracers);
    locked_array_clear(particles);
}

// Adds unless the list is at its bound. The caller does not hold the lock.
template <typename T>
static bool add_bounded(LockedArray<T>& list, const T& item, unsigned bound) {
    {
        // A std::mutex must not be locked twice by one thread, so code running inside a pass over
        // a list cannot add to that same list through here.
        std::lock_guard<std::mutex> guard(list.lock);
        if (list.count >= bound) {
            return false;
        }
    }
    locked_array_add(list, item);
    return true;
}

// ---- grenades ----

static bool finite_within(glm::vec3 v, float limit) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= limit &&
           std::fabs(v.y) <= limit && std::fabs(v.z) <= limit;
}

bool grenade_add(const PacketGrenade& packet, uint8_t team, float now) {
    glm::vec3 pos = packet_position_to_client(packet.x, packet.y, packet.z);
    glm::vec3 velocity = packet_direction_to_client(packet.vx, packet.vy, packet.vz);
    // Positions are measured from the middle of the map, so x may run from -768 to 1280. Checking
    // after the conversion to the render frame covers the values that are really stored.
    if (!finite_within(pos - glm::vec3(256.0f, 32.0f, 256.0f), 1024.0f) || !finite_within(velocity, 64.0f)) {
        log_warn("grenade of player %u at (%g, %g, %g) moving (%g, %g, %g) ignored", packet.player_id,
                 packet.x, packet.y, packet.z, packet.vx, packet.vy, packet.vz);
        return false;
    }
    // An odd fuse is corrected and the grenade kept, unlike a bad position or speed, which refuses
    // it. The fuse runs from `now`, the time given by the caller.
    float fuse = grenade_fuse_clamp(packet.fuse_length);
    if (fuse != packet.fuse_length) {
        log_warn("grenade of player %u: fuse %g clamped to %g s", packet.player_id, packet.fuse_length, fuse);
    }
    Grenade g = {team, fuse, now, pos, velocity};
    if (!add_bounded(grenades, g, GRENADES_LIVE_MAX)) {
        log_warn("grenade of player %u dropped: %u grenades already in flight", packet.player_id,
                 GRENADES_LIVE_MAX);
        return false;
    }
    return true;
}

static void explode(const Grenade& g) {
    // Below a height of 1 is the map's lowest layer, treated as water: it has its own sound, and
    // the debris takes the colour of the map cell there instead of grey.
    bool water = g.pos.y < 1.0f;
    play_at(water ? "wav/waterexplode.wav" : "wav/explode.wav", g.pos);
    uint32_t color = 0x505050;
    if (water) {
        color =
            map_get_colour(static_cast<int>(std::floor(g.pos.x)), 0, static_cast<int>(std::floor(g.pos.z)));
    }
    particle_explosion(g.pos, color);
}

bool grenade_update(Grenade* g, float dt, float now) {
    // The fuse is tested before any movement, so a grenade goes off where the previous step left
    // it.
    if (now - g->created > g->fuse) {
        explode(*g);
        return true;
    }
    // The physics step works in the server's frame, so position and velocity are converted to it
    // and back again on each step.
    glm::vec3 pos = packet_position_to_wire(g->pos);
    glm::vec3 vel = packet_direction_to_wire(g->velocity);
    glm::vec3 before = g->pos;
    bool loud = false;
    grenade_physics_step(&pos, &vel, dt, map_collision_solid, &loud);
    if (loud) {
        play_at("wav/grenadebounce.wav", before);
    }
    g->pos = packet_position_to_client(pos.x, pos.y, pos.z);
    g->velocity = packet_direction_to_client(vel.x, vel.y, vel.z);
    return false;
}

void grenades_update(float dt, float now) {
    struct Pass {
        float dt, now;
    } pass = {dt, now};
    locked_array_update(
        grenades,
        [](Grenade& g, void* user) {
            auto* p = static_cast<Pass*>(user);
            return grenade_update(&g, p->dt, p->now);
        },
        &pass);
}

// The axis is horizontal and at right angles to the motion, so the grenade appears to roll along
// its path: velocity (3, -1, 0) gives axis (0, 0, 3). The angle follows the clock at two turns per
// second. On false there is no usable result, although `axis` may already have been written.
bool grenade_spin(const Grenade& g, float now, float* degrees, glm::vec3* axis) {
    const glm::vec3& v = g.velocity;
    if (std::fabs(v.x) <= 0.05f && std::fabs(v.y) <= 0.05f && std::fabs(v.z) <= 0.05f) {
        return false;
    }
    *axis = glm::vec3(-v.z, 0.0f, v.x);
    if (glm::length(*axis) < 1e-6f) {
        return false; // straight down: no horizontal motion to roll along
    }
    *degrees = -720.0f * now;
    return true;
}

// ---- tracers ----

void tracer_add(int type, glm::vec3 origin, glm::vec3 velocity, int exclude_id, float now) {
    float length = glm::length(velocity);
    // Written as a negated comparison so that a not-a-number length is refused too. A zero length
    // would make the division for the ray's direction meaningless.
    if (!(length > 0.0f) || !std::isfinite(length) || !finite_within(origin, 4096.0f)) {
        return;
    }
    Tracer t = {};
    t.velocity = velocity;
    // The hit is found once, at creation and within 128 units; tracer_update compares the distance
    // flown with it and does not trace again.
    ray_hit(&t.hit, exclude_id, origin, velocity / length, 128.0f, now);
    t.start = t.pos = origin + t.velocity * 0.25f;
    t.type = type;
    t.created = now;
    add_bounded(tracers, t, TRACERS_MAX);
}

bool tracer_update(Tracer* t, float dt, float now) {
    bool has_hit = t->hit.kind != RAY_HIT_NOTHING;
    // A tracer flies on until it has covered the hit distance or is half a second old. At 32 times
    // its velocity per second, a velocity of length 1 covers about 16 units in that time. One that
    // hit nothing then vanishes silently; the others end with the impact sound where they are.
    if (!has_hit || glm::length(t->pos - t->start) <= t->hit.distance) {
        if (now - t->created < 0.5f) {
            t->pos += t->velocity * 32.0f * dt;
            return false;
        }
        if (!has_hit) {
            return true;
        }
    }
    play_at("wav/impact.wav", t->pos);
    return true;
}

// ---- particles ----

static Particle cube(glm::vec3 pos, glm::vec3 velocity, float size, uint32_t color) {
    // The creation time is left at 0, so callers must set it; otherwise particle_update would take
    // the particle for one as old as the clock and remove it.
    return {pos, velocity, glm::vec3(0.0f), PARTICLE_CUBE, size, 0.0f, color};
}

void particle_add_cube(glm::vec3 pos, glm::vec3 velocity, float size, uint32_t color) {
    Particle p = cube(pos, velocity, size, color);
    p.created = game_clock();
    add_bounded(particles, p, PARTICLES_MAX);
}

static void burst(int count, uint32_t color, glm::vec3 pos, float speed, float min_size, float max_size) {
    float now = game_clock();
    for (int i = 0; i < count; i++) {
        Particle p =
            cube(pos, random_direction() * speed, min_size + random_unit() * (max_size - min_size), color);
        p.created = now;
        // A refusal means the list is full, so trying the remaining pieces would be pointless.
        if (!add_bounded(particles, p, PARTICLES_MAX)) {
            return;
        }
    }
}

void particle_burst(uint32_t color, glm::vec3 pos, float speed, float max_size) {
    burst(8, color, pos, speed, 0.1f, max_size);
}

void particle_chips(uint32_t color, glm::vec3 pos) {
    burst(4, color, pos, 2.5f, 0.1f, 0.25f);
}

void particle_blood(glm::vec3 pos) {
    // The lowest byte of a colour is red, as particle_batch_build unpacks it, so 0x0000FF is pure
    // red.
    burst(8, 0x0000FF, pos, 3.5f, 0.1f, 0.4f);
}

// Called from the grenade pass with the grenade lock held: takes the particle
// lock inside it, the one allowed order.
void particle_explosion(glm::vec3 pos, uint32_t color) {
    float now = game_clock();
    glm::vec3 at = pos + glm::vec3(0.0f, 1.5f, 0.0f);
    for (int i = 0; i < 64; i++) {
        glm::vec3 v = random_direction() * 20.0f;
        // Stretches the burst upward and downward: sideways speed reaches 20, vertical speed 30.
        v.y *= 1.5f;
        Particle p = cube(at, v, 0.1f + random_unit() * 0.4f, color);
        p.created = now;
        if (!add_bounded(particles, p, PARTICLES_MAX)) {
            return;
        }
    }
}

void particle_casing(uint8_t weapon, glm::vec3 pos, glm::vec3 velocity, glm::vec3 orientation, float now) {
    // The weapon number is stored in the type field, where cubes hold PARTICLE_CUBE. That is how
    // particle_batch_build tells casings apart and skips them, so no weapon may use that value.
    Particle p = {pos, velocity, orientation, weapon, 0.1f, now, 0xFFFF};
    if (!finite_within(pos, 4096.0f) || !finite_within(velocity, 1000.0f)) {
        return;
    }
    add_bounded(particles, p, PARTICLES_MAX);
}

// Solid test of a render-frame point (map cell (floor x, floor z, 63 - floor y)).
static bool solid_at(float x, float y, float z) {
    // floor is needed because a plain cast rounds toward zero and would put -0.3 in cell 0 instead
    // of -1.
    return map_is_solid(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                        static_cast<int>(std::floor(z)));
}

bool particle_update(Particle* p, float dt, float now) {
    float age = now - p->created;
    // Particles shrink evenly to nothing over two seconds and are dropped once smaller than 0.01:
    // a cube of size 0.1 goes after 1.8 seconds.
    if ((1.0f - age * 0.5f) * p->size < 0.01f) {
        return true;
    }
    // Gravity applies while the space just under the particle's lower side is free. A vertical
    // speed of exactly 0 counts as at rest, which keeps a settled particle from being pulled down
    // again.
    if (!solid_at(p->pos.x, p->pos.y + (-32.0f * dt * dt) - p->size / 2.0f, p->pos.z) &&
        p->velocity.y != 0.0f) {
        p->velocity.y -= 32.0f * dt;
    }
    glm::vec3 d = p->velocity * dt;
    bool collided = false;
    // The axes are tried one after another, and each test includes the moves already accepted. A
    // blocked axis gives up its move and turns back with 60% of its speed, so 5 becomes -3, while
    // the others slide on.
    if (solid_at(p->pos.x + d.x, p->pos.y, p->pos.z)) {
        p->velocity.x = -0.6f * p->velocity.x;
        d.x = 0.0f;
        collided = true;
    }
    if (solid_at(p->pos.x + d.x, p->pos.y + d.y, p->pos.z)) {
        p->velocity.y = -0.6f * p->velocity.y;
        d.y = 0.0f;
        collided = true;
    }
    if (solid_at(p->pos.x + d.x, p->pos.y + d.y, p->pos.z + d.z)) {
        p->velocity.z = -0.6f * p->velocity.z;
        d.z = 0.0f;
        collided = true;
    }
    if (!collided) {
        // The loss of speed grows with the frame time. At dt = 0.01 a free particle keeps about
        // 99.1% of its velocity, and one that touched something about 97.7%.
        p->velocity *= 1.0f + dt * (0.413432f * dt - 0.916185f);
    } else {
        p->velocity *= 0.999991f + dt * (2.55114f * dt - 2.30093f);
        for (int a = 0; a < 3; a++) {
            // Small remainders are cut to 0 after a contact, so bouncing ends and the gravity test
            // above can treat the particle as resting.
            if (std::fabs(p->velocity[a]) < 0.1f) {
                p->velocity[a] = 0.0f;
            }
        }
    }
    p->pos += d;
    return false;
}

void particle_batch_build(Tesselator* batch, float now, glm::vec3 camera, float reach,
                          bool (*in_view)(glm::vec3 centre, float radius)) {
    tesselator_clear(batch);
    for (unsigned i = 0; i < particles.count; i++) {
        const Particle& p = particles.items[i];
        // The distance is measured on the ground plane alone, so height does not matter, and it is
        // compared squared to spare a root.
        float dx = p.pos.x - camera.x, dz = p.pos.z - camera.z;
        if (p.type != PARTICLE_CUBE || dx * dx + dz * dz > reach * reach) {
            continue;
        }
        // The same shrinking as in particle_update. It can reach 0 here when `now` is later than
        // the last update, so such cubes are skipped. A null in_view turns the view test off.
        float size = (1.0f - (now - p.created) * 0.5f) * p.size;
        if (size <= 0.0f || (in_view && !in_view(p.pos, size))) {
            continue;
        }
        uint32_t c = p.color;
        tesselator_set_colour(batch, tesselator_rgba(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 255));
        // Positions are cube centres while the faces are built from the lowest corner, hence the
        // half size taken off each axis.
        float h = size * 0.5f;
        for (int face = 0; face < 6; face++) {
            tesselator_add_cube_face(batch, face, p.pos.x - h, p.pos.y - h, p.pos.z - h, size);
        }
    }
}

// Grenades are not advanced here but in grenades_update, so a frame needs both calls. The lambdas
// capture nothing and get dt and now through the user pointer.
void effects_update(float dt, float now) {
    struct Pass {
        float dt, now;
    } pass = {dt, now};
    locked_array_update(
        tracers,
        [](Tracer& t, void* user) {
            auto* p = static_cast<Pass*>(user);
            return tracer_update(&t, p->dt, p->now);
        },
        &pass);
    locked_array_update(
        particles,
        [](Particle& particle, void* user) {
            auto* p = static_cast<Pass*>(user);
            return particle_update(&particle, p->dt, p->now);
        },
        &pass);
}
