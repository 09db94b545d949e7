// Drawing the fight in the world pass: cube particles in one batch, casings,
// tracers and grenades as their models, and the objectives (intels, bases,
// territories) in their teams' colours. Main thread, GL.
#pragma once

// Tesselator of the particle batch (built on first use).
void effects_draw_init();
void grenade_render();
void tracer_render();
void particle_render();
void objectives_render();
void block_outline_render();

struct Module;
// The effects: update in the sub-step is the weapons module's; this one draws.
extern const Module effects_module;
// The block outline, drawn after the effects and before the first-person item.
extern const Module block_outline_module;
