// Weapon and tool rules (see weapon.h).
#include "game/weapon.h"

#include "render/world.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Works out what guns, tools and block colours do from the clock, counts and state that callers
// pass in, and hands back a value for them to act on. Generator state and GunState belong to the
// caller; the block damage tally and weapon_local are shared globals. A reload has to be started
// by weapon_reload_begin before weapon_reload_step, polled with the running clock, moves rounds.
// Weapon codes index this table, and code 2 has spread and reload rules of its own.
const WeaponInfo WEAPONS[WEAPON_COUNT] = {
    {"Rifle", 0.5f, 10, 50, 0.006f, 50, 1, 0.05f, 0.0001f, "semishoot", "semireload", "semitracer",
     "semicasing", "semi"},
    {"SMG", 0.1f, 30, 120, 0.012f, 34, 1, 0.0125f, 0.00005f, "smgshoot", "smgreload", "smgtracer",
     "smgcasing", "smg"},
    {"Shotgun", 1.0f, 6, 48, 0.024f, 20, 8, 0.1f, 0.0002f, "shotgunshoot", "shotgunreload", "shotguntracer",
     "shotguncasing", "shotgun"},
};

static const WeaponInfo NO_WEAPON = {"Unknown", 0.0f, 0,       0,       0.0f,    0,       0,
                                     0.0f,      0.0f, nullptr, nullptr, nullptr, nullptr, nullptr};

const WeaponInfo& weapon_info(uint8_t weapon) {
    return weapon < WEAPON_COUNT ? WEAPONS[weapon] : NO_WEAPON;
}

int spread_next(uint32_t* state) {
    *state = *state * 214013u + 2531011u;
    return static_cast<int>((*state >> 16) & 0x7FFF);
}

// Each axis takes the difference of two draws, so small deflections are likelier than large ones:
// a - b = 16383 shifts the axis by s, and the extremes reach about 2s, 0.024 for the SMG. The
// result is not normalised.
glm::vec3 weapon_spread_dir(glm::vec3 dir, uint8_t weapon, bool aiming, bool crouching, uint32_t* state) {
    float s = weapon_info(weapon).spread;
    float d[3];
    for (float& v : d) {
        int a = spread_next(state);
        int b = spread_next(state);
        v = s * static_cast<float>(a - b) / 16383.0f;
        if (aiming) {
            v *= 0.5f;
        }
        if (crouching && weapon != 2) {
            v *= 0.5f;
        }
    }
    return dir + glm::vec3(d[0], d[1], d[2]);
}

Recoil weapon_recoil(uint8_t weapon, uint32_t now_ms, float oy, bool moving_unaimed, bool airborne,
                     bool crouching) {
    const WeaponInfo& w = weapon_info(weapon);
    float v = w.pitch_kick;
    // A triangle wave of 1024 ms; the sign flip below keeps it continuous. For the rifle 0 ms
    // gives +0.02555, 511 ms and 512 ms both give -0.02555, and 1023 ms is back at +0.02555.
    float h = (static_cast<float>(now_ms % 512) - 255.5f) * w.yaw_kick;
    if (!(now_ms & 512)) {
        h = -h;
    }
    if (moving_unaimed) {
        v *= 2.0f;
        h *= 2.0f;
    }
    // In the air crouching brings no relief, and the doubling stacks with the one for moving: both
    // together give four times the kick.
    if (airborne) {
        v *= 2.0f;
        h *= 2.0f;
    } else if (crouching) {
        v *= 0.5f;
        h *= 0.5f;
    }
    // Looking straight up or down, a yaw kick would only spin the view.
    float oy4 = oy * oy * oy * oy;
    return {h * std::sqrt(std::max(0.0f, 1.0f - oy4)), v};
}

void weapon_apply_recoil(Recoil kick, float* yaw, float* pitch) {
    constexpr float TWO_PI = 6.283f;
    *yaw += kick.yaw;
    *pitch = std::clamp(*pitch - kick.pitch, 0.005f, 3.14f);
    // fmod of an infinity is NaN, which would then stay in the camera angle from shot to shot.
    if (!std::isfinite(*yaw)) {
        *yaw = 0.0f;
    }
    *yaw = std::fmod(*yaw, TWO_PI);
    if (*yaw < 0.0f) {
        *yaw += TWO_PI;
    }
}

// An SMG with 12 loaded and 10 in reserve moves min(30, 10, 18) = 10; a magazine filled beyond its
// size gives 0, not a negative count.
int weapon_reload_amount(uint8_t weapon, int ammo, int reserve) {
    int magazine = weapon_info(weapon).magazine;
    return std::max(0, std::min({magazine, reserve, magazine - ammo}));
}

