// The chat line being typed (see hudchat.h).
#include "ui/hudchat.h"

#include "core/input.h"
#include "core/keys.h"
#include "core/modules.h"
#include "game/player.h"
#include "net/network.h"
#include "shared/protocol/packets.h"
#include "shared/text.h"
#include "ui/hudcomplete.h"

#include <cstring>

int chat_mode = 0;
char chat_input[CHAT_INPUT_MAX + 1];
// The key that opens the line also sends its character in the same event
// poll; that character is not part of the line.
static bool chat_skip_char = false;
const char* (*hud_clipboard_hook)() = nullptr;

void hud_chat_append(char c) {
    // Printable ASCII only: the fonts draw nothing else.
    if (!hud_chat_open() || c < 32 || c > 126) {
        return;
    }
    if (chat_skip_char) {
        chat_skip_char = false;
        return;
    }
    size_t length = strlen(chat_input);
    if (length < CHAT_INPUT_MAX) {
        chat_input[length] = c;
        chat_input[length + 1] = 0;
    }
}

void hud_chat_paste(const char* text) {
    if (!hud_chat_open() || !text) {
        return;
    }
    size_t length = strlen(chat_input);
    for (; *text && length < CHAT_INPUT_MAX; text++) {
        // Line breaks and tabs of the clipboard become spaces: the line is one line.
        char c = *text == '\n' || *text == '\r' || *text == '\t' ? ' ' : *text;
        chat_input[length++] = c;
    }
    chat_input[length] = 0;
}

void hud_chat_backspace() {
    size_t length = strlen(chat_input);
    if (length > 0) {
        chat_input[length - 1] = 0;
    }
}

void hud_chat_open_mode(int mode, const char* start) {
    chat_mode = mode;
    chat_input[0] = 0;
    chat_skip_char = true;
    if (start) {
        hud_chat_paste(start);
    }
}

void hud_chat_frame() {
    chat_skip_char = false;
}

void hud_chat_close() {
    chat_mode = 0;
    chat_input[0] = 0;
}

bool hud_chat_complete() {
    size_t length = strlen(chat_input);
    size_t start = length;
    while (start > 0 && chat_input[start - 1] != ' ') {
        start--;
    }
    if (start == length) {
        return false;
    }
    const char* best = chat_complete(chat_input + start);
    if (!best) {
        return false;
    }
    // The completion replaces the word as far as the line's bound allows.
    size_t room = CHAT_INPUT_MAX - start;
    size_t n = strnlen(best, room);
    memmove(chat_input + start, best, n);
    chat_input[start + n] = 0;
    return true;
}

void hud_chat_submit() {
    if (chat_input[0] && network_connected) {
        PacketChat message = {};
        message.head.player_id = local_player_id;
        message.head.chat_type = chat_mode == 2 ? CHAT_TEAM : CHAT_ALL;
        text_copy(message.text, sizeof message.text, chat_input);
        uint8_t out[PACKET_CHAT_MAX + 3];
        network_send(PACKET_CHAT, out, packet_chat_encode(message, out));
    }
    hud_chat_close();
}

namespace {

// GLFW key codes of the editing keys (the chat line reads raw keys).
constexpr int KEY_ESCAPE = 256;
constexpr int KEY_ENTER = 257;
constexpr int KEY_TAB = 258;
constexpr int KEY_BACKSPACE = 259;
constexpr int KEY_KP_ENTER = 335;
constexpr int KEY_V = 86;

// A key bound to several actions arrives once per action; the line's editing
// acts on the first delivery only.
bool first_delivery(int action, int key) {
    if (key == 0) {
        return true; // a gamepad button: one delivery per action it has
    }
    for (int i = 0; i < key_bindings.count; i++) {
        if (key_bindings.items[i].key == key) {
            return key_bindings.items[i].action == action;
        }
    }
    return true;
}

void chat_edit_key(const InputEvent& event) {
    if (!first_delivery(event.action, event.key)) {
        return;
    }
    // The actions as well as the raw keys, so that a gamepad button bound to
    // them edits the line as the key does.
    bool press = event.press == INPUT_PRESS;
    if (event.key == KEY_BACKSPACE || event.action == ACTION_UI_BACKSPACE) {
        hud_chat_backspace();
    } else if (event.key == KEY_TAB && press) {
        hud_chat_complete();
    } else if ((event.key == KEY_ENTER || event.key == KEY_KP_ENTER || event.action == ACTION_UI_RETURN) &&
               press) {
        hud_chat_submit();
    } else if ((event.key == KEY_ESCAPE || event.action == ACTION_QUIT_GAME) && press) {
        hud_chat_close();
    } else if (event.key == KEY_V && event.ctrl && press && hud_clipboard_hook) {
        hud_chat_paste(hud_clipboard_hook());
    }
}

} // namespace

bool hud_chat_input(const InputEvent& event) {
    if (!hud_chat_open()) {
        return false;
    }
    if (event.kind == INPUT_CHAR) {
        hud_chat_append(static_cast<char>(event.codepoint & 0xFF));
        return true;
    }
    if (event.kind != INPUT_KEY || event.press == INPUT_RELEASE) {
        return false;
    }
    chat_edit_key(event);
    return !keys_global_action(event.action);
}

const Module hud_chat_module = {.name = "chat line", .input = hud_chat_input};
