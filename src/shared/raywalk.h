// The voxel ray walk: the grid cells a ray passes through, in order, from the
// cell that holds its origin, until the first solid one.
//
// It is the classic incremental grid traversal: from the origin cell, step to
// whichever neighbour (along x, y or z) the ray enters first, keeping for each
// axis the ray parameter t of the next cell boundary. The walk stops at the
// first cell the solid test accepts, or once the ray parameter passes `range`
// (measured along dir, so a unit dir gives blocks). The cell before the solid
// one is the "previous free cell" where a block would be built; it is the
// origin cell itself when that is solid already.
//
// Coordinates are whatever the solid test takes (the client passes game cells,
// y up; the local server wire cells, z down). No lock is taken here: the test
// does its own locking. Header only, so the local server uses it without the
// client's map.
#pragma once

#include <cmath>
#include <cstdint>

#include <glm/vec3.hpp>

struct RayWalkResult {
    bool hit;        // a solid cell was found within range
    int cell[3];     // that cell
    int previous[3]; // the free cell walked just before it
    float distance;  // ray parameter where the ray enters the cell (0 inside the origin cell)
};

// A walk cannot loop for ever: a ray of range r crosses at most about 3 r + 3
// cells. This bounds the steps further for non-finite input.
constexpr int RAY_WALK_MAX_STEPS = 4096;

template <typename SolidTest>
RayWalkResult ray_walk(glm::vec3 origin, glm::vec3 dir, float range, SolidTest&& solid) {
    RayWalkResult r{};
    r.hit = false;
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z) ||
        !std::isfinite(dir.x) || !std::isfinite(dir.y) || !std::isfinite(dir.z) || !(range > 0.0f) ||
        std::fabs(origin.x) > 1e6f || std::fabs(origin.y) > 1e6f || std::fabs(origin.z) > 1e6f) {
        return r;
    }
    int cell[3] = {int(std::floor(origin.x)), int(std::floor(origin.y)), int(std::floor(origin.z))};
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {dir.x, dir.y, dir.z};
    int step[3];
    float t_max[3];   // ray parameter of the next boundary per axis
    float t_delta[3]; // ray parameter per whole cell per axis
    for (int a = 0; a < 3; a++) {
        if (d[a] > 0.0f) {
            step[a] = 1;
            t_delta[a] = 1.0f / d[a];
            t_max[a] = (float(cell[a]) + 1.0f - o[a]) / d[a];
        } else if (d[a] < 0.0f) {
            step[a] = -1;
            t_delta[a] = -1.0f / d[a];
            t_max[a] = (o[a] - float(cell[a])) / -d[a];
        } else {
            step[a] = 0;
            t_delta[a] = INFINITY;
            t_max[a] = INFINITY;
        }
    }
    int previous[3] = {cell[0], cell[1], cell[2]};
    float t = 0.0f;
    for (int i = 0; i < RAY_WALK_MAX_STEPS && t <= range; i++) {
        if (solid(cell[0], cell[1], cell[2])) {
            r.hit = true;
            for (int a = 0; a < 3; a++) {
                r.cell[a] = cell[a];
                r.previous[a] = previous[a];
            }
            r.distance = t;
            return r;
        }
        int axis = t_max[0] < t_max[1] ? (t_max[0] < t_max[2] ? 0 : 2) : (t_max[1] < t_max[2] ? 1 : 2);
        if (!std::isfinite(t_max[axis])) {
            break; // a zero direction never leaves its cell
        }
        for (int a = 0; a < 3; a++) {
            previous[a] = cell[a];
        }
        t = t_max[axis];
        cell[axis] += step[axis];
        t_max[axis] += t_delta[axis];
    }
    return r;
}
