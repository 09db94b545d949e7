// The game screen's 3D callback: the models drawn in front of the world with
// their own projection and a depth range of their own (the world never hides
// them): the item bar while a raised item shows up, the team and weapon
// menus' models, and the game-mode object in the upper left corner.
#pragma once

void hud_render_3d();
