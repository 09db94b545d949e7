// Render chunks, the meshing queues and the worker pool. Workers take a
// snapshot of their chunk and its border under the map's read lock, mesh it
// without any lock and hand the result to the main thread, which uploads the
// newest result per chunk and its minimap tile.
#include "render/chunk.h"

#include "core/config.h"
#include "gfx/texture.h"
#include "shared/log.h"

#include <GL/glew.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

RenderChunk chunk_table[CHUNK_COUNT];
// Never destroyed: a condition variable cannot be destroyed while detached
// workers still wait on it at exit.
BlockingQueue<ChunkJob>& chunk_job_queue = *new BlockingQueue<ChunkJob>;
BlockingQueue<ChunkResult>& chunk_result_queue = *new BlockingQueue<ChunkResult>;
HashMap<RenderChunk*, ChunkJob> chunk_update_set;
std::mutex chunk_update_lock;

namespace {

// Result buffers the main thread is done with while the pool is busy go back
// to the worker that allocated them, which frees them between jobs: freeing
// on the main thread, one result after another, made it the pool's
// bottleneck once several workers filled the result queue, and freeing
// another worker's buffers takes that worker's allocator arena lock. One
// return queue per worker slot; a result built outside the pool (owner -1)
// or released while no job waits is freed by the caller.
struct ChunkReturn {
    void* vertices;
    uint8_t* colours;
    int8_t* normals;
    uint8_t* image;
};
BlockingQueue<ChunkReturn>* const chunk_returns = new BlockingQueue<ChunkReturn>[CHUNK_WORKERS_MAX];
std::atomic<int> chunk_next_slot{0};
thread_local int thread_slot = -1;

void return_free(const ChunkReturn& r) {
    free(r.vertices);
    free(r.colours);
    free(r.normals);
    free(r.image);
}

// Frees everything handed back to one slot so far (any thread).
void returns_free_all(int slot) {
    ChunkReturn batch[64];
    int n;
    while ((n = queue_try_pop_many(chunk_returns[slot], batch, 64)) > 0) {
        for (int i = 0; i < n; i++) {
            return_free(batch[i]);
        }
    }
}

} // namespace

int chunk_worker_count(int processors) {
    if (processors > 31) {
        return 16;
    }
    if (processors > 3) {
        return processors / 2;
    }
    return 1;
}

void chunk_init_tables() {
    for (int cz = 0; cz < CHUNKS_PER_SIDE; cz++) {
        for (int cx = 0; cx < CHUNKS_PER_SIDE; cx++) {
            RenderChunk& c = chunk_table[cz * CHUNKS_PER_SIDE + cx];
            c = RenderChunk{};
            c.cx = cx;
            c.cz = cz;
            c.top_height = 1;
        }
    }
    queue_create(chunk_job_queue, 1024);
    queue_create(chunk_result_queue, 1024);
    for (int slot = 0; slot < CHUNK_WORKERS_MAX; slot++) {
        returns_free_all(slot);
        queue_create(chunk_returns[slot], 256);
    }
    std::lock_guard<std::mutex> guard(chunk_update_lock);
    hashmap_destroy(chunk_update_set);
    if (!hashmap_create(chunk_update_set, 64)) {
        FATAL_ALLOC("chunk_init_tables");
    }
}

// One snapshot per thread, refilled for every job (its entry buffer is reused).
static thread_local MeshSnapshot thread_snapshot{};
// Each thread meshes into its own scratch tesselator (see chunk_build).
static thread_local Tesselator thread_scratch{};

static void chunk_worker() {
    thread_slot = chunk_next_slot.fetch_add(1) % CHUNK_WORKERS_MAX;
    for (;;) {
        ChunkJob job;
        queue_pop(chunk_job_queue, &job);
        if (!job.chunk) {
            returns_free_all(thread_slot);
            mesher_snapshot_free(&thread_snapshot);
            tesselator_free(&thread_scratch);
            return;
        }
        ChunkResult result = chunk_build(job);
        queue_push(chunk_result_queue, result);
        returns_free_all(thread_slot);
    }
}

void chunk_start_workers(int n) {
    for (int i = 0; i < n; i++) {
        std::thread(chunk_worker).detach();
    }
}

void chunk_stop_workers(int n) {
    for (int i = 0; i < n; i++) {
        queue_push(chunk_job_queue, ChunkJob{0, 0, nullptr, MeshOptions{}});
    }
}

