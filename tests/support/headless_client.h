// A joining client without a window: one ENet connection to a game server,
// as the game client makes it. It greets, receives the map, joins a team and
// then sends and receives messages; every received message waits in its
// inbox. The e2e tests, the benchmarks and the test peer's load generator
// all play through it. It keeps no state outside its record; every wait is
// bounded in time.
#pragma once

#include "shared/protocol/packets.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <enet/enet.h>
#include <vector>

using Clock = std::chrono::steady_clock;

// ENet is started once in every program that includes this header.
struct SupportEnet {
    SupportEnet() { enet_initialize(); }
    ~SupportEnet() { enet_deinitialize(); }
};
inline SupportEnet support_enet;

struct Message {
    uint8_t id;
    std::vector<uint8_t> payload;
};

struct HeadlessClient {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::deque<Message> inbox;
    bool disconnected = false;
    uint32_t disconnect_reason = 0;
    int player_id = -1;

    HeadlessClient() = default;
    HeadlessClient(const HeadlessClient&) = delete;
    HeadlessClient& operator=(const HeadlessClient&) = delete;
    ~HeadlessClient();

    // Connects to the server at `to`:`port` with the protocol version; false
    // when no connection came within 2.5 s. `from` is the loopback address
    // the client sends from (all of 127.0.0.0/8 is this machine), so that
    // tests can tell clients apart by address as a server does.
    bool connect(uint16_t port, uint32_t version = PROTOCOL_VERSION_FIRST, const char* from = nullptr,
                 const char* to = "127.0.0.1");
    // Services the connection for up to `wait_ms`: received messages go to
    // the inbox, a disconnect is noted.
    void pump(uint32_t wait_ms);
    // The next message of this id; the others before it are dropped, or put
    // into `skipped` when given. False after `seconds` or a disconnect.
    bool wait_for(uint8_t id, Message* out, double seconds = 5, std::vector<Message>* skipped = nullptr);
    bool wait_disconnect(double seconds);
    // Sends one message (id and payload) reliably, at once.
    void send(uint8_t id, const void* payload, size_t length);
    template <class T>
    void send(uint8_t id, const T& record) {
        send(id, &record, sizeof record);
    }
    // Disconnects and waits up to a second for the server's acknowledgement.
    void leave();

    // The whole transfer: start, (cached answer), chunks, state data.
    struct Transfer {
        PacketMapStart start{};
        std::vector<uint8_t> compressed;
        int chunks = 0;
        PacketStateDataFull state{};
        double seconds = 0;
    };
    // Waits for the map start, answers it (`cached`: the map is in the cache),
    // collects the pieces and decodes the state data, which names player_id.
    // The map start may take `start_seconds` to come.
    bool receive_map(Transfer* t, bool cached = false, double start_seconds = 5);
    // Sends the join request and waits for the own spawn.
    bool join(uint8_t team, const char* name, PacketSpawnPlayer* spawn = nullptr);
    // The same with every field of the request given (its player id is ours).
    bool join(PacketPlayerInfo info, PacketSpawnPlayer* spawn = nullptr);
};
