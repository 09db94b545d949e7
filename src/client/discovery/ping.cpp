// The ping and LAN-discovery threads: their queues and sockets, the rounds of
// HELLO requests with their answer windows, the HELLOLAN probe and the reading
// of its JSON answers, and the stop jobs that end both threads.
#include "discovery/ping.h"

#include "shared/log.h"
#include "shared/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

// Times game servers and collects local ones on two detached threads, each with its own job queue
// and socket. A ping job hands over a map of targets; its thread sends to all of them, matches
// each answer by sender address, reports it and strikes the target off, until none is left or the
// rounds are used up. A LAN job probes a port range and reports the parsed answers in batches. The
// callbacks run on these threads, not on the one that posted. ping_init must come before any post,
// and ping_stop ends both threads.
BlockingQueue<DiscoveryJob> ping_queue;
BlockingQueue<DiscoveryJob> lan_queue;
std::atomic<int> discovery_threads_running{0};
// Counts the LAN jobs posted: a running job whose number is no longer the
// newest ends its window early, so that the newest probe goes out at once
// (the browser was entered again, or Refresh was pressed).
static std::atomic<unsigned> lan_posted{0};

namespace {

constexpr char PING_REQUEST[] = "HELLO";
constexpr char LAN_PROBE[] = "HELLOLAN";

ENetSocket ping_socket = ENET_SOCKET_NULL;
ENetSocket lan_socket = ENET_SOCKET_NULL;

// The third member is set to 0 because keys are compared as raw bytes; leftovers there would make
// equal addresses differ.
PingKey key_of(const ENetAddress& address) {
    return PingKey{address.host, address.port, 0};
}

void send_datagram(ENetSocket socket, const ENetAddress& to, const char* data, size_t length) {
    ENetBuffer buffer;
    buffer.data = const_cast<char*>(data);
    buffer.dataLength = length;
    enet_socket_send(socket, &to, &buffer, 1); // failures only cost this one request
}

// Waits up to `seconds` for a datagram; its length, or -1 when none came.
int receive_within(ENetSocket socket, double seconds, char* data, ENetAddress* from) {
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    // A remainder below 0.001 s becomes 0, as does a zero or negative time, and the wait is then a
    // plain poll. lan_run uses this to collect what has already arrived.
    enet_uint32 milliseconds = seconds > 0 ? static_cast<enet_uint32>(seconds * 1000.0) : 0;
    if (enet_socket_wait(socket, &condition, milliseconds) < 0 || !(condition & ENET_SOCKET_WAIT_RECEIVE)) {
        return -1;
    }
    ENetBuffer buffer;
    buffer.data = data;
    buffer.dataLength = DISCOVERY_DATAGRAM;
    int length = enet_socket_receive(socket, from, &buffer, 1);
    // With a non-blocking socket, a receive that finds nothing gives 0. That, an error and an
    // empty datagram all become -1, so callers see only lengths of at least 1.
    return length > 0 ? length : -1;
}

// Walks every bucket's chain, so nothing may be removed from the map meanwhile. Answered servers
// are gone from it by then, and a later round reaches just the silent ones.
void send_requests(PingMap* map, int round) {
    HashMap<PingKey, PingTarget>& targets = map->targets;
    for (unsigned int b = 0; b < targets.bucket_count; b++) {
        for (HashNode<PingKey, PingTarget>* node = targets.buckets[b]; node; node = node->next) {
            if (round > 0) {
                log_warn("Ping timeout on %s, retrying (%i)", node->value.identifier, round);
            }
            // Overwrites the earlier time: an answer is timed from the latest request, not from
            // the first.
            node->value.sent = ping_now();
            send_datagram(ping_socket, node->value.address, PING_REQUEST, sizeof PING_REQUEST - 1);
        }
    }
}

void remove_target(PingMap* map, const PingKey& key) {
    hashmap_remove_if(
        map->targets, const_cast<PingKey*>(&key),
        [](const PingKey* k, PingTarget*, void* user) { return memcmp(k, user, sizeof(PingKey)) == 0; });
}

// Runs one job to its end. With a silent server that takes PING_ROUNDS windows, 3 * 2.5 = 7.5 s,
// and a newer job or a stop job waits in the queue until then.
void ping_run(const DiscoveryJob& job) {
    PingMap* map = job.map;
    send_requests(map, -1);
    char data[DISCOVERY_DATAGRAM];
    for (int round = 0; round < PING_ROUNDS; round++) {
        double window_start = ping_now();
        // Once every server has answered there is nothing left to wait for.
        while (map->targets.count > 0) {
            double remaining = PING_WINDOW - (ping_now() - window_start);
            if (remaining <= 0) {
                break;
            }
            ENetAddress from;
            int length = receive_within(ping_socket, remaining, data, &from);
            if (length < 0) {
                continue;
            }
            PingKey key = key_of(from);
            PingTarget* target = hashmap_get(map->targets, key);
            // Besides strangers this drops servers already struck off, so a duplicate answer is
            // not reported twice.
            if (!target || !ping_reply_matches(data, static_cast<size_t>(length))) {
                continue;
            }
            // Must come before the removal, since target points into the map. The map is freed
            // after the job, so a receiver that keeps the identifier has to copy it.
            job.callback(nullptr, static_cast<float>(ping_now() - target->sent), target->identifier);
            remove_target(map, key);
        }
        send_requests(map, round);
        if (map->targets.count == 0) {
            return;
        }
    }
    log_warn("Some servers did not reply to ping requests");
}

void ping_thread() {
    for (;;) {
        DiscoveryJob job;
        queue_pop(ping_queue, &job);
        if (job.stop) {
            // The socket is closed before the count drops, so whoever sees the count reach 0 knows
            // that both threads have closed theirs.
            enet_socket_destroy(ping_socket);
            ping_socket = ENET_SOCKET_NULL;
            discovery_threads_running--;
            return;
        }
        if (job.map) {
            ping_run(job);
            ping_map_free(job.map);
        }
    }
}

// What the LAN thread remembers of one sender during a job: the last answer
// it reported, so that repeats of the same answer (one per probe port, or a
// flood) are not reported again.
struct LanSender {
    PingKey key;
    uint64_t answer_hash;
};

// Lets a sender's last answer be compared without storing its text. The unsigned cast keeps bytes
// from 0x80 up from being sign-extended into the upper bits.
uint64_t answer_hash(const char* data, size_t length) {
    uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (size_t i = 0; i < length; i++) {
        hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
    }
    return hash;
}

struct LanRound {
    const DiscoveryJob* job;
    double t0;
    LanSender senders[LAN_SENDERS_MAX];
    int sender_count;
    bool full_warned;
    ServerEntry batch[LAN_BATCH_MAX];
    int batch_count;
    int accepted;
};

// One answer into the batch; a row already in the batch for the same sender
// is replaced by the newer answer.
void lan_take(LanRound& round, const char* data, size_t length, const ENetAddress& from) {
    PingKey key = key_of(from);
    uint64_t hash = answer_hash(data, length);
    LanSender* sender = nullptr;
    for (int i = 0; i < round.sender_count; i++) {
        if (memcmp(&round.senders[i].key, &key, sizeof key) == 0) {
            sender = &round.senders[i];
        }
    }
    // Tested before parsing, so a repeat costs no JSON work. A changed answer, say with one more
    // player, has another hash and is reported again.
    if (sender && sender->answer_hash == hash) {
        return; // the same answer again
    }
    ServerEntry entry;
    if (!lan_read_reply(data, length, &entry)) {
        return;
    }
    // A new sender takes a slot only once its answer proved readable, so junk does not fill the
    // table. Known senders can still update when it is full.
    if (!sender) {
        if (round.sender_count == LAN_SENDERS_MAX) {
            if (!round.full_warned) {
                log_warn("More than %i LAN servers answered; the others are not listed", LAN_SENDERS_MAX);
                round.full_warned = true;
            }
            return;
        }
        sender = &round.senders[round.sender_count++];
        sender->key = key;
    }
    sender->answer_hash = hash;
    double seconds = ping_now() - round.t0;
    text_copy(entry.country, sizeof entry.country, "LAN");
    // Counted from the job's start, before the first probe, and rounded up: 0.0123 s gives 13 ms.
    entry.ping = static_cast<int>(std::ceil(seconds * 1000.0));
    snprintf(entry.identifier, 31, "ulo://%u:%u", static_cast<unsigned int>(from.host),
             static_cast<unsigned int>(from.port));
    for (int i = 0; i < round.batch_count; i++) {
        if (strcmp(round.batch[i].identifier, entry.identifier) == 0) {
            round.batch[i] = entry;
            return;
        }
    }
    // There is room because lan_run flushes as soon as the batch reaches LAN_BATCH_MAX.
    round.batch[round.batch_count++] = entry;
    round.accepted++;
}

void lan_flush(LanRound& round) {
    if (round.batch_count > 0 && round.job->lan_callback) {
        round.job->lan_callback(round.batch, round.batch_count);
    }
    round.batch_count = 0;
}

void lan_run(const DiscoveryJob& job, unsigned number) {
    static LanRound round; // the LAN thread's alone; too large for its stack
    round = LanRound{};
    round.job = &job;
    round.t0 = ping_now();
    ENetAddress probe;
    if (enet_address_set_host_ip(&probe, job.lan.address) == 0) {
        // Both ends are included. The counter is an int because a 16-bit one would wrap from 65535
        // to 0 and never pass a last port of 65535.
        for (int port = job.lan.port_first; port <= job.lan.port_last; port++) {
            probe.port = static_cast<enet_uint16>(port);
            send_datagram(lan_socket, probe, LAN_PROBE, sizeof LAN_PROBE - 1);
        }
    } else {
        log_warn("LAN probe address %s is not usable", job.lan.address);
    }

    char data[DISCOVERY_DATAGRAM];
    for (;;) {
        double remaining = LAN_WINDOW - (ping_now() - round.t0);
        if (remaining <= 0 || lan_posted.load() != number) {
            break;
        }
        ENetAddress from;
        // Short waits, so that a newer job is noticed soon.
        int length = receive_within(lan_socket, std::min(remaining, 0.1), data, &from);
        // Whatever else is waiting joins the same batch.
        while (length >= 0) {
            lan_take(round, data, static_cast<size_t>(length), from);
            // The full batch is delivered first; answers still in the socket are read on the next
            // pass of the outer loop.
            if (round.batch_count == LAN_BATCH_MAX) {
                break;
            }
            length = receive_within(lan_socket, 0, data, &from);
        }
        lan_flush(round);
    }
    if (round.accepted == 0) {
        log_info("No local servers found");
    }
}

void lan_thread() {
    for (;;) {
        DiscoveryJob job;
        queue_pop(lan_queue, &job);
        if (job.stop) {
            enet_socket_destroy(lan_socket);
            lan_socket = ENET_SOCKET_NULL;
            discovery_threads_running--;
            return;
        }
        lan_run(job, job.lan_number);
    }
}

ENetSocket open_socket(bool broadcast) {
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (socket == ENET_SOCKET_NULL) {
        log_warn("Could not create a discovery socket");
        return socket;
    }
    // A wait that reports data does not guarantee a readable datagram; a blocking receive could
    // then hang the thread.
    enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);
    if (broadcast) {
        enet_socket_set_option(socket, ENET_SOCKOPT_BROADCAST, 1);
    }
    return socket;
}

