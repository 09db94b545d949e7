// The headless joining client (see headless_client.h).
#include "headless_client.h"

#include <cstdio>
#include <cstring>

// Plays a game client's part over one ENet connection, which the record owns until its destructor.
// pump() turns network events into inbox entries and the disconnect flag, and the waits call it in
// 5 ms slices. The order is connect(), receive_map(), then join(), because the map transfer sets
// the player id that join() sends and matches.
HeadlessClient::~HeadlessClient() {
    if (host != nullptr) {
        enet_host_destroy(host);
    }
}

// The version travels as the connect request's data. If the first event within 2.5 seconds is not
// a connect, the result is false and the host stays allocated until the destructor.
bool HeadlessClient::connect(uint16_t port, uint32_t version, const char* from, const char* to) {
    ENetAddress source{};
    if (from != nullptr) {
        enet_address_set_host_ip(&source, from);
    }
    host = enet_host_create(from != nullptr ? &source : nullptr, 1, 1, 0, 0);
    if (host == nullptr) {
        return false;
    }
    // Must match the server's setting, since a host without the same coder cannot read compressed
    // packets.
    enet_host_compress_with_range_coder(host);
    ENetAddress a{};
    enet_address_set_host_ip(&a, to);
    a.port = port;
    peer = enet_host_connect(host, &a, 1, version);
    ENetEvent e;
    return peer != nullptr && enet_host_service(host, &e, 2500) > 0 && e.type == ENET_EVENT_TYPE_CONNECT;
}

void HeadlessClient::pump(uint32_t wait_ms) {
    if (host == nullptr) {
        return;
    }
    ENetEvent e;
    int r = enet_host_service(host, &e, wait_ms);
    while (r > 0) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            if (e.packet->dataLength > 0) {
                // The first byte is the id: bytes 7, 1, 2 become id 7 with payload 1, 2. An empty
                // packet has no id and is dropped.
                Message m{e.packet->data[0], {e.packet->data + 1, e.packet->data + e.packet->dataLength}};
                inbox.push_back(std::move(m));
            }
            enet_packet_destroy(e.packet);
        } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            disconnected = true;
            disconnect_reason = e.data;
        }
        r = enet_host_check_events(host, &e);
    }
}

bool HeadlessClient::wait_for(uint8_t id, Message* out, double seconds, std::vector<Message>* skipped) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // The inbox is searched before the deadline and the disconnect are checked, so a message
        // that came just before a disconnect is still found. Those behind the match stay queued.
        while (!inbox.empty()) {
            Message m = std::move(inbox.front());
            inbox.pop_front();
            if (m.id == id) {
                *out = std::move(m);
                return true;
            }
            if (skipped != nullptr) {
                skipped->push_back(std::move(m));
            }
        }
        if (Clock::now() >= until || disconnected) {
            return false;
        }
        pump(5);
    }
}

bool HeadlessClient::wait_disconnect(double seconds) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!disconnected && Clock::now() < until) {
        pump(5);
    }
    return disconnected;
}

void HeadlessClient::send(uint8_t id, const void* payload, size_t length) {
    if (peer == nullptr) {
        return;
    }
    ENetPacket* p = enet_packet_create(nullptr, length + 1, ENET_PACKET_FLAG_RELIABLE);
    if (p == nullptr) {
        return;
    }
    p->data[0] = id;
    if (length > 0) {
        memcpy(p->data + 1, payload, length);
    }
    // ENet takes over the packet only when the send succeeds, so a refused one is freed here.
    if (enet_peer_send(peer, 0, p) < 0) {
        enet_packet_destroy(p);
    }
    enet_host_flush(host);
}

void HeadlessClient::leave() {
    if (peer == nullptr) {
        return;
    }
    enet_peer_disconnect(peer, 0);
    ENetEvent e;
    // Messages that arrive while leaving are discarded, and each event starts the one second wait
    // again.
    while (enet_host_service(host, &e, 1000) > 0) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(e.packet);
        } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            break;
        }
    }
}

bool HeadlessClient::receive_map(Transfer* t, bool cached, double start_seconds) {
    Message m;
    if (!wait_for(PACKET_MAP_START, &m, start_seconds) || !packet_map_start_decode(m.payload, &t->start)) {
        return false;
    }
    PacketMapCached answer{static_cast<uint8_t>(cached)};
    auto begin = Clock::now();
    send(PACKET_MAP_CACHED, answer);
    std::vector<Message> other;
    // Chunks that come before the state data are stepped over by this wait and handed back in
    // `other` in arrival order.
    if (!wait_for(PACKET_STATE_DATA, &m, 10, &other)) {
        return false;
    }
    for (const Message& o : other) {
        if (o.id == PACKET_MAP_CHUNK) {
            // Appends to what the transfer already holds: chunks of 1000 and 500 bytes add 1500
            // bytes and 2 to the count.
            t->compressed.insert(t->compressed.end(), o.payload.begin(), o.payload.end());
            t->chunks++;
        }
    }
    t->seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (!packet_state_data_decode(m.payload, &t->state)) {
        return false;
    }
    player_id = t->state.head.player_id;
    return true;
}

bool HeadlessClient::join(uint8_t team, const char* name, PacketSpawnPlayer* spawn) {
    PacketPlayerInfo info{};
    info.head.team = team;
    info.head.tool = TOOL_GUN;
    info.head.red = 200;
    snprintf(info.name, sizeof info.name, "%s", name);
    return join(info, spawn);
}

bool HeadlessClient::join(PacketPlayerInfo info, PacketSpawnPlayer* spawn) {
    info.head.player_id = static_cast<uint8_t>(player_id);
    uint8_t buffer[64];
    send(PACKET_PLAYER_INFO, buffer, packet_player_info_encode(info, buffer));
    Message m;
    PacketSpawnPlayer s;
    // Other players' spawns are passed over, and each one starts a new 5 second wait.
    while (wait_for(PACKET_SPAWN_PLAYER, &m)) {
        if (packet_spawn_player_decode(m.payload, &s) && s.head.player_id == player_id) {
            if (spawn != nullptr) {
                *spawn = s;
            }
            return true;
        }
    }
    return false;
}
