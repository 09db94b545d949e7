// Handlers of the received messages that change the game state without
// gameplay: the game-state step of PacketStateData, fog, challenge, version
// and extension requests, chat and notices, players leaving, block edits and
// block lines. Each gets the payload after the id byte and its length, already
// checked against the message's minimum by the dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>

void read_PacketStateData(const uint8_t* payload, size_t length);
void read_PacketFogColor(const uint8_t* payload, size_t length);
void read_PacketChallenge(const uint8_t* payload, size_t length);
void read_PacketVersionRequest(const uint8_t* payload, size_t length);
void read_PacketExtensionInfo(const uint8_t* payload, size_t length);
void read_PacketChat(const uint8_t* payload, size_t length);
void read_PacketPlayerLeft(const uint8_t* payload, size_t length);
void read_PacketBlockEdit(const uint8_t* payload, size_t length);
void read_PacketBlockLine(const uint8_t* payload, size_t length);

// The platform text of PacketVersionReply: "Quarrybound (<system>) <revision>".
const char* handlers_platform_text();

// Fills the dispatcher's table with the handlers above and the map transfer's.
void network_register_handlers();
