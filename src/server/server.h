// The local game server's state: the ENet host, the map, one record per
// player slot, and the hooks the main loop drives (connect, receive,
// disconnect, periodic world updates, scripted messages).
#pragma once

#include "shared/protocol/demo.h"

#include "server_combat.h"
#include "server_map.h"
#include "server_modes.h"
#include "server_options.h"
#include "server_walkers.h"
#include "shared/protocol/packets.h"

#include <cstdint>
#include <cstdio>
#include <enet/enet.h>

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

struct ServerPlayer {
    ServerPlayerStage stage;
    ENetPeer* peer;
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
    bool bot;          // one of the server's own players: no peer
    uint32_t spawns;   // times spawned (a bot's body follows each spawn)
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

constexpr int SERVER_PLAYER_SLOTS = 256;
// Discovery replies a server sends per second at most.
constexpr int SERVER_DISCOVERY_REPLIES_PER_SECOND = 200;
// Piece size of the map stream.
constexpr size_t SERVER_MAP_CHUNK = 8192;

struct Server {
    ServerOptions options;
    ServerMap map;
    ENetHost* host;
    ServerPlayer players[SERVER_PLAYER_SLOTS];
    FILE* message_log;
    double start_time;
    double first_game_time; // when the first client had the map and the game state, or < 0
    double last_world_update;
    bool stop_requested;
    // The walking bots' bodies by slot, and the time their steps have reached.
    ServerWalker walkers[SERVER_PLAYER_SLOTS];
    double walker_time;
    // The LAN probe socket, if the server took one (server_lanport.h).
    ENetSocket lan_sockets[1];
    int lan_socket_count;
    // Discovery replies sent in the current second (a bound against floods).
    double discovery_window;
    int discovery_replies;
    ServerCombat combat;
    ServerModes modes;
    // The match recording (--record); inactive when none was asked for.
    DemoWriter recorder;
};

// Answers "HELLO" and "HELLOLAN" datagrams on the game socket (ENet's
// intercept hook) and on the probe sockets.
void server_discovery_start(Server* server);
void server_discovery_poll(Server* server);
void server_discovery_stop(Server* server);
// The LAN description: a JSON object with name, game_mode, map,
// players_current and players_max. Returns its length.
size_t server_lan_description(const Server* server, char* out, size_t room);

// The game state a client gets when it has the map (fog, teams, mode
// objects), for the player in slot id.
void server_fill_state(const Server* server, int id, PacketStateDataFull* state);

// One decoded line per received message for the message log.
void server_log_message(Server* server, int player, const uint8_t* data, size_t length);

// Players spawned in the game.
int server_player_count(const Server* server);

// Seconds since the server started.
double server_now(const Server* server);

// Binds the host (and the LAN probe sockets) and loads the map. Returns false
// after logging why.
bool server_start(Server* server, const ServerOptions& options);
// One pass of the main loop: services ENet for up to `wait_ms`, runs
// timeouts and the periodic world update.
void server_step(Server* server, uint32_t wait_ms);
// One message (id byte first) from the client in slot `id`: answers to the
// greeting, the join request, and once spawned everything a player does.
// Messages shorter than their layout are dropped.
void server_handle_message(Server* server, int id, const uint8_t* data, size_t length);

// Puts the player at its team's spawn point and tells everyone.
void server_spawn_player(Server* server, int id);

// Disconnects every client with this reason code (after what is queued for
// it has gone out).
void server_disconnect_all(Server* server, uint32_t reason);
// Disconnects every peer with the shutdown reason, flushes and frees.
void server_stop(Server* server);

// Sends one message (id and payload) reliably on channel 0 to one player.
void server_send(Server* server, int player, uint8_t id, const void* payload, size_t length);
// Sends to every player who has the map (joining or spawned) except
// `except` (-1: nobody excepted).
void server_broadcast(Server* server, int except, uint8_t id, const void* payload, size_t length);

// Applies a block edit or line to the server's map and relays it to every
// spawned player (the sender included: clients apply their own edits only
// when the server echoes them). A refused edit is logged with `source` and
// goes nowhere; when it comes from a player (`reporter` >= 0) the warning is
// written once per client. The colour is that of the editing player's slot.
bool server_apply_block_edit(Server* server, const PacketBlockEdit& edit, const char* source,
                             int reporter = -1);
bool server_apply_block_line(Server* server, const PacketBlockLine& line, const char* source,
                             int reporter = -1);

// Logs a warning about a bad message from player `id` the first time this
// kind (SERVER_WARN_SHORT or SERVER_WARN_REFUSED plus the message id) comes
// from this client; later ones of the same kind are dropped silently.
// Returns whether it logged.
bool server_player_warn(Server* server, int id, int kind, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Whether a refusal (`what` and `why` are static texts) is new for player
// `id`: true the first time, so that the caller reports it once per client.
// Past SERVER_WARNED_REASONS distinct refusals the rest go unreported.
bool server_player_first_refusal(Server* server, int id, const char* what, const char* why);

// Replaces control characters of a text from a client, so that names, chat
// and versions cannot break log lines or the HUD's text.
void server_text_clean(char* text);

// Writes one line to the message log, if one is open.
void server_message_log(Server* server, const char* format, ...) __attribute__((format(printf, 2, 3)));
