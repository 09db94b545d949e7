// What everyone hears: one message to every player who has the map, and
// into the match recording (see server_broadcast.h).
#include "server_broadcast.h"

#include "server_link.h"
#include "server_record.h"

#include "shared/text.h"

void server_broadcast(Server* server, int except, uint8_t id, const void* payload, size_t length) {
    for (int i = 0; i < SERVER_PLAYER_SLOTS; i++) {
        // Everyone who has the map hears about the world, also while still
        // choosing a team.
        ServerPlayerStage stage = server->players[i].stage;
        if (i != except && (stage == STAGE_JOINING || stage == STAGE_IN_GAME)) {
            server_send(server, i, id, payload, length);
        }
    }
    server_record_broadcast(server, id, payload, length);
}

void server_send_line(Server* server, int id, uint8_t sender, const char* text) {
    PacketChat chat{};
    chat.head.player_id = sender;
    chat.head.chat_type = CHAT_SYSTEM;
    text_copy(chat.text, sizeof chat.text, text);
    uint8_t buffer[PACKET_CHAT_MAX + 8];
    size_t length = packet_chat_encode(chat, buffer);
    server_send(server, id, PACKET_CHAT, buffer, length);
}
