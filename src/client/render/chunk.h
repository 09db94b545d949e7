// Render chunks and the meshing worker pool. The world is drawn as 32 x 32
// chunks of 16 x 16 columns (full height). Worker threads mesh chunks from
// private snapshots of the map; the main thread only uploads finished meshes
// and copies each chunk's 16 x 16 top view into the minimap texture.
// Coordinates are game coordinates (x, y up, z).
#pragma once

#include "core/hashmap.h"
#include "core/modules.h"
#include "core/queue.h"
#include "gfx/tesselator.h"
#include "map/map.h"
#include "render/mesher.h"

#include <cstdint>
#include <mutex>

constexpr int CHUNK_SIZE = MAP_CHUNK_SIZE;           // columns per chunk side
constexpr int CHUNKS_PER_SIDE = MAP_CHUNKS_PER_SIDE; // 512 / 16
constexpr int CHUNK_COUNT = CHUNKS_PER_SIDE * CHUNKS_PER_SIDE;
constexpr int CHUNK_QUEUE_ALL_JOBS = 1088; // ring corners are queued twice
constexpr int CHUNK_WORKERS_MAX = 16;

struct RenderChunk {
    GpuMesh mesh;        // never normals, always colours
    uint32_t top_height; // one more than the highest y meshed; 1 until first meshed
    uint8_t uploaded_this_batch;
    uint8_t has_gl_object; // 0 until the first upload created the list or buffer
    int32_t cx, cz;
};

// A job whose chunk is null ends the worker that receives it. The options are
// set on the main thread when the job is queued: workers never read settings,
// which the settings screen may change while they run.
struct ChunkJob {
    uint32_t cx, cz;
    RenderChunk* chunk;
    MeshOptions options;
};

struct ChunkResult {
    RenderChunk* chunk;
    int32_t owner = -1; // the worker slot whose allocator holds the buffers; -1 outside the pool
    uint32_t top_height;
    Tesselator tesselator;
    uint8_t* image; // 16 x 16 RGBA top view, index (z - 16 cz) * 16 + (x - 16 cx)
};

extern RenderChunk chunk_table[CHUNK_COUNT]; // index cz * 32 + cx
// The queues live for the whole process and are never destroyed: detached
// workers wait on them until the process ends.
extern BlockingQueue<ChunkJob>& chunk_job_queue;
extern BlockingQueue<ChunkResult>& chunk_result_queue;
extern HashMap<RenderChunk*, ChunkJob> chunk_update_set;
extern std::mutex chunk_update_lock;

// Workers for n processors: above 31 -> 16, above 3 -> n / 2, otherwise 1.
int chunk_worker_count(int processors);
// Start-up: the chunk table, both queues, the update set, and the workers.
void chunk_init();
// The same without starting workers (tests and tools that mesh by hand).
void chunk_init_tables();
// Starts n detached workers.
void chunk_start_workers(int n);
// Ends n workers by queueing n null jobs (benchmarks).
void chunk_stop_workers(int n);
// The meshing options of the current settings (main thread only).
MeshOptions chunk_current_options();
// Queues every chunk, centre first, with the current options (main thread;
// chunk_drain_updates does it after a map replacement).
void chunk_queue_all();
// Remembers chunk (cx, cz) for the next drain; cx and cz wrap around modulo
// 32. Takes chunk_update_lock; never call with the map's lock held.
void chunk_mark(int cx, int cz);
// The renderer's step, once per frame on the main thread: takes the chunks the
// map layer recorded as stale (all of them after a map replacement) and the
// marked ones and turns them into jobs with the current options. Returns the
// number of jobs queued.
int chunk_drain_updates();
// The module record: its init is chunk_init; it runs chunk_drain_updates as
// the last of every sub-step (after the edits of players, weapons, debris and
// the network).
extern const Module chunks_module;
// Meshes one job on the calling thread (the worker body without the queues):
// into the thread's scratch tesselator, then an exact-size copy for the result.
ChunkResult chunk_build(const ChunkJob& job);
// Results the caller is done with: while jobs wait, their buffers go back to
// the worker that made them, which frees them between jobs; otherwise they
// are freed here. Any
// thread; the results are left empty.
void chunk_results_release(ChunkResult* results, int n);
void chunk_result_release(ChunkResult* result);
// Main thread: takes every finished result, oldest first, in one batch and
// without waiting (the collection below without the GL work). The batch stays
// valid until the next call; the caller releases each result.
int chunk_take_results(ChunkResult** batch);
// Main thread, start of every 3D frame: uploads finished meshes (newest result
// per chunk wins) and their minimap tiles. Returns the results taken.
int chunk_collect_results();
