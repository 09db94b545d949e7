// The map store on the reference map: reading VXL, writing it, the memory the
// store holds, and what a meshing job's snapshot costs.
// Falls back to a generated map when the reference map has not been built.
// The machine is shared: run with --benchmark_repetitions=10 and read the
// medians.
#include "shared/vxl.h"

#include "support_files.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SIZE_XY = 512, SIZE_Z = 64;
// Columns beyond its chunk a mesher reads (the sun shade looks 9 cells out).
constexpr uint32_t BORDER = 9;

std::vector<uint8_t> map_bytes;
std::string map_name;

bool collect(const uint8_t* bytes, size_t length, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + length);
    return true;
}

bool discard(const uint8_t*, size_t, void*) {
    return true;
}

// Rolling hills with caves, for when the reference map is missing.
std::vector<uint8_t> generate_map() {
    VxlMap map{};
    vxl_create(&map, SIZE_XY, SIZE_XY, SIZE_Z, nullptr, 0);
    std::mt19937 rng(1234);
    for (int32_t y = 0; y < static_cast<int32_t>(SIZE_XY); y++) {
        for (int32_t x = 0; x < static_cast<int32_t>(SIZE_XY); x++) {
            int32_t top = 30 + static_cast<int32_t>(8 * std::sin(x * 0.05) + 8 * std::cos(y * 0.07));
            for (int32_t z = top; z < 63; z++) {
                vxl_set(&map, x, y, z, 0x306020 + static_cast<uint32_t>(z));
            }
        }
    }
    for (int i = 0; i < 200000; i++) {
        vxl_set_air(&map, static_cast<int32_t>(rng() % SIZE_XY), static_cast<int32_t>(rng() % SIZE_XY),
                    static_cast<int32_t>(20 + rng() % 40));
    }
    std::vector<uint8_t> out;
    vxl_write(&map, collect, &out);
    vxl_free(&map);
    return out;
}

void BM_VxlCreate(benchmark::State& state) {
    for (auto _ : state) {
        VxlMap map{};
        bool ok = vxl_create(&map, SIZE_XY, SIZE_XY, SIZE_Z, map_bytes.data(), map_bytes.size());
        benchmark::DoNotOptimize(ok);
        vxl_free(&map);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * map_bytes.size()));
}
BENCHMARK(BM_VxlCreate)->Unit(benchmark::kMillisecond);

void BM_VxlWriteFile(benchmark::State& state) {
    VxlMap map{};
    vxl_create(&map, SIZE_XY, SIZE_XY, SIZE_Z, map_bytes.data(), map_bytes.size());
    std::string path = std::string(QB_RUN_DIR) + "/../bench_vxl_write.vxl";
    size_t written = 0;
    for (auto _ : state) {
        // Exports go to new files: drop the last one outside the timing, so
        // that truncating it is not counted as writing.
        state.PauseTiming();
        remove(path.c_str());
        state.ResumeTiming();
        written = vxl_write_file(&map, path.c_str());
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
    remove(path.c_str());
    vxl_free(&map);
}
BENCHMARK(BM_VxlWriteFile)->Unit(benchmark::kMillisecond);

// The encoding alone, without the file system.
void BM_VxlEncode(benchmark::State& state) {
    VxlMap map{};
    vxl_create(&map, SIZE_XY, SIZE_XY, SIZE_Z, map_bytes.data(), map_bytes.size());
    size_t written = 0;
    for (auto _ : state) {
        written = vxl_write(&map, discard, nullptr);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
    vxl_free(&map);
}
BENCHMARK(BM_VxlEncode)->Unit(benchmark::kMillisecond);

// One job's snapshot, cycling through all 1024 chunks. Arg 0: the whole solid
// array with fresh buffers per job; 1: the whole array into a reused snapshot;
// 2: a region snapshot (the chunk and the mesher's border) into a reused one.
void BM_Snapshot(benchmark::State& state) {
    VxlMap map{};
    vxl_create(&map, SIZE_XY, SIZE_XY, SIZE_Z, map_bytes.data(), map_bytes.size());
    VxlChunkSnapshot snapshot{};
    uint32_t chunk = 0;
    for (auto _ : state) {
        uint32_t x = (chunk % 32) * 16, y = (chunk / 32) * 16;
        switch (state.range(0)) {
        case 0:
            vxl_snapshot_chunk(&map, &snapshot, x, y);
            vxl_snapshot_free(&snapshot);
            break;
        case 1:
            vxl_snapshot_chunk(&map, &snapshot, x, y);
            break;
        default:
            vxl_snapshot_region(&map, &snapshot, x, y, BORDER);
            break;
        }
        benchmark::DoNotOptimize(snapshot.solid);
        chunk = (chunk + 1) % 1024;
    }
    vxl_snapshot_free(&snapshot);
    vxl_free(&map);
}
BENCHMARK(BM_Snapshot)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    map_name = std::string(QB_RUN_DIR) + "/maps/quarry.vxl";
    map_bytes = support_read_bytes(map_name);
    if (map_bytes.empty()) {
        map_name = "a generated 512 x 512 x 64 map (reference map not built)";
        map_bytes = generate_map();
    }
    VxlMap map{};
    bool ok = vxl_create(&map, SIZE_XY, SIZE_XY, SIZE_Z, map_bytes.data(), map_bytes.size());
    size_t whole = (static_cast<size_t>(SIZE_XY) * SIZE_XY * SIZE_Z + 31) / 32 * 4;
    VxlChunkSnapshot region{};
    vxl_snapshot_region(&map, &region, 16 * 15, 16 * 15, BORDER);
    printf("map: %s, %zu bytes, read %s\n", map_name.c_str(), map_bytes.size(),
           ok ? "in full" : "with an error");
    printf("store memory: %.2f MiB (%zu entries, %.2f MiB of them in use)\n",
           static_cast<double>(vxl_memory_bytes(&map)) / (1024.0 * 1024.0), vxl_entry_count(&map),
           static_cast<double>(vxl_entry_count(&map) * sizeof(VxlBlockEntry)) / (1024.0 * 1024.0));
    printf("snapshot solid bits: whole map %zu bytes, region (border %u) %zu bytes\n", whole, BORDER,
           static_cast<size_t>(region.solid_capacity) * 4);
    vxl_snapshot_free(&region);
    vxl_free(&map);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
