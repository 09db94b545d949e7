// The link's core: the server's clock, sends, warnings and message log, and
// the host's compressor (see server_link.h).
#include "server_link.h"

#include "shared/log.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

namespace {

// The host's compressor: ENet's range coder, with this server as the
// compressor's context (the one pointer of its user's that an ENet host
// carries), so that the discovery intercept finds the server of its host.
size_t ENET_CALLBACK compress(void* context, const ENetBuffer* in, size_t in_count, size_t in_limit,
                              enet_uint8* out, size_t out_limit) {
    // The context is the Server, not the coder, so each callback fetches the coder from it first.
    auto* server = static_cast<Server*>(context);
    return enet_range_coder_compress(server->range_coder, in, in_count, in_limit, out, out_limit);
}

size_t ENET_CALLBACK decompress(void* context, const enet_uint8* in, size_t in_limit, enet_uint8* out,
                                size_t out_limit) {
    auto* server = static_cast<Server*>(context);
    return enet_range_coder_decompress(server->range_coder, in, in_limit, out, out_limit);
}

void ENET_CALLBACK compressor_destroy(void* context) {
    // ENet calls this when the host is destroyed or gets another compressor, so the Server record
    // must still exist at that moment.
    auto* server = static_cast<Server*>(context);
    enet_range_coder_destroy(server->range_coder);
    server->range_coder = nullptr;
}

} // namespace

// Needs `server->host` to exist already. Returns false, with the host left uncompressed, when the
// coder cannot be created.
bool server_link_compress(Server* server) {
    server->range_coder = enet_range_coder_create();
    if (server->range_coder == nullptr) {
        return false;
    }
    // A local is enough, as ENet copies the structure into the host.
    ENetCompressor compressor{server, compress, decompress, compressor_destroy};
    enet_host_compress(server->host, &compressor);
    return true;
}

// Seconds since `start_time`, from the monotonic clock, so that setting the system's date does not
// move the deadlines of the join stages.
double server_now(const Server* server) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec * 1e-9 - server->start_time;
}

Server* server_of_host(const ENetHost* host) {
    // The callback's address serves as the mark of a host set up by server_link_compress; for
    // another host the context could be anything, so the result is null.
    return host->compressor.compress == compress ? static_cast<Server*>(host->compressor.context) : nullptr;
}

void server_message_log(Server* server, const char* format, ...) {
    if (server->message_log == nullptr) {
        return;
    }
    fprintf(server->message_log, "%.3f ", server_now(server));
    va_list args;
    va_start(args, format);
    vfprintf(server->message_log, format, args);
    va_end(args);
    fputc('\n', server->message_log);
    // Flushed after each line, so the log can be followed live and is complete up to the last
    // message if the process dies.
    fflush(server->message_log);
}

// Queues one reliable-channel message for a player; a slot without a peer is skipped silently.
void server_send(Server* server, int player, uint8_t id, const void* payload, size_t length) {
    ENetPeer* peer = server->players[player].peer;
    if (peer == nullptr) {
        return;
    }
    ENetPacket* packet = server_queue_packet(&server->queues, peer, id, payload, length);
    if (packet == nullptr) {
        FATAL_ALLOC("server_send");
    }
    if (enet_peer_send(peer, 0, packet) < 0) {
        // ENet takes over the packet only when the send succeeds; otherwise it is still ours to
        // free.
        enet_packet_destroy(packet);
    }
    // A reader this far behind would make the server hold ever more for him.
    // His queue is dropped at once; the kick itself is the join stage's, at
    // the end of the step.
    if (server_queue_over(&server->queues, peer, server->map.compressed.size()) &&
        server->players[player].stage != STAGE_FREE && !server->players[player].behind) {
        log_warn("player %d (%s) does not keep up: %zu bytes unacknowledged", player,
                 server->players[player].name, server_queue_bytes(&server->queues, peer));
        enet_peer_reset_queues(peer);
        server->players[player].behind = true;
    }
}

// Returns true only the first time a kind is reported for this client; the marks go when his slot
// is cleared. A kind out of range is refused.
bool server_player_warn(Server* server, int id, int kind, const char* format, ...) {
    if (id < 0 || id >= SERVER_PLAYER_SLOTS || kind < 0 || kind >= SERVER_WARNING_KINDS) {
        return false;
    }
    // One bit per kind, 64 to a word: kind 70 is bit 6 of word 1.
    uint64_t& word = server->players[id].warned[kind / 64];
    uint64_t bit = uint64_t(1) << (kind % 64);
    if ((word & bit) != 0) {
        return false;
    }
    word |= bit;
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_warn("%s (reported once for this client)", text);
    return true;
}

bool server_player_first_refusal(Server* server, int id, const char* what, const char* why) {
    if (id < 0 || id >= SERVER_PLAYER_SLOTS) {
        return false;
    }
    ServerPlayer* p = &server->players[id];
    for (int i = 0; i < p->warned_reason_count; i++) {
        // Compares the pointers, not the text, and stores them without copying. Callers have to
        // pass strings that stay in place, such as literals.
        if (p->warned_reasons[i][0] == what && p->warned_reasons[i][1] == why) {
            return false;
        }
    }
    // With the table full, a new pair is reported as not first, which bounds what one client can
    // add to the log.
    if (p->warned_reason_count == SERVER_WARNED_REASONS) {
        return false;
    }
    p->warned_reasons[p->warned_reason_count][0] = what;
    p->warned_reasons[p->warned_reason_count][1] = why;
    p->warned_reason_count++;
    return true;
}

void server_text_clean(char* text) {
    for (char* c = text; *c != '\0'; c++) {
        // The cast matters where char is signed: bytes from 128 up would be negative, fall below
        // 32 and be replaced. They are kept.
        if (static_cast<unsigned char>(*c) < 32 || *c == 127) {
            *c = '_';
        }
    }
}

int server_player_count(const Server* server) {
    int count = 0;
    for (const ServerPlayer& p : server->players) {
        // Adds 1 for each player in the game; those still joining do not count.
        count += p.stage == STAGE_IN_GAME;
    }
    return count;
}