bool weapon_reload_begin(uint8_t weapon, GunState* gun, float now) {
    if (weapon >= WEAPON_COUNT || gun->reloading || gun->reserve <= 0 ||
        weapon_reload_amount(weapon, gun->ammo, gun->reserve) < 1) {
        return false;
    }
    gun->reloading = true;
    gun->reload_start = now;
    return true;
}

// At most one shell goes in per call, and the timer restarts from now, so a late call delays the
// next shell instead of loading two. A shotgun at 4 of 6 with 10 in reserve gives RELOAD_SHELL
// after 0.5 s and RELOAD_LAST after 1 s.
ReloadEvent weapon_reload_step(uint8_t weapon, GunState* gun, float now) {
    if (!gun->reloading) {
        return RELOAD_NOTHING;
    }
    if (weapon == 2) {
        if (now - gun->reload_start < SHELL_SECONDS) {
            return RELOAD_NOTHING;
        }
        if (gun->reserve > 0) {
            gun->ammo++;
            gun->reserve--;
        }
        if (gun->ammo <= weapon_info(weapon).magazine - 1 && gun->reserve > 0) {
            gun->reload_start = now;
            return RELOAD_SHELL;
        }
        // Full, or the reserve ran dry: a reload with nothing left to load
        // ends here instead of waiting for ever.
        gun->reloading = false;
        return RELOAD_LAST;
    }
    if (now - gun->reload_start < RELOAD_SECONDS) {
        return RELOAD_NOTHING;
    }
    int n = weapon_reload_amount(weapon, gun->ammo, gun->reserve);
    gun->ammo += n;
    gun->reserve -= n;
    gun->reloading = false;
    return RELOAD_FINISHED;
}

// Does not look at gun.reloading: a caller that must not fire during a reload holds sprint_end at
// now, which fails the ITEM_DELAY test.
bool weapon_can_fire(uint8_t weapon, const GunState& gun, float now, float sprint_end) {
    if (weapon >= WEAPON_COUNT || gun.ammo <= 0 || now - sprint_end < ITEM_DELAY) {
        return false;
    }
    // Frame times are 32-bit float seconds: six frames at 60 Hz can add up to
    // a hair under 0.1 s, which would hold the SMG back to every seventh frame.
    constexpr float CLOCK_SLACK = 0.001f;
    return now - gun.last_shot >= weapon_info(weapon).fire_delay - CLOCK_SLACK;
}

static bool item_available(uint8_t item, const ItemCounters& c) {
    switch (item) {
    case 1:
        return c.blocks > 0;
    case 2:
        return c.ammo > 0 || c.reserve > 0;
    case 3:
        return c.grenades > 0;
    default:
        return true; // the spade never runs out
    }
}

uint8_t tool_cycle_target(uint8_t held, int direction, const ItemCounters& counters) {
    if (held > 3) {
        held = 0;
    }
    if (direction > 0) {
        uint8_t item = held;
        for (int i = 0; i < 4; i++) {
            item = static_cast<uint8_t>((item + 1) % 4);
            if (item_available(item, counters)) {
                return item;
            }
        }
        return held;
    }
    switch (held) {
    case 0:
        return counters.grenades > 0 ? 3 : 2;
    case 2:
        return counters.blocks > 0 ? 1 : 0;
    case 3:
        return item_available(2, counters) ? 2 : 1;
    default:
        return 0;
    }
}

uint8_t tool_auto_target(uint8_t held, const ItemCounters& c) {
    if (held > 3) {
        return 0;
    }
    // The tests run from grenade down to block so that one call can fall through several: with
    // everything used up, 3 becomes 2, then 1, then 0.
    if (held == 3 && c.grenades <= 0) {
        held = 2;
    }
    if (held == 2 && c.ammo <= 0 && c.reserve <= 0) {
        held = 1;
    }
    if (held == 1 && c.blocks <= 0) {
        held = 0;
    }
    return held;
}

bool block_target_allowed(int x, int y, int z, glm::vec3 camera_pos) {
    if (y < 2) {
        return false;
    }
    // Distance runs to the cell's low corner, and the limit itself is out of reach: an offset of
    // (3, 4, 0) gives 25 and is refused.
    float dx = static_cast<float>(x) - camera_pos.x;
    float dy = static_cast<float>(y) - camera_pos.y;
    float dz = static_cast<float>(z) - camera_pos.z;
    if (dx * dx + dy * dy + dz * dz >= BLOCK_REACH_SQUARED) {
        return false;
    }
    int cx = static_cast<int>(camera_pos.x), cy = static_cast<int>(camera_pos.y),
        cz = static_cast<int>(camera_pos.z);
    if (x == cx && z == cz && (y == cy || y == cy - 1)) {
        return false; // never into one's own head or body
    }
    return true;
}

