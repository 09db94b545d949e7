// The link to the server that every part of the connection shares: the ENet
// host and peer, the connection's flags, the handler table and the dispatch
// by message id, the traffic statistics, the events raised for the modules
// above, and the send operation every client message goes through. The
// connection's course (connect, update, disconnect) is network.h's. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct _ENetHost;
struct _ENetPeer;

constexpr int NETWORK_STATS_SAMPLES = 40;

// One second of traffic: bytes sent and received (id bytes counted) and the
// round-trip time in milliseconds at the start of the second.
struct NetworkStatsSample {
    int out;
    int in;
    int ping;
};

// A handler gets the payload after the id byte and its length. The dispatcher
// has already checked the length against the message's minimum in the
// server-to-client message table (shared/protocol/messages.h).
using PacketHandler = void (*)(const uint8_t* payload, size_t length);

extern _ENetHost* network_host;
extern _ENetPeer* network_peer;
extern bool network_connected;
extern PacketHandler network_handlers[256]; // null: the id is invalid
extern float network_stats_time;

// What one connection holds; every connection attempt starts it afresh.
struct NetworkConnection {
    NetworkStatsSample stats[NETWORK_STATS_SAMPLES] = {}; // newest first
    char disconnect_reason[17] = {};
    // The code of the server's last disconnect (DISCONNECT_*), 0 until one
    // came in this connection attempt: whether a refusal was about the
    // protocol version.
    uint32_t disconnect_code = 0;
    // The messages come from a demo being played back, not from a server: the
    // recorded player's view and HUD are shown, but nothing the viewer does
    // acts in that game (the replay sets it after its connection start).
    bool replaying = false;
};
// What one round holds; every map start (and every connection) starts it afresh.
struct NetworkRound {
    bool in_game = false; // the local player has spawned on this map
};
extern NetworkConnection network_connection;
extern NetworkRound network_round;
// Their fields under the names the game reads.
extern bool& network_in_game;
extern NetworkStatsSample (&network_stats)[NETWORK_STATS_SAMPLES];
extern char (&network_disconnect_reason)[17];
extern uint32_t& network_disconnect_code;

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

// Installs or replaces the handler of a message the server-to-client table
// carries; any other id is refused with an error line (null removes one).
void network_set_handler(uint8_t id, PacketHandler handler);

// Sends one message reliably on channel 0; nothing while not connected.
void network_send(uint8_t id, const void* payload, size_t length);

// Handles one received packet (id byte and payload) as the update does.
void network_dispatch(const uint8_t* data, size_t length);
