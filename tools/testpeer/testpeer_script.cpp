// Parsing and running the scripted mode's timed messages. Every line is
// checked when the file is read, so a test learns of a typo at start-up and
// not in the middle of its run.
#include "testpeer_script.h"

#include "server_broadcast.h"
#include "server_game.h"
#include "server_host.h"
#include "server_link.h"

#include "shared/file.h"
#include "shared/log.h"
#include "shared/text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns a text of timed lines into a list sorted by time and plays it on a running server.
// testpeer_script_load reads the file and hands its text to testpeer_script_parse, which splits
// each line into time, kind and arguments and has check_action vet them. The arguments stay text:
// run_action reads them again with the same helpers once the action is due, and relies on the
// earlier check instead of testing the results. Script::next is the only progress kept;
// testpeer_script_run moves it forward and testpeer_script_done compares it with the list's
// length.
static constexpr size_t SCRIPT_FILE_MAX = 1u << 20;
static constexpr size_t SCRIPT_RAW_MAX = 65536;

// Reads `count` integers from text; false unless exactly that many are there
// (when `exact`) and all in [low, high].
static bool read_ints(const char* text, long* out, int count, long low, long high, bool exact,
                      const char** rest) {
    const char* p = text;
    for (int i = 0; i < count; i++) {
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so a stale value would refuse a good
        // number.
        errno = 0;
        long value = strtol(p, &end, 10);
        if (end == p || errno != 0 || value < low || value > high) {
            return false;
        }
        out[i] = value;
        p = end;
    }
    // Trailing blanks do not break an exact match, and `rest` starts right at the text that
    // follows: "255 2 hello" read with a count of 2 leaves it at "hello".
    while (*p == ' ' || *p == '\t') {
        p++;
    }
    if (rest != nullptr) {
        *rest = p;
    }
    return !exact || *p == '\0';
}

// Reads six hex digits into red, green and blue: "FF8000" gives 255, 128, 0. A shorter text fails
// at its terminator, which is no digit, so nothing past the end is read. What follows the digits
// is left for the caller to judge through `rest`.
static bool read_rgb(const char* text, uint8_t rgb[3], const char** rest) {
    while (*text == ' ') {
        text++;
    }
    unsigned value = 0;
    for (int i = 0; i < 6; i++) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) {
            return false;
        }
        value = value << 4 | digit;
    }
    rgb[0] = value >> 16;
    rgb[1] = value >> 8 & 0xFF;
    rgb[2] = value & 0xFF;
    text += 6;
    while (*text == ' ') {
        text++;
    }
    if (rest != nullptr) {
        *rest = text;
    }
    return true;
}

// Three finite floats and nothing after them.
static bool read_floats(const char* text, float out[3]) {
    const char* p = text;
    for (int i = 0; i < 3; i++) {
        char* end = nullptr;
        out[i] = strtof(p, &end);
        // No errno is needed here: a number too large comes back as infinity, which isfinite
        // refuses along with "nan".
        if (end == p || !std::isfinite(out[i])) {
            return false;
        }
        p = end;
    }
    while (*p == ' ' || *p == '\t') {
        p++;
    }
    return *p == '\0';
}

static int hex_digit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Hex bytes, spaces allowed between them.
static bool read_hex(const char* text, std::vector<uint8_t>* out) {
    out->clear();
    for (const char* p = text; *p != '\0';) {
        if (*p == ' ') {
            p++;
            continue;
        }
        int high = hex_digit(p[0]);
        // Both digits of a byte must stand together: "0A 1B" is two bytes, while "0 A" fails on
        // the space. An odd digit at the end pairs with the terminator and fails too.
        int low = high < 0 ? -1 : hex_digit(p[1]);
        if (low < 0 || out->size() >= SCRIPT_RAW_MAX) {
            return false;
        }
        out->push_back(static_cast<uint8_t>(high << 4 | low));
        p += 2;
    }
    return !out->empty();
}

