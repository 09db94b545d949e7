// What the defences against hostile input cost: the CRC-32 check of a cached
// map (on the reference map, beside the whole cached map start it is part
// of), and the support search's worst case on the hostile slab map (one edit
// whose six checks each run into the search's budget) in time and memory, on
// the client's floating-block worker and on the local server's map.
//
// Needs the reference map ${QB_RUN_DIR}/maps/quarry.vxl. The machine is
// shared: run with --benchmark_repetitions=5 and read the medians, with the
// load (uptime) beside them.
#include "hostile_map.h"
#include "map/floating.h"
#include "map/map.h"
#include "net/maptransfer.h"
#include "server_map.h"
#include "shared/log.h"
#include "shared/protocol/packets.h"
#include "shared/support.h"
#include "support_files.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

const std::string reference_map = std::string(QB_RUN_DIR) + "/maps/quarry.vxl";

long peak_rss_kib() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void setup_once() {
    static bool done = [] {
        log_set_threshold(LOG_ERROR);
        map_init_tables();
        return true;
    }();
    (void)done;
}

// The check alone: the CRC-32 of the whole cached file.
void BM_CacheCrcOfReferenceMap(benchmark::State& state) {
    std::vector<uint8_t> bytes = support_read_bytes(reference_map);
    if (bytes.empty()) {
        state.SkipWithError("reference map missing");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(libdeflate_crc32(0, bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CacheCrcOfReferenceMap)->Unit(benchmark::kMillisecond);

// The whole cached map start: lookup, file read, CRC check, map replacement.
void BM_CachedMapStartOfReferenceMap(benchmark::State& state) {
    setup_once();
    std::vector<uint8_t> bytes = support_read_bytes(reference_map);
    if (bytes.empty()) {
        state.SkipWithError("reference map missing");
        return;
    }
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qb_bench_cache_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string folder_text = folder.string();
    map_cache_folder = folder_text.c_str();
    uint32_t crc = libdeflate_crc32(0, bytes.data(), bytes.size());
    char path[512];
    map_cache_path(crc, path, sizeof path);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    PacketMapStart start = {};
    start.map_size = 1;
    start.crc32 = crc;
    start.long_form = true;
    uint8_t wire[72];
    packet_map_start_encode(start, wire);
    for (auto _ : state) {
        read_PacketMapStart(wire, sizeof wire);
        if (!map_from_cache) {
            state.SkipWithError("the cached map was not taken");
            break;
        }
        map_transfer_abort();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CachedMapStartOfReferenceMap)->Unit(benchmark::kMillisecond);

// One edit in the hostile slab: the cell goes and its six neighbours are
// checked, as the floating-block worker does; each search runs into the
// budget and the slab stays.
void BM_SupportSearchHostileEdit(benchmark::State& state) {
    setup_once();
    std::vector<uint8_t> slab = hostile_slab_vxl();
    map_replace(slab.data(), slab.size());
    long rss_before = peak_rss_kib();
    int32_t x = 256, y = 30, z = 256;
    for (auto _ : state) {
        map_set_block(x, y, z, MAP_REMOVE);
        int32_t neighbours[6][3];
        int n = support_neighbours(x, y, z, neighbours);
        int fell = 0;
        for (int k = 0; k < n; k++) {
            fell += map_floating_check({neighbours[k][0], neighbours[k][1], neighbours[k][2]});
        }
        if (fell != 0) {
            state.SkipWithError("part of the slab fell");
            break;
        }
        map_set_block(x, y, z, 0x808080);
        x = (x + 37) % 512; // another place each time, so no cache stays warm
        z = (z + 101) % 512;
    }
    state.counters["peak_rss_growth_MiB"] = double(peak_rss_kib() - rss_before) / 1024.0;
    state.counters["cells_per_search_max"] = double(SUPPORT_CELLS_MAX);
}
BENCHMARK(BM_SupportSearchHostileEdit)->Unit(benchmark::kMillisecond);

// The same slab on the local server: a destroy and a grenade (a 3 x 3 x 3
// cube, whose emptied cells' neighbours are checked in one batch) on the
// server's map, which its tick carries.
void BM_ServerHostileEdit(benchmark::State& state) {
    std::vector<uint8_t> slab = hostile_slab_vxl();
    std::string path =
        (std::filesystem::temp_directory_path() / ("qb_bench_slab_" + std::to_string(getpid()) + ".vxl"))
            .string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(slab.data()), slab.size());
    ServerMap map;
    if (!server_map_load(&map, path.c_str())) {
        state.SkipWithError("the slab map does not load");
        return;
    }
    std::filesystem::remove(path);
    int action = int(state.range(0));
    int32_t x = 256, y = 256;
    for (auto _ : state) {
        server_map_block_edit(&map, action, x, y, 20, 0x808080);
        x = (x + 37) % 500 + 4;
        y = (y + 101) % 500 + 4;
    }
    if (!server_map_is_solid(&map, 10, 10, 20)) {
        state.SkipWithError("the slab fell");
    }
    server_map_free(&map);
}
BENCHMARK(BM_ServerHostileEdit)->Arg(1)->Arg(3)->ArgNames({"action"})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