void chunk_init() {
    chunk_init_tables();
    int processors = static_cast<int>(std::thread::hardware_concurrency());
    int workers = chunk_worker_count(processors);
    log_info("%i cores enabled for chunk generation", workers);
    chunk_start_workers(workers);
}

MeshOptions chunk_current_options() {
    return MeshOptions{settings.greedy_meshing != 0, settings.ambient_occlusion != 0};
}

void chunk_queue_all() {
    const MeshOptions options = chunk_current_options();
    // Rings from the centre outwards; each ring's corners are pushed twice.
    // The whole map goes in under one lock: the workers start on the first
    // jobs without fighting the main thread for the queue 1088 times.
    static ChunkJob all[CHUNK_QUEUE_ALL_JOBS];
    int n = 0;
    for (int r = 0; r < 16; r++) {
        int m = 15 - r, M = 16 + r;
        for (int k = 0; k <= M - m; k++) {
            const int jobs[4][2] = {{m + k, m}, {m + k, M}, {m, m + k}, {M, m + k}};
            for (const auto& j : jobs) {
                RenderChunk* chunk = &chunk_table[j[1] * CHUNKS_PER_SIDE + j[0]];
                all[n++] = ChunkJob{static_cast<uint32_t>(j[0]), static_cast<uint32_t>(j[1]), chunk, options};
            }
        }
    }
    if (!queue_replace_all(chunk_job_queue, all, n)) {
        FATAL_ALLOC("chunk_queue_all");
    }
}

void chunk_mark(int cx, int cz) {
    cx = ((cx % CHUNKS_PER_SIDE) + CHUNKS_PER_SIDE) % CHUNKS_PER_SIDE;
    cz = ((cz % CHUNKS_PER_SIDE) + CHUNKS_PER_SIDE) % CHUNKS_PER_SIDE;
    RenderChunk* chunk = &chunk_table[cz * CHUNKS_PER_SIDE + cx];
    std::lock_guard<std::mutex> guard(chunk_update_lock);
    if (!hashmap_get(chunk_update_set, chunk)) {
        hashmap_put(chunk_update_set, chunk,
                    ChunkJob{static_cast<uint32_t>(cx), static_cast<uint32_t>(cz), chunk, MeshOptions{}});
    }
}

int chunk_drain_updates() {
    MeshOptions options = chunk_current_options();
    // Kept between frames: the record is 2 KB.
    static MapDirtyChunks stale;
    map_take_dirty(options.ambient_occlusion, &stale);
    int queued = 0;
    if (stale.replaced) {
        chunk_queue_all();
        queued = CHUNK_QUEUE_ALL_JOBS;
    }
    for (int i = 0; i < stale.count; i++) {
        chunk_mark(stale.cells[i] % CHUNKS_PER_SIDE, stale.cells[i] / CHUNKS_PER_SIDE);
    }
    std::lock_guard<std::mutex> guard(chunk_update_lock);
    queued += chunk_update_set.count;
    hashmap_remove_if(chunk_update_set, &options, [](RenderChunk* const*, ChunkJob* job, void* user) {
        job->options = *static_cast<const MeshOptions*>(user);
        queue_push(chunk_job_queue, *job);
        return true;
    });
    return queued;
}

static void chunk_sub_step(float) {
    chunk_drain_updates();
}

const Module chunks_module = {.name = "chunks", .init = chunk_init, .sub_step = chunk_sub_step};

void chunk_results_release(ChunkResult* results, int n) {
    // While jobs wait, the owner will soon run one and free the buffers after
    // it; otherwise the pool may go idle, and the caller frees them itself so
    // that nothing stays held until the next edit.
    const bool workers_free = n > 0 && queue_count(chunk_job_queue) > 0;
    for (int i = 0; i < n; i++) {
        ChunkResult& result = results[i];
        ChunkReturn r{result.tesselator.vertices, result.tesselator.colours, result.tesselator.normals,
                      result.image};
        if (workers_free && result.owner >= 0 && result.owner < CHUNK_WORKERS_MAX) {
            queue_push(chunk_returns[result.owner], r);
        } else {
            return_free(r);
        }
        result.tesselator.vertices = nullptr;
        result.tesselator.colours = nullptr;
        result.tesselator.normals = nullptr;
        result.tesselator.quad_count = 0;
        result.tesselator.capacity = 0;
        result.image = nullptr;
    }
}

