// Chunk meshing figures on the reference map (quarry.vxl): block-by-block
// meshing with and without ambient occlusion per chunk on one core, greedy
// meshing's quad count against block by block, the region snapshot's share of a
// meshing job (and the whole-map snapshot's, for comparison), a full map load
// through the worker pool, and the pool's scaling over its workers.
#include "core/config.h"
#include "map/map.h"
#include "render/chunk.h"
#include "render/mesher.h"
#include "terrain_fixture.h"

#include "support_files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <shared_mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> map_bytes;

bool load_bytes() {
    if (!map_bytes.empty()) {
        return true;
    }
    map_bytes = support_read_bytes(QB_RUN_DIR "/maps/quarry.vxl");
    return !map_bytes.empty();
}

struct Snapshots {
    VxlMap map{};
    std::vector<MeshSnapshot> regions;
    bool ready = false;
};

Snapshots& snapshots() {
    static Snapshots s;
    if (!s.ready && load_bytes()) {
        vxl_create(&s.map, 512, 512, 64, map_bytes.data(), map_bytes.size());
        s.regions.resize(CHUNK_COUNT);
        for (int i = 0; i < CHUNK_COUNT; i++) {
            s.regions[i] = MeshSnapshot{};
            mesher_snapshot(&s.map, i % 32, i / 32, &s.regions[i]);
        }
        s.ready = true;
    }
    return s;
}

