// The local game server's connection handling and game relay: greets a
// client (protocol check, optional version request, challenge and extension
// list), sends the map and the game state, spawns the player, relays what
// players do to the others and applies block edits to its own map.
#include "server.h"
#include "server_record.h"

#include "shared/log.h"
#include "shared/text.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <random>

// How long a client may take to answer the map offer or the challenge.
static constexpr double SERVER_ANSWER_WAIT = 5.0;
// Added to max_players when the ENet host is created: with 32 players the host has 36 peers, so
// clients 33 to 36 can still connect and be told the server is full. They get no player slot,
// because on_connect searches only the first max_players slots.
static constexpr int SERVER_SPARE_PEERS = 4;
// Seconds between a team or weapon change and the next life.
static constexpr int SERVER_RESPAWN_SECONDS = 2;
// World updates (positions and orientations of everyone) per second.
static constexpr double SERVER_WORLD_UPDATE_INTERVAL = 0.1;
// A peer ENet heard from less than this long before its disconnect event
// left on purpose; a timeout needs several seconds of silence.
static constexpr uint32_t SERVER_GRACEFUL_SILENCE_MS = 2500;

// The time in ENet milliseconds at which each slot's peer was last heard from. server_step copies
// it out of the peer while the slot is taken, because ENet resets the peer's own value when it
// delivers the disconnect event, and on_disconnect needs it just then.
static uint32_t last_heard[SERVER_PLAYER_SLOTS];

// Seconds since server_start, on the monotonic clock, so that a change of the system time moves no
// deadline. A clock of 105 s and 250000000 ns with a start_time of 100.0 gives 5.25. Stage
// deadlines, respawn times and the world update interval are all compared on this scale.
double server_now(const Server* server) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec * 1e-9 - server->start_time;
}

// Takes a printf format without a newline, as the line end is added here. Does nothing when
// server_start was given no log path, so callers need not check.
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
    // Flushed line by line, so that the file is up to date while the server runs and keeps its
    // last lines if the process ends abruptly.
    fflush(server->message_log);
}

// Queues one reliable message on channel 0, with the id byte in front of the payload. A slot
// without a peer, such as a bot or a free one, is skipped quietly, which lets the broadcasts loop
// over slots without looking at the peer. ENet sends the packet later, when the host is serviced
// or flushed.
void server_send(Server* server, int player, uint8_t id, const void* payload, size_t length) {
    ENetPeer* peer = server->players[player].peer;
    if (peer == nullptr) {
        return;
    }
    // One byte longer than the payload, for the id. The null data pointer makes ENet allocate the
    // buffer without copying, and the lines below fill it.
    ENetPacket* packet = enet_packet_create(nullptr, length + 1, ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr) {
        FATAL_ALLOC("server_send");
    }
    packet->data[0] = id;
    // Messages without a payload, like the version request, pass a null pointer, which must not
    // reach memcpy.
    if (length > 0) {
        memcpy(packet->data + 1, payload, length);
    }
    // ENet takes ownership of the packet when the send succeeds. On failure it stays ours and
    // would leak if it were not destroyed here.
    if (enet_peer_send(peer, 0, packet) < 0) {
        enet_packet_destroy(packet);
    }
}

// Sends to the slots that have received the map, leaving out slot except; -1 matches no slot and
// so reaches the sender as well. Clients still at the challenge or the map offer are skipped.
void server_broadcast(Server* server, int except, uint8_t id, const void* payload, size_t length) {
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        // Everyone who has the map hears about the world, also while still
        // choosing a team.
        ServerPlayerStage stage = server->players[i].stage;
        if (i != except && (stage == STAGE_JOINING || stage == STAGE_IN_GAME)) {
            server_send(server, i, id, payload, length);
        }
    }
    // Outside the loop and regardless of except, so the recorder gets the message once, even if
    // nobody was there to receive it.
    server_record_broadcast(server, id, payload, length);
}

// Logs a warning the first time a client causes it and returns true just then, so that a client
// repeating a bad message cannot fill the log. The kind is the caller's base constant plus a
// message id or edit result. The marks sit in the player record, so zeroing the slot for a new
// client clears them.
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

// Tells whether this pair of what and why is new for the client, and remembers it. The strings are
// compared and stored as pointers, not as text, so callers must pass strings that keep their
// address for as long as the client stays, such as literals.
bool server_player_first_refusal(Server* server, int id, const char* what, const char* why) {
    if (id < 0 || id >= SERVER_PLAYER_SLOTS) {
        return false;
    }
    ServerPlayer* p = &server->players[id];
    for (int i = 0; i < p->warned_reason_count; i++) {
        if (p->warned_reasons[i][0] == what && p->warned_reasons[i][1] == why) {
            return false;
        }
    }
    // A full table answers false, as if the reason were known: further new reasons go unreported
    // rather than being reported each time.
    if (p->warned_reason_count == SERVER_WARNED_REASONS) {
        return false;
    }
    p->warned_reasons[p->warned_reason_count][0] = what;
    p->warned_reasons[p->warned_reason_count][1] = why;
    p->warned_reason_count++;
    return true;
}

// The shortest payload of each message a client sends, or -1 for ids no
// client sends. Answers whose length is part of their meaning (the map-cached
// answer, the challenge reply) are judged by their handlers.
static int client_message_minimum(uint8_t type) {
    // The values are the fixed part of each record; whatever follows it, such as a name or a chat
    // text, is left to the decoder. -1 and 0 must stay distinct: -1 makes server_handle_message
    // ignore the message, while 0 lets an empty payload through to its case.
    switch (type) {
    case PACKET_POSITION:
        return sizeof(PacketPosition);
    case PACKET_ORIENTATION:
        return sizeof(PacketOrientation);
    case PACKET_INPUT_KEYS:
        return sizeof(PacketInputKeys);
    case PACKET_WEAPON_BUTTONS:
        return sizeof(PacketWeaponButtons);
    case PACKET_HIT:
        return sizeof(PacketHit);
    case PACKET_GRENADE:
        return sizeof(PacketGrenade);
    case PACKET_SET_TOOL:
        return sizeof(PacketSetTool);
    case PACKET_SET_COLOR:
        return sizeof(PacketSetColor);
    case PACKET_PLAYER_INFO:
        return sizeof(PacketPlayerInfoHead);
    case PACKET_BLOCK_EDIT:
        return sizeof(PacketBlockEdit);
    case PACKET_BLOCK_LINE:
        return sizeof(PacketBlockLine);
    case PACKET_CHAT:
        return sizeof(PacketChatHead);
    case PACKET_RELOAD:
        return sizeof(PacketReload);
    case PACKET_CHANGE_TEAM:
        return sizeof(PacketChangeTeam);
    case PACKET_CHANGE_WEAPON:
        return sizeof(PacketChangeWeapon);
    case PACKET_MAP_CACHED:
    case PACKET_CHALLENGE_REPLY:
        return 0;
    case PACKET_VERSION_REPLY:
        return sizeof(PacketVersionReplyHead);
    case PACKET_EXTENSION_INFO:
        // The count byte alone is enough here. Whether the entries it announces are present is
        // found out by packet_extension_info_decode.
        return 1;
    default:
        return -1;
    }
}

