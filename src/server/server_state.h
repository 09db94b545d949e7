// The records of the local server's state, plain data with no behaviour:
// one ServerPlayer per slot (its connection stage, what the game knows of
// it, its fight), the referee's grenades, the game modes' objects and one
// ServerBot per slot for the server's own players. The Server record
// (server_link.h) holds all of them; every layer above reads them from
// there, so this header sits below the link and includes nothing of the
// server.
#pragma once

#include "shared/player_body.h"
#include "shared/protocol/packets.h"

#include <cstdint>
#include <enet/enet.h>

constexpr int SERVER_PLAYER_SLOTS = 256;

enum ServerPlayerStage : uint8_t {
    STAGE_FREE = 0,
    STAGE_CHALLENGED,  // waiting for the challenge reply
    STAGE_MAP_OFFERED, // map start sent, waiting for the map-cached answer
    STAGE_JOINING,     // map and state sent, waiting for the join request
    STAGE_IN_GAME,     // spawned
};

// Kinds of bad messages reported once per client: a message shorter than its
// layout (by message id), a well-formed message whose content is refused (by
// message id), and refused block edits and lines (by the reason).
constexpr int SERVER_WARN_SHORT = 0;
constexpr int SERVER_WARN_REFUSED = 256;
constexpr int SERVER_WARN_EDIT = 512; // + ServerEditResult
constexpr int SERVER_WARN_LINE = 528; // + ServerEditResult
constexpr int SERVER_WARNING_KINDS = 576;
constexpr int SERVER_WARNED_REASONS = 48;

// Per-player state of the fight, one life's worth plus the timers that keep
// the pace honest.
struct ServerFighter {
    bool alive;
    int health;
    int blocks;
    int grenades;
    int ammo;
    int reserve;
    double last_shot;    // when the current shot opened
    int pellets_left;    // further hits the current shot may still make
    double reload_done;  // > 0 while reloading: when the rounds move
    double last_melee;   // the spade's last accepted hit on a player
    double last_destroy; // the last accepted block destroy
    double last_dig;     // the last accepted spade dig
    double last_build;   // the last accepted single block
    double last_restock;
    uint8_t last_hit_by; // who damaged this player last (for kills)
    uint8_t carrying;    // capture the intel: 1 + team of the intel carried, 0 none
    double moved_at;     // when the movement budget was last refilled
    float move_budget;   // blocks the player may still move (SERVER_MOVE_SPEED)
};

struct ServerPlayer {
    ServerPlayerStage stage;
    // Too far behind in acknowledging what was sent: the link marks it, the
    // join stage kicks him at the end of the step.
    bool behind;
    ENetPeer* peer; // none for the server's own players
    uint8_t team;
    uint8_t weapon;
    uint8_t tool;
    uint8_t keys;
    uint8_t buttons;
    uint32_t kills;
    uint32_t color; // block colour, red | green << 8 | blue << 16
    char name[17];
    float position[3];    // wire coordinates
    float orientation[3]; // wire direction
    double stage_deadline;
    double respawn_at; // server time of the next spawn while dead, else 0
    // The team and weapon the next spawn brings, when a change is pending.
    bool loadout_pending;
    uint8_t next_team;
    uint8_t next_weapon;
    uint32_t spawns;     // times spawned (a bot's body follows each spawn)
    uint32_t last_heard; // ENet time of the peer's last datagram, for telling a leave from a timeout
    uint8_t challenge[8];
    ServerFighter fight;
    // One bit per kind of bad message already reported for this client, so
    // that a flood of them writes one warning, not one per message.
    uint64_t warned[SERVER_WARNING_KINDS / 64];
    // The refereeing refusals already reported for this client, as pairs of
    // the static texts naming what was refused and why.
    const char* warned_reasons[SERVER_WARNED_REASONS][2];
    int warned_reason_count;
};

constexpr int SERVER_GRENADES_LIVE_MAX = 64;

struct ServerGrenade {
    bool live;
    uint8_t thrower;
    uint8_t team;
    double explode_at;
    float pos[3]; // wire coordinates
    float vel[3]; // blocks per 1/32 s
};

// The referee's own state beside the players': grenades in flight and the
// time its fixed steps have reached.
struct ServerCombat {
    ServerGrenade grenades[SERVER_GRENADES_LIVE_MAX];
    double last_tick;
};

struct ServerTerritory {
    float pos[3];
    uint8_t team;     // owner, 255 for none
    uint8_t capturer; // the team raising the bar, 255 for none
    float progress;   // 0 .. 1
    int8_t rate;      // players counted in the last step, signed toward the capturer
};

// The objects of both game modes. Both are placed at the start, so the
// record is whole whichever mode the options name.
struct ServerModes {
    // Between a won round and the next map nothing counts.
    bool intermission;
    // Capture the intel.
    uint8_t score[2];
    float intel_home[2][3];
    float intel_pos[2][3];
    float base[2][3];
    int carrier[2]; // slot carrying team t's intel, -1 none
    // Territory control.
    int territory_count;
    ServerTerritory territories[TC_MAX_TERRITORIES];
    uint8_t initial_team[TC_MAX_TERRITORIES];
    double last_progress_sent;
};

// The fighting mind of a bot: whom it aims at and the timers of its shots,
// grenades and digging.
struct ServerBotMind {
    int target;          // slot aimed at, -1 none
    double seen_since;   // when the target came into view
    double next_shot;    // no shot before this
    double next_grenade; // no grenade before this
    double next_dig;
    uint32_t random;
    uint8_t buttons; // the weapon buttons the clients were told
};

// One of the server's own players, by slot: whether the slot is one, its
// walking body and its mind. The slot's ServerPlayer holds what every player
// has (team, position, fight); this holds what only a bot needs.
struct ServerBot {
    bool active; // the slot is a bot: it has no peer
    // The body, the physics record in the render frame, and its walk.
    PlayerBody body;
    float goal[2];     // wire x and y of the point it walks to
    bool toward_enemy; // which base the next goal is near
    uint32_t spawns;   // the slot's spawn count the body was placed for
    float stuck_time;  // seconds it has pressed on without getting anywhere
    float walked_time; // seconds on the way to the current goal
    uint32_t random;   // its own random sequence
    ServerBotMind mind;
};
