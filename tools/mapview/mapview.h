// Looking at a map without a server: opens a real window, loads a VXL map into
// the world, meshes every chunk through the worker pool, and renders the world
// pass from a camera into an RGBA image or a PNG. Used by the mapview tool and
// by the GL tests.
#pragma once

#include "shared/vxl.h"

#include <cstdint>
#include <vector>

struct MapviewImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // top row first
};

// Opens a width x height window with a GL context, loads the GL entry points,
// creates the world's textures and the chunk pool. False when no window.
bool mapview_open(int width, int height);
void mapview_close();
enum MapviewLoad { MAPVIEW_UNREADABLE = -1, MAPVIEW_PARTIAL = 0, MAPVIEW_LOADED = 1 };
// Reads a VXL file (512 x 512 x 64) into the world map and meshes it. A short or
// malformed file is PARTIAL: the map holds what could be read and is meshed;
// an unreadable file leaves the world as it was.
MapviewLoad mapview_load_file(const char* path);
// Takes over a built map as the world map (the caller's record is emptied) and
// meshes every chunk, uploading the results. Returns the milliseconds the
// meshing took, or -1 (nothing taken) for a map that is not 512 x 512 x 64.
double mapview_load_map(VxlMap* map);
// Deletes every chunk's GL object, so that the next load creates them again
// (for instance after switching between display lists and vertex buffers).
void mapview_reset_meshes();
// Renders one frame of the world pass from the current camera.
void mapview_render();
MapviewImage mapview_read_pixels();
bool mapview_save_png(const MapviewImage& image, const char* path);
