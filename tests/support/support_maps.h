// Maps for tests and benchmarks: the bumpy test map, the reference map when
// it has been generated, and the map stream's inflation as a client does it.
#pragma once

#include "shared/vxl.h"

#include <cstdint>
#include <string>
#include <vector>

// A bumpy, many-coloured 512 x 512 x 64 map (it compresses to dozens of
// pieces) written as `dir`/bumpy.vxl; returns its path.
std::string support_write_bumpy_map(const std::string& dir);
// The generated reference map of the run folder when it exists, else the
// bumpy map written under /tmp.
std::string support_reference_or_bumpy_map();
// Inflates a zlib stream, growing the output as the client does (at most
// 64 MiB); empty when it is not one.
std::vector<uint8_t> support_inflate(const std::vector<uint8_t>& in);
// A map of the game's size from the VXL bytes.
bool support_map_from(const std::vector<uint8_t>& raw, VxlMap* map);
