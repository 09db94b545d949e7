// The join stages of the link: a client's greeting (protocol check, optional
// version request, challenge and extension list), the map offer and the map
// stream, the game state and the players already there, the deadlines of
// each stage, and the end of a connection (left, timed out or kicked).
#include "server_join.h"

#include "server_broadcast.h"
#include "server_link.h"

#include "shared/log.h"
#include "shared/text.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

// How long a client may take to answer the map offer or the challenge.
constexpr double SERVER_ANSWER_WAIT = 5.0;
// A peer ENet heard from less than this long before its disconnect event
// left on purpose; a timeout needs several seconds of silence.
constexpr uint32_t SERVER_GRACEFUL_SILENCE_MS = 2500;

// Writes the address as host:port into `out` and returns `out`, so the call can stand inside a log
// line. The host starts as "?" so that there is text to print even if ENet cannot write the
// address.
const char* peer_text(const ENetPeer* peer, char* out, size_t room) {
    char host[32] = "?";
    enet_address_get_host_ip(&peer->address, host, sizeof host);
    snprintf(out, room, "%s:%u", host, peer->address.port);
    return out;
}

// Marks the slot free and tells the others, if the player was in the game.
void player_release(Server* server, int id) {
    // The order matters: the stage is read and the leaving hook runs while the record is still
    // whole, then the record is zeroed, and only then are the others told. Whatever the later
    // steps need, such as `was_in_game`, has to be saved before the memset.
    ServerPlayer* p = &server->players[id];
    bool was_in_game = p->stage == STAGE_IN_GAME;
    if (was_in_game && server->hooks.leaving != nullptr) {
        server->hooks.leaving(server, id);
    }
    memset(p, 0, sizeof *p);
    server_hosting_slot_clear(&server->hosting, id);
    if (was_in_game) {
        PacketPlayerLeft left{static_cast<uint8_t>(id)};
        server_broadcast(server, id, PACKET_PLAYER_LEFT, &left, sizeof left);
    }
}

// Describes player `about` to player `to`. The colour is kept packed in the record and is taken
// apart here in the order blue, green, red.
void send_player_info(Server* server, int to, int about) {
    const ServerPlayer* p = &server->players[about];
    PacketPlayerInfo info{};
    info.head.player_id = static_cast<uint8_t>(about);
    info.head.team = p->team;
    info.head.weapon = p->weapon;
    info.head.tool = p->tool;
    info.head.kills = p->kills;
    packet_color_unpack(p->color, &info.head.blue, &info.head.green, &info.head.red);
    text_copy(info.name, sizeof info.name, p->name);
    uint8_t buffer[64];
    size_t length = packet_player_info_encode(info, buffer);
    server_send(server, to, PACKET_PLAYER_INFO, buffer, length);
}

// Map pieces, then the game state and the players already there. ENet keeps
// the order on the one reliable channel, so the state follows the last piece.
void send_map_and_state(Server* server, int id, bool cached) {
    // Runs once per join, from the short map start, the cache answer or the offer's deadline. With
    // `cached` set no piece is sent and the state goes out at once.
    ServerMap* map = &server->map;
    double started = server_now(server);
    size_t sent = 0;
    if (!cached) {
        for (size_t offset = 0; offset < map->compressed.size(); offset += SERVER_MAP_CHUNK) {
            // The last piece is whatever remains: with pieces of 1000 bytes, a map of 2500 goes
            // out as 1000, 1000 and 500.
            size_t piece = std::min(SERVER_MAP_CHUNK, map->compressed.size() - offset);
            server_send(server, id, PACKET_MAP_CHUNK, map->compressed.data() + offset, piece);
            sent += piece;
        }
    }
    PacketStateDataFull state{};
    state.head.player_id = static_cast<uint8_t>(id);
    // Without the hook the state goes out zeroed except for the player id.
    if (server->hooks.fill_state != nullptr) {
        server->hooks.fill_state(server, id, &state);
    }
    uint8_t buffer[sizeof(PacketStateDataFull)];
    size_t length = packet_state_data_encode(state, buffer);
    server_send(server, id, PACKET_STATE_DATA, buffer, length);
    for (int other = 0; other < SERVER_PLAYER_SLOTS; other++) {
        // Only players in the game are described; one who is still joining himself is left out.
        if (other != id && server->players[other].stage == STAGE_IN_GAME) {
            send_player_info(server, id, other);
        }
    }
    // Leaving STAGE_MAP_OFFERED is what makes a late or repeated cache answer do nothing, and
    // keeps the deadline from sending the map a second time.
    server->players[id].stage = STAGE_JOINING;
    server->players[id].stage_deadline = 0;
    // A negative value means that no client has got this far yet; the first one sets the time and
    // later joins leave it alone.
    if (server->first_game_time < 0) {
        server->first_game_time = server_now(server);
    }
    log_info("player %d: %s, %zu bytes of map queued in %.1f ms", id,
             cached ? "map taken from the client's cache" : "map sent", sent,
             (server_now(server) - started) * 1000);
}

} // namespace

