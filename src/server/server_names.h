// Player names that stay apart: a name already in the game gets the lowest
// number from 2 up that makes it free, the name cut to leave room for it
// ("Deuce" -> "Deuce2"; a 16-character name loses its last characters).
#pragma once

#include <cstddef>

constexpr size_t SERVER_NAME_ROOM = 17; // 16 characters and the terminating zero

// Makes `name` (SERVER_NAME_ROOM bytes) differ from every name for which
// `taken` returns true. Returns whether it had to change it.
bool server_name_unique(char* name, bool (*taken)(const char* name, void* context), void* context);
