// Voxel model builder and KV6 writer. Models are built in art axes (x right,
// y forward, u up from the bottom) and written in the file's axes, where z
// grows downwards: zpos = zsiz - 1 - u.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A cell holds VOX_FILLED | 0xRRGGBB; VOX_TEAM is the black that the game
// replaces by the team colour.
constexpr uint32_t VOX_FILLED = 0x01000000u;
constexpr uint32_t VOX_TEAM = VOX_FILLED;

struct VoxModel {
    std::string name; // file name without ".kv6"
    int xs = 0, ys = 0, zs = 0;
    float xpivot = 0, ypivot = 0, zpivot = 0; // file pivots; zpivot counted from the top
    float scale = 0.05f;
    std::vector<uint32_t> cells;
};

VoxModel vox_create(const std::string& name, int xs, int ys, int zs, float scale);
bool vox_inside(const VoxModel& m, int x, int y, int u);
uint32_t vox_get(const VoxModel& m, int x, int y, int u); // 0 outside or empty
void vox_set(VoxModel& m, int x, int y, int u, uint32_t rgb);
void vox_clear(VoxModel& m, int x, int y, int u);
// Pivot given as the game's hit boxes give it: the vertical value is the
// height of the pivot above the model's bottom (zsiz - file zpivot).
void vox_pivot_from_bottom(VoxModel& m, float px, float py, float pz_from_bottom);

// Inclusive box fill.
void vox_box(VoxModel& m, int x0, int y0, int u0, int x1, int y1, int u1, uint32_t rgb);
// Solid of revolution about the y axis through (cx, cu): radius r from y0 to y1.
void vox_cylinder_y(VoxModel& m, float cx, float cu, float r, int y0, int y1, uint32_t rgb);
void vox_cylinder_u(VoxModel& m, float cx, float cy, float r, int u0, int u1, uint32_t rgb);
void vox_ellipsoid(VoxModel& m, float cx, float cy, float cu, float rx, float ry, float ru, uint32_t rgb);

uint32_t rgb_shade(uint32_t rgb, float factor);
uint32_t rgb_mix(uint32_t a, uint32_t b, float t);

// Bakes light into the colours: edges that face the sky and the viewer get a
// highlight, creases and undersides darken, and a faint per-voxel grain keeps
// flat faces from looking like plastic. Team voxels stay pure black.
void vox_shade(VoxModel& m, float grain);

// Number of stored voxels (surface voxels only) and KV6 output.
int vox_surface_count(const VoxModel& m);
bool kv6_write(const VoxModel& m, const std::string& path);
