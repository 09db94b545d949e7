// The fight as the server reports it: health, kills and the kill feed, the
// death camera's start and the respawn countdown, grenades thrown by others,
// reloads, restocks, weapon changes and player statistics, and the
// objectives of both game modes (intel carried, dropped and captured, bases,
// territories and their capture bar) with their texts and the round's end.
// Handlers run on the main thread, called by the dispatcher with a payload
// already checked against the message's minimum length.
#pragma once

#include <cstddef>
#include <cstdint>

// The HUD's respawn countdown: set when the local player dies.
// The round's countdown (nothing counting until a kill message starts it);
// every map start starts it afresh.
struct RespawnCountdown {
    float death_time = 0.0f;  // seconds
    int seconds = 0;          // until the respawn, from the kill message
    int last_announced = 255; // the count last announced (255: none yet)
};
extern RespawnCountdown respawn_countdown;

// The kill-feed line of a kill, or false when the kill type has no text.
// Killer and victim names come from the player table.
bool combat_kill_text(uint8_t kill_type, uint8_t killer, uint8_t victim, char* out, size_t room);
// The grid label of a territory at wire (x, y): 'A' + x / 64, '1' + y / 64.
void combat_grid_label(float x, float y, char out[3]);

// Wire positions the server may name for objects: finite, inside the map with
// some room above and around it (so that every later float-to-int cast of them
// is defined).
bool object_position_sane(float x, float y, float z);

void read_PacketHealth(const uint8_t* payload, size_t length);
void read_PacketGrenade(const uint8_t* payload, size_t length);
void read_PacketObjectPosition(const uint8_t* payload, size_t length);
void read_PacketKill(const uint8_t* payload, size_t length);
void read_PacketTerritoryCaptured(const uint8_t* payload, size_t length);
void read_PacketCaptureProgress(const uint8_t* payload, size_t length);
void read_PacketIntelCaptured(const uint8_t* payload, size_t length);
void read_PacketIntelTaken(const uint8_t* payload, size_t length);
void read_PacketIntelDropped(const uint8_t* payload, size_t length);
void read_PacketRestock(const uint8_t* payload, size_t length);
void read_PacketReload(const uint8_t* payload, size_t length);
void read_PacketChangeWeapon(const uint8_t* payload, size_t length);
void read_PacketPlayerStats(const uint8_t* payload, size_t length);

// Installs the handlers above in the dispatcher's table.
void combat_register_handlers();

// The module record: every map start ends a respawn countdown. (The handlers
// are installed with the game's others, by handlers_register.)
struct Module;
extern const Module combat_module;