// Writes the peer's address and port into out and returns out, so that it can stand directly in a
// call. The caller owns the buffer.
static const char* peer_text(const ENetPeer* peer, char* out, size_t room) {
    char host[32] = "?";
    enet_address_get_host_ip(&peer->address, host, sizeof host);
    snprintf(out, room, "%s:%u", host, peer->address.port);
    return out;
}

// Counts the slots in the game, spectators and bots included, but not clients still connecting or
// choosing a team; connected_count below includes those too.
int server_player_count(const Server* server) {
    int count = 0;
    for (const ServerPlayer& p : server->players) {
        count += p.stage == STAGE_IN_GAME;
    }
    return count;
}

// Counts taken slots at whatever stage. server_stop waits for this to fall to zero, so a slot that
// nobody will free must be cleared before that wait.
static int connected_count(const Server* server) {
    int count = 0;
    for (const ServerPlayer& p : server->players) {
        count += p.stage != STAGE_FREE;
    }
    return count;
}

// Brings the server up in the order its parts depend on each other: clock, player slots, map, game
// mode, recording, log, network host, then discovery and walkers. Returns false, after logging the
// cause in the steps shown here, when a step fails.
bool server_start(Server* server, const ServerOptions& options) {
    server->options = options;
    // server_now subtracts start_time, so it has to be zero for this one reading to give the plain
    // clock value, which then becomes the origin.
    server->start_time = 0;
    server->start_time = server_now(server);
    // Negative means that no client has been sent the game state yet; send_map_and_state replaces
    // it once.
    server->first_game_time = -1;
    server->last_world_update = 0;
    server->stop_requested = false;
    server->message_log = nullptr;
    server->lan_socket_count = 0;
    for (ServerPlayer& p : server->players) {
        // Slots are reset bytewise here and wherever a player leaves, so ServerPlayer must stay a
        // plain record: a member that owns memory would leak or break. All zero bytes stand for a
        // free slot.
        memset(&p, 0, sizeof p);
    }
    if (!server_map_load(&server->map, options.map_path) || !server_map_prepare(&server->map)) {
        return false;
    }
    server_modes_init(server);
    server->recorder = DemoWriter{};
    if (!server_record_start(server)) {
        server_map_free(&server->map);
        return false;
    }
    if (options.log_path[0] != '\0') {
        server->message_log = fopen(options.log_path, "w");
        if (server->message_log == nullptr) {
            log_error("cannot create the message log %s", options.log_path);
            server_map_free(&server->map);
            return false;
        }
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
    // Both ends must use the same compression. A client host without the range coder could not
    // read what this one sends.
    if (enet_host_compress_with_range_coder(server->host) != 0) {
        log_error("cannot switch on range-coder compression");
        enet_host_destroy(server->host);
        server_map_free(&server->map);
        return false;
    }
    // Started once the port is bound and the compression set, so the server is not announced
    // before it can take connections.
    server_discovery_start(server);
    log_info("listening on %s:%u (%s, %d slots%s)", options.bind, options.port,
             options.mode == 0 ? "capture the intel" : "territory control", options.max_players,
             options.only_v4 ? ", protocol 4 only" : "");
    server_walkers_start(server);
    return true;
}

// Marks the slot free and tells the others, if the player was in the game.
static void player_release(Server* server, int id) {
    ServerPlayer* p = &server->players[id];
    // Read before the slot is zeroed, since the stage is lost with it. For the same reason
    // server_modes_drop runs ahead of the memset, while it can still see the player's record.
    bool was_in_game = p->stage == STAGE_IN_GAME;
    if (was_in_game) {
        server_modes_drop(server, id);
    }
    memset(p, 0, sizeof *p);
    // Clients that left before joining were never announced by a spawn message, so the others are
    // told nothing about them.
    if (was_in_game) {
        PacketPlayerLeft left{static_cast<uint8_t>(id)};
        server_broadcast(server, id, PACKET_PLAYER_LEFT, &left, sizeof left);
    }
}

// Ends a client's connection from the server's side and frees its slot at once. The record is
// zeroed on return, so a caller must not go on using the player; send_map_offer, for one, returns
// straight after.
static void kick(Server* server, int id, uint32_t reason, const char* why) {
    ServerPlayer* p = &server->players[id];
    log_warn("disconnecting player %d (%s): %s", id, p->name[0] ? p->name : "joining", why);
    server_message_log(server, "kick player=%d reason=%u why=\"%s\"", id, reason, why);
    if (p->peer != nullptr) {
        // The "later" form lets ENet deliver what is already queued before it disconnects.
        // Clearing data then cuts the peer off from the slot: its late messages and its disconnect
        // event are ignored, and cannot touch a new client that has taken the same slot.
        enet_peer_disconnect_later(p->peer, reason);
        p->peer->data = nullptr;
    }
    player_release(server, id);
}

// Declared ahead because an offer in the short form goes straight on to the transfer.
static void send_map_and_state(Server* server, int id, bool cached);

// Zeroes the slots directly instead of calling player_release, so no player-left messages go out
// to clients that are being disconnected in the same loop.
void server_disconnect_all(Server* server, uint32_t reason) {
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        ServerPlayer* p = &server->players[i];
        if (p->stage != STAGE_FREE) {
            log_info("disconnecting player %d (reason %u, \"%s\")", i, reason,
                     packet_disconnect_reason(reason));
            if (p->peer != nullptr) {
                enet_peer_disconnect_later(p->peer, reason);
                p->peer->data = nullptr;
            }
            memset(p, 0, sizeof *p);
        }
    }
}

