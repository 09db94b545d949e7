// The weapon and tool rules that need no window: the gun table and its
// fallback, the spread generator, recoil, reload timing (magazine at once or
// shell by shell), fire permission, item cycling and the automatic changes,
// block reach and height rules, the block palette, and the client's tally of
// damage dealt to blocks. The per-frame action step (weapon_action.cpp) and
// the local server both use these; nothing here sends, draws or plays.
#pragma once

#include <cfloat>
#include <cstdint>

#include <glm/vec3.hpp>

struct WeaponInfo {
    const char* name;
    float fire_delay; // seconds between shots
    int magazine;
    int reserve;
    float spread;
    int block_damage;
    int pellets;
    float pitch_kick; // radians
    float yaw_kick;   // factor of the millisecond swing
    const char* shoot_sound;
    const char* reload_sound;
    const char* tracer_model;
    const char* casing_model;
    const char* gun_model;
};

constexpr int WEAPON_COUNT = 3;
extern const WeaponInfo WEAPONS[WEAPON_COUNT];
// The record of a weapon code; codes above 2 get an empty record (no delay,
// no spread, no pellets, no sounds, name "Unknown") instead of a read past the
// table.
const WeaponInfo& weapon_info(uint8_t weapon);

// Reach of the tools.
constexpr float SPADE_RANGE = 4.0f;
constexpr float BLOCK_REACH_SQUARED = 25.0f;
constexpr float SHOT_RANGE = 128.0f;
constexpr int BLOCKS_MAX = 50;
constexpr int GRENADES_MAX = 3;
constexpr float GRENADE_COOK_SECONDS = 3.0f;
constexpr float RELOAD_SECONDS = 2.5f;
constexpr float SHELL_SECONDS = 0.5f;
constexpr float ITEM_DELAY = 0.5f;   // after a build, a throw, sprinting
constexpr float SWITCH_DELAY = 0.3f; // after an item change
constexpr float SPADE_HIT_DELAY = 0.2f;
constexpr float SPADE_DIG_DELAY = 1.0f;
constexpr int SPADE_BLOCK_DAMAGE = 50;
constexpr float DESTROY_RESEND_SECONDS = 5.0f;

// ---- spread ----

// The spread generator: x <- x * 214013 + 2531011 (mod 2^32), value
// (x >> 16) & 0x7FFF. The state carries over from call to call.
int spread_next(uint32_t* state);
// The direction with the weapon's spread added: s (r1 - r2) / 16383 per axis
// from six successive values; halved when aiming, halved again crouching with
// a gun other than the shotgun.
glm::vec3 weapon_spread_dir(glm::vec3 dir, uint8_t weapon, bool aiming, bool crouching, uint32_t* state);

// ---- recoil ----

struct Recoil {
    float yaw;   // added to the camera yaw (already scaled by the view height)
    float pitch; // subtracted from the camera pitch
};
// The kick of one shot at the millisecond clock now_ms, for a view direction
// with vertical component oy.
Recoil weapon_recoil(uint8_t weapon, uint32_t now_ms, float oy, bool moving_unaimed, bool airborne,
                     bool crouching);
// Applies a kick to camera angles: yaw wrapped into [0, 2 pi), pitch clamped.
void weapon_apply_recoil(Recoil kick, float* yaw, float* pitch);

// ---- reloading and firing ----

struct GunState {
    int ammo;
    int reserve;
    bool reloading;
    float reload_start;
    float last_shot;
};

enum ReloadEvent {
    RELOAD_NOTHING = 0,
    RELOAD_FINISHED, // rifle or SMG refilled
    RELOAD_SHELL,    // a shell went in and another follows ("shotgunreload")
    RELOAD_LAST,     // the last shell went in ("cock")
};

// Rounds a reload would move: max(0, min(magazine, reserve, magazine - ammo)).
int weapon_reload_amount(uint8_t weapon, int ammo, int reserve);
// Whether a reload may start (some reserve, not reloading, a gun, and at least
// one round to move); starts it when so.
bool weapon_reload_begin(uint8_t weapon, GunState* gun, float now);
// Reload progress at time now.
ReloadEvent weapon_reload_step(uint8_t weapon, GunState* gun, float now);
// Whether the gun fires now: rounds in the magazine, the fire delay since the
// last shot, and half a second since sprinting ended.
bool weapon_can_fire(uint8_t weapon, const GunState& gun, float now, float sprint_end);

// ---- items ----

struct ItemCounters {
    int blocks;
    int grenades;
    int ammo;
    int reserve;
};
// The scroll wheel: direction > 0 down (spade, block, gun, grenade, skipping
// empty items), < 0 up (spade -> grenade or gun, gun -> block or spade,
// grenade -> gun or block, block -> spade).
uint8_t tool_cycle_target(uint8_t held, int direction, const ItemCounters& counters);
// The item held after the automatic changes in first person: no grenades ->
// gun, an empty gun -> block, no blocks -> spade, each step checking the next.
// Unknown items fall back to the spade.
uint8_t tool_auto_target(uint8_t held, const ItemCounters& counters);

// ---- blocks ----

// Block targets: at game height y >= 2, squared distance from the camera
// below 25, and neither the camera's own cell nor the one below it.
bool block_target_allowed(int x, int y, int z, glm::vec3 camera_pos);

// ---- palette ----

constexpr int PALETTE_SIZE = 8;
constexpr uint32_t PALETTE_DEFAULT_COLOR = 111 | 111 << 8 | 111 << 16;
// Colour of column x, row y, packed red | green << 8 | blue << 16.
uint32_t palette_color(int x, int y);
// Column and row of a colour; false when it is not in the palette.
bool palette_find(uint32_t color, int* x, int* y);
// A colour action (dx, dy each -1, 0 or 1) from the current colour, wrapping;
// a colour outside the palette becomes the default first.
uint32_t palette_move(uint32_t color, int dx, int dy);
// A sampled block's colour darkened by its damage tally: each component
// times ((100 - damage) / 100 * 0.75 + 0.25).
uint32_t color_darken_by_damage(uint32_t color, int damage);

// ---- block damage tally ----

enum BlockHitOutcome {
    BLOCK_HIT_CHIPS = 0, // damage noted; chips fly
    BLOCK_HIT_DESTROY,   // the tally reached 100: send the destroy message now
};
// Adds damage to the tally of game cell (x, y, z) at time now (capped at 100).
// Destroy when it has reached 100, more than 5 s have passed since the last
// destroy message for the cell, and the block is above height 1.
BlockHitOutcome block_damage_add(int x, int y, int z, int amount, float now);
// The tally of a cell, 0 without entry.
int block_damage_of(int x, int y, int z);

// ---- the local player's weapon state (one connection's worth) ----

// What one connection holds of the local weapon; every connection attempt
// starts it afresh.
struct WeaponLocal {
    bool reloading = false;
    float reload_start = 0.0f;
    float last_shot = -FLT_MAX; // no shot yet
    uint32_t spread_seed = 1;
    int line_start[3] = {}; // game cell where a block line began
    bool line_active = false;
    bool pin_pulled = false; // a grenade pin press was accepted; only then a release throws
    float reload_notice_until = 0.0f;
};
extern WeaponLocal weapon_local;
// Back to the start: no reload, no line, no pin, seed 1, no shot yet.
void weapon_local_reset();
// The local player spawned: a reload, a block line or a pulled pin of the life
// before does not carry over.
void weapon_local_spawned();
