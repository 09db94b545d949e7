// The floating-block worker on its own thread, while the main thread keeps
// reading and editing the map and collecting debris (run under ThreadSanitizer).
#include "core/config.h"
#include "map/debris.h"
#include "map/floating.h"
#include "map/map.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(FloatingWorker, TurnsCutOffPiecesIntoDebrisWhileTheMapIsInUse) {
    settings_defaults(settings);
    map_init_tables();
    map_start_floating_worker();

    // Twenty pillars, each carrying a 3-block beam at y = 6.
    constexpr int pieces = 20;
    for (int i = 0; i < pieces; i++) {
        int x = 20 + 20 * i;
        for (int y = 1; y <= 6; y++) {
            map_set_block(x, y, 100, 0x0000FF);
        }
        for (int k = 1; k <= 3; k++) {
            map_set_block(x + k, 6, 100, 0x00FF00);
        }
    }
    // Cut every beam off its pillar; the worker searches while this thread
    // goes on with its own reads and edits.
    for (int i = 0; i < pieces; i++) {
        int x = 20 + 20 * i;
        map_set_block(x, 6, 100, MAP_REMOVE);
        map_queue_floating_check(x, 6, 100);
    }
    int collected = 0, frames = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (collected < pieces && std::chrono::steady_clock::now() < deadline) {
        map_set_block(5, 3 + frames % 10, 300, frames % 2 ? MAP_REMOVE : 0x123456);
        EXPECT_TRUE(map_box_collides(1.0f, 0.2f, 1.0f, 2.0f, 1.5f, 2.0f));
        static MapDirtyChunks stale;
        map_take_dirty(true, &stale); // what the renderer does once a frame
        debris_collect();
        debris_step(1.0f / 60.0f);
        {
            std::lock_guard<std::mutex> guard(debris_lock);
            collected = debris_list.count;
        }
        frames++;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(collected, pieces);
    for (int i = 0; i < pieces; i++) {
        int x = 20 + 20 * i;
        for (int k = 1; k <= 3; k++) {
            EXPECT_FALSE(map_is_solid(x + k, 6, 100));
        }
        EXPECT_TRUE(map_is_solid(x, 5, 100));
    }
    std::lock_guard<std::mutex> guard(debris_lock);
    for (int i = 0; i < debris_list.count; i++) {
        EXPECT_EQ(debris_list.items[i].block_count, 3);
    }
}

} // namespace
