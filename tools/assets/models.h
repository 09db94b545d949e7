// Every voxel model the game loads, described in code.
#pragma once

#include "voxel.h"

#include <vector>

// All models in the order the game loads them; each carries its file name and scale.
std::vector<VoxModel> models_build();
