// Drawing the fight in the world pass: cube particles in one batch, casings,
// tracers and grenades as their models, and the objectives (intels, bases,
// territories) in their teams' colours. Main thread, GL.
#pragma once

#include "map/map.h"
#include "shared/protocol/packets.h"

#include <glm/vec3.hpp>

// Tesselator of the particle batch (built on first use).
void effects_draw_init();
void grenade_render();
void tracer_render();
void particle_render();
void objectives_render();

// The game mode's objects as the world pass draws them: in capture the intel
// each intel not carried and each placed base, in territory control every
// territory in its owner's colour (above 2: neutral, 2).
struct ObjectiveDraw {
    int model;     // MODEL_*
    glm::vec3 pos; // the model's place (render frame)
    int team;      // colour: 0, 1, or 2 for none
};
constexpr int OBJECTIVES_MAX = 4 + TC_MAX_TERRITORIES;
int objectives_list(ObjectiveDraw out[OBJECTIVES_MAX]);
// The cells the block outline shows, in game coordinates: with the block
// tool in hand and not sprinting, the local player's target in first person,
// or the followed player's (from his smoothed view) while the camera rides in
// his eyes; while the local player drags a block line, every cell of it.
// affordable: the blocks in hand cover the count (a followed player's are
// taken to be 50). Returns the count, 0 for no outline.
int block_outline_cells(MapCell out[MAP_CUBE_LINE_MAX], bool* affordable);
void block_outline_render();

struct Module;
// The effects: update in the sub-step is the weapons module's; this one draws.
extern const Module effects_module;
// The block outline, drawn after the effects and before the first-person item.
extern const Module block_outline_module;
