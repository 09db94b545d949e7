// A hosted game's server: one step of a full server (32 players of its own
// fighting on the reference map), and a map change for 32 connected clients,
// which loads and compresses the next map once for all of them.
// Run inside a loopback-only namespace:
//   unshare -rn sh -c 'ip link set lo up && exec bench_hosting'
#include "server_host.h"
#include "server_hosting.h"
#include "server_relay.h"

#include "shared/log.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string reference_map() {
    std::string path = QB_RUN_DIR "/maps/quarry.vxl";
    return access(path.c_str(), R_OK) == 0 ? path : "flat";
}

// One step of 1/60 s of game time per iteration: the server's clock is moved
// on by the step, so that every iteration does a step's worth of work.
void BM_ServerStep32Players(benchmark::State& state) {
    log_set_threshold(LOG_ERROR);
    enet_initialize();
    static Server server;
    server = Server{};
    ServerOptions options;
    std::string map = reference_map();
    snprintf(options.map_path, sizeof options.map_path, "%s", map.c_str());
    options.port = 32951;
    options.lan_first = 1;
    options.lan_last = 0;
    options.max_players = 32;
    options.bots = 32;
    if (!server_start(&server, options)) {
        state.SkipWithError("server did not start");
        return;
    }
    for (auto _ : state) {
        server.start_time -= 1.0 / 60;
        server_step(&server, 0);
    }
    state.counters["players"] = server_player_count(&server);
    server_stop(&server);
    enet_deinitialize();
}
BENCHMARK(BM_ServerStep32Players)->Unit(benchmark::kMicrosecond)->Iterations(3600);

struct Client {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
};

// Every client answers a map start with "not cached" and counts the map's
// pieces; returns how many got a whole map (the state after the pieces).
int pump_clients(Server* server, std::vector<Client>& clients, double seconds) {
    std::vector<bool> done(clients.size(), false);
    int finished = 0;
    double until = server_now(server) + seconds;
    while (finished < static_cast<int>(clients.size()) && server_now(server) < until) {
        server_step(server, 0);
        for (size_t i = 0; i < clients.size(); i++) {
            ENetEvent event;
            while (enet_host_service(clients[i].host, &event, 0) > 0) {
                if (event.type != ENET_EVENT_TYPE_RECEIVE) {
                    continue;
                }
                uint8_t id = event.packet->data[0];
                if (id == PACKET_MAP_START) {
                    uint8_t answer[2] = {PACKET_MAP_CACHED, 0};
                    enet_peer_send(clients[i].peer, 0,
                                   enet_packet_create(answer, 2, ENET_PACKET_FLAG_RELIABLE));
                } else if (id == PACKET_STATE_DATA && !done[i]) {
                    done[i] = true;
                    finished++;
                }
                enet_packet_destroy(event.packet);
            }
        }
    }
    return finished;
}

void BM_MapChange32Clients(benchmark::State& state) {
    log_set_threshold(LOG_ERROR);
    enet_initialize();
    static Server server;
    server = Server{};
    ServerOptions options;
    std::string map = reference_map();
    snprintf(options.maps[0], sizeof options.maps[0], "flat");
    snprintf(options.maps[1], sizeof options.maps[1], "%s", map.c_str());
    options.map_count = 2;
    snprintf(options.map_path, sizeof options.map_path, "flat");
    options.port = 32952;
    options.lan_first = 1;
    options.lan_last = 0;
    options.max_players = 32;
    if (!server_start(&server, options)) {
        state.SkipWithError("server did not start");
        return;
    }
    std::vector<Client> clients(32);
    for (Client& c : clients) {
        c.host = enet_host_create(nullptr, 1, 1, 0, 0);
        enet_host_compress_with_range_coder(c.host);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = options.port;
        c.peer = enet_host_connect(c.host, &address, 1, PROTOCOL_VERSION_FIRST);
    }
    if (pump_clients(&server, clients, 20) != 32) {
        state.SkipWithError("the clients did not get the first map");
        return;
    }
    int index = 1;
    int compressions = 0;
    int moved = 0;
    for (auto _ : state) {
        // The change itself: load, compress once, a map start for each client.
        if (!server_hosting_change_map(&server, index)) {
            state.SkipWithError("map change failed");
            break;
        }
        state.PauseTiming();
        // The transfers (network time, not the server's work) out of the figure.
        moved = pump_clients(&server, clients, 60);
        compressions = server.map.compressions;
        index = 1 - index;
        state.ResumeTiming();
    }
    state.counters["clients_moved"] = moved;
    state.counters["compressions"] = compressions;
    for (Client& c : clients) {
        enet_host_destroy(c.host);
    }
    server_stop(&server);
    enet_deinitialize();
}
BENCHMARK(BM_MapChange32Clients)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