static void send_map_offer(Server* server, int id) {
    ServerMap* map = &server->map;
    // Comes before the size and CRC are read, because block edits may have changed the map since
    // the last client was served. It can fail, and without an encoded map there is nothing to
    // offer.
    if (!server_map_prepare(map)) {
        kick(server, id, DISCONNECT_SHUTDOWN, "the map cannot be encoded");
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
    // From here there are two ways on: the client's map-cached answer, or the deadline passing in
    // server_step, which sends the whole map.
    server->players[id].stage = STAGE_MAP_OFFERED;
    server->players[id].stage_deadline = server_now(server) + SERVER_ANSWER_WAIT;
}

// Wire z just above the topmost solid cell of a column.
static float ground_z(const Server* server, int x, int y) {
    // z grows downwards, so the first solid cell from 0 is the topmost: a column solid from z 40
    // gives 39. A column without solid cells is treated as if its lowest cell were solid, giving
    // SERVER_MAP_Z - 2.
    for (int z = 0; z < SERVER_MAP_Z; z++) {
        if (server_map_is_solid(&server->map, x, y, z)) {
            return z - 1.0f;
        }
    }
    return SERVER_MAP_Z - 2.0f;
}

// Builds the game state that a joining client receives, from the options and the current map, and
// works for slot id without changing the server.
void server_fill_state(const Server* server, int id, PacketStateDataFull* state) {
    const ServerOptions& o = server->options;
    // Clears the unused mode's part, the padding of short team names and the fields that the
    // branches below leave alone.
    memset(state, 0, sizeof *state);
    state->head.player_id = static_cast<uint8_t>(id);
    state->head.fog_red = o.fog[0];
    state->head.fog_green = o.fog[1];
    state->head.fog_blue = o.fog[2];
    state->head.team_1_red = o.team_colors[0][0];
    state->head.team_1_green = o.team_colors[0][1];
    state->head.team_1_blue = o.team_colors[0][2];
    state->head.team_2_red = o.team_colors[1][0];
    state->head.team_2_green = o.team_colors[1][1];
    state->head.team_2_blue = o.team_colors[1][2];
    // Ten characters fill the field without a terminator.
    memcpy(state->head.team_1_name, o.team_names[0], strnlen(o.team_names[0], 10));
    memcpy(state->head.team_2_name, o.team_names[1], strnlen(o.team_names[1], 10));
    state->head.gamemode = o.mode;
    if (o.mode == GAME_MODE_CTF) {
        state->ctf.capture_limit = 10;
        // Intel and bases lie on the ground of their columns. The record is
        // packed: its floats are written through memcpy, never a float*.
        float intel[2][3] = {{64, 256, 0}, {448, 256, 0}};
        float base[2][3] = {{32, 256, 0}, {480, 256, 0}};
        // The zero heights in the tables are placeholders. They are looked up now, so a state sent
        // after digging or building has the ground as it is at that moment.
        for (int t = 0; t < 2; t++) {
            intel[t][2] = ground_z(server, (int)intel[t][0], (int)intel[t][1]);
            base[t][2] = ground_z(server, (int)base[t][0], (int)base[t][1]);
        }
        memcpy(state->ctf.team_1_intel.position, intel[0], sizeof intel[0]);
        memcpy(state->ctf.team_2_intel.position, intel[1], sizeof intel[1]);
        memcpy(state->ctf.team_1_base, base[0], sizeof base[0]);
        memcpy(state->ctf.team_2_base, base[1], sizeof base[1]);
    } else {
        // A row of territories across the middle, alternating owners.
        state->tc.territory_count = 8;
        // The x values run from 32 to 480 in steps of 64. Indices 0 to 3, up to x 224, belong to
        // TEAM_1 and 4 to 7, from x 288, to TEAM_2.
        for (int i = 0; i < 8; i++) {
            PacketTcTerritory* t = &state->tc.territories[i];
            t->x = 32.0f + 64.0f * i;
            t->y = 256;
            t->z = ground_z(server, (int)t->x, (int)t->y);
            t->team = i < 4 ? TEAM_1 : TEAM_2;
        }
    }
    // Called last, so that whatever the game mode writes replaces the starting values above.
    server_modes_fill_state(server, state);
}

// Describes the player in slot about to the client in slot to. It serves newcomers, who missed the
// spawn messages of those already playing.
static void send_player_info(Server* server, int to, int about) {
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
static void send_map_and_state(Server* server, int id, bool cached) {
    ServerMap* map = &server->map;
    double started = server_now(server);
    size_t sent = 0;
    // A client that has the map in its cache gets no pieces, just the state and players below.
    if (!cached) {
        for (size_t offset = 0; offset < map->compressed.size(); offset += SERVER_MAP_CHUNK) {
            // The last piece is whatever remains. If SERVER_MAP_CHUNK were 1000, a map of 2500
            // bytes would go out as 1000, 1000 and 500.
            size_t piece = std::min(SERVER_MAP_CHUNK, map->compressed.size() - offset);
            server_send(server, id, PACKET_MAP_CHUNK, map->compressed.data() + offset, piece);
            sent += piece;
        }
    }
    PacketStateDataFull state;
    server_fill_state(server, id, &state);
    uint8_t buffer[sizeof(PacketStateDataFull)];
    size_t length = packet_state_data_encode(state, buffer);
    server_send(server, id, PACKET_STATE_DATA, buffer, length);
    for (int other = 0; other < SERVER_PLAYER_SLOTS; other++) {
        if (other != id && server->players[other].stage == STAGE_IN_GAME) {
            send_player_info(server, id, other);
        }
    }
    // Set after everything above is queued. This stage is what makes server_broadcast include the
    // client, so world messages reach it behind the state they build on. The zero clears the
    // deadline of the map offer.
    server->players[id].stage = STAGE_JOINING;
    server->players[id].stage_deadline = 0;
    if (server->first_game_time < 0) {
        server->first_game_time = server_now(server);
    }
    log_info("player %d: %s, %zu bytes of map queued in %.1f ms", id,
             cached ? "map taken from the client's cache" : "map sent", sent,
             (server_now(server) - started) * 1000);
}

// Takes a new peer through the checks, gives it the lowest free slot and starts the greeting.
// version is the number the client passed to ENet with its connect request.
static void on_connect(Server* server, ENetPeer* peer, uint32_t version) {
    char from[48];
    peer_text(peer, from, sizeof from);
    uint32_t wanted = server->options.only_v4 ? PROTOCOL_VERSION_SECOND : PROTOCOL_VERSION_FIRST;
    if (version != wanted) {
        log_warn("client %s speaks protocol %u, this server %u: disconnecting (\"Wrong protocol\")", from,
                 version, wanted);
        server_message_log(server, "refused peer=%s protocol=%u", from, version);
        // The peer's data is left null here and in the full-server case below, and that is how
        // on_disconnect and server_step tell that no slot belongs to it.
        enet_peer_disconnect_later(peer, DISCONNECT_WRONG_PROTOCOL);
        return;
    }
    int id = -1;
    // Bounded by max_players, not by the size of the table, so the option limits how many clients
    // get in.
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
    p->peer = peer;
    p->tool = TOOL_GUN;
    // A colour until the join request brings the player's own.
    p->color = packet_color_pack(111, 111, 111);
    // Links the ENet peer to its slot. Messages and the disconnect event find the player through
    // this pointer, so it has to be null again before the slot is given up.
    peer->data = p;
    // The slot may still hold the time of its previous user. Without this, a client that leaves
    // before the next pass of server_step would be judged by that old value.
    last_heard[id] = enet_time_get();
    log_info("client %s connected as player %d (protocol %u)", from, id, version);
    server_message_log(server, "connect player=%d peer=%s protocol=%u", id, from, version);
    if (server->options.version_request) {
        server_send(server, id, PACKET_VERSION_REQUEST, nullptr, 0);
    }
    if (server->options.extensions) {
        PacketExtensionInfo ext{};
        ext.count = 2;
        ext.entries[0] = {0x00, 1};
        ext.entries[1] = {0xC0, 1};
        uint8_t buffer[8];
        size_t length = packet_extension_info_encode(ext, buffer);
        server_send(server, id, PACKET_EXTENSION_INFO, buffer, length);
    }
    if (server->options.challenge) {
        // Static, so that the sequence continues from client to client. A generator seeded anew
        // here would give two clients connecting in the same second the same bytes.
        static std::mt19937 random(static_cast<uint32_t>(time(nullptr)));
        for (uint8_t& b : p->challenge) {
            b = static_cast<uint8_t>(random());
        }
        server_send(server, id, PACKET_CHALLENGE, p->challenge, sizeof p->challenge);
        // The map offer waits for the reply: server_handle_message makes it when the bytes match,
        // and server_step kicks the client when the deadline passes first.
        p->stage = STAGE_CHALLENGED;
        p->stage_deadline = server_now(server) + SERVER_ANSWER_WAIT;
        return;
    }
    send_map_offer(server, id);
}

static void on_disconnect(Server* server, ENetPeer* peer) {
    auto* p = static_cast<ServerPlayer*>(peer->data);
    if (p == nullptr) {
        return; // refused at connect, or already released
    }
    // The data pointer points into the players array, so the difference is the slot number.
    int id = static_cast<int>(p - server->players);
    // Unsigned arithmetic keeps the difference right when the millisecond counter wraps. Last
    // heard 40 ms ago counts as graceful, 6000 ms ago as a timeout.
    bool graceful = enet_time_get() - last_heard[id] < SERVER_GRACEFUL_SILENCE_MS;
    log_info("player %d (%s) %s", id, p->name[0] ? p->name : "not joined yet",
             graceful ? "disconnected gracefully" : "timed out");
    server_message_log(server, "disconnect player=%d %s", id, graceful ? "graceful" : "timeout");
    // ENet reuses peers for later connections, and a stale pointer would attach the next client to
    // this slot.
    peer->data = nullptr;
    player_release(server, id);
}

// Spawn points: the first team in the west, the second in the east, on the
// ground of the column.
static void spawn_position(const Server* server, int id, uint8_t team, float out[3]) {
    // Derived from the slot number, so that players spread out and a slot returns to the same
    // column. Slot 5 on TEAM_1 gets x = 80 + 35 = 115 and y = 232 + 65 % 48 = 249. With the ground
    // at z 40 it spawns at (115.5, 249.5, 37.6). Spectators use x 256.
    int x = team == TEAM_1 ? 80 + (id * 7) % 48 : (team == TEAM_2 ? 384 + (id * 7) % 48 : 256);
    int y = 232 + (id * 13) % 48;
    int top = SERVER_MAP_Z - 1;
    for (int z = 0; z < SERVER_MAP_Z; z++) {
        if (server_map_is_solid(&server->map, x, y, z)) {
            top = z;
            break;
        }
    }
    out[0] = x + 0.5f;
    out[1] = y + 0.5f;
    // z points down, so subtracting lifts the player above the ground cell. Spectators start at
    // height 0, the top of the map.
    out[2] = team == TEAM_SPECTATOR ? 0.0f : top - 2.4f;
}

// Replaces control characters with '_' in place, keeping the length. It is applied to names, chat
// and platform texts before they are logged or passed on, so a client cannot put line breaks or
// terminal codes into them.
void server_text_clean(char* text) {
    for (char* c = text; *c != '\0'; c++) {
        // The cast matters where char is signed: bytes from 128 up would be negative, compare as
        // below 32 and be replaced, which would ruin UTF-8 text.
        if (static_cast<unsigned char>(*c) < 32 || *c == 127) {
            *c = '_';
        }
    }
}

// Gives a player with an empty or all-spaces name one made from the slot number, such as
// "Player3". An empty name counts as blank because the loop does not run. The buffer must have
// room for 17 bytes, the limit passed to snprintf.
static void sanitize_name(char* name, int id) {
    server_text_clean(name);
    size_t length = strlen(name);
    bool blank = true;
    for (size_t i = 0; i < length; i++) {
        blank = blank && name[i] == ' ';
    }
    if (blank) {
        snprintf(name, 17, "Player%d", id);
    }
}

// Starts a new life for the player with the team and weapon in its record, and announces it. Used
// for joining, for respawns and for a spectator's change of team, so those fields must be set
// beforehand.
void server_spawn_player(Server* server, int id) {
    ServerPlayer* p = &server->players[id];
    p->spawns++;
    spawn_position(server, id, p->team, p->position);
    // TEAM_1 looks towards +x, where the other team spawns; everybody else looks towards -x.
    p->orientation[0] = p->team == TEAM_1 ? 1.0f : -1.0f;
    p->orientation[1] = p->orientation[2] = 0;
    // Zero means that no respawn is pending. If the time were left standing, server_step would
    // spawn the player again on each pass.
    p->respawn_at = 0;
    server_fighter_spawn(server, id);
    PacketSpawnPlayer spawn{};
    spawn.head.player_id = static_cast<uint8_t>(id);
    spawn.head.weapon = p->weapon;
    spawn.head.team = p->team;
    spawn.head.x = p->position[0];
    spawn.head.y = p->position[1];
    spawn.head.z = p->position[2];
    text_copy(spawn.name, sizeof spawn.name, p->name);
    uint8_t buffer[64];
    size_t length = packet_spawn_player_encode(spawn, buffer);
    // Sent to the player as well, who learns the chosen position from it.
    server_broadcast(server, -1, PACKET_SPAWN_PLAYER, buffer, length);
}

// Handles the join request of a client that has the map. Values that make no sense are replaced
// rather than refused, so a request that decodes leads into the game.
static void on_join(Server* server, int id, std::span<const uint8_t> payload) {
    PacketPlayerInfo info;
    if (!packet_player_info_decode(payload, &info)) {
        server_player_warn(server, id, SERVER_WARN_SHORT + PACKET_PLAYER_INFO,
                           "player %d: short join request (%zu bytes) dropped", id, payload.size());
        return;
    }
    ServerPlayer* p = &server->players[id];
    uint8_t team = info.head.team;
    if (team != TEAM_1 && team != TEAM_2 && team != TEAM_SPECTATOR) {
        server_player_warn(server, id, SERVER_WARN_REFUSED + PACKET_PLAYER_INFO,
                           "player %d asked for team %u: made a spectator", id, team);
        // Spectator is the harmless choice for an unknown team. An unknown weapon becomes the
        // rifle below.
        team = TEAM_SPECTATOR;
    }
    p->team = team;
    p->weapon = info.head.weapon <= WEAPON_SHOTGUN ? info.head.weapon : uint8_t(WEAPON_RIFLE);
    p->tool = TOOL_GUN;
    p->kills = 0;
    p->color = packet_color_pack(info.head.blue, info.head.green, info.head.red);
    text_copy(p->name, sizeof p->name, info.name);
    sanitize_name(p->name, id);
    p->stage = STAGE_IN_GAME;
    server_spawn_player(server, id);
    // The spawn message is filled without a colour, so the others get it separately. It follows
    // the spawn, when they already know the player.
    PacketSetColor color{static_cast<uint8_t>(id), 0, 0, 0};
    packet_color_unpack(p->color, &color.blue, &color.green, &color.red);
    server_broadcast(server, id, PACKET_SET_COLOR, &color, sizeof color);
    log_info("player %d joined as \"%s\" on team %u with weapon %u at (%.1f, %.1f, %.1f)", id, p->name, team,
             p->weapon, p->position[0], p->position[1], p->position[2]);
}

// A team or weapon change takes effect at the next life: the player dies
// with the matching kill type and comes back after the respawn delay. A
// spectator has no life to lose and changes at once.
static void change_loadout(Server* server, int id, uint8_t team, uint8_t weapon, uint8_t kill_type) {
    ServerPlayer* p = &server->players[id];
    // False in two cases: for a spectator, and for a player who is already waiting to respawn.
    bool was_playing = p->team != TEAM_SPECTATOR && p->respawn_at == 0;
    p->team = team;
    p->weapon = weapon;
    if (!was_playing) {
        // A spectator spawns at once. A player already waiting keeps the running delay and comes
        // back with the new team and weapon, so changing twice neither shortens nor extends the
        // wait.
        if (p->respawn_at == 0) {
            server_spawn_player(server, id);
        }
        return;
    }
    p->fight.alive = false;
    server_modes_drop(server, id);
    // Killer and victim are the same player, and the kill type tells clients why.
    PacketKill kill{static_cast<uint8_t>(id), static_cast<uint8_t>(id), kill_type,
                    static_cast<uint8_t>(SERVER_RESPAWN_SECONDS)};
    server_broadcast(server, -1, PACKET_KILL, &kill, sizeof kill);
    // server_step brings the player back once this time is reached: a change at 100.0 s respawns
    // at 102.0 s or on the first pass after it.
    p->respawn_at = server_now(server) + SERVER_RESPAWN_SECONDS;
}

// True when the three values are real numbers within low and high, both included. The isfinite
// test is needed for NaN, which is neither below low nor above high and would pass the range test
// alone.
static bool finite3(const float v[3], float low, float high) {
    for (int i = 0; i < 3; i++) {
        if (!std::isfinite(v[i]) || v[i] < low || v[i] > high) {
            return false;
        }
    }
    return true;
}

// Changes the server's map first and tells the clients only if that worked, so their maps follow
// this one. edit.player_id indexes the players for the colour and must be a valid slot. reporter
// is the client to charge a refusal to, or negative to have each refusal logged.
bool server_apply_block_edit(Server* server, const PacketBlockEdit& edit, const char* source, int reporter) {
    ServerEditResult result = server_map_block_edit(&server->map, edit.action, edit.x, edit.y, edit.z,
                                                    server->players[edit.player_id].color);
    if (result != SERVER_EDIT_OK) {
        if (reporter < 0) {
            log_warn("block edit by %s refused (%s): action %u at (%d, %d, %d)", source,
                     server_edit_result_text(result), edit.action, edit.x, edit.y, edit.z);
        } else {
            // Adding the result gives each cause its own mark, so a client's first refusal of
            // another kind is still logged. The message log below gets every refusal regardless.
            server_player_warn(server, reporter, SERVER_WARN_EDIT + result,
                               "block edit by %s refused (%s): action %u at (%d, %d, %d)", source,
                               server_edit_result_text(result), edit.action, edit.x, edit.y, edit.z);
        }
        server_message_log(server, "refused block_edit player=%u action=%u x=%d y=%d z=%d why=\"%s\"",
                           edit.player_id, edit.action, edit.x, edit.y, edit.z,
                           server_edit_result_text(result));
        return false;
    }
    // The sender is included, so a client gets its own edit back as confirmation. A refused edit
    // produces no message to it from here.
    server_broadcast(server, -1, PACKET_BLOCK_EDIT, &edit, sizeof edit);
    return true;
}

// The counterpart of server_apply_block_edit for lines, with the same rules for the slot number,
// the reporter and the order of applying and sending.
bool server_apply_block_line(Server* server, const PacketBlockLine& line, const char* source, int reporter) {
    const int32_t start[3] = {line.sx, line.sy, line.sz};
    const int32_t end[3] = {line.ex, line.ey, line.ez};
    ServerEditResult result =
        server_map_block_line(&server->map, start, end, server->players[line.player_id].color);
    if (result != SERVER_EDIT_OK) {
        if (reporter < 0) {
            log_warn("block line by %s refused (%s): (%d, %d, %d) to (%d, %d, %d)", source,
                     server_edit_result_text(result), line.sx, line.sy, line.sz, line.ex, line.ey, line.ez);
        } else {
            server_player_warn(server, reporter, SERVER_WARN_LINE + result,
                               "block line by %s refused (%s): (%d, %d, %d) to (%d, %d, %d)", source,
                               server_edit_result_text(result), line.sx, line.sy, line.sz, line.ex, line.ey,
                               line.ez);
        }
        server_message_log(server, "refused block_line player=%u why=\"%s\"", line.player_id,
                           server_edit_result_text(result));
        return false;
    }
    server_broadcast(server, -1, PACKET_BLOCK_LINE, &line, sizeof line);
    return true;
}

// Messages of a spawned player. Every message that names a player is
// rewritten to name the sender: nobody speaks or builds for someone else.
static void on_game_message(Server* server, int id, uint8_t type, std::span<const uint8_t> payload) {
    ServerPlayer* p = &server->players[id];
    char source[40];
    snprintf(source, sizeof source, "player %d", id);
    switch (type) {
    case PACKET_POSITION: {
        PacketPosition m;
        if (packet_decode(payload, &m)) {
            const float v[3] = {m.x, m.y, m.z};
            // Stored but not relayed at once: positions and orientations go out together in
            // send_world_update. The range leaves players some room beyond the edges of the map.
            if (finite3(v, -64.0f, 576.0f)) {
                memcpy(p->position, v, sizeof v);
            } else {
                server_player_warn(server, id, SERVER_WARN_REFUSED + type,
                                   "player %d: position (%g, %g, %g) outside the world ignored", id, v[0],
                                   v[1], v[2]);
            }
        }
        break;
    }
    case PACKET_ORIENTATION: {
        PacketOrientation m;
        if (packet_decode(payload, &m)) {
            const float v[3] = {m.x, m.y, m.z};
            // Wider than a unit vector needs, which tolerates rounding. The vector is stored as
            // sent, without normalising it.
            if (finite3(v, -2.0f, 2.0f)) {
                memcpy(p->orientation, v, sizeof v);
            } else {
                server_player_warn(server, id, SERVER_WARN_REFUSED + type,
                                   "player %d: orientation (%g, %g, %g) is no direction, ignored", id, v[0],
                                   v[1], v[2]);
            }
        }
        break;
    }
    case PACKET_INPUT_KEYS: {
        PacketInputKeys m;
        if (packet_decode(payload, &m)) {
            m.player_id = static_cast<uint8_t>(id);
            p->keys = m.keys;
            // Sends the decoded record rather than the payload, so extra bytes after it are not
            // passed on. The sender is left out, as it knows its own keys. The cases below work
            // the same way.
            server_broadcast(server, id, type, &m, sizeof m);
        }
        break;
    }
    case PACKET_WEAPON_BUTTONS: {
        PacketWeaponButtons m;
        if (packet_decode(payload, &m)) {
            m.player_id = static_cast<uint8_t>(id);
            // Keeps the two lowest bits and drops the rest: 7 becomes 3.
            m.buttons &= 3;
            p->buttons = m.buttons;
            server_broadcast(server, id, type, &m, sizeof m);
        }
        break;
    }
    case PACKET_SET_TOOL: {
        // Zeroed because the warning below prints the tool even when decoding failed.
        PacketSetTool m{};
        if (packet_decode(payload, &m) && m.tool <= TOOL_GRENADE) {
            m.player_id = static_cast<uint8_t>(id);
            p->tool = m.tool;
            server_broadcast(server, id, type, &m, sizeof m);
        } else {
            server_player_warn(server, id, SERVER_WARN_REFUSED + type, "player %d: tool %u does not exist",
                               id, m.tool);
        }
        break;
    }
    case PACKET_SET_COLOR: {
        PacketSetColor m;
        if (packet_decode(payload, &m)) {
            m.player_id = static_cast<uint8_t>(id);
            p->color = packet_color_pack(m.blue, m.green, m.red);
            server_broadcast(server, id, type, &m, sizeof m);
        }
        break;
    }
    case PACKET_GRENADE: {
        PacketGrenade m;
        if (packet_decode(payload, &m)) {
            m.player_id = static_cast<uint8_t>(id);
            const float pos[3] = {m.x, m.y, m.z}, vel[3] = {m.vx, m.vy, m.vz};
            // The combat code decides whether the throw counts, and the others hear of accepted
            // grenades only.
            if (server_combat_grenade(server, id, m.fuse_length, pos, vel)) {
                server_broadcast(server, id, type, &m, sizeof m);
            }
        }
        break;
    }
    case PACKET_RELOAD: {
        PacketReload m;
        if (packet_decode(payload, &m) && server_combat_reload(server, id, m.ammo, m.reserve)) {
            m.player_id = static_cast<uint8_t>(id);
            server_broadcast(server, id, type, &m, sizeof m);
        }
        break;
    }
    case PACKET_CHANGE_WEAPON: {
        PacketChangeWeapon m{};
        // Choosing the weapon already held matches neither branch and does nothing, so it costs
        // the player no life.
        if (packet_decode(payload, &m) && m.weapon <= WEAPON_SHOTGUN && m.weapon != p->weapon) {
            m.player_id = static_cast<uint8_t>(id);
            server_broadcast(server, id, type, &m, sizeof m);
            change_loadout(server, id, p->team, m.weapon, KILL_WEAPON_CHANGE);
        } else if (m.weapon > WEAPON_SHOTGUN) {
            server_player_warn(server, id, SERVER_WARN_REFUSED + type, "player %d: weapon %u does not exist",
                               id, m.weapon);
        }
        break;
    }
    case PACKET_CHANGE_TEAM: {
        PacketChangeTeam m{};
        bool exists =
            packet_decode(payload, &m) && (m.team == TEAM_1 || m.team == TEAM_2 || m.team == TEAM_SPECTATOR);
        // The current team is ignored quietly; the warning is for teams that do not exist or a
        // message that does not decode.
        if (exists && m.team != p->team) {
            change_loadout(server, id, m.team, p->weapon, KILL_TEAM_CHANGE);
        } else if (!exists) {
            server_player_warn(server, id, SERVER_WARN_REFUSED + type, "player %d: team %u does not exist",
                               id, m.team);
        }
        break;
    }
    case PACKET_BLOCK_EDIT: {
        PacketBlockEdit m;
        // Two checks in turn: the combat code decides whether this player may make the edit, then
        // server_apply_block_edit whether the map allows it.
        if (packet_decode(payload, &m) && server_combat_block_edit(server, id, m.action, m.x, m.y, m.z)) {
            m.player_id = static_cast<uint8_t>(id);
            server_apply_block_edit(server, m, source, id);
        }
        break;
    }
    case PACKET_BLOCK_LINE: {
        PacketBlockLine m;
        if (packet_decode(payload, &m)) {
            m.player_id = static_cast<uint8_t>(id);
            const int32_t start[3] = {m.sx, m.sy, m.sz}, end[3] = {m.ex, m.ey, m.ez};
            // The null output asks server_cube_line for its result alone, without having the cells
            // stored.
            if (server_combat_block_line(server, id, start, end, server_cube_line(start, end, nullptr))) {
                server_apply_block_line(server, m, source, id);
            }
        }
        break;
    }
    case PACKET_CHAT: {
        PacketChat m;
        if (!packet_chat_decode(payload, &m)) {
            break;
        }
        m.head.player_id = static_cast<uint8_t>(id);
        if (m.head.chat_type != CHAT_ALL && m.head.chat_type != CHAT_TEAM) {
            m.head.chat_type = CHAT_ALL; // players cannot send system lines or notices
        }
        // Keep chat within what a client's line holds.
        m.text[PACKET_CHAT_MAX] = '\0';
        server_text_clean(m.text);
        uint8_t buffer[PACKET_CHAT_MAX + 8];
        size_t length = packet_chat_encode(m, buffer);
        log_info("chat %s%s: %s", p->name, m.head.chat_type == CHAT_TEAM ? " (team)" : "", m.text);
        for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
            const ServerPlayer& to = server->players[i];
            // Sent directly instead of by server_broadcast, which knows no teams. The sender fits
            // both conditions and so sees the line come back, while clients still choosing a team
            // get no chat, and the recorder is not handed it here.
            if (to.stage == STAGE_IN_GAME && (m.head.chat_type == CHAT_ALL || to.team == p->team)) {
                server_send(server, i, PACKET_CHAT, buffer, length);
            }
        }
        break;
    }
    case PACKET_HIT: {
        PacketHit m;
        if (packet_decode(payload, &m)) {
            // The player number in this message is passed on as sent, beside the sender's id,
            // since it names the player who was hit.
            server_combat_hit(server, id, m.player_id, m.hit_type);
        }
        break;
    }
    default:
        // Ids no client sends never pass the length gate.
        break;
    }
}

// Entry point for a received packet. After the length gate, the message must suit the client's
// stage: challenge reply, map answer and join request each count in one stage and are dropped
// quietly in others. Game messages need a spawned player; version and extension answers are taken
// at every stage after connecting.
void server_handle_message(Server* server, int id, const uint8_t* data, size_t length) {
    ServerPlayer* p = &server->players[id];
    if (p->stage == STAGE_FREE || length == 0) {
        return;
    }
    // Ahead of the checks, so that messages refused below are logged too.
    server_log_message(server, id, data, length);
    uint8_t type = data[0];
    std::span<const uint8_t> payload(data + 1, length - 1);
    // One gate for the length of every message, so that each handler below
    // reads a whole record.
    int minimum = client_message_minimum(type);
    if (minimum < 0) {
        server_player_warn(server, id, SERVER_WARN_REFUSED + type,
                           "player %d: message id %u is not one a client sends, ignored", id, type);
        return;
    }
    if (payload.size() < static_cast<size_t>(minimum)) {
        server_player_warn(server, id, SERVER_WARN_SHORT + type,
                           "player %d: message %u with %zu payload bytes, shorter than its %d, dropped", id,
                           type, payload.size(), minimum);
        return;
    }
    switch (type) {
    case PACKET_VERSION_REPLY: {
        PacketVersionReplyHead head;
        if (packet_decode(payload, &head)) {
            char platform[64] = "";
            // The text starts after the four head bytes. The gate has made sure that the head is
            // there, so the subtraction cannot wrap.
            packet_text_copy(platform, sizeof platform, payload.data() + 4, payload.size() - 4);
            server_text_clean(platform);
            log_info("player %d runs client 0x%02X v%u.%u.%u on %s", id, head.client, head.major, head.minor,
                     head.patch, platform);
        }
        return;
    }
    case PACKET_EXTENSION_INFO: {
        PacketExtensionInfo ext;
        if (packet_extension_info_decode(payload, &ext)) {
            log_info("player %d supports %u extensions", id, ext.count);
        } else {
            server_player_warn(server, id, SERVER_WARN_SHORT + type,
                               "player %d: extension list shorter than its count, dropped", id);
        }
        return;
    }
    case PACKET_CHALLENGE_REPLY:
        if (p->stage == STAGE_CHALLENGED) {
            // The size is compared first, so that memcmp does not read beyond a short reply.
            if (payload.size() == sizeof p->challenge &&
                memcmp(payload.data(), p->challenge, payload.size()) == 0) {
                log_info("player %d answered the challenge", id);
                send_map_offer(server, id);
            } else {
                kick(server, id, DISCONNECT_KICKED, "wrong challenge reply");
            }
        }
        return;
    case PACKET_MAP_CACHED:
        // An answer that arrives after the deadline finds the client in a later stage and is
        // ignored, otherwise the map would be sent twice.
        if (p->stage == STAGE_MAP_OFFERED) {
            PacketMapCached cached;
            // Just a readable answer with the value 1 skips the transfer. With an unreadable one
            // the field is not looked at and the map is sent.
            send_map_and_state(server, id, packet_decode(payload, &cached) && cached.cached == 1);
        }
        return;
    case PACKET_PLAYER_INFO:
        // Accepted once per connection: on_join moves the client on to STAGE_IN_GAME, and later
        // changes go through the team and weapon messages.
        if (p->stage == STAGE_JOINING) {
            on_join(server, id, payload);
        }
        return;
    default:
        if (p->stage == STAGE_IN_GAME) {
            on_game_message(server, id, type, payload);
        }
        return;
    }
}

// Positions and orientations of every spawned player, in the addressed form.
// A count that is a multiple of 24 would be read as the indexed form, so the
// last entry then goes in a message of its own.
static void send_world_update(Server* server) {
    static PacketPlayerUpdateAddressed entries[SERVER_PLAYER_SLOTS];
    int count = 0;
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        const ServerPlayer& p = server->players[i];
        if (p.stage == STAGE_IN_GAME && p.team != TEAM_SPECTATOR) {
            PacketPlayerUpdateAddressed* e = &entries[count++];
            e->player_id = static_cast<uint8_t>(i);
            memcpy(e->position, p.position, sizeof e->position);
            memcpy(e->orientation, p.orientation, sizeof e->orientation);
        }
    }
    if (count == 0) {
        return;
    }
    // For 48 players this sends 47 entries and then 1, for 24 it sends 23 and 1, and 25 fit in one
    // message. Neither part is then a multiple of 24 itself.
    int first = count % 24 == 0 ? count - 1 : count;
    server_broadcast(server, -1, PACKET_PLAYER_UPDATES, entries, first * sizeof entries[0]);
    if (first < count) {
        server_broadcast(server, -1, PACKET_PLAYER_UPDATES, &entries[first], sizeof entries[0]);
    }
}

