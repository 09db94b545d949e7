// The floating-block worker: takes the support checks that edits queue, and
// when a piece no longer reaches the ground, takes it out of the map and hands
// it to the debris list as a falling group. Also the map layer's start-up,
// which brings up the store, the debris list and this worker.
#include "map/floating.h"

#include "core/hashmap.h"
#include "core/modules.h"
#include "map/debris.h"
#include "map/map.h"
#include "shared/log.h"
#include "shared/support.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

bool in_game_range(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < MAP_SIZE_X && y >= 0 && y < MAP_SIZE_Y && z >= 0 && z < MAP_SIZE_Z;
}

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
    static thread_local std::vector<uint32_t> piece;
    // The pieces found to stay in this check's batch, on this thread.
    static thread_local SupportBatch batch;
    static thread_local uint32_t batch_id = 0;
    if (start.batch == 0 || start.batch != batch_id) {
        batch.clear();
        batch_id = start.batch;
    }
    SupportResult result = batch.search(
        start.x, start.y, start.z, [](int32_t x, int32_t y, int32_t z) { return map_is_solid(x, y, z); },
        &piece);
    if (result == SUPPORT_OVER_BUDGET) {
        log_warn("the piece at (%d, %d, %d) has more than %zu cells: it stays where it is", start.x, start.y,
                 start.z, SUPPORT_CELLS_MAX);
    }
    if (result != SUPPORT_FLOATING) {
        return false;
    }
    // The piece's cells with their colours, for the falling group's mesh.
    HashMap<uint32_t, uint32_t> visited;
    if (!hashmap_create(visited, 256)) {
        FATAL_ALLOC("map_floating_check");
    }
    visited.hash = hash_int;
    visited.compare = compare_int;
    for (uint32_t key : piece) {
        if (!hashmap_put(visited, key,
                         map_get_colour(support_key_x(key), support_key_y(key), support_key_z(key)))) {
            FATAL_ALLOC("map_floating_check");
        }
    }

    // Nothing of the piece reaches the ground: take it out of the world.
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (unsigned int b = 0; b < visited.bucket_count; b++) {
        for (HashNode<uint32_t, uint32_t>* node = visited.buckets[b]; node; node = node->next) {
            int32_t x = support_key_x(node->key), y = support_key_y(node->key), z = support_key_z(node->key);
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

const Module map_module = {.name = "map", .init = map_init};