// Decides which kinds exist and what arguments they take. run_action repeats the same reads
// without looking at their results and does nothing for a kind it does not know, so a new kind or
// a changed range has to be entered in both functions.
static bool check_action(const ScriptAction& a) {
    long v[7];
    uint8_t rgb[3];
    const char* rest = nullptr;
    std::vector<uint8_t> bytes;
    if (strcmp(a.kind, "block_edit") == 0) {
        // The ID and the action are later cast to uint8_t, so they must lie in 0 to 255; the
        // coordinates only have to fit int32_t.
        return read_ints(a.args, v, 5, INT32_MIN, INT32_MAX, true, nullptr) && v[0] >= 0 && v[0] <= 255 &&
               v[1] >= 0 && v[1] <= 255;
    }
    if (strcmp(a.kind, "block_line") == 0) {
        return read_ints(a.args, v, 7, INT32_MIN, INT32_MAX, true, nullptr) && v[0] >= 0 && v[0] <= 255;
    }
    if (strcmp(a.kind, "chat") == 0) {
        // The text after the two numbers is free and may be empty.
        return read_ints(a.args, v, 2, 0, 255, false, &rest);
    }
    if (strcmp(a.kind, "fog") == 0) {
        return read_rgb(a.args, rgb, &rest) && *rest == '\0';
    }
    if (strcmp(a.kind, "set_color") == 0) {
        return read_ints(a.args, v, 1, 0, 255, false, &rest) && read_rgb(rest, rgb, &rest) && *rest == '\0';
    }
    if (strcmp(a.kind, "raw") == 0) {
        return read_hex(a.args, &bytes);
    }
    if (strcmp(a.kind, "position") == 0 || strcmp(a.kind, "orientation") == 0) {
        float f[3];
        return read_floats(a.args, f);
    }
    if (strcmp(a.kind, "disconnect") == 0) {
        return a.args[0] == '\0' || read_ints(a.args, v, 1, 0, UINT32_MAX, false, &rest);
    }
    if (strcmp(a.kind, "stop") == 0) {
        return a.args[0] == '\0';
    }
    return false;
}

// Replaces whatever the script held and rewinds it. On failure the list keeps the lines accepted
// so far, still unsorted, so only a script that parsed successfully is fit to run.
bool testpeer_script_parse(Script* script, const char* text, const char* origin) {
    script->actions.clear();
    script->next = 0;
    int number = 0;
    const char* line = text;
    while (*line != '\0') {
        const char* end = strchr(line, '\n');
        size_t length = end ? static_cast<size_t>(end - line) : strlen(line);
        number++;
        char buffer[600];
        // The length is tested before comments are recognised, so an overlong comment line fails
        // as well. The longest line accepted is 599 characters, which leaves room for the
        // terminator.
        if (length >= sizeof buffer) {
            log_error("%s:%d: line too long", origin, number);
            return false;
        }
        memcpy(buffer, line, length);
        buffer[length] = '\0';
        // Files with Windows line endings leave a carriage return here, which would otherwise end
        // up in the last argument.
        if (length > 0 && buffer[length - 1] == '\r') {
            buffer[--length] = '\0';
        }
        // Moves on before the line is parsed, so that the `continue` for blank lines and comments
        // cannot loop on the same line. A last line without a newline stops at the terminator.
        line = end ? end + 1 : line + length;
        char* p = buffer;
        while (*p == ' ' || *p == '\t') {
            p++;
        }
        if (*p == '\0' || *p == '#') {
            continue;
        }
        // Zeroed so that `kind`, filled below by a memcpy without a terminator, still ends in one.
        ScriptAction action{};
        char* after = nullptr;
        action.time = strtod(p, &after);
        if (after == p || !std::isfinite(action.time) || action.time < 0 || action.time > 86400) {
            log_error("%s:%d: a line starts with its time in seconds: %s", origin, number, buffer);
            return false;
        }
        p = after;
        while (*p == ' ' || *p == '\t') {
            p++;
        }
        size_t kind = strcspn(p, " \t");
        // A kind takes at most 15 characters, one less than its array.
        if (kind == 0 || kind >= sizeof action.kind) {
            log_error("%s:%d: missing or unknown kind: %s", origin, number, buffer);
            return false;
        }
        memcpy(action.kind, p, kind);
        p += kind;
        while (*p == ' ' || *p == '\t') {
            p++;
        }
        text_copy(action.args, sizeof action.args, p);
        if (!check_action(action)) {
            log_error("%s:%d: malformed \"%s\" line: %s", origin, number, action.kind, buffer);
            return false;
        }
        script->actions.push_back(action);
    }
    // Lines may stand in any order in the file. The sort is stable, so lines with equal times are
    // sent in file order, as a block_edit followed by a chat at the same second may require.
    std::stable_sort(script->actions.begin(), script->actions.end(),
                     [](const ScriptAction& a, const ScriptAction& b) { return a.time < b.time; });
    log_info("%s: %zu scripted messages", origin, script->actions.size());
    return true;
}

