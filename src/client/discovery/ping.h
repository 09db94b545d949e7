// The two discovery threads. The ping thread sends "HELLO" to every server of
// a master list and times the "HI" answers; the LAN thread probes the local
// network with "HELLOLAN" and turns the JSON answers into rows. Each owns one
// non-blocking UDP socket and waits for jobs on its own blocking queue; results
// go through the job's callback (discovery_result).
#pragma once

#include "core/hashmap.h"
#include "core/queue.h"
#include "discovery/serverentry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <enet/enet.h>

constexpr double PING_WINDOW = 2.5; // seconds per round
constexpr int PING_ROUNDS = 3;
constexpr double LAN_WINDOW = 8.0;
constexpr int DISCOVERY_DATAGRAM = 512;

// Key of the address map: IPv4 host as ENet keeps it (network order) and port.
struct PingKey {
    uint32_t host;
    uint16_t port;
    uint16_t zero; // keeps the 8 bytes fully defined for hashing
};

struct PingTarget {
    ENetAddress address;
    char identifier[64];
    double sent; // when the last HELLO went out, ping_now() seconds
};

struct PingMap {
    HashMap<PingKey, PingTarget> targets;
};

using DiscoveryCallback = void (*)(const ServerEntry* entry, float seconds, const char* identifier);
// LAN rows found together (the answers that were waiting at once), so that
// the receiver takes its lock and sorts once per batch, not once per answer.
using LanCallback = void (*)(const ServerEntry* entries, int count);
// A batch holds at most this many rows; one LAN job reports at most
// LAN_SENDERS_MAX different senders (a sender is its address and port).
constexpr int LAN_BATCH_MAX = 32;
constexpr int LAN_SENDERS_MAX = 64;

// Where the LAN thread sends its probes: one address, every port of a range.
struct LanProbe {
    char address[64];
    int port_first;
    int port_last;
};

// A job carries all it needs: the threads read no settings of their own.
struct DiscoveryJob {
    PingMap* map; // ping jobs only; owned by the job once posted
    DiscoveryCallback callback;
    uint8_t stop;
    LanProbe lan;             // LAN jobs only
    LanCallback lan_callback; // LAN jobs only
    unsigned lan_number;      // LAN jobs only: a newer job ends this one's window
};

extern BlockingQueue<DiscoveryJob> ping_queue;
extern BlockingQueue<DiscoveryJob> lan_queue;
// Threads started by ping_init and not yet ended by their stop job.
extern std::atomic<int> discovery_threads_running;

// Start-up: both queues, both sockets (the LAN one with broadcast), both
// threads (detached). Needs enet_initialize first.
void ping_init();
// Drops the jobs that have not started (freeing their maps) and wakes the threads.
void ping_queues_clear();
// Clears both queues, then hands the map to the ping thread and the probe to
// the LAN thread.
void ping_post(PingMap* map, DiscoveryCallback callback, LanCallback lan_callback, const LanProbe& lan);
// Each half alone: the pings replace only the waiting ping jobs, the probe
// only the waiting LAN jobs (the browser probes the LAN at once, and pings
// the master list's servers when it arrives).
void ping_post_pings(PingMap* map, DiscoveryCallback callback);
void ping_post_lan(LanCallback lan_callback, const LanProbe& lan);
// A LAN job still listening when a newer one is posted ends its window at once.
// Exit: clears both queues and posts a stop job to each thread.
void ping_stop();

PingMap* ping_map_create();
// Adds (address -> identifier); false when memory ran out.
bool ping_map_add(PingMap* map, const ENetAddress& address, const char* identifier);
void ping_map_free(PingMap* map);

// Seconds on a steady clock, shared by the send and receive times.
double ping_now();
// A ping answer: at least "HI", and if longer its third byte is the terminator.
bool ping_reply_matches(const char* data, size_t length);
// Reads a LAN answer (JSON object, optional byte-order mark) into entry's
// name, mode, map and player counts; false when it is not a JSON object.
bool lan_read_reply(const char* data, size_t length, ServerEntry* entry);
