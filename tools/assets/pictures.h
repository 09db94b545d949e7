// Every PNG the game loads, drawn procedurally.
#pragma once

#include "canvas.h"

#include <string>
#include <vector>

struct Picture {
    std::string path; // relative to the run folder, e.g. "png/ui/bg.png"
    Canvas image;
};

std::vector<Picture> pictures_build();

// The flag atlas: 14 cells per row of 36 x 24 pixels in a 512 x 512 picture,
// the cell of country index i at column i % 14, row i / 14, and the neutral
// cell (unknown countries) at (0, 480).
constexpr int FLAG_ATLAS_SIZE = 512;
constexpr int FLAG_CELL_W = 36;
constexpr int FLAG_CELL_H = 24;
constexpr int FLAG_COLUMNS = 14;
Canvas flags_build();
// The sorted country codes whose index selects a cell.
const std::vector<std::string>& flags_codes();
// Codes that have their own design (all others show the neutral picture).
std::vector<std::string> flags_designed();