// Drops what is queued; ping jobs own their maps, so those are freed too.
void drain(BlockingQueue<DiscoveryJob>& queue) {
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        for (int i = 0; i < queue.count; i++) {
            // The queue is a ring: with capacity 4 and read index 3, the second waiting job sits
            // in slot (3 + 1) % 4 = 0. LAN and stop jobs carry a null map, which ping_map_free
            // accepts.
            DiscoveryJob& job =
                queue.items[(queue.read_index + static_cast<unsigned int>(i)) % queue.capacity];
            ping_map_free(job.map);
        }
    }
    queue_clear(queue);
}

} // namespace

double ping_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool ping_reply_matches(const char* data, size_t length) {
    // "HI" plus its terminator: a two-byte "HI" matches, and so does a longer
    // reply whose third byte is 0. Shorter replies are not answers.
    if (length < 2) {
        return false;
    }
    return memcmp(data, "HI", length < 3 ? length : 3) == 0;
}

bool lan_read_reply(const char* data, size_t length, ServerEntry* entry) {
    if (length >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        length -= 3;
    }
    // The bytes have no terminator, hence the range. The last argument turns exceptions off:
    // broken JSON gives a discarded value, which fails the object test.
    nlohmann::json document = nlohmann::json::parse(data, data + length, nullptr, false);
    if (!document.is_object()) {
        return false;
    }
    memset(entry, 0, sizeof *entry);
    entry->ping = -1;
    auto text = [&](const char* key, char* destination, size_t size) {
        auto it = document.find(key);
        if (it != document.end() && it->is_string()) {
            const std::string& value = it->get_ref<const std::string&>();
            // One byte is kept for the terminator, so a 40-byte name is cut to 31 in name[32].
            size_t n = value.size() < size - 1 ? value.size() : size - 1;
            memcpy(destination, value.data(), n);
            destination[n] = '\0';
        }
    };
    auto number = [&](const char* key) {
        auto it = document.find(key);
        if (it == document.end() || !it->is_number()) {
            return 0;
        }
        // Fractions are accepted and dropped, 12.7 becoming 12. The limits are tested before the
        // cast because converting a double outside int's range is undefined.
        double value = it->get<double>();
        if (value >= 2147483647.0) {
            return 2147483647;
        }
        if (value <= -2147483648.0) {
            return -2147483647 - 1;
        }
        return static_cast<int>(value);
    };
    text("name", entry->name, sizeof entry->name);
    text("game_mode", entry->game_mode, sizeof entry->game_mode);
    text("map", entry->map, sizeof entry->map);
    entry->players_current = number("players_current");
    entry->players_max = number("players_max");
    return true;
}

