// The one connection to a game server and its course: address parsing, the
// two-version connect, the per-frame update that hands every received message
// to the dispatch and raises the update event, and the polite disconnect. What
// the parts of the connection share (the host and peer, the flags, the handler
// table, the statistics, the events, the send) is net/link.h's. Main thread
// only.
#pragma once

#include "net/link.h"
#include "shared/address.h"

#include <cstdint>
#include <enet/enet.h>

constexpr int NETWORK_HOST_MAX = ADDRESS_HOST_MAX; // characters of the host part of an address
constexpr uint32_t NETWORK_CONNECT_WAIT_MS = 2500;
constexpr float NETWORK_SETTLE_SECONDS = 1.0f;
constexpr uint32_t NETWORK_DISCONNECT_WAIT_MS = 3000;

// Called when the server ends the connection (the program switches to the
// server browser). May stay null.
extern void (*network_on_server_disconnect)();

// The module record: its init runs network_init; each connection attempt
// starts out of the game with no statistics and no disconnect reason; each map
// start leaves the game.
struct Module;
extern const Module network_module;

// ENet, the client host (no bound address, one peer, one channel, unlimited
// bandwidth, range-coder compression) and the handler table. Returns false
// when ENet or the host cannot be set up; a second call, once the host
// exists, does nothing.
bool network_init();
// A server address as address_read (shared/address.h) reads it, for
// connecting: false, with a log line that gives the reason.
bool network_parse_address(const char* address, char host[NETWORK_HOST_MAX + 1], int* port);

// The two halves of a connection attempt that the blocking connect and the
// browser's stepwise one share: begin asks ENet for the peer and resets the
// connection's state (false, logged, when the host does not resolve or no
// peer is free); connected marks the connection as standing once ENet
// reports it (the demo recording starts here) and returns its time.
bool network_attempt_begin(const char* host, int port, uint32_t version);
// The same with the address already resolved (by the stepwise connect's
// resolver thread).
bool network_attempt_begin_at(ENetAddress address, uint32_t version);
float network_attempt_connected(uint32_t version);

// Connects with protocol 3, then 4 when the first attempt got no answer in
// 2.5 s or was refused for its version ("Wrong protocol"); any other refusal
// ("Server full") ends the attempt with the server's own reason in the
// notice. True when connected.
bool network_connect(const char* address);
// Whether a first attempt that ended with this disconnect code (0: no answer)
// is worth a second one with the other protocol version.
bool network_retry_worthwhile(uint32_t disconnect_code);
// The command-line entry: reads the argument in any address form
// ("-ulo://...", "ulo://...", "host:port", "host"), connects and logs the outcome. On false the caller
// ends the program with status 1; on true it enters the game screen.
bool network_connect_argument(const char* argument);

// Once per frame: statistics, every pending event, then the update event (the
// periodic sends). False when the server disconnected in this call.
bool network_update();
// Polite close that never blocks: the goodbye goes out, and the old host
// waits on a thread of its own (up to 3 s) for the server's acknowledgement
// while the client goes on with a fresh host.
void network_disconnect();
// Waits at most `seconds` for the goodbyes still under way (at exit, so that
// the server hears them); true when none is left.
bool network_disconnect_wait(double seconds);
