// What the server tells about the game as a whole: the teams, the game mode
// and its data, the two message logs (chat and kill feed) and the big notice
// (the fog colour it sends is the world pass's, render/world.h). The HUD and the renderer read it; the packet
// handlers write it.
#pragma once

#include "core/color.h"
#include "core/loop.h"
#include "shared/protocol/packets.h"

#include <cstdint>

#include <glm/vec3.hpp>

struct TeamInfo {
    char name[11];    // at most 10 characters, terminated
    uint8_t color[3]; // red, green, blue
};

struct CaptureProgress {
    uint8_t team;
    uint8_t territory;
    float value; // 0..1
    float rate;
    float start; // seconds
};

// The mode data of PacketStateData, copied in verbatim; positions are wire
// coordinates (x, y horizontal, z down), readers convert.
union GameModeData {
    PacketCtfState ctf;
    PacketTcState tc;
};

struct GameState {
    TeamInfo teams[2];
    uint8_t mode;
    GameModeData data;
    CaptureProgress progress;
};

constexpr int CHAT_CHANNELS = 2; // 0 chat (bottom left), 1 kill feed (top left)
constexpr int CHAT_LINES = 10;   // line 0 of channel 0 is the HUD's input line
constexpr int CHAT_LINE_MAX = 255;

struct ChatLine {
    char text[CHAT_LINE_MAX + 1];
    uint32_t color; // red | green << 8 | blue << 16
    float time;
};

struct BigNotice {
    char text[256];
    uint32_t color;
    float start;
    float duration; // shown while now - start < duration
};

// What one connection holds; every connection attempt starts it afresh.
struct GameStateConnection {
    GameState state = {};
    ChatLine chat[CHAT_CHANNELS][CHAT_LINES] = {};
};
// What one round holds; every map start starts it afresh.
struct GameStateRound {
    float damage_time = 0.0f;    // the last hit taken, 0 for none
    float damage_source[2] = {}; // where it came from: game x and game z
};
extern GameStateConnection game_state_connection;
extern GameStateRound game_state_round;

// Their fields under the names the game reads.
extern GameState& game_state;
extern ChatLine (&chat)[CHAT_CHANNELS][CHAT_LINES];
extern float& damage_time;
extern float (&damage_source)[2];

extern BigNotice big_notice;

// Every time stamp here is taken from game_clock (core/loop.h).

// Links to modules the handlers affect but that live elsewhere (sound, effects,
// HUD menus, weapons). Each may stay null; the program fills them at start-up.
struct GameHooks {
    // A sound file ("wav/build.wav"); position null for a non-positional one.
    void (*play_sound)(const char* file, const glm::vec3* position);
    // A sound that follows the player (positional unless `local`) and ends
    // when the player leaves.
    void (*play_sound_on_player)(const char* file, int player_id, bool local);
    // A burst of block particles: colour packed as red | green << 8 | blue << 16.
    void (*particle_burst)(uint32_t color, glm::vec3 position, float speed, float size);
    // PacketStateData was taken over (the local weapon state is back to its
    // start by then): the team menu opens.
    void (*state_data)();
};
extern GameHooks game_hooks;

// Shifts lines 1..8 of the channel down one (line 9 is lost) and puts the text
// into line 1 with the colour and the current time. Channel 0 lines are logged.
void chat_add(int channel, uint32_t color, const char* text);
// Shows a notice for `duration` seconds from now; the text is cut to 255.
void big_notice_set(const char* text, uint32_t color, float duration);
void big_notice_hide();
bool big_notice_visible();

// Team name by team byte: the team's name for 0 and 1, "Spectator" otherwise.
const char* gamestate_team_name(uint8_t team);
// Team colour packed as above; black for a team other than 0 and 1.
uint32_t gamestate_team_color(uint8_t team);
// The number of territories that can be indexed (the server's count, at most 16).
int gamestate_territory_count();

// The module record: every connection attempt clears the teams, the mode data
// and both message logs; every map start clears the damage indicator. The big
// notice is kept (it may tell why a connection failed).
struct Module;
extern const Module game_state_module;