void server_offer_map(Server* server, int id) {
    ServerMap* map = &server->map;
    // Must come before the size and CRC are read below. On failure the kick zeroes the slot, so
    // nothing may touch the player's record afterwards.
    if (!server_map_prepare(map)) {
        server_kick(server, id, DISCONNECT_SHUTDOWN, "the map cannot be encoded");
        return;
    }
    PacketMapStart start{};
    start.map_size = static_cast<uint32_t>(map->compressed.size());
    start.crc32 = map->crc32;
    text_copy(start.map_name, sizeof start.map_name, map->name);
    start.long_form = !server->options.short_map_start;
    uint8_t buffer[80];
    size_t length = packet_map_start_encode(start, buffer);
    server_send(server, id, PACKET_MAP_START, buffer, length);
    if (!start.long_form) {
        // The short form names no CRC: the client cannot look in its cache
        // and does not answer.
        send_map_and_state(server, id, false);
        return;
    }
    // From here either the client's answer or the deadline in server_join_timeouts moves him on,
    // whichever comes first.
    server->players[id].stage = STAGE_MAP_OFFERED;
    server->players[id].stage_deadline = server_now(server) + SERVER_ANSWER_WAIT;
}

void server_kick(Server* server, int id, uint32_t reason, const char* why) {
    ServerPlayer* p = &server->players[id];
    // Logged first, since the release at the end wipes the name.
    log_warn("disconnecting player %d (%s): %s", id, p->name[0] ? p->name : "joining", why);
    server_message_log(server, "kick player=%d reason=%u why=\"%s\"", id, reason, why);
    if (p->peer != nullptr) {
        // ENet's delayed disconnect lets the packets already queued go out before the connection
        // closes.
        enet_peer_disconnect_later(p->peer, reason);
        // The disconnect event for this peer comes later, when the slot may already belong to
        // someone else. With the pointer cleared, server_join_disconnect returns early instead of
        // freeing the new player.
        p->peer->data = nullptr;
    }
    player_release(server, id);
}

// Checks run in the order ban, protocol, free slot. A refused peer gets no slot and its `data` is
// not set, so its later disconnect event is ignored. An accepted one goes on to the challenge or
// straight to the map offer.
void server_join_connect(Server* server, ENetPeer* peer, uint32_t version) {
    char from[48];
    peer_text(peer, from, sizeof from);
    // A banned player hears so whatever protocol he tries.
    const ServerBan* ban =
        server_bans_find(&server->hosting.bans, ENET_NET_TO_HOST_32(peer->address.host), time(nullptr));
    if (ban != nullptr) {
        char why[128];
        server_bans_describe(ban, why, sizeof why);
        log_info("client %s refused: %s (banned as %s)", from, why, ban->name);
        server_message_log(server, "refused peer=%s banned", from);
        enet_peer_disconnect_later(peer, DISCONNECT_BANNED);
        return;
    }
    // Exactly one protocol is accepted at a time, chosen by the option.
    uint32_t wanted = server->options.only_v4 ? PROTOCOL_VERSION_SECOND : PROTOCOL_VERSION_FIRST;
    if (version != wanted) {
        log_warn("client %s speaks protocol %u, this server %u: disconnecting (\"Wrong protocol\")", from,
                 version, wanted);
        server_message_log(server, "refused peer=%s protocol=%u", from, version);
        enet_peer_disconnect_later(peer, DISCONNECT_WRONG_PROTOCOL);
        return;
    }
    int id = -1;
    // Takes the lowest free slot: with 0 and 2 taken the newcomer becomes player 1. Slots from
    // `max_players` up are not given out.
    for (int i = 0; i < server->options.max_players; i++) {
        if (server->players[i].stage == STAGE_FREE) {
            id = i;
            break;
        }
    }
    if (id < 0) {
        log_warn("client %s refused: all %d slots are taken", from, server->options.max_players);
        enet_peer_disconnect_later(peer, DISCONNECT_SERVER_FULL);
        return;
    }
    ServerPlayer* p = &server->players[id];
    memset(p, 0, sizeof *p);
    server_hosting_slot_clear(&server->hosting, id);
    p->peer = peer;
    p->tool = TOOL_GUN;
    p->color = packet_color_pack(111, 111, 111);
    // Set now because the record was just zeroed: a client that leaves before the next
    // server_join_timeouts would otherwise look silent for a long time and be logged as timed out.
    p->last_heard = enet_time_get();
    // Ties the peer to its slot; server_join_disconnect works out the player id from this pointer,
    // so it must point into `server->players`.
    peer->data = p;
    log_info("client %s connected as player %d (protocol %u)", from, id, version);
    server_message_log(server, "connect player=%d peer=%s protocol=%u", id, from, version);
    // Nothing waits for the answer to this request or to the extension list; the join goes on at
    // once.
    if (server->options.version_request) {
        server_send(server, id, PACKET_VERSION_REQUEST, nullptr, 0);
    }
    if (server->options.extensions) {
        PacketExtensionInfo ext{};
        // Must match the number of entries filled in below.
        ext.count = 2;
        ext.entries[0] = {0x00, 1};
        ext.entries[1] = {0xC0, 1};
        uint8_t buffer[8];
        size_t length = packet_extension_info_encode(ext, buffer);
        server_send(server, id, PACKET_EXTENSION_INFO, buffer, length);
    }
    if (server->options.challenge) {
        // The bytes stay in the player's record, since the reply is compared with them.
        for (uint8_t& b : p->challenge) {
            b = static_cast<uint8_t>(server->challenge_random());
        }
        server_send(server, id, PACKET_CHALLENGE, p->challenge, sizeof p->challenge);
        p->stage = STAGE_CHALLENGED;
        p->stage_deadline = server_now(server) + SERVER_ANSWER_WAIT;
        // The map offer waits for the right reply; server_join_challenge_reply makes it then.
        return;
    }
    server_offer_map(server, id);
}

