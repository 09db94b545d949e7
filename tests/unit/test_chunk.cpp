#include "core/config.h"
#include "map/floating.h"
#include "map/map.h"
#include "render/chunk.h"
#include "render/mesher.h"
#include "terrain_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(Chunk, WorkerCountFollowsTheProcessorCount) {
    const int cases[][2] = {{1, 1}, {3, 1}, {4, 2}, {15, 7}, {31, 15}, {32, 16}, {128, 16}};
    for (const auto& c : cases) {
        EXPECT_EQ(chunk_worker_count(c[0]), c[1]) << c[0] << " processors";
    }
}

TEST(Chunk, QueueAllGoesFromTheCentreOutwards) {
    chunk_init_tables();
    queue_push(chunk_job_queue,
               ChunkJob{3, 3, &chunk_table[3 * 32 + 3], MeshOptions{}}); // a stale job is dropped
    chunk_queue_all();
    ASSERT_EQ(queue_count(chunk_job_queue), CHUNK_QUEUE_ALL_JOBS);
    const uint32_t first[8][2] = {{15, 15}, {15, 16}, {15, 15}, {16, 15},
                                  {16, 15}, {16, 16}, {15, 16}, {16, 16}};
    std::vector<int> times(CHUNK_COUNT, 0);
    for (int i = 0; i < CHUNK_QUEUE_ALL_JOBS; i++) {
        ChunkJob job;
        queue_pop(chunk_job_queue, &job);
        if (i < 8) {
            EXPECT_EQ(job.cx, first[i][0]) << "job " << i;
            EXPECT_EQ(job.cz, first[i][1]) << "job " << i;
        }
        ASSERT_EQ(job.chunk, &chunk_table[job.cz * 32 + job.cx]);
        times[job.cz * 32 + job.cx]++;
    }
    // Every chunk once, each ring's four corners twice.
    for (int cz = 0; cz < 32; cz++) {
        for (int cx = 0; cx < 32; cx++) {
            int ring = std::max(std::max(15 - cx, cx - 16), std::max(15 - cz, cz - 16));
            bool corner = (cx == 15 - ring || cx == 16 + ring) && (cz == 15 - ring || cz == 16 + ring);
            EXPECT_EQ(times[cz * 32 + cx], corner ? 2 : 1) << cx << "," << cz;
        }
    }
}

TEST(Chunk, MarkedChunksBecomeOneJobEachAtTheDrain) {
    chunk_init_tables();
    map_init_tables();
    chunk_mark(4, 5);
    chunk_mark(4, 5);
    chunk_mark(-1, 32); // wraps to (31, 0)
    chunk_mark(31, 0);
    EXPECT_EQ(queue_count(chunk_job_queue), 0);
    chunk_drain_updates();
    ASSERT_EQ(queue_count(chunk_job_queue), 2);
    EXPECT_EQ(chunk_update_set.count, 0);
    bool a = false, b = false;
    for (int i = 0; i < 2; i++) {
        ChunkJob job;
        queue_pop(chunk_job_queue, &job);
        a |= job.cx == 4 && job.cz == 5 && job.chunk == &chunk_table[5 * 32 + 4];
        b |= job.cx == 31 && job.cz == 0 && job.chunk == &chunk_table[31];
    }
    EXPECT_TRUE(a && b);
    chunk_drain_updates();
    EXPECT_EQ(queue_count(chunk_job_queue), 0);
}

// The renderer's drain takes what the map layer recorded: the edited chunks
// (the diagonal one only with ambient occlusion on), every chunk after a map
// replacement, each job with the options of that moment.
TEST(Chunk, TheDrainTurnsTheMapsStaleChunksIntoJobsWithTheCurrentOptions) {
    settings_defaults(settings);
    chunk_init_tables();
    map_init_tables();
    auto take_jobs = [] {
        std::vector<ChunkJob> jobs(static_cast<size_t>(queue_count(chunk_job_queue)));
        for (ChunkJob& job : jobs) {
            queue_pop(chunk_job_queue, &job);
        }
        return jobs;
    };
    for (bool ao : {false, true}) {
        settings.ambient_occlusion = ao;
        settings.greedy_meshing = !ao;
        map_set_block(16, 20, 16, 0x808080); // a chunk corner
        map_set_block(17, 20, 17, 0x808080);
        EXPECT_EQ(queue_count(chunk_job_queue), 0); // nothing before the renderer's step
        chunk_drain_updates();
        std::vector<ChunkJob> jobs = take_jobs();
        EXPECT_EQ(jobs.size(), ao ? 4u : 3u);
        for (const ChunkJob& job : jobs) {
            EXPECT_EQ(job.chunk, &chunk_table[job.cz * 32 + job.cx]);
            EXPECT_EQ(job.options.ambient_occlusion, ao);
            EXPECT_EQ(job.options.greedy, !ao);
            EXPECT_TRUE(job.cx <= 1 && job.cz <= 1);
        }
    }
    settings.greedy_meshing = 1;
    map_set_block(100, 20, 100, 0x808080);
    ASSERT_TRUE(map_replace(nullptr, 0));
    chunk_drain_updates();
    std::vector<ChunkJob> jobs = take_jobs();
    ASSERT_EQ(jobs.size(), static_cast<size_t>(CHUNK_QUEUE_ALL_JOBS));
    EXPECT_EQ(jobs[0].cx, 15u);
    EXPECT_TRUE(jobs.back().options.greedy);
    chunk_drain_updates();
    EXPECT_EQ(queue_count(chunk_job_queue), 0);
}