PingMap* ping_map_create() {
    auto* map = static_cast<PingMap*>(calloc(1, sizeof(PingMap)));
    if (!map) {
        return nullptr;
    }
    if (!hashmap_create(map->targets, 64)) {
        free(map);
        return nullptr;
    }
    return map;
}

bool ping_map_add(PingMap* map, const ENetAddress& address, const char* identifier) {
    PingTarget target = {};
    target.address = address;
    text_copy(target.identifier, sizeof target.identifier, identifier);
    return hashmap_put(map->targets, key_of(address), target) != nullptr;
}

void ping_map_free(PingMap* map) {
    if (!map) {
        return;
    }
    hashmap_destroy(map->targets);
    free(map);
}

void ping_init() {
    queue_create(ping_queue, 4);
    queue_create(lan_queue, 4);
    ping_socket = open_socket(false);
    lan_socket = open_socket(true);
    // Raised before the threads exist, so that one stopping early cannot lower the count first.
    // The queues and sockets above must also be ready by then.
    discovery_threads_running += 2;
    std::thread(ping_thread).detach();
    std::thread(lan_thread).detach();
}

void ping_queues_clear() {
    drain(ping_queue);
    drain(lan_queue);
}

void ping_post(PingMap* map, DiscoveryCallback callback, LanCallback lan_callback, const LanProbe& lan) {
    ping_post_pings(map, callback);
    ping_post_lan(lan_callback, lan);
}

void ping_post_pings(PingMap* map, DiscoveryCallback callback) {
    drain(ping_queue);
    queue_push(ping_queue, DiscoveryJob{map, callback, 0, {}, nullptr});
}

void ping_post_lan(LanCallback lan_callback, const LanProbe& lan) {
    drain(lan_queue);
    DiscoveryJob job{nullptr, nullptr, 0, lan, lan_callback};
    // Raising the counter ends a window in progress, and the new value marks this job as the
    // newest. It must be stored before the push, because the LAN thread may take the job at once.
    job.lan_number = ++lan_posted;
    queue_push(lan_queue, job);
}

void ping_stop() {
    // Clearing first puts the stop jobs next in line. A ping job already running still finishes
    // its rounds before its thread sees the stop.
    ping_queues_clear();
    queue_push(ping_queue, DiscoveryJob{nullptr, nullptr, 1, {}, nullptr});
    ++lan_posted; // a LAN window still open ends now
    queue_push(lan_queue, DiscoveryJob{nullptr, nullptr, 1, {}, nullptr});
}
