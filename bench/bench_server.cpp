// The local server's map path: encoding and compressing the map for a
// joining client, and the whole loopback transfer as a client sees it (connect
// to state data, every piece received), against an in-process server.
// Run inside a loopback-only namespace:
//   unshare -rn sh -c 'ip link set lo up && exec bench_server'
#include "headless_client.h"
#include "server_host.h"
#include "server_relay.h"
#include "support_maps.h"

#include "shared/log.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void BM_MapPrepare(benchmark::State& state) {
    log_set_threshold(LOG_WARN);
    std::string path = support_reference_or_bumpy_map();
    ServerMap map{};
    if (!server_map_load(&map, path.c_str())) {
        state.SkipWithError("map not loadable");
        return;
    }
    // Unedited, the file's bytes are compressed as they are; after an edit
    // the map is encoded first.
    bool edited = state.range(0) != 0;
    if (edited) {
        server_map_block_edit(&map, 1, 100, 100, 40, 0);
    }
    for (auto _ : state) {
        map.dirty = true;
        server_map_prepare(&map);
    }
    state.counters["raw_bytes"] = static_cast<double>(map.raw_size);
    state.counters["compressed_bytes"] = static_cast<double>(map.compressed.size());
    server_map_free(&map);
}
BENCHMARK(BM_MapPrepare)->Arg(0)->Arg(1)->ArgName("edited")->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoopbackTransfer(benchmark::State& state) {
    log_set_threshold(LOG_WARN);
    static Server server;
    ServerOptions options;
    options.port = 0;
    std::string path = support_reference_or_bumpy_map();
    snprintf(options.map_path, sizeof options.map_path, "%s", path.c_str());
    options.lan_first = 1;
    options.lan_last = 0;
    options.port = 32950;
    if (!server_start(&server, options)) {
        state.SkipWithError("server did not start");
        return;
    }
    std::atomic<bool> running{true};
    std::thread loop([&] {
        while (running) {
            server_step(&server, 1);
        }
    });
    size_t bytes = 0;
    for (auto _ : state) {
        HeadlessClient client;
        HeadlessClient::Transfer transfer;
        bool done = client.connect(options.port) && client.receive_map(&transfer, false);
        bytes = transfer.compressed.size();
        state.PauseTiming();
        client.leave();
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError("transfer did not finish");
            break;
        }
    }
    state.counters["map_bytes"] = static_cast<double>(bytes);
    running = false;
    loop.join();
    server_stop(&server);
}
BENCHMARK(BM_LoopbackTransfer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
