// Handlers of the received messages that change the game state without
// gameplay: the game-state step of PacketStateData, fog, chat and notices,
// players leaving, block edits and block lines. Each gets the payload after the id byte and its length,
// already checked against the message's minimum by the dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>

void read_PacketStateData(const uint8_t* payload, size_t length);
void read_PacketFogColor(const uint8_t* payload, size_t length);
void read_PacketChat(const uint8_t* payload, size_t length);
void read_PacketPlayerLeft(const uint8_t* payload, size_t length);
void read_PacketBlockEdit(const uint8_t* payload, size_t length);
void read_PacketBlockLine(const uint8_t* payload, size_t length);

// Installs the handlers above and the fight handlers (game/combat.h) into the
// dispatcher's table, and the game's answers to the connection's events
// (notices, connection start, the periodic sends); the connection's own
// handlers (handshake, map transfer) are installed by network_init.
void handlers_register();

// The module record: its init runs handlers_register.
struct Module;
extern const Module handlers_module;
