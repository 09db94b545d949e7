// The game-state record, the message logs and the big notice.
#include "game/gamestate.h"

#include "core/modules.h"
#include "shared/log.h"
#include "shared/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

// Keeps one record for the connection and one for the round, and gives the rest of the game
// references into them. The two start callbacks reset a record by assigning a fresh value in
// place, so those references stay bound and readers see the cleared fields. The big notice stands
// outside both records and so outlives a reset. Its visibility is not stored but worked out from
// the clock at the moment of asking.
GameStateConnection game_state_connection;
GameStateRound game_state_round;
GameState& game_state = game_state_connection.state;
ChatLine (&chat)[CHAT_CHANNELS][CHAT_LINES] = game_state_connection.chat;
float& damage_time = game_state_round.damage_time;
float (&damage_source)[2] = game_state_round.damage_source;
BigNotice big_notice = {};

GameHooks game_hooks = {};

void chat_add(int channel, uint32_t color, const char* text) {
    if (channel < 0 || channel >= CHAT_CHANNELS) {
        return;
    }
    ChatLine* lines = chat[channel];
    for (int i = CHAT_LINES - 2; i >= 1; i--) {
        lines[i + 1] = lines[i];
    }
    text_copy(lines[1].text, sizeof(lines[1].text), text);
    lines[1].color = color;
    lines[1].time = game_clock();
    if (channel == 0) {
        log_info("%s", text);
    }
}

void big_notice_set(const char* text, uint32_t color, float duration) {
    text_copy(big_notice.text, sizeof(big_notice.text), text);
    big_notice.color = color;
    big_notice.duration = duration;
    big_notice.start = game_clock();
}

void big_notice_hide() {
    // With a zero duration the elapsed time cannot be below it, which hides the notice though its
    // text stays.
    big_notice.duration = 0.0f;
}

bool big_notice_visible() {
    return game_clock() - big_notice.start < big_notice.duration;
}

const char* gamestate_team_name(uint8_t team) {
    if (team == TEAM_1 || team == TEAM_2) {
        return game_state.teams[team].name;
    }
    return "Spectator";
}

uint32_t gamestate_team_color(uint8_t team) {
    if (team != TEAM_1 && team != TEAM_2) {
        return 0;
    }
    const uint8_t* c = game_state.teams[team].color;
    // Example: red 1, green 2, blue 3 give 0x030201.
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
}

int gamestate_territory_count() {
    // The count comes from the server, so it is capped to the array before anyone loops over it.
    // It has meaning only in territory mode, because the mode data is a union.
    return std::min<int>(game_state.data.tc.territory_count, TC_MAX_TERRITORIES);
}

// Per connection: another server's teams, mode and messages are gone.
static void game_state_connection_start() {
    game_state_connection = {};
}

// A new map: a hit taken on the old one points nowhere.
static void game_state_map_start() {
    game_state_round = {};
}

const Module game_state_module = {
    .name = "game state", .connection_start = game_state_connection_start, .map_start = game_state_map_start};
