// The bottom layer of the local game server: the Server record, which holds
// every piece of the server's state, and what every layer above uses of it —
// the clock, sends and broadcasts, the once-per-client warnings, the message
// log, and the course of a connection from the greeting to the join (the
// join stages), its timeouts and its end. The link knows nothing of the
// game: what it must tell the layers above (a message arrived, a player
// leaves, time passed, a joining client needs the game state) goes through
// the ServerHooks record they fill before the server starts.
#pragma once

#include "server_hosting_state.h"
#include "server_map.h"
#include "server_options.h"
#include "server_queue.h"
#include "server_state.h"
#include "shared/protocol/demo.h"
#include "shared/protocol/packets.h"

#include <cstdint>
#include <cstdio>
#include <enet/enet.h>
#include <random>
#include <span>

struct Server;

// What the link tells the layers above it. Every hook may be left empty.
struct ServerHooks {
    // The map is loaded and nothing is sent yet: the game places its objects.
    void (*map_loaded)(Server* server);
    // A whole message (id byte first, length > 0) from the client in slot
    // `id`, which is past its connect.
    void (*message)(Server* server, int id, const uint8_t* data, size_t length);
    // The game state for the client in slot `id` (also the recording's).
    void (*fill_state)(const Server* server, int id, PacketStateDataFull* state);
    // The spawned player in slot `id` leaves the game (left, timed out or
    // kicked), before the others are told.
    void (*leaving)(Server* server, int id);
    // Once per server_step after the network events, with the step's time.
    void (*tick)(Server* server, double now);
    // A team (0 or 1) won the round (the rules tell; the rotation moves on).
    void (*round_won)(Server* server, int team);
};

// Discovery replies a server sends per second at most.
constexpr int SERVER_DISCOVERY_REPLIES_PER_SECOND = 200;
// Piece size of the map stream.
constexpr size_t SERVER_MAP_CHUNK = 8192;

struct Server {
    ServerOptions options;
    ServerHooks hooks;
    ServerMap map;
    ENetHost* host;
    // The range coder the host compresses with; the host's compressor
    // context is this record, so that ENet callbacks find their server.
    void* range_coder;
    ServerPlayer players[SERVER_PLAYER_SLOTS];
    // The message log: opened by whoever wants one (the test peer), before
    // or after the start; none in a normal run. server_stop closes it.
    FILE* message_log;
    double start_time;
    double first_game_time; // when the first client had the map and the game state, or < 0
    double last_world_update;
    bool stop_requested;
    std::mt19937 challenge_random; // the greeting's challenge bytes
    // The LAN probe socket, if the server took one (server_lanport.h).
    ENetSocket lan_sockets[1];
    int lan_socket_count;
    // Discovery replies sent in the current second (a bound against floods).
    double discovery_window;
    int discovery_replies;
    // The bytes each peer has not acknowledged yet (a bound on his queue).
    ServerQueues queues;
    // The rules' state.
    ServerCombat combat;
    ServerModes modes;
    ServerBot bots[SERVER_PLAYER_SLOTS];
    double bot_time; // the time the bots' walking steps have reached
    // The match recording (--record); inactive when none was asked for.
    DemoWriter recorder;
    // The hosted game's state (bans, administration, flood limits, the
    // rotation); the folder of the maps named without one, and whether
    // standard input is a console.
    ServerHosting hosting;
    char maps_folder[512];
    bool console;
};

// Seconds since the server started.
double server_now(const Server* server);

// Makes the host compress with ENet's range coder, with this server as the
// compressor's context. False when the coder cannot be made.
bool server_link_compress(Server* server);
// The server whose host this is (ENet callbacks get the host only), or none
// when server_link_compress did not set it up.
Server* server_of_host(const ENetHost* host);

// Players spawned in the game.
int server_player_count(const Server* server);

// Sends one message (id and payload) reliably on channel 0 to one player.
void server_send(Server* server, int player, uint8_t id, const void* payload, size_t length);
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