static const uint8_t PALETTE_BASE[PALETTE_SIZE][3] = {
    {15, 15, 15}, {31, 0, 0}, {31, 15, 0}, {31, 31, 0}, {0, 31, 0}, {0, 31, 31}, {0, 0, 31}, {31, 0, 31},
};

// Columns from 4 on also lift components whose base is 0. A base of 15 gives 111 in column 3; in
// column 4 a base of 31 gives 287, cut to 255, while 0 gives 31.
static int palette_component(int x, int c) {
    if (x <= 3) {
        return c > 0 ? c + x * (c + 1) * 2 : 0;
    }
    return c > 0 ? std::min(255, c + x * (c + 1) * 2) : x * 64 - 225;
}

uint32_t palette_color(int x, int y) {
    x = std::clamp(x, 0, PALETTE_SIZE - 1);
    y = std::clamp(y, 0, PALETTE_SIZE - 1);
    const uint8_t* base = PALETTE_BASE[y];
    uint32_t r = static_cast<uint32_t>(palette_component(x, base[0]));
    uint32_t g = static_cast<uint32_t>(palette_component(x, base[1]));
    uint32_t b = static_cast<uint32_t>(palette_component(x, base[2]));
    return r | g << 8 | b << 16;
}

// Writes x and y only on a match, which palette_move counts on to keep its default.
bool palette_find(uint32_t color, int* x, int* y) {
    for (int row = 0; row < PALETTE_SIZE; row++) {
        for (int column = 0; column < PALETTE_SIZE; column++) {
            if (palette_color(column, row) == (color & 0xFFFFFF)) {
                *x = column;
                *y = row;
                return true;
            }
        }
    }
    return false;
}

uint32_t palette_move(uint32_t color, int dx, int dy) {
    int x = 3, y = 0; // the default colour's place
    palette_find(color, &x, &y);
    // Adding the size first keeps the remainder from going negative: column 0 moved by -1 gives 7.
    x = (x + dx + PALETTE_SIZE) % PALETTE_SIZE;
    y = (y + dy + PALETTE_SIZE) % PALETTE_SIZE;
    return palette_color(x, y);
}

uint32_t color_darken_by_damage(uint32_t color, int damage) {
    float f = static_cast<float>(100 - std::clamp(damage, 0, 100)) / 100.0f * 0.75f + 0.25f;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = static_cast<uint32_t>(static_cast<float>((color >> shift) & 0xFF) * f);
        out |= c << shift;
    }
    return out;
}

// The entry outlives the destroy message with its damage still at 100, so a later hit on the cell
// can ask for destruction again once the resend time has passed. Two rifle hits of 50 give chips,
// then destroy; a third straight after gives chips.
BlockHitOutcome block_damage_add(int x, int y, int z, int amount, float now) {
    uint32_t key = block_damage_key(x, y, z);
    BlockDamage* entry = hashmap_get(block_damage, key);
    if (entry == nullptr) {
        BlockDamage fresh = {0, now, -FLT_MAX};
        HashNode<uint32_t, BlockDamage>* node = hashmap_put(block_damage, key, fresh);
        if (node == nullptr) {
            return BLOCK_HIT_CHIPS; // out of memory: no tally, but the shot still shows
        }
        entry = &node->value;
    }
    entry->damage = std::min(100, entry->damage + std::max(0, amount));
    entry->last_hit = now;
    if (entry->damage >= 100 && now - entry->last_destroy_sent > DESTROY_RESEND_SECONDS && y > 1) {
        entry->last_destroy_sent = now;
        return BLOCK_HIT_DESTROY;
    }
    return BLOCK_HIT_CHIPS;
}

int block_damage_of(int x, int y, int z) {
    const BlockDamage* entry = hashmap_get(block_damage, block_damage_key(x, y, z));
    return entry ? entry->damage : 0;
}

WeaponLocal weapon_local;

void weapon_local_reset() {
    weapon_local = {};
}

// The spread seed and the time of the last shot run on from one life to the next.
void weapon_local_spawned() {
    weapon_local.reloading = false;
    weapon_local.line_active = false;
    weapon_local.pin_pulled = false;
}
