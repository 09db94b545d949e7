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

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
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

// One step while a joined client floods: each step he sends 40 chat lines
// and 40 orientations. The flood limits drop what is past the budgets and
// kick him before long; the step's time is what the server spends on it.
void BM_ServerStepUnderFlood(benchmark::State& state) {
    log_set_threshold(LOG_ERROR);
    enet_initialize();
    static Server server;
    server = Server{};
    ServerOptions options;
    snprintf(options.map_path, sizeof options.map_path, "flat");
    options.port = 32953;
    options.lan_first = 1;
    options.lan_last = 0;
    options.max_players = 32;
    options.bots = 31;
    if (!server_start(&server, options)) {
        state.SkipWithError("server did not start");
        return;
    }
    std::vector<Client> clients(1);
    Client& c = clients[0];
    c.host = enet_host_create(nullptr, 1, 1, 0, 0);
    enet_host_compress_with_range_coder(c.host);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = options.port;
    c.peer = enet_host_connect(c.host, &address, 1, PROTOCOL_VERSION_FIRST);
    if (pump_clients(&server, clients, 20) != 1) {
        state.SkipWithError("the client did not get the map");
        return;
    }
    PacketPlayerInfo info{};
    info.head.team = TEAM_1;
    snprintf(info.name, sizeof info.name, "Flood");
    uint8_t buffer[PACKET_CHAT_MAX + 8];
    buffer[0] = PACKET_PLAYER_INFO;
    size_t length = packet_player_info_encode(info, buffer + 1);
    enet_peer_send(c.peer, 0, enet_packet_create(buffer, length + 1, ENET_PACKET_FLAG_RELIABLE));
    for (int i = 0; i < 50 && server_player_count(&server) < 32; i++) {
        enet_host_service(c.host, nullptr, 0);
        server_step(&server, 1);
    }
    PacketChat chat{};
    chat.head.chat_type = CHAT_ALL;
    snprintf(chat.text, sizeof chat.text, "flood flood flood");
    buffer[0] = PACKET_CHAT;
    size_t chat_length = packet_chat_encode(chat, buffer + 1) + 1;
    uint8_t turn[1 + sizeof(PacketOrientation)] = {PACKET_ORIENTATION};
    PacketOrientation o{1, 0, 0};
    memcpy(turn + 1, &o, sizeof o);
    int kicked_at = -1;
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 40; i++) {
            enet_peer_send(c.peer, 0, enet_packet_create(buffer, chat_length, ENET_PACKET_FLAG_RELIABLE));
            enet_peer_send(c.peer, 0, enet_packet_create(turn, sizeof turn, ENET_PACKET_FLAG_RELIABLE));
        }
        ENetEvent event;
        while (enet_host_service(c.host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT && kicked_at < 0) {
                kicked_at = step;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // the datagrams arrive
        server.start_time -= 1.0 / 60;
        state.ResumeTiming();
        server_step(&server, 0);
        step++;
    }
    state.counters["kicked_at_step"] = kicked_at;
    enet_host_destroy(c.host);
    server_stop(&server);
    enet_deinitialize();
}
BENCHMARK(BM_ServerStepUnderFlood)->Unit(benchmark::kMicrosecond)->Iterations(120);

} // namespace

BENCHMARK_MAIN();
