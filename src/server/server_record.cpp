// Recording a match on the server (--record FILE): the demo holds what a
// spectator who had joined at the start would have received — the map
// stream, the game state, then every message the server broadcasts — so
// that the match can be watched later with the client's --play, from any
// seat, by anyone.
#include "server_record.h"
#include "server_link.h"

#include "shared/log.h"
#include "shared/protocol/packets.h"
#include "shared/text.h"

#include <algorithm>
#include <cstring>

bool server_record_start(Server* server) {
    const ServerOptions& o = server->options;
    if (o.record_path[0] == '\0') {
        return true;
    }
    uint8_t version = o.only_v4 ? PROTOCOL_VERSION_SECOND : PROTOCOL_VERSION_FIRST;
    if (!demo_writer_open(&server->recorder, o.record_path, version, server_now(server))) {
        return false;
    }
    ServerMap* map = &server->map;
    PacketMapStart start{};
    start.map_size = static_cast<uint32_t>(map->compressed.size());
    start.crc32 = map->crc32;
    text_copy(start.map_name, sizeof start.map_name, map->name);
    start.long_form = true;
    uint8_t buffer[sizeof(PacketStateDataFull) + 1];
    buffer[0] = PACKET_MAP_START;
    size_t length = packet_map_start_encode(start, buffer + 1);
    server_record_message(server, buffer, length + 1);
    std::vector<uint8_t> piece(SERVER_MAP_CHUNK + 1);
    piece[0] = PACKET_MAP_CHUNK;
    for (size_t offset = 0; offset < map->compressed.size(); offset += SERVER_MAP_CHUNK) {
        size_t n = std::min(SERVER_MAP_CHUNK, map->compressed.size() - offset);
        memcpy(piece.data() + 1, map->compressed.data() + offset, n);
        server_record_message(server, piece.data(), n + 1);
    }
    PacketStateDataFull state{};
    state.head.player_id = SERVER_RECORDER_SLOT;
    if (server->hooks.fill_state != nullptr) {
        server->hooks.fill_state(server, SERVER_RECORDER_SLOT, &state);
    }
    buffer[0] = PACKET_STATE_DATA;
    length = packet_state_data_encode(state, buffer + 1);
    server_record_message(server, buffer, length + 1);
    return demo_writer_active(&server->recorder);
}

void server_record_message(Server* server, const uint8_t* data, size_t length) {
    if (demo_writer_active(&server->recorder)) {
        demo_writer_add(&server->recorder, server_now(server), data, length);
    }
}

void server_record_broadcast(Server* server, uint8_t id, const void* payload, size_t length) {
    if (!demo_writer_active(&server->recorder)) {
        return;
    }
    // Broadcast messages are small; a longer one is copied once.
    uint8_t stack[2048];
    std::vector<uint8_t> heap;
    uint8_t* message = stack;
    if (length + 1 > sizeof stack) {
        heap.resize(length + 1);
        message = heap.data();
    }
    message[0] = id;
    if (length > 0) {
        memcpy(message + 1, payload, length);
    }
    server_record_message(server, message, length + 1);
}

void server_record_stop(Server* server) {
    if (demo_writer_active(&server->recorder)) {
        demo_writer_add(&server->recorder, server_now(server), nullptr, 0); // the match ended here
        demo_writer_close(&server->recorder);
    }
}
