// One picture that shows every generated model (front, side and top views),
// every picture and the flag atlas, for judging the art at a glance.
#pragma once

#include "canvas.h"
#include "pictures.h"
#include "sounds.h"
#include "terrain.h"
#include "voxel.h"

#include <vector>

struct MapView {
    std::string name;
    Canvas image;       // from above
    Canvas perspective; // from a camera looking over the map
};

// Top view of a map: the colour of each column's highest cell, lit from the
// north-west by the height difference to its neighbour.
Canvas contact_sheet_map_view(const Terrain& t);
// View from the camera at (cx, cy, cz) towards (tx, ty, tz), map frame (z down).
Canvas contact_sheet_map_perspective(const Terrain& t, float cx, float cy, float cz, float tx, float ty,
                                     float tz);

Canvas contact_sheet_build(const std::vector<VoxModel>& models, const std::vector<Picture>& pictures,
                           const std::vector<MapView>& maps, const std::vector<SoundClip>& sounds);