bool testpeer_script_load(Script* script, const char* path) {
    size_t size = 0;
    char* text = file_try_load(path, &size, SCRIPT_FILE_MAX);
    if (text == nullptr) {
        log_error("cannot read the script %s", path);
        return false;
    }
    bool ok = testpeer_script_parse(script, text, path);
    // The parser copies what it keeps into the actions, so the text can go whether or not parsing
    // succeeded.
    free(text);
    return ok;
}

// Also true at once for a script without actions.
bool testpeer_script_done(const Script* script) {
    return script->next >= script->actions.size();
}

// Sends to every connected client, whatever its stage (raw messages test how
// a client copes with anything at any time).
static void send_raw_all(Server* server, const std::vector<uint8_t>& bytes) {
    for (ServerPlayer& p : server->players) {
        // The server's own bots have no peer to send to.
        if (p.stage != STAGE_FREE && p.peer != nullptr) {
            // Each peer gets a packet of its own, since ENet takes over a packet once it is
            // queued.
            ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
            // A failed send leaves the packet with the caller, who must destroy it or leak it.
            if (packet != nullptr && enet_peer_send(p.peer, 0, packet) < 0) {
                enet_packet_destroy(packet);
            }
        }
    }
}

// Carries out one action that check_action has passed. The casts below lose nothing because the
// ranges were tested there.
static void run_action(Server* server, const ScriptAction& a) {
    long v[7] = {};
    uint8_t rgb[3];
    const char* rest = nullptr;
    log_info("script: %.3f %s %s", a.time, a.kind, a.args);
    if (strcmp(a.kind, "block_edit") == 0) {
        read_ints(a.args, v, 5, INT32_MIN, INT32_MAX, true, nullptr);
        PacketBlockEdit edit{static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                             static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]),
                             static_cast<int32_t>(v[4])};
        server_apply_block_edit(server, edit, "the script");
    } else if (strcmp(a.kind, "block_line") == 0) {
        read_ints(a.args, v, 7, INT32_MIN, INT32_MAX, true, nullptr);
        PacketBlockLine line{static_cast<uint8_t>(v[0]), static_cast<int32_t>(v[1]),
                             static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]),
                             static_cast<int32_t>(v[4]), static_cast<int32_t>(v[5]),
                             static_cast<int32_t>(v[6])};
        server_apply_block_line(server, line, "the script");
    } else if (strcmp(a.kind, "chat") == 0) {
        read_ints(a.args, v, 2, 0, 255, false, &rest);
        PacketChat chat{};
        chat.head.player_id = static_cast<uint8_t>(v[0]);
        chat.head.chat_type = static_cast<uint8_t>(v[1]);
        text_copy(chat.text, sizeof chat.text, rest);
        uint8_t buffer[PACKET_CHAT_MAX + 8];
        size_t length = packet_chat_encode(chat, buffer);
        // The message id is passed apart from the body here, unlike in send_raw_all, whose bytes
        // must begin with it.
        server_broadcast(server, -1, PACKET_CHAT, buffer, length);
    } else if (strcmp(a.kind, "fog") == 0) {
        read_rgb(a.args, rgb, nullptr);
        // The packet takes the colour bytes in reverse, blue first: the line "fog 112233" fills it
        // with 0, 0x33, 0x22, 0x11.
        PacketFogColor fog{0, rgb[2], rgb[1], rgb[0]};
        server_broadcast(server, -1, PACKET_FOG_COLOR, &fog, sizeof fog);
    } else if (strcmp(a.kind, "set_color") == 0) {
        read_ints(a.args, v, 1, 0, 255, false, &rest);
        read_rgb(rest, rgb, nullptr);
        server->players[v[0]].color = packet_color_pack(rgb[2], rgb[1], rgb[0]);
        PacketSetColor color{static_cast<uint8_t>(v[0]), rgb[2], rgb[1], rgb[0]};
        server_broadcast(server, -1, PACKET_SET_COLOR, &color, sizeof color);
    } else if (strcmp(a.kind, "position") == 0 || strcmp(a.kind, "orientation") == 0) {
        float f[3];
        read_floats(a.args, f);
        PacketPosition m{f[0], f[1], f[2]}; // the orientation record has the same layout
        bool position = strcmp(a.kind, "position") == 0;
        server_broadcast(server, -1, position ? PACKET_POSITION : PACKET_ORIENTATION, &m, sizeof m);
        // Every client is moved there: the server's own copy of each player
        // follows, so that the positions the clients then report are moves
        // from there, not jumps.
        for (ServerPlayer& p : server->players) {
            if (position && p.stage == STAGE_IN_GAME && p.peer != nullptr) {
                memcpy(p.position, f, sizeof p.position);
            }
        }
    } else if (strcmp(a.kind, "raw") == 0) {
        std::vector<uint8_t> bytes;
        read_hex(a.args, &bytes);
        send_raw_all(server, bytes);
    } else if (strcmp(a.kind, "disconnect") == 0) {
        // The reason sent when the line gives none.
        uint32_t reason = DISCONNECT_SHUTDOWN;
        if (a.args[0] != '\0') {
            read_ints(a.args, v, 1, 0, UINT32_MAX, false, &rest);
            reason = static_cast<uint32_t>(v[0]);
            if (*rest != '\0') {
                PacketChat chat{};
                chat.head.player_id = PACKET_SERVER_SENDER;
                chat.head.chat_type = CHAT_SYSTEM;
                text_copy(chat.text, sizeof chat.text, rest);
                uint8_t buffer[PACKET_CHAT_MAX + 8];
                size_t length = packet_chat_encode(chat, buffer);
                // send_raw_all adds no id, so the chat message is rebuilt with its id as the first
                // byte. It is queued before the disconnect below, while the peers are still
                // connected.
                std::vector<uint8_t> bytes(length + 1);
                bytes[0] = PACKET_CHAT;
                memcpy(bytes.data() + 1, buffer, length);
                send_raw_all(server, bytes);
            }
        }
        server_disconnect_all(server, reason);
    } else if (strcmp(a.kind, "stop") == 0) {
        // Only raises a flag: actions that are due in the same testpeer_script_run call are still
        // carried out after it.
        server->stop_requested = true;
    }
}

void testpeer_script_run(Server* server, Script* script) {
    // A negative time means the script's clock has not started, so nothing is due yet.
    if (server->first_game_time < 0) {
        return;
    }
    double elapsed = server_now(server) - server->first_game_time;
    // Catches up on everything overdue: with actions at 1.0, 1.5 and 3.0, a call at 2.0 seconds
    // sends the first two and leaves `next` at 2. The list must be sorted, because the loop stops
    // at the first action still in the future.
    while (script->next < script->actions.size() && script->actions[script->next].time <= elapsed) {
        run_action(server, script->actions[script->next++]);
    }
}
