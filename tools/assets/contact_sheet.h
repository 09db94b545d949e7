// One picture that shows every generated model (front, side and top views),
// every picture and the flag atlas, for judging the art at a glance.
#pragma once

#include "canvas.h"
#include "pictures.h"
#include "terrain.h"
#include "voxel.h"

#include <vector>

struct MapView {
    std::string name;
    Canvas image;
};

// Top view of a map: the colour of each column's highest cell, lit from the
// north-west by the height difference to its neighbour.
Canvas contact_sheet_map_view(const Terrain& t);

Canvas contact_sheet_build(const std::vector<VoxModel>& models, const std::vector<Picture>& pictures,
                           const std::vector<MapView>& maps);