// One pass of the server loop: handles the waiting network events, then deadlines and respawns,
// combat, walkers and, when due, the world update. It waits up to wait_ms for the first event, so
// the caller sets the pace when the network is quiet.
void server_step(Server* server, uint32_t wait_ms) {
    ENetEvent event;
    int result = enet_host_service(server->host, &event, wait_ms);
    while (result > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            on_connect(server, event.peer, event.data);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            on_disconnect(server, event.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            // Null for peers that were refused or kicked but are still connected while ENet
            // finishes the disconnect. Their packets are dropped, but must still be destroyed
            // below.
            if (event.peer->data != nullptr) {
                int id = static_cast<int>(static_cast<ServerPlayer*>(event.peer->data) - server->players);
                server_handle_message(server, id, event.packet->data, event.packet->dataLength);
            }
            enet_packet_destroy(event.packet);
            break;
        default:
            break;
        }
        // Takes the remaining events without waiting or reading the network again, which ends the
        // loop even under steady traffic.
        result = enet_host_check_events(server->host, &event);
    }
    double now = server_now(server);
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        ServerPlayer* p = &server->players[i];
        if (p->stage == STAGE_FREE) {
            continue;
        }
        // Bots occupy a slot but have no connection, so there is nothing to copy for them.
        if (p->peer != nullptr) {
            last_heard[i] = p->peer->lastReceiveTime;
        }
        if (p->stage == STAGE_MAP_OFFERED && now > p->stage_deadline) {
            // No answer to the map offer: the client does not use a cache.
            send_map_and_state(server, i, false);
        } else if (p->stage == STAGE_CHALLENGED && now > p->stage_deadline) {
            // This zeroes the slot. The checks form one else-if chain so that nothing further is
            // done with the player in this pass.
            kick(server, i, DISCONNECT_KICKED, "no challenge reply");
        } else if (p->stage == STAGE_IN_GAME && p->respawn_at > 0 && now >= p->respawn_at) {
            server_spawn_player(server, i);
        }
    }
    server_combat_tick(server, now);
    server_walkers_step(server);
    if (now - server->last_world_update >= SERVER_WORLD_UPDATE_INTERVAL) {
        // Set to the present time rather than advanced by the interval, so that after a long pause
        // one update goes out instead of a burst to catch up.
        server->last_world_update = now;
        send_world_update(server);
    }
    server_discovery_poll(server);
}

