// Tab completion of the chat line's last word and sending the line.
#include "core/text.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "net/network.h"
#include "protocol/packets.h"
#include "ui/hud.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

const char* const CHAT_COMMANDS[] = {"/help",   "/medkit", "/squad", "/votekick", "/login", "/airstrike",
                                     "/streak", "/ratio",  "/intel", "/time",     "/admin", "/ping"};
constexpr int CHAT_COMMAND_COUNT = sizeof CHAT_COMMANDS / sizeof CHAT_COMMANDS[0];

// Scoring stops at the end of the shorter string, so leftover characters cost nothing: "/S"
// against "/squad" scores 2 + 1 = 3.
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
        // Starting from 0 with a strict comparison rejects mismatches and keeps the earlier
        // candidate on a tie.
        if (score > best_score) {
            best_score = score;
            best = candidates[i];
        }
    }
    return best;
}

// Players are listed first, so their names win ties against teams and commands. The result points
// at the candidate's own text, not at a copy.
const char* chat_complete(const char* word) {
    // The array persists between calls; count restarts at 0 and keeps the scan off entries left
    // from an earlier call.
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

bool hud_chat_complete() {
    size_t length = strlen(chat_input);
    size_t start = length;
    while (start > 0 && chat_input[start - 1] != ' ') {
        start--;
    }
    // An empty line or a trailing space leaves no word to complete.
    if (start == length) {
        return false;
    }
    const char* best = chat_complete(chat_input + start);
    if (!best) {
        return false;
    }
    // The completion replaces the word as far as the line's bound allows.
    size_t room = CHAT_INPUT_MAX - start;
    // Here start is below the line's length, so room is at least 1. With start = 120, room is 7: a
    // ten-character name is cut to 7 and the closing zero lands at index 127, the last element.
    size_t n = strnlen(best, room);
    memmove(chat_input + start, best, n);
    chat_input[start + n] = 0;
    return true;
}

void hud_chat_submit() {
    // Without a connection the text is not sent, yet the line still closes.
    if (chat_input[0] && network_connected) {
        PacketChat message = {};
        message.head.player_id = local_player_id;
        // Read before hud_chat_close, while chat_mode still tells the kind of chat.
        message.head.chat_type = chat_mode == 2 ? CHAT_TEAM : CHAT_ALL;
        text_copy(message.text, sizeof message.text, chat_input);
        uint8_t out[PACKET_CHAT_MAX + 3];
        network_send(PACKET_CHAT, out, packet_chat_encode(message, out));
    }
    hud_chat_close();
}
