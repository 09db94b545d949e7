// Tab completion of a chat word (see hudcomplete.h).
#include "ui/hudcomplete.h"

#include "game/gamestate.h"
#include "game/player.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Finds the completion of a chat word by scoring it against a candidate list. chat_complete
// gathers the names and commands into one array and chat_complete_from keeps the best score. The
// result points into the player or team records or at a command literal, so it is borrowed and
// must be used before those change.
const char* const CHAT_COMMANDS[] = {"/help",   "/medkit", "/squad", "/votekick", "/login", "/airstrike",
                                     "/streak", "/ratio",  "/intel", "/time",     "/admin", "/ping"};
constexpr int CHAT_COMMAND_COUNT = sizeof CHAT_COMMANDS / sizeof CHAT_COMMANDS[0];

// "/me" scores 6 against "/medkit", "/ME" scores 4 and "/mx" 0. An empty word or candidate also
// scores 0.
int complete_score(const char* word, const char* candidate) {
    int score = 0;
    for (size_t i = 0; word[i] && candidate[i]; i++) {
        char w = word[i], c = candidate[i];
        if (w == c) {
            score += 2;
        } else if (w == '*' ||
                   tolower(static_cast<unsigned char>(w)) == tolower(static_cast<unsigned char>(c))) {
            score += 1;
        } else {
            return 0;
        }
    }
    return score;
}

} // namespace

const char* chat_complete_from(const char* word, const char* const* candidates, int count) {
    const char* best = nullptr;
    int best_score = 0;
    for (int i = 0; i < count; i++) {
        if (!candidates[i]) {
            continue;
        }
        int score = complete_score(word, candidates[i]);
        // Strictly greater, so 0 never wins and ties keep the earlier entry: "/s" picks "/squad"
        // over "/streak".
        if (score > best_score) {
            best_score = score;
            best = candidates[i];
        }
    }
    return best;
}

const char* chat_complete(const char* word) {
    // Sized for a full server, both teams and all commands; a new source of candidates needs its
    // own room here.
    static const char* candidates[PLAYERS_MAX + 2 + CHAT_COMMAND_COUNT];
    int count = 0;
    for (const Player& p : players) {
        if (p.connected && p.name[0]) {
            candidates[count++] = p.name;
        }
    }
    candidates[count++] = game_state.teams[0].name;
    candidates[count++] = game_state.teams[1].name;
    for (const char* command : CHAT_COMMANDS) {
        candidates[count++] = command;
    }
    return chat_complete_from(word, candidates, count);
}