// Closes everything server_start opened. The map is exported before it is freed, and the host is
// destroyed after the clients had time to answer.
void server_stop(Server* server) {
    server_record_stop(server);
    if (server->options.export_path[0] != '\0') {
        size_t bytes = vxl_write_file(&server->map.vxl, server->options.export_path);
        if (bytes == 0) {
            log_error("cannot write the map to %s", server->options.export_path);
        } else {
            log_info("map written to %s (%zu bytes)", server->options.export_path, bytes);
        }
    }
    for (ServerPlayer& p : server->players) {
        if (p.bot) {
            // A bot's slot would otherwise keep connected_count above zero and make the wait below
            // run its full second.
            memset(&p, 0, sizeof p); // nobody to wait for
        }
    }
    int peers = connected_count(server);
    log_info("shutting down: disconnecting %d client%s", peers, peers == 1 ? "" : "s");
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        if (server->players[i].stage != STAGE_FREE && server->players[i].peer != nullptr) {
            // Unlike the "later" form used for kicks, this does not hold the disconnect back for
            // messages still queued.
            enet_peer_disconnect(server->players[i].peer, DISCONNECT_SHUTDOWN);
        }
    }
    // Give the peers a moment to acknowledge, then drop whoever is left.
    double until = server_now(server) + 1.0;
    ENetEvent event;
    // Ends when the last slot is cleared or after one second. The 20 ms limit on each wait lets
    // the time be checked again when nothing arrives.
    while (connected_count(server) > 0 && server_now(server) < until) {
        if (enet_host_service(server->host, &event, 20) > 0) {
            if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer->data != nullptr) {
                auto* p = static_cast<ServerPlayer*>(event.peer->data);
                event.peer->data = nullptr;
                memset(p, 0, sizeof *p);
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                // Messages are no longer handled during the shutdown, but their packets still
                // belong to us and have to be freed.
                enet_packet_destroy(event.packet);
            }
        }
    }
    // Sends what is still queued, as destroying the host would discard it.
    enet_host_flush(server->host);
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
