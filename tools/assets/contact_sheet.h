// One picture that shows every generated model (front, side and top views),
// every picture and the flag atlas, for judging the art at a glance.
#pragma once

#include "canvas.h"
#include "pictures.h"
#include "voxel.h"

#include <vector>

Canvas contact_sheet_build(const std::vector<VoxModel>& models, const std::vector<Picture>& pictures);
