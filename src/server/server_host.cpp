// The ENet host's life: the start (map, recording, socket, discovery), the
// main loop's step and the stop (see server_host.h).
#include "server_host.h"

#include "server_discovery.h"
#include "server_join.h"
#include "server_link.h"
#include "server_record.h"

#include "shared/log.h"

#include <cstring>
#include <ctime>

namespace {

constexpr int SERVER_SPARE_PEERS = 4;

// Bots count too, because they hold a slot without having a peer. server_stop has to clear them
// before it can use this as the number of clients to wait for.
int connected_count(const Server* server) {
    int count = 0;
    for (const ServerPlayer& p : server->players) {
        count += p.stage != STAGE_FREE;
    }
    return count;
}

} // namespace

bool server_link_start(Server* server, const ServerOptions& options, const ServerHooks& hooks) {
    server->options = options;
    server->hooks = hooks;
    server->start_time = 0;
    server->start_time = server_now(server);
    server->first_game_time = -1;
    server->last_world_update = 0;
    server->stop_requested = false;
    server->lan_socket_count = 0;
    server->challenge_random.seed(static_cast<uint32_t>(time(nullptr)));
    for (ServerPlayer& p : server->players) {
        memset(&p, 0, sizeof p);
    }
    if (!server_map_load(&server->map, options.map_path) || !server_map_prepare(&server->map)) {
        return false;
    }
    if (server->hooks.map_loaded != nullptr) {
        // The hook runs before the ENet host is created, so at this point it must not send
        // anything. On a later map change it is called again with the host running.
        server->hooks.map_loaded(server);
    }
    server->recorder = DemoWriter{};
    if (!server_record_start(server)) {
        server_map_free(&server->map);
        return false;
    }
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, options.bind) != 0) {
        log_error("bad bind address %s", options.bind);
        return false;
    }
    address.port = options.port;
    // A few spare peers, so that a client beyond the last slot still hears
    // "Server full" instead of being ignored.
    server->host = enet_host_create(&address, options.max_players + SERVER_SPARE_PEERS, 1, 0, 0);
    if (server->host == nullptr) {
        log_error("cannot bind %s:%u (port in use?)", options.bind, options.port);
        server_map_free(&server->map);
        return false;
    }
    if (!server_link_compress(server)) {
        log_error("cannot switch on range-coder compression");
        enet_host_destroy(server->host);
        server_map_free(&server->map);
        return false;
    }
    server_queues_start(&server->queues, server->host);
    // Discovery hangs its hook on the host and answers through the host's socket, so it can start
    // only once the host exists.
    server_discovery_start(server);
    log_info("listening on %s:%u (%s, %d slots%s)", options.bind, options.port,
             options.mode == 0 ? "capture the intel" : "territory control", options.max_players,
             options.only_v4 ? ", protocol 4 only" : "");
    return true;
}

void server_step(Server* server, uint32_t wait_ms) {
    ENetEvent event;
    // Only this call may wait, for up to wait_ms. The loop below fetches the events already queued
    // without waiting, so a burst is handled within one step.
    int result = enet_host_service(server->host, &event, wait_ms);
    while (result > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            server_join_connect(server, event.peer, event.data);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            server_join_disconnect(server, event.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            // A peer's data points to its player slot and is null once the slot has been given up;
            // late messages from such a peer are discarded. Empty packets stop here too, so the
            // hook can count on at least one byte.
            if (event.peer->data != nullptr && event.packet->dataLength > 0 &&
                server->hooks.message != nullptr) {
                // Both pointers lie in the same array, so their difference is the slot number.
                int id = static_cast<int>(static_cast<ServerPlayer*>(event.peer->data) - server->players);
                server->hooks.message(server, id, event.packet->data, event.packet->dataLength);
            }
            // ENet hands a received packet over to the caller, which must destroy it. The bytes
            // are gone after this, so the hook has to copy what it wants to keep.
            enet_packet_destroy(event.packet);
            break;
        default:
            break;
        }
        result = enet_host_check_events(server->host, &event);
    }
    // The time is read after the wait, so the timeouts and the tick work with the same current
    // moment.
    double now = server_now(server);
    server_join_timeouts(server, now);
    if (server->hooks.tick != nullptr) {
        server->hooks.tick(server, now);
    }
    server_discovery_poll(server);
}

void server_disconnect_all(Server* server, uint32_t reason) {
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        ServerPlayer* p = &server->players[i];
        if (p->stage != STAGE_FREE) {
            log_info("disconnecting player %d (reason %u, \"%s\")", i, reason,
                     packet_disconnect_reason(reason));
            if (p->peer != nullptr) {
                enet_peer_disconnect_later(p->peer, reason);
                // The slot is zeroed right away while the peer lives on until its queue is sent.
                // Without this cut, a late message from it would be credited to whoever takes the
                // slot next.
                p->peer->data = nullptr;
            }
            memset(p, 0, sizeof *p);
        }
    }
}

void server_stop(Server* server) {
    server_record_stop(server);
    // The export has to come before the map is freed below; an empty path means none was asked
    // for, and a failed write does not hold up the stop.
    if (server->options.export_path[0] != '\0') {
        size_t bytes = vxl_write_file(&server->map.vxl, server->options.export_path);
        if (bytes == 0) {
            log_error("cannot write the map to %s", server->options.export_path);
        } else {
            log_info("map written to %s (%zu bytes)", server->options.export_path, bytes);
        }
    }
    for (ServerPlayer& p : server->players) {
        // No disconnect event will ever come for a bot, so leaving its slot taken would make the
        // wait below last its full second.
        if (p.stage != STAGE_FREE && p.peer == nullptr) {
            memset(&p, 0, sizeof p); // a bot: nobody to wait for
        }
    }
    int peers = connected_count(server);
    log_info("shutting down: disconnecting %d client%s", peers, peers == 1 ? "" : "s");
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        if (server->players[i].stage != STAGE_FREE && server->players[i].peer != nullptr) {
            // The slot stays taken until the peer's disconnect event arrives below; that is how
            // the loop knows who is still missing.
            enet_peer_disconnect(server->players[i].peer, DISCONNECT_SHUTDOWN);
        }
    }
    // Give the peers a moment to acknowledge, then drop whoever is left.
    double until = server_now(server) + 1.0;
    ENetEvent event;
    // The loop ends as soon as the last slot is free, or after one second at the latest; each pass
    // waits up to 20 ms for an event.
    while (connected_count(server) > 0 && server_now(server) < until) {
        if (enet_host_service(server->host, &event, 20) > 0) {
            if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer->data != nullptr) {
                auto* p = static_cast<ServerPlayer*>(event.peer->data);
                event.peer->data = nullptr;
                memset(p, 0, sizeof *p);
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                // Nobody handles messages any more, but their packets still have to be destroyed.
                enet_packet_destroy(event.packet);
            }
        }
    }
    enet_host_flush(server->host);
    // This clears the hook inside the host, so it must run before the host is destroyed.
    server_discovery_stop(server);
    enet_host_destroy(server->host);
    server->host = nullptr;
    server_map_free(&server->map);
    if (server->message_log != nullptr) {
        fclose(server->message_log);
        server->message_log = nullptr;
    }
    log_info("server stopped");
}
