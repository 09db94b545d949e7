#include "ui/hud.h"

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