// Meshes every chunk of the map once per iteration, on this thread.
void mesh_all(benchmark::State& state, MeshOptions options) {
    Snapshots& s = snapshots();
    if (!s.ready) {
        state.SkipWithError("no reference map (build the qb_assets target)");
        return;
    }
    Tesselator t;
    tesselator_create(&t, false);
    uint8_t image[MESH_IMAGE_BYTES];
    uint64_t quads = 0;
    for (auto _ : state) {
        quads = 0;
        for (int i = 0; i < CHUNK_COUNT; i++) {
            tesselator_clear(&t);
            memset(image, 0, sizeof image);
            mesher_build(&s.regions[i], options, &t, image);
            quads += t.quad_count;
        }
        benchmark::DoNotOptimize(quads);
    }
    tesselator_free(&t);
    state.counters["us_per_chunk"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * CHUNK_COUNT * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["quads"] = static_cast<double>(quads);
}

void BM_MeshBlocks(benchmark::State& state) {
    mesh_all(state, MeshOptions{false, false});
}
void BM_MeshBlocksOcclusion(benchmark::State& state) {
    mesh_all(state, MeshOptions{false, true});
}
void BM_MeshGreedy(benchmark::State& state) {
    mesh_all(state, MeshOptions{true, false});
}

// Greedy quads as a share of block-by-block quads over a whole map: the
// reference map (0) and the painted test terrain (1).
void BM_GreedyQuadShare(benchmark::State& state) {
    VxlMap map{};
    if (state.range(0) == 0) {
        if (!load_bytes()) {
            state.SkipWithError("no reference map");
            return;
        }
        vxl_create(&map, 512, 512, 64, map_bytes.data(), map_bytes.size());
        state.SetLabel("reference map quarry.vxl");
    } else {
        fixture_terrain(&map);
        state.SetLabel("test terrain painted in 8 x 8 patches");
    }
    static MeshSnapshot snap{};
    Tesselator a, b;
    tesselator_create(&a, false);
    tesselator_create(&b, false);
    uint8_t image[MESH_IMAGE_BYTES];
    uint64_t greedy = 0, blocks = 0;
    for (auto _ : state) {
        greedy = blocks = 0;
        for (int i = 0; i < CHUNK_COUNT; i++) {
            mesher_snapshot(&map, i % 32, i / 32, &snap);
            tesselator_clear(&a);
            tesselator_clear(&b);
            mesher_build(&snap, MeshOptions{true, false}, &a, image);
            mesher_build(&snap, MeshOptions{false, false}, &b, image);
            greedy += a.quad_count;
            blocks += b.quad_count;
        }
    }
    tesselator_free(&a);
    tesselator_free(&b);
    vxl_free(&map);
    state.counters["greedy_quads"] = static_cast<double>(greedy);
    state.counters["block_quads"] = static_cast<double>(blocks);
    state.counters["greedy_percent_of_blocks"] =
        100.0 * static_cast<double>(greedy) / static_cast<double>(blocks);
}

// One meshing job's snapshot, taken the way the workers take it.
void snapshot_all(benchmark::State& state, bool region) {
    Snapshots& s = snapshots();
    if (!s.ready) {
        state.SkipWithError("no reference map");
        return;
    }
    VxlChunkSnapshot snap{};
    static MeshSnapshot small{};
    for (auto _ : state) {
        for (int i = 0; i < CHUNK_COUNT; i++) {
            if (region) {
                mesher_snapshot(&s.map, i % 32, i / 32, &small);
                benchmark::DoNotOptimize(small.columns);
            } else {
                vxl_snapshot_chunk(&s.map, &snap, (i % 32) * 16, (i / 32) * 16);
                benchmark::DoNotOptimize(snap.solid);
            }
        }
    }
    vxl_snapshot_free(&snap);
    state.counters["us_per_chunk"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * CHUNK_COUNT * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_SnapshotRegion(benchmark::State& state) {
    snapshot_all(state, true);
}
void BM_SnapshotWholeMap(benchmark::State& state) {
    snapshot_all(state, false);
}

// Share of the snapshot in a whole job as a worker runs it: the snapshot under
// the read lock, block meshing with the default settings into the worker's
// scratch tesselator, a fresh top-view image and the exact-size copy of the
// mesh that the result carries; timed chunk after chunk over the map.
void BM_SnapshotShareOfJob(benchmark::State& state) {
    Snapshots& s = snapshots();
    if (!s.ready) {
        state.SkipWithError("no reference map");
        return;
    }
    const bool whole = state.range(0) != 0;
    VxlChunkSnapshot snap{};
    static MeshSnapshot small{};
    std::shared_mutex lock;
    Tesselator scratch;
    tesselator_create(&scratch, false);
    double snapshot_ns = 0, job_ns = 0;
    for (auto _ : state) {
        for (int i = 0; i < CHUNK_COUNT; i++) {
            auto t0 = std::chrono::steady_clock::now();
            {
                std::shared_lock<std::shared_mutex> read(lock);
                if (whole) {
                    vxl_snapshot_chunk(&s.map, &snap, (i % 32) * 16, (i / 32) * 16);
                } else {
                    mesher_snapshot(&s.map, i % 32, i / 32, &small);
                }
            }
            auto t1 = std::chrono::steady_clock::now();
            tesselator_clear(&scratch);
            auto* image = static_cast<uint8_t*>(calloc(1, MESH_IMAGE_BYTES));
            if (whole) {
                mesher_build_reference(&snap, i % 32, i / 32, MeshOptions{false, false}, &scratch, image);
            } else {
                mesher_build(&small, MeshOptions{false, false}, &scratch, image);
            }
            Tesselator t;
            tesselator_copy_exact(&t, &scratch);
            auto t2 = std::chrono::steady_clock::now();
            tesselator_free(&t);
            free(image);
            snapshot_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
            job_ns += std::chrono::duration<double, std::nano>(t2 - t0).count();
        }
    }
    vxl_snapshot_free(&snap);
    tesselator_free(&scratch);
    state.SetLabel(whole ? "whole-map snapshot, meshed cell by cell" : "chunk and border snapshot");
    state.counters["snapshot_us"] =
        snapshot_ns / 1000.0 / static_cast<double>(state.iterations() * CHUNK_COUNT);
    state.counters["job_us"] = job_ns / 1000.0 / static_cast<double>(state.iterations() * CHUNK_COUNT);
    state.counters["snapshot_percent_of_job"] = 100.0 * snapshot_ns / job_ns;
}

// The pool's workers are started per benchmark and ended with null jobs; the
// next run waits until every null job has been taken.
void pool_start(int workers) {
    static bool tables = false;
    if (!tables) {
        chunk_init_tables();
        tables = true;
    }
    chunk_start_workers(workers);
}
void pool_stop(int workers) {
    chunk_stop_workers(workers);
    while (queue_count(chunk_job_queue) > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Takes the results of one map load as a consumer that keeps up with the
// pool: every finished result in one batch (as the client's frame does),
// released after use, and otherwise a yield. A consumer that slept on the
// result queue would cost every worker a wake-up of the main thread per job
// (a fifth of each worker's time at 7 workers), and one that slept between
// polls would leave the pool idle between map loads: both measure the
// consumer, not the pool.
void drain_results(int jobs) {
    int taken = 0;
    while (taken < jobs) {
        ChunkResult* batch = nullptr;
        int n = chunk_take_results(&batch);
        chunk_results_release(batch, n);
        taken += n;
        if (n == 0) {
            std::this_thread::yield();
        }
    }
}

// A map load: the map built from the bytes plus all 1088 jobs through the pool.
void BM_MapLoad(benchmark::State& state) {
    if (!load_bytes()) {
        state.SkipWithError("no reference map");
        return;
    }
    settings_defaults(settings);
    int workers = state.range(0) ? static_cast<int>(state.range(0))
                                 : chunk_worker_count(static_cast<int>(std::thread::hardware_concurrency()));
    pool_start(workers);
    for (auto _ : state) {
        map_replace(map_bytes.data(), map_bytes.size());
        chunk_drain_updates(); // the renderer's step after a replacement: every chunk
        drain_results(CHUNK_QUEUE_ALL_JOBS);
    }
    pool_stop(workers);
    state.counters["workers"] = workers;
    state.counters["ms_per_load"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Pool throughput in jobs per second with n workers, against one worker
// measured in the same iteration (so both see the same machine load):
// scaling = throughput(n) / (n x throughput(1)).
void BM_PoolScaling(benchmark::State& state) {
    if (!load_bytes()) {
        state.SkipWithError("no reference map");
        return;
    }
    settings_defaults(settings);
    map_replace(map_bytes.data(), map_bytes.size());
    static MapDirtyChunks stale;
    map_take_dirty(true, &stale); // the rounds below queue every chunk themselves
    const int workers = static_cast<int>(state.range(0));
    const int rounds = 3;
    // Process CPU seconds per wall second while n workers run: close to n + 1
    // when the machine gives the pool its cores, lower when other load takes them.
    double busy = 0;
    auto cpu_seconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    };
    auto run = [&](int n) {
        pool_start(n);
        double c0 = cpu_seconds();
        auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; r++) {
            chunk_queue_all();
            drain_results(CHUNK_QUEUE_ALL_JOBS);
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (n == workers) {
            busy += (cpu_seconds() - c0) / seconds;
        }
        pool_stop(n);
        return rounds * CHUNK_QUEUE_ALL_JOBS / seconds;
    };
    double one = 0, many = 0;
    for (auto _ : state) {
        one += run(1);
        many += run(workers);
    }
    state.counters["cpus_busy_n"] = busy / static_cast<double>(state.iterations());
    one /= static_cast<double>(state.iterations());
    many /= static_cast<double>(state.iterations());
    state.counters["jobs_per_s_1"] = one;
    state.counters["jobs_per_s_n"] = many;
    state.counters["scaling_percent"] = 100.0 * many / (workers * one);
}

} // namespace

BENCHMARK(BM_MeshBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshBlocksOcclusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshGreedy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreedyQuadShare)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotWholeMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotShareOfJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapLoad)
    ->Arg(0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PoolScaling)
    ->Arg(2)
    ->Arg(4)
    ->Arg(7)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
