// Render chunks, the meshing queues and the worker pool. Workers take a
// snapshot of their chunk and its border under the map's read lock, mesh it
// without any lock and hand the result to the main thread, which uploads the
// newest result per chunk and its minimap tile.
#include "render/chunk.h"

#include "core/config.h"
#include "core/log.h"
#include "gfx/texture.h"

#include <GL/glew.h>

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
    std::lock_guard<std::mutex> guard(chunk_update_lock);
    hashmap_destroy(chunk_update_set);
    if (!hashmap_create(chunk_update_set, 64)) {
        FATAL_ALLOC("chunk_init_tables");
    }
}

// One snapshot per thread, refilled for every job (its entry buffer is reused).
static thread_local MeshSnapshot thread_snapshot{};

static void chunk_worker() {
    for (;;) {
        ChunkJob job;
        queue_pop(chunk_job_queue, &job);
        if (!job.chunk) {
            mesher_snapshot_free(&thread_snapshot);
            return;
        }
        ChunkResult result = chunk_build(job);
        queue_push(chunk_result_queue, result);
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
    queue_clear(chunk_job_queue);
    // Rings from the centre outwards; each ring's corners are pushed twice.
    for (int r = 0; r < 16; r++) {
        int m = 15 - r, M = 16 + r;
        for (int k = 0; k <= M - m; k++) {
            const int jobs[4][2] = {{m + k, m}, {m + k, M}, {m, m + k}, {M, m + k}};
            for (const auto& j : jobs) {
                RenderChunk* chunk = &chunk_table[j[1] * CHUNKS_PER_SIDE + j[0]];
                queue_push(chunk_job_queue, ChunkJob{static_cast<uint32_t>(j[0]), static_cast<uint32_t>(j[1]),
                                                     chunk, options});
            }
        }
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

const Module chunks_module = {"chunks",       ORDER_CHUNKS, nullptr, nullptr, nullptr,
                              chunk_sub_step, nullptr,      nullptr, nullptr, nullptr};

namespace {

// Result buffers the main thread has finished with, handed back to the
// workers: a worker meshes into arrays that earlier jobs have already grown,
// instead of allocating, growing and page-faulting fresh ones for every job
// while the main thread frees the last ones. Freeing and mapping large arrays
// on several threads at once is what held a growing pool back. Bounded, so a
// map load does not keep more than a few dozen meshes' worth of memory.
constexpr int CHUNK_SPARES_MAX = 64;
struct ChunkSpare {
    Tesselator tesselator;
    uint8_t* image;
};
struct ChunkSpares {
    std::mutex lock;
    int count = 0;
    ChunkSpare items[CHUNK_SPARES_MAX];
};
ChunkSpares& chunk_spares = *new ChunkSpares;

bool spare_take(ChunkResult* result) {
    std::lock_guard<std::mutex> guard(chunk_spares.lock);
    if (chunk_spares.count == 0) {
        return false;
    }
    const ChunkSpare& spare = chunk_spares.items[--chunk_spares.count];
    result->tesselator = spare.tesselator;
    result->image = spare.image;
    return true;
}

} // namespace

void chunk_result_release(ChunkResult* result) {
    if (result->image && result->tesselator.vertices) {
        tesselator_clear(&result->tesselator);
        std::lock_guard<std::mutex> guard(chunk_spares.lock);
        if (chunk_spares.count < CHUNK_SPARES_MAX) {
            chunk_spares.items[chunk_spares.count++] = ChunkSpare{result->tesselator, result->image};
            result->tesselator = Tesselator{};
            result->image = nullptr;
            return;
        }
    }
    tesselator_free(&result->tesselator);
    free(result->image);
    result->image = nullptr;
}

ChunkResult chunk_build(const ChunkJob& job) {
    ChunkResult result{};
    result.chunk = job.chunk;
    if (spare_take(&result)) {
        memset(result.image, 0, MESH_IMAGE_BYTES); // unpainted pixels stay transparent
    } else {
        result.image = static_cast<uint8_t*>(calloc(1, MESH_IMAGE_BYTES));
        if (!result.image) {
            FATAL_ALLOC("chunk_build");
        }
        tesselator_create(&result.tesselator, false);
    }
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
        return result;
    }
    result.top_height = mesher_build(&snapshot, job.options, &result.tesselator, result.image);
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

int chunk_collect_results() {
    // The batch buffer is kept between frames so that collecting allocates
    // only when a batch is larger than any before.
    static ChunkResult* batch = nullptr;
    static int batch_capacity = 0;
    int n = queue_count(chunk_result_queue);
    if (n <= 0) {
        return 0;
    }
    if (n > batch_capacity) {
        auto* grown = static_cast<ChunkResult*>(realloc(batch, sizeof(ChunkResult) * static_cast<size_t>(n)));
        if (!grown) {
            FATAL_ALLOC("chunk_collect_results");
        }
        batch = grown;
        batch_capacity = n;
    }
    for (int i = 0; i < n; i++) {
        queue_pop(chunk_result_queue, &batch[i]);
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
    for (int i = 0; i < n; i++) {
        chunk_result_release(&batch[i]);
    }
    return n;
}
