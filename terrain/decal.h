// Decals: pictures laid flat on the ground, and the 8 x 8 decal grid that
// tells the ground texture cache which decals touch an area.
#pragma once

#include <cstdint>

#include "platform/array.h"

struct terrain;

enum { DECAL_GRID_SIDE = 8 };

struct decal {
    uint8_t *texels;       // cached RGBA texels (texture mode 1), or null; the image cache owns them
    int width, height;     // the texels' size
    int texture;           // texture id (modes 2 and 3), or 0
    int normal_texture;    // "_tnorm" companion, or 0
    int specular_texture;  // "_tspec" companion, or 0
    float x, z;            // centre, world feet
    float angle;           // radians
    float size;            // extent along the decal's own z axis, feet
    float aspect;          // width / size
    float sine, cosine;    // sin(angle), cos(angle), kept up to date with angle
};

// Half-extents of the decal's axis-aligned bounding box.
void decal_footprint(const decal *d, float *half_x, float *half_z);

// Creates the empty decal array (capacity 16), the grid and its merge buffers;
// 1, or 0 when memory is short. decal_storage_free releases all of them.
[[nodiscard]] int decal_storage_create(terrain *t);
void decal_storage_free(terrain *t);
// Empties every grid cell (the array stays).
void decal_grid_clear(terrain *t);

// Marks the ground textures under decal `number` dirty, then enters it into
// (or removes it from) every grid cell its footprint overlaps.
void decal_index_add(terrain *t, int number);
void decal_index_remove(terrain *t, int number);
// Adds delta to every number >= first in every grid cell.
void decal_index_shift(terrain *t, int first, int delta);
// Sorted, duplicate-free numbers of the decals listed in the cells that the
// world rectangle touches; owned by the record, valid until the next query or
// change of the grid. Empty (count 0) when the record has no decal array.
const growable_array *decal_query(terrain *t, float x0, float z0, float x1, float z1);
// The dirty marking alone.
void terrain_mark_decal_dirty(terrain *t, int number);