void chunk_result_release(ChunkResult* result) {
    chunk_results_release(result, 1);
}

// A thread meshes into its scratch tesselator, grown once to the
// largest chunk it has met and then reused: the mesher's many small appends
// stay in memory that is already mapped and warm. The result then gets an
// exact-size copy, a single allocation per array that the allocator serves
// from memory earlier results gave back. Meshing straight into fresh result
// buffers made every job grow its arrays step by step (copies and page
// faults on new memory), which slowed each job by a third once several
// workers did it at once.
ChunkResult chunk_build(const ChunkJob& job) {
    ChunkResult result{};
    result.chunk = job.chunk;
    result.owner = thread_slot;
    result.image = static_cast<uint8_t*>(calloc(1, MESH_IMAGE_BYTES)); // unpainted pixels stay transparent
    if (!result.image) {
        FATAL_ALLOC("chunk_build");
    }
    if (!thread_scratch.vertices) {
        tesselator_create(&thread_scratch, false);
    }
    tesselator_clear(&thread_scratch);
    // Only the chunk's columns, the border the mesher reads and the chunk's
    // entries are copied: a few kilobytes instead of the whole map's bits.
    MeshSnapshot& snapshot = thread_snapshot;
    snapshot.cx = static_cast<int>(job.cx);
    snapshot.cz = static_cast<int>(job.cz);
    bool ok = map_read(
        [](const VxlMap* map, void* user) {
            auto* s = static_cast<MeshSnapshot*>(user);
            return mesher_snapshot(map, s->cx, s->cz, s);
        },
        &snapshot);
    if (!ok) {
        log_error("Could not snapshot chunk %u, %u", job.cx, job.cz);
        tesselator_copy_exact(&result.tesselator, &thread_scratch);
        return result;
    }
    result.top_height = mesher_build(&snapshot, job.options, &thread_scratch, result.image);
    tesselator_copy_exact(&result.tesselator, &thread_scratch);
    return result;
}

static void chunk_upload(const ChunkResult& result) {
    RenderChunk* chunk = result.chunk;
    if (!chunk->has_gl_object) {
        chunk->mesh.has_normals = 0;
        chunk->mesh.has_colours = 1;
        gpumesh_create(&chunk->mesh);
        chunk->mesh.max_vertex_count = 0;
        chunk->has_gl_object = 1;
    }
    chunk->top_height = result.top_height;
    gpumesh_upload_tesselator(&chunk->mesh, &result.tesselator);
    if (minimap_texture.name && result.image) {
        glBindTexture(GL_TEXTURE_2D, minimap_texture.name);
        glTexSubImage2D(GL_TEXTURE_2D, 0, CHUNK_SIZE * chunk->cx, CHUNK_SIZE * chunk->cz, CHUNK_SIZE,
                        CHUNK_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, result.image);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

int chunk_take_results(ChunkResult** batch) {
    // The batch buffer is kept between calls so that taking allocates only
    // when a batch is larger than any before.
    static ChunkResult* buffer = nullptr;
    static int capacity = 0;
    int n = queue_count(chunk_result_queue);
    if (n <= 0) {
        *batch = buffer;
        return 0;
    }
    if (n > capacity) {
        auto* grown =
            static_cast<ChunkResult*>(realloc(buffer, sizeof(ChunkResult) * static_cast<size_t>(n)));
        if (!grown) {
            FATAL_ALLOC("chunk_take_results");
        }
        buffer = grown;
        capacity = n;
    }
    *batch = buffer;
    return queue_try_pop_many(chunk_result_queue, buffer, n);
}

int chunk_collect_results() {
    ChunkResult* batch = nullptr;
    int n = chunk_take_results(&batch);
    for (int i = 0; i < n; i++) {
        batch[i].chunk->uploaded_this_batch = 0;
    }
    // Newest first: when a chunk has several results, only the newest is shown.
    for (int i = n - 1; i >= 0; i--) {
        ChunkResult& result = batch[i];
        if (!result.chunk->uploaded_this_batch) {
            result.chunk->uploaded_this_batch = 1;
            chunk_upload(result);
        }
    }
    chunk_results_release(batch, n);
    return n;
}
