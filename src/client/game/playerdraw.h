// Drawing players in the world: each body part's voxel model placed by the
// pose (head, torso, legs, arms and the held item), standing or crouched, in
// the team's colour, and the fallen body of a dead player. A thin draw module
// over gfx/model; the pose itself is pure code (game/hitbox.h).
#pragma once

#include "game/player.h"

#include <glm/vec3.hpp>

// Where the held item sits in the arms' frame (x, y up, z forward): in the
// hands, in front of the chest.
constexpr glm::vec3 PLAYER_ITEM_OFFSET(-0.3f, -0.2f, 0.55f);

// Loads the models (start-up) and points their team colours at the game state.
void player_draw_init();

// Points the models' team colours at the teams of the game state.
void player_draw_team_colours();

// Draws one player at the current view, posed at time `now` with its frames
// starting `h0` above its eye. `first_person` selects the local player's
// own tool curves. Also writes the player's gun_pos and casing_dir.
void player_draw(Player& player, float now, float h0, bool first_person);

// Whether any of the player's drawn models may be in the current view: the
// sphere around his body that holds every posed part and the item in hand
// (the fallen body's own for the dead).
constexpr float CORPSE_VIEW_RADIUS = 1.6f; // the fallen body is 2.4 long
bool player_in_view(const Player& player);

// The world pass: every connected player on a team in view, except the local
// player while the camera looks out of his eyes.
void player_draw_all();

// The held item's model for a player (gun by weapon), or -1 for none.
int player_item_model(const Player& player);

struct Module;
extern const Module player_draw_module;
