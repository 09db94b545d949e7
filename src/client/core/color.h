// Colours packed as red | green << 8 | blue << 16, as chat lines, notices and
// block colours carry them.
#pragma once

#include <cstdint>

constexpr uint32_t COLOR_RED = 0x0000FF;
constexpr uint32_t COLOR_WHITE = 0xFFFFFF;
constexpr uint32_t COLOR_YELLOW = 0x00FFFF;