// A job is meshed with the options it carries, whatever the settings say by
// the time a worker takes it, and into reused buffers as into fresh ones.
TEST(Chunk, AJobIsMeshedWithItsOwnOptions) {
    chunk_init_tables();
    VxlMap terrain{};
    ASSERT_TRUE(fixture_terrain(&terrain));
    ASSERT_TRUE(map_adopt(&terrain));
    const int cx = 5, cz = 7;
    // Block meshes with occlusion are the largest: the later jobs reuse their
    // grown buffers.
    for (MeshOptions options : {MeshOptions{false, true}, MeshOptions{false, false}, MeshOptions{true, false},
                                MeshOptions{false, true}}) {
        settings.greedy_meshing = !options.greedy;
        settings.ambient_occlusion = !options.ambient_occlusion;
        ChunkResult r = chunk_build(ChunkJob{cx, cz, &chunk_table[cz * 32 + cx], options});
        Tesselator want;
        tesselator_create(&want, false);
        uint8_t image[MESH_IMAGE_BYTES] = {};
        MeshSnapshot snapshot{};
        ASSERT_TRUE(map_read(
            [](const VxlMap* map, void* user) {
                return mesher_snapshot(map, cx, cz, static_cast<MeshSnapshot*>(user));
            },
            &snapshot));
        EXPECT_EQ(r.top_height, mesher_build(&snapshot, options, &want, image));
        ASSERT_EQ(r.tesselator.quad_count, want.quad_count);
        EXPECT_EQ(memcmp(r.tesselator.colours, want.colours, 16 * want.quad_count), 0);
        EXPECT_EQ(memcmp(r.tesselator.vertices, want.vertices, 24 * want.quad_count), 0);
        EXPECT_EQ(memcmp(r.image, image, MESH_IMAGE_BYTES), 0);
        tesselator_free(&want);
        // Handed back: the next job meshes into these buffers, and must come
        // out the same as into fresh ones.
        chunk_result_release(&r);
        mesher_snapshot_free(&snapshot);
    }
}

// The pool meshes every chunk of a map load exactly as a single thread does,
// while block edits on other threads keep marking chunks.
TEST(ChunkPool, WorkersMeshTheMapLoadLikeOneThread) {
    chunk_init_tables();
    map_init_tables();
    VxlMap terrain{};
    ASSERT_TRUE(fixture_terrain(&terrain));
    ASSERT_TRUE(map_adopt(&terrain));
    settings.greedy_meshing = 0;
    settings.ambient_occlusion = 1;
    std::vector<uint32_t> expected_quads(CHUNK_COUNT);
    std::vector<uint32_t> expected_top(CHUNK_COUNT);
    for (int i = 0; i < CHUNK_COUNT; i++) {
        ChunkResult r = chunk_build(ChunkJob{static_cast<uint32_t>(i % 32), static_cast<uint32_t>(i / 32),
                                             &chunk_table[i], MeshOptions{false, true}});
        expected_quads[i] = r.tesselator.quad_count;
        expected_top[i] = r.top_height;
        tesselator_free(&r.tesselator);
        free(r.image);
    }
    const int workers = 4;
    chunk_start_workers(workers);
    chunk_drain_updates(); // the map was replaced: every chunk
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int received = 0;
    while (received < CHUNK_QUEUE_ALL_JOBS && std::chrono::steady_clock::now() < deadline) {
        if (queue_count(chunk_result_queue) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ChunkResult r;
        queue_pop(chunk_result_queue, &r);
        int index = static_cast<int>(r.chunk - chunk_table);
        EXPECT_EQ(r.tesselator.quad_count, expected_quads[index]) << "chunk " << index;
        EXPECT_EQ(r.top_height, expected_top[index]) << "chunk " << index;
        tesselator_free(&r.tesselator);
        free(r.image);
        received++;
    }
    ASSERT_EQ(received, CHUNK_QUEUE_ALL_JOBS);

    // Edits from two threads while the workers mesh what the edits marked.
    auto dig = [](int x0) {
        for (int i = 0; i < 200; i++) {
            map_set_block(x0 + i % 40, 10 + i % 20, 100 + i / 40, i % 2 ? MAP_REMOVE : 0x00FF00);
        }
    };
    std::thread a(dig, 0), b(dig, 300);
    int drained = 0;
    for (int round = 0; round < 20; round++) {
        chunk_drain_updates();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    a.join();
    b.join();
    chunk_drain_updates();
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           (queue_count(chunk_job_queue) > 0 || queue_count(chunk_result_queue) > 0)) {
        while (queue_count(chunk_result_queue) > 0) {
            ChunkResult r;
            queue_pop(chunk_result_queue, &r);
            tesselator_free(&r.tesselator);
            free(r.image);
            drained++;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(drained, 0);
    chunk_stop_workers(workers);
}

} // namespace
