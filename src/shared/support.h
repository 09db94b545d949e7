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
#include <cstddef>
#include <cstdint>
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

// Cells one search may visit. A piece larger than this is never taken out: it
// stays where it is, on the clients and the server alike (both run this same
// search with this same budget, so their maps still agree). Without a bound a
// hostile map made one edit walk millions of cells (gigabytes, many seconds);
// with it one search costs a few milliseconds and about a megabyte.
constexpr size_t SUPPORT_CELLS_MAX = 16384;

// How a search ended.
enum SupportResult {
    SUPPORT_HELD,       // the piece reaches the ground (or the start is no piece)
    SUPPORT_FLOATING,   // the piece reaches no ground: `piece` holds its cells
    SUPPORT_OVER_BUDGET // the piece passed SUPPORT_CELLS_MAX cells: it stays put
};

// The search's visited set: one bit per cell of the map (2 MiB), kept per
// thread and cleared cell by cell after each search, so a search costs what
// it visits and never the whole map.
struct SupportVisited {
    std::vector<uint64_t> bits;
    static constexpr size_t index(uint32_t key) {
        return (size_t(support_key_z(key)) * SUPPORT_SIZE_X + size_t(support_key_x(key))) * SUPPORT_SIZE_Y +
               size_t(support_key_y(key));
    }
    bool test_and_set(uint32_t key) {
        size_t i = index(key);
        uint64_t mask = uint64_t(1) << (i & 63);
        bool was = (bits[i >> 6] & mask) != 0;
        bits[i >> 6] |= mask;
        return was;
    }
    void clear(uint32_t key) {
        size_t i = index(key);
        bits[i >> 6] &= ~(uint64_t(1) << (i & 63));
    }
};

inline SupportVisited& support_visited() {
    static thread_local SupportVisited visited;
    if (visited.bits.empty()) {
        visited.bits.assign(size_t(SUPPORT_SIZE_X) * SUPPORT_SIZE_Y * SUPPORT_SIZE_Z / 64, 0);
    }
    return visited;
}

// Whether the piece holding the solid cell (x, y, z) reaches a cell of height
// 0 or 1, visiting at most `budget` cells. SUPPORT_FLOATING leaves the piece's
// cells' keys in `piece` (in no particular order); otherwise `piece` is
// empty. A start below height 2, outside the map or not solid is held.
// solid(x, y, z) is asked only inside the map.
// `reached`, when given, receives the solid cells a search that ended held or
// over budget walked (all of one piece that stays).
template <typename Solid>
SupportResult support_search(int32_t x, int32_t y, int32_t z, Solid&& solid, std::vector<uint32_t>* piece,
                             size_t budget = SUPPORT_CELLS_MAX, std::vector<uint32_t>* reached = nullptr) {
    piece->clear();
    if (y < 2 || !support_in_range(x, y, z) || !solid(x, y, z)) {
        return SUPPORT_HELD;
    }
    auto higher = [](uint32_t a, uint32_t b) { return (a & 0xFF) > (b & 0xFF); };
    SupportVisited& visited = support_visited();
    static thread_local std::vector<uint32_t> heap;
    heap.clear();
    const uint32_t start = support_key(x, y, z);
    visited.test_and_set(start);
    piece->push_back(start);
    heap.push_back(start);
    SupportResult result = SUPPORT_FLOATING;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), higher);
        const uint32_t key = heap.back();
        heap.pop_back();
        const int32_t cx = support_key_x(key), cy = support_key_y(key), cz = support_key_z(key);
        if (cy <= 1) {
            result = SUPPORT_HELD; // touches the ground
            break;
        }
        const int32_t next[6][3] = {{cx + 1, cy, cz}, {cx - 1, cy, cz}, {cx, cy + 1, cz},
                                    {cx, cy - 1, cz}, {cx, cy, cz + 1}, {cx, cy, cz - 1}};
        for (const auto& n : next) {
            if (!support_in_range(n[0], n[1], n[2])) {
                continue;
            }
            const uint32_t nk = support_key(n[0], n[1], n[2]);
            if (visited.test_and_set(nk)) {
                continue;
            }
            piece->push_back(nk); // every marked cell, solid or not, so all are cleared
            if (!solid(n[0], n[1], n[2])) {
                piece->back() |= 0x80; // height bit 7: marked, not part of the piece
                continue;
            }
            heap.push_back(nk);
            std::push_heap(heap.begin(), heap.end(), higher);
        }
        if (piece->size() > budget) {
            result = SUPPORT_OVER_BUDGET;
            break;
        }
    }
    // Unmark what this search marked; keep only the piece's own cells (for a
    // piece that stays, in `reached` when asked for).
    std::vector<uint32_t>* keep = result == SUPPORT_FLOATING ? piece : reached;
    size_t kept = 0;
    for (uint32_t key : *piece) {
        visited.clear(key & ~0x80u);
        if (keep == piece && !(key & 0x80)) {
            (*piece)[kept++] = key;
        } else if (keep && !(key & 0x80)) {
            keep->push_back(key);
        }
    }
    piece->resize(kept);
    return result;
}

// What the searches of one batch of checks (the neighbours of the cells one
// edit emptied) learnt: the cells of pieces found to stay. A later check that
// starts in one of them is skipped, exactly: a piece that reaches the ground
// or passed the budget from one start does so from any other (a floating
// result needs the whole piece within the budget), and removing another,
// floating piece does not join or split it. So a grenade's 54 checks in one
// hostile slab cost one search, not 54. Keep one per thread (it holds a 2 MiB
// bitset) and clear() it between batches.
struct SupportBatch {
    std::vector<uint32_t> staying;
    SupportVisited bits; // its own, so that no other thread-local outlives it
    SupportVisited& known() {
        if (bits.bits.empty()) {
            bits.bits.assign(size_t(SUPPORT_SIZE_X) * SUPPORT_SIZE_Y * SUPPORT_SIZE_Z / 64, 0);
        }
        return bits;
    }
    template <typename Solid>
    SupportResult search(int32_t x, int32_t y, int32_t z, Solid&& solid, std::vector<uint32_t>* piece) {
        piece->clear();
        SupportVisited& known_cells = known();
        if (support_in_range(x, y, z)) {
            size_t i = SupportVisited::index(support_key(x, y, z));
            if (known_cells.bits[i >> 6] & (uint64_t(1) << (i & 63))) {
                return SUPPORT_HELD; // in a piece already known to stay
            }
        }
        size_t before = staying.size();
        SupportResult result = support_search(x, y, z, solid, piece, SUPPORT_CELLS_MAX, &staying);
        for (size_t k = before; k < staying.size(); k++) {
            known_cells.test_and_set(staying[k]);
        }
        return result;
    }
    void clear() {
        if (!bits.bits.empty()) {
            for (uint32_t key : staying) {
                bits.clear(key);
            }
        }
        staying.clear();
    }
};

// The search as a yes or no: true when the piece is floating (and `piece`
// holds it); a piece past the budget counts as held.
template <typename Solid>
bool support_find_unsupported(int32_t x, int32_t y, int32_t z, Solid&& solid, std::vector<uint32_t>* piece) {
    return support_search(x, y, z, solid, piece) == SUPPORT_FLOATING;
}
