// The local server's map path: encoding and compressing the map for a
// joining client, and the whole loopback transfer as a client sees it (connect
// to state data, every piece received), against an in-process server.
// Run inside a loopback-only namespace:
//   unshare -rn sh -c 'ip link set lo up && exec bench_server'
#include "server_host.h"
#include "server_relay.h"

#include "shared/log.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A bumpy, many-coloured map (compresses to about 3 MiB), or the reference
// map when it has been generated.
std::string bench_map_path() {
    std::string reference = QB_RUN_DIR "/maps/quarry.vxl";
    if (access(reference.c_str(), R_OK) == 0) {
        return reference;
    }
    std::string path = "/tmp/qb_bench_server_bumpy.vxl";
    VxlMap map{};
    vxl_create(&map, 512, 512, 64, nullptr, 0);
    std::mt19937 random(7);
    for (int y = 0; y < 512; y += 2) {
        for (int x = 0; x < 512; x += 2) {
            int top = 40 + static_cast<int>(random() % 20);
            for (int z = top; z < 63; z++) {
                vxl_set(&map, x, y, z, random() & 0xFFFFFF);
            }
        }
    }
    vxl_write_file(&map, path.c_str());
    vxl_free(&map);
    return path;
}

void BM_MapPrepare(benchmark::State& state) {
    log_set_threshold(LOG_WARN);
    std::string path = bench_map_path();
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
    enet_initialize();
    static Server server;
    ServerOptions options;
    options.port = 0;
    std::string path = bench_map_path();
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
        ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(host);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = options.port;
        ENetPeer* peer = enet_host_connect(host, &address, 1, PROTOCOL_VERSION_FIRST);
        bool done = false;
        bytes = 0;
        ENetEvent event;
        while (!done && enet_host_service(host, &event, 3000) > 0) {
            if (event.type != ENET_EVENT_TYPE_RECEIVE) {
                continue;
            }
            uint8_t id = event.packet->data[0];
            if (id == PACKET_MAP_START) {
                uint8_t answer[2] = {PACKET_MAP_CACHED, 0};
                enet_peer_send(peer, 0, enet_packet_create(answer, 2, ENET_PACKET_FLAG_RELIABLE));
            } else if (id == PACKET_MAP_CHUNK) {
                bytes += event.packet->dataLength - 1;
            } else if (id == PACKET_STATE_DATA) {
                done = true;
            }
            enet_packet_destroy(event.packet);
        }
        state.PauseTiming();
        enet_peer_disconnect(peer, 0);
        while (enet_host_service(host, &event, 500) > 0 && event.type != ENET_EVENT_TYPE_DISCONNECT) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
            }
        }
        enet_host_destroy(host);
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
    enet_deinitialize();
}
BENCHMARK(BM_LoopbackTransfer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
