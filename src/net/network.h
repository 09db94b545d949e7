// The one connection to a game server: address parsing, the ENet host and
// peer, the two-version connect, the per-frame update that hands every
// received message to its handler by id, the one-second traffic statistics,
// the events it raises for the modules above it (notices, the per-frame update
// that runs the local player's periodic sends), and the send operation every
// client message goes through. Main thread only.
#pragma once

#include "core/address.h"

#include <cstddef>
#include <cstdint>

struct _ENetHost;
struct _ENetPeer;

constexpr int NETWORK_STATS_SAMPLES = 40;
constexpr int NETWORK_HOST_MAX = ADDRESS_HOST_MAX; // characters of the host part of an address
constexpr uint32_t NETWORK_CONNECT_WAIT_MS = 2500;
constexpr float NETWORK_SETTLE_SECONDS = 1.0f;
constexpr uint32_t NETWORK_DISCONNECT_WAIT_MS = 3000;

// One second of traffic: bytes sent and received (id bytes counted) and the
// round-trip time in milliseconds at the start of the second.
struct NetworkStatsSample {
    int out;
    int in;
    int ping;
};

// A handler gets the payload after the id byte and its length. The dispatcher
// has already checked the length against the handler's minimum.
using PacketHandler = void (*)(const uint8_t* payload, size_t length);

struct NetworkHandler {
    PacketHandler handler; // null: the id is invalid
    uint16_t min_length;   // shorter payloads are logged and dropped
};

extern _ENetHost* network_host;
extern _ENetPeer* network_peer;
extern bool network_connected;
extern bool network_in_game;
extern NetworkHandler network_handlers[256];
extern NetworkStatsSample network_stats[NETWORK_STATS_SAMPLES]; // newest first
extern float network_stats_time;
extern char network_disconnect_reason[17];

// Called when the server ends the connection (the program switches to the
// server browser). May stay null.
extern void (*network_on_server_disconnect)();

// What the connection tells the modules above it; each may stay null.
struct NetworkEvents {
    // A line for the player ("No response", the server's disconnect reason),
    // in red for `seconds`: the HUD shows it as its big notice.
    void (*notice)(const char* text, float seconds);
    // Once per update while connected, after the received messages (the local
    // player's periodic sends).
    void (*update)();
};
extern NetworkEvents network_events;

// The module record: each connection attempt starts out of the game with no
// statistics and no disconnect reason; each map start leaves the game.
struct Module;
extern const Module network_module;

// ENet, the client host (no bound address, one peer, one channel, unlimited
// bandwidth, range-coder compression) and the handler table. Returns false
// when ENet or the host cannot be set up.
bool network_init();
// Installs or replaces the handler of an id.
void network_set_handler(uint8_t id, PacketHandler handler, uint16_t min_length);

// A server address as address_parse (core/address.h) reads it, for connecting:
// false, with a log line, also when the host does not fit or the port is
// outside 1..65535.
bool network_parse_address(const char* address, char host[NETWORK_HOST_MAX + 1], int* port);

// The two halves of a connection attempt that the blocking connect and the
// browser's stepwise one share: begin asks ENet for the peer and resets the
// connection's state (false, logged, when the host does not resolve or no
// peer is free); connected marks the connection as standing once ENet
// reports it (the demo recording starts here) and returns its time.
bool network_attempt_begin(const char* host, int port, uint32_t version);
float network_attempt_connected(uint32_t version);

// Connects with protocol 3, then 4 when the first attempt fails (no answer in
// 2.5 s, or a disconnect in the first second). True when connected.
bool network_connect(const char* address);
// The command-line entry: drops the first character of the argument (the usage
// form is "-ulo://..."), connects and logs the outcome. On false the caller
// ends the program with status 1; on true it enters the game screen.
bool network_connect_argument(const char* argument);

// Once per frame: statistics, every pending event, the periodic sends, and
// the chunk flush. False when the server disconnected in this call.
bool network_update();
// Polite close: waits up to 3 s of silence for the server's acknowledgement.
void network_disconnect();
// Sends one message reliably on channel 0; nothing while not connected.
void network_send(uint8_t id, const void* payload, size_t length);

// Handles one received packet (id byte and payload) as the update does.
void network_dispatch(const uint8_t* data, size_t length);
