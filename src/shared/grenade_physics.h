// One fixed step of a grenade's flight in the map frame (x, y horizontal, z
// down), shared by the client's effects and the local server's referee:
// gravity, motion, and a bounce that reverses one axis of the velocity and
// keeps 36 % of the speed. Header only over a solid test, so the server runs
// the same flight on its own map.
#pragma once

#include <cmath>

#include <glm/vec3.hpp>

// A fuse that is not finite, negative or longer than this is clamped: a
// hostile value must not keep a grenade alive for ever.
constexpr float GRENADE_FUSE_MAX = 10.0f;
inline float grenade_fuse_clamp(float fuse) {
    if (!std::isfinite(fuse) || fuse < 0.0f) {
        return 0.0f;
    }
    return fuse > GRENADE_FUSE_MAX ? GRENADE_FUSE_MAX : fuse;
}

// pos and vel in the map frame, vel in blocks per 1/32 s. solid(x, y, z)
// answers for integer map cells (the grenade clip test). Returns whether the
// grenade bounced; *loud is set when that bounce was fast enough to be heard
// (any velocity component above 0.1 before the bounce).
template <typename SolidTest>
bool grenade_physics_step(glm::vec3* pos, glm::vec3* vel, float dt, SolidTest&& solid, bool* loud) {
    *loud = false;
    glm::vec3 old = *pos;
    vel->z += dt;
    *pos += *vel * 32.0f * dt;
    auto cell = [](float v) { return static_cast<int>(std::floor(v)); };
    int lx = cell(pos->x), ly = cell(pos->y), lz = cell(pos->z);
    if (!solid(lx, ly, lz)) {
        return false;
    }
    *loud = std::fabs(vel->x) > 0.1f || std::fabs(vel->y) > 0.1f || std::fabs(vel->z) > 0.1f;
    int ox = cell(old.x), oy = cell(old.y), oz = cell(old.z);
    if (lz != oz && ((lx == ox && ly == oy) || !solid(lx, ly, oz))) {
        vel->z = -vel->z;
    } else if (lx != ox && ((ly == oy && lz == oz) || !solid(ox, ly, lz))) {
        vel->x = -vel->x;
    } else if (ly != oy && ((lx == ox && lz == oz) || !solid(lx, oy, lz))) {
        vel->y = -vel->y;
    }
    *pos = old;
    *vel *= 0.36f;
    return true;
}
