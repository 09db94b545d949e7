// The item in the local player's hand, frame by frame: firing the gun with
// its spread, recoil and casings, reloading, the spade's strikes and digs (for
// every player: the sounds and the tool's motion; the local one also tells the
// server), single blocks and block lines, the grenade's pin, cook and throw,
// colour choice and sampling, and the item changes by key, wheel and by
// themselves. Main thread only; what it reports goes out by network_send.
#pragma once

#include "game/hitbox.h"

#include <cstdint>

struct InputEvent;

// Fires the local gun once (all pellets).
void weapon_shoot(float now);
// Changes the held item (a number key, the last-tool key); no change when it
// is already in hand.
void tool_switch(uint8_t item, float now, bool from_scroll = false);
// The scroll wheel: direction > 0 down the list, < 0 up.
void tool_cycle(int direction, float now);
// The combined ray test from a player's view point along his view (the camera
// direction for the local player in first person, his orientation otherwise).
void ray_hit_from_player(RayHit* result, int id, float range, float now);
// The cell the local camera points at for building: the free cell before the
// first block within range 128. False without one.
bool block_target(int out[3], float now);

// When another player's gun last fired as seen here (0: not this map).
float weapon_remote_last_shot(int id);

// One sub-step of the weapon logic at time now.
void weapons_update(float now);
// Mouse buttons, the wheel and the weapon keys. Never takes an event: the key
// bindings still see every key.
bool weapons_input(const InputEvent& event);

// The module record: every connection attempt resets the local weapon state,
// every map start the other players' rate of fire; it steps the weapons and
// watches the input for them.
struct Module;
extern const Module weapons_module;
