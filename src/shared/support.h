// The support search of block physics: whether the piece of the world that
// holds a cell still reaches the ground (a cell at height 0 or 1), and if not,
// which cells it is made of.
//
// From the start cell it walks the solid cells joined by faces, always taking
// the lowest cell found so far next (a heap ordered by height), so a piece
// that stands on the ground is usually known to be supported after a few
// steps. Coordinates are game cells (x and z across, 0..511; y up, 0..63).
// The solid test does its own locking. Header only, so that the client's
// floating-block worker and the local server remove exactly the same pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

constexpr int32_t SUPPORT_SIZE_X = 512, SUPPORT_SIZE_Y = 64, SUPPORT_SIZE_Z = 512;

// A cell packed as z << 20 | x << 8 | y: the low byte is the height.
constexpr uint32_t support_key(int32_t x, int32_t y, int32_t z) {
    return (static_cast<uint32_t>(z) << 20) | (static_cast<uint32_t>(x) << 8) | static_cast<uint32_t>(y);
}
constexpr int32_t support_key_x(uint32_t key) {
    return static_cast<int32_t>((key >> 8) & 0xFFF);
}
constexpr int32_t support_key_y(uint32_t key) {
    return static_cast<int32_t>(key & 0xFF);
}
constexpr int32_t support_key_z(uint32_t key) {
    return static_cast<int32_t>(key >> 20);
}

inline bool support_in_range(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < SUPPORT_SIZE_X && y >= 0 && y < SUPPORT_SIZE_Y && z >= 0 && z < SUPPORT_SIZE_Z;
}

// The cells to test after (x, y, z) was emptied: its face neighbours inside
// the map, except those below height 2 (always supported), in the order the
// checks are queued. Returns how many were written to out.
inline int support_neighbours(int32_t x, int32_t y, int32_t z, int32_t out[6][3]) {
    const struct {
        bool exists;
        int32_t cell[3];
    } candidates[6] = {
        {x + 1 < SUPPORT_SIZE_X, {x + 1, y, z}},
        {x > 0, {x - 1, y, z}},
        {z + 1 < SUPPORT_SIZE_Z, {x, y, z + 1}},
        {z > 0, {x, y, z - 1}},
        {y > 2, {x, y - 1, z}},
        {y + 1 < SUPPORT_SIZE_Y, {x, y + 1, z}},
    };
    int n = 0;
    for (const auto& c : candidates) {
        if (c.exists) {
            std::copy(c.cell, c.cell + 3, out[n++]);
        }
    }
    return n;
}

// True when the piece holding the solid cell (x, y, z) reaches no cell of
// height 0 or 1; `piece` then holds its cells' keys (in no particular order).
// False for a supported piece, a start below height 2 or outside the map, or
// a start that is not solid. solid(x, y, z) is asked only inside the map.
template <typename Solid>
bool support_find_unsupported(int32_t x, int32_t y, int32_t z, Solid&& solid, std::vector<uint32_t>* piece) {
    piece->clear();
    if (y < 2 || !support_in_range(x, y, z) || !solid(x, y, z)) {
        return false;
    }
    auto higher = [](uint32_t a, uint32_t b) { return (a & 0xFF) > (b & 0xFF); };
    std::unordered_set<uint32_t> visited;
    std::vector<uint32_t> heap;
    const uint32_t start = support_key(x, y, z);
    visited.insert(start);
    heap.push_back(start);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), higher);
        const uint32_t key = heap.back();
        heap.pop_back();
        const int32_t cx = support_key_x(key), cy = support_key_y(key), cz = support_key_z(key);
        if (cy <= 1) {
            return false; // touches the ground
        }
        const int32_t next[6][3] = {{cx + 1, cy, cz}, {cx - 1, cy, cz}, {cx, cy + 1, cz},
                                    {cx, cy - 1, cz}, {cx, cy, cz + 1}, {cx, cy, cz - 1}};
        for (const auto& n : next) {
            if (!support_in_range(n[0], n[1], n[2])) {
                continue;
            }
            const uint32_t nk = support_key(n[0], n[1], n[2]);
            if (visited.count(nk) || !solid(n[0], n[1], n[2])) {
                continue;
            }
            visited.insert(nk);
            heap.push_back(nk);
            std::push_heap(heap.begin(), heap.end(), higher);
        }
    }
    piece->assign(visited.begin(), visited.end());
    return true;
}
