// Received messages about players: positions, orientations and the world
// update, input keys and weapon buttons, tools and colours, player info,
// and spawns (weapon changes are the weapons module's). Each handler gets the payload after the id byte,
// already checked against its minimum length by the dispatcher.
//
// The server's values are checked before they touch the records: positions
// and directions that are not finite, or positions far outside the map, are
// dropped with a log line; a world update never holds more than 256 entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include <glm/vec3.hpp>

// Positions on the wire may lie this far outside the 512 x 512 x 64 map.
constexpr float PLAYER_POSITION_MARGIN = 64.0f;

void read_PacketPosition(const uint8_t* payload, size_t length);
void read_PacketOrientation(const uint8_t* payload, size_t length);
void read_PacketPlayerUpdates(const uint8_t* payload, size_t length);
void read_PacketInputKeys(const uint8_t* payload, size_t length);
void read_PacketWeaponButtons(const uint8_t* payload, size_t length);
void read_PacketSetTool(const uint8_t* payload, size_t length);
void read_PacketSetColor(const uint8_t* payload, size_t length);
void read_PacketPlayerInfo(const uint8_t* payload, size_t length);
void read_PacketShortPlayerData(const uint8_t* payload, size_t length);
void read_PacketSpawnPlayer(const uint8_t* payload, size_t length);

// A wire position that may be taken over, and a wire direction.
bool player_wire_position_sane(float x, float y, float z);
bool player_wire_direction_sane(float x, float y, float z);

// Installs the handlers above into the dispatcher's table.
void player_register_handlers();

// Called when the local player spawns (the camera, the counters and the local
// weapon state have followed by then; the menus follow it). Null: nothing
// beyond that.
extern void (*player_on_local_spawn)();

// The module record: its init installs the handlers.
struct Module;
extern const Module player_messages_module;