void server_join_disconnect(Server* server, ENetPeer* peer) {
    auto* p = static_cast<ServerPlayer*>(peer->data);
    if (p == nullptr) {
        return; // refused at connect, or already released
    }
    int id = static_cast<int>(p - server->players);
    // Uses the time copied by server_join_timeouts, because ENet resets the peer, its receive time
    // included, before handing over the event. Silence of 2000 ms counts as graceful, 30000 ms as
    // a timeout. The unsigned subtraction stays right when the millisecond clock wraps.
    bool graceful = enet_time_get() - p->last_heard < SERVER_GRACEFUL_SILENCE_MS;
    log_info("player %d (%s) %s", id, p->name[0] ? p->name : "not joined yet",
             graceful ? "disconnected gracefully" : "timed out");
    server_message_log(server, "disconnect player=%d %s", id, graceful ? "graceful" : "timeout");
    peer->data = nullptr;
    player_release(server, id);
}

void server_join_challenge_reply(Server* server, int id, std::span<const uint8_t> payload) {
    ServerPlayer* p = &server->players[id];
    // A repeated reply finds the stage already changed and is ignored, so it cannot restart the
    // map offer.
    if (p->stage != STAGE_CHALLENGED) {
        return;
    }
    // The size is compared first, so memcmp does not read past a short payload.
    if (payload.size() == sizeof p->challenge && memcmp(payload.data(), p->challenge, payload.size()) == 0) {
        log_info("player %d answered the challenge", id);
        server_offer_map(server, id);
    } else {
        server_kick(server, id, DISCONNECT_KICKED, "wrong challenge reply");
    }
}

void server_join_map_cached(Server* server, int id, std::span<const uint8_t> payload) {
    if (server->players[id].stage == STAGE_MAP_OFFERED) {
        PacketMapCached cached;
        // A message that does not decode counts as "not cached" and the map is sent. `cached` is
        // read only after a successful decode.
        send_map_and_state(server, id, packet_decode(payload, &cached) && cached.cached == 1);
    }
}

void server_join_timeouts(Server* server, double now) {
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        ServerPlayer* p = &server->players[i];
        if (p->stage == STAGE_FREE) {
            continue;
        }
        if (p->peer != nullptr) {
            // Refreshed on each call for server_join_disconnect, which can no longer read it from
            // the peer.
            p->last_heard = p->peer->lastReceiveTime;
        }
        // Comes before the deadlines, so a client marked by server_send is kicked and not sent the
        // map. The branches exclude each other: a kick zeroes the record, and no later test looks
        // at it.
        if (p->behind) {
            server_kick(server, i, DISCONNECT_KICKED, "too slow to keep up");
        } else if (p->stage == STAGE_MAP_OFFERED && now > p->stage_deadline) {
            // No answer to the map offer: the client does not use a cache.
            send_map_and_state(server, i, false);
        } else if (p->stage == STAGE_CHALLENGED && now > p->stage_deadline) {
            server_kick(server, i, DISCONNECT_KICKED, "no challenge reply");
        }
    }
}
