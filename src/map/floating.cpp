// The floating-block worker: takes the support checks that edits queue, and
// when a piece no longer reaches the ground, takes it out of the map and hands
// it to the debris list as a falling group. Also the map layer's start-up,
// which brings up the store, the debris list and this worker.
#include "map/floating.h"

#include "core/hashmap.h"
#include "core/log.h"
#include "core/modules.h"
#include "map/debris.h"
#include "map/map.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

bool in_game_range(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < MAP_SIZE_X && y >= 0 && y < MAP_SIZE_Y && z >= 0 && z < MAP_SIZE_Z;
}

// The heap of the support search, ordered by height (the key's low byte), so
// that the lowest cells of a piece are explored first.
struct HeightOrder {
    bool operator()(uint32_t a, uint32_t b) const { return (a & 0xFF) > (b & 0xFF); }
};

} // namespace

void map_init_tables() {
    map_store_init();
    debris_init();
}

void map_start_floating_worker() {
    std::thread(floating_block_worker).detach();
}

void map_init() {
    map_init_tables();
    map_start_floating_worker();
}

bool map_floating_check(FloatingCheck start) {
    if (start.y < 2 || !in_game_range(start.x, start.y, start.z) ||
        !map_is_solid(start.x, start.y, start.z)) {
        return false;
    }
    HashMap<uint32_t, uint32_t> visited;
    if (!hashmap_create(visited, 256)) {
        FATAL_ALLOC("map_floating_check");
    }
    visited.hash = hash_int;
    visited.compare = compare_int;
    std::vector<uint32_t> heap;
    heap.reserve(256);

    uint32_t start_key = debris_key(start.x, start.y, start.z);
    if (!hashmap_put(visited, start_key, map_get_colour(start.x, start.y, start.z))) {
        FATAL_ALLOC("map_floating_check");
    }
    heap.push_back(start_key);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), HeightOrder{});
        uint32_t key = heap.back();
        heap.pop_back();
        int32_t x = debris_key_x(key), y = debris_key_y(key), z = debris_key_z(key);
        if (y <= 1) {
            hashmap_destroy(visited); // touches the ground
            return false;
        }
        const int32_t next[6][3] = {{x + 1, y, z}, {x - 1, y, z}, {x, y + 1, z},
                                    {x, y - 1, z}, {x, y, z + 1}, {x, y, z - 1}};
        for (const auto& n : next) {
            if (!in_game_range(n[0], n[1], n[2])) {
                continue;
            }
            uint32_t nk = debris_key(n[0], n[1], n[2]);
            if (hashmap_get(visited, nk) || !map_is_solid(n[0], n[1], n[2])) {
                continue;
            }
            if (!hashmap_put(visited, nk, map_get_colour(n[0], n[1], n[2]))) {
                FATAL_ALLOC("map_floating_check");
            }
            heap.push_back(nk);
            std::push_heap(heap.begin(), heap.end(), HeightOrder{});
        }
    }

    // Nothing of the piece reaches the ground: take it out of the world.
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (unsigned int b = 0; b < visited.bucket_count; b++) {
        for (HashNode<uint32_t, uint32_t>* node = visited.buckets[b]; node; node = node->next) {
            int32_t x = debris_key_x(node->key), y = debris_key_y(node->key), z = debris_key_z(node->key);
            sum[0] += x;
            sum[1] += y;
            sum[2] += z;
            n++;
            if (in_game_range(x, y, z)) {
                map_set_block(x, y, z, MAP_REMOVE);
            }
        }
    }
    DebrisGroup group{};
    group.blocks = visited;
    group.block_count = n;
    for (int i = 0; i < 3; i++) {
        group.origin[i] = static_cast<float>(sum[i] / n) + 0.5f;
        group.position[i] = group.origin[i];
    }
    group.spin = static_cast<uint8_t>(rand() & 3);
    debris_build_mesh(&group);
    queue_push(debris_queue, group);
    return true;
}

void floating_block_worker() {
    for (;;) {
        FloatingCheck cell;
        queue_pop(floating_check_queue, &cell);
        map_floating_check(cell);
    }
}

const Module map_module = {.name = "map", .order = ORDER_SETUP, .init = map_init};
