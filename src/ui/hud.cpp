/*
 * Keeps the chat line's text and takes typed characters while it is open; hud_chat_append stores a
 * byte only below 127 characters, so the closing zero still fits in the last element.
 */
#include "ui/hud.h"

#include "core/input.h"
#include "core/keys.h"
#include "core/modules.h"

#include <cstring>

int chat_mode = 0;
char chat_input[CHAT_INPUT_MAX + 1];

void hud_chat_append(char c) {
    if (!hud_chat_open() || c == 0) {
        return;
    }
    size_t length = strlen(chat_input);
    if (length < CHAT_INPUT_MAX) {
        chat_input[length] = c;
        chat_input[length + 1] = 0;
    }
}

static bool hud_chat_input(const InputEvent& event) {
    if (!hud_chat_open()) {
        return false;
    }
    if (event.kind == INPUT_CHAR) {
        // The event counts as taken even when the append drops the byte, so a full line still
        // swallows typing.
        hud_chat_append(static_cast<char>(event.codepoint & 0xFF));
        return true;
    }
    return event.kind == INPUT_KEY && event.press != INPUT_RELEASE && !keys_global_action(event.action);
}

const Module hud_chat_module = {"chat line", ORDER_TEXT_ENTRY, nullptr, nullptr,       nullptr,
                                nullptr,     nullptr,          nullptr, hud_chat_input};
