// Software ground-texture composition (texture mode 1): the tile pictures of
// an area's cells resampled into a cache texture, its decals rasterised over
// them with rotation and alpha, and the lighting multiplied in at twice its
// stored value, in the terrain's scratch buffer; then uploaded. The inner
// loops run on the span routines (terrain/span.h) while mmx_enabled is set,
// else as the plain integer loops here; the two round differently.
#pragma once

#include <cstdint>

struct terrain;

// The terrain's 4 MiB scratch buffer, made on first use.
uint8_t *terrain_scratch(terrain *t);

// Composes the area of size x size tile-map cells at cell (x, z) into the
// scratch buffer as Q x Q RGB texels (Q = cache_texture_size; row r is
// texture row r, cell rows growing with r). No OpenGL.
void soft_compose_texels(terrain *t, int x, int z, int size);
// soft_compose_texels, then replaces level 0 of the texture (and, with
// ground_mipmaps, every smaller level made by 2 x 2 box filtering).
void soft_compose_tile(terrain *t, uint32_t texture, int x, int z, int size);

// Rasterises one rotated rectangle of RGBA decal texels (w x h, level of its
// chain already chosen) into Q x Q RGB destination texels. Points are (x, y)
// in destination texels, y the row: the corners top, left, bottom and right,
// the texture origin (where decal texel position (0, 0) lies), and the steps
// in decal texels per destination texel along a row and along a column.
void soft_draw_decal(uint8_t *destination, int Q, const uint8_t *texels, int w, int h, const float top[2],
                     const float left[2], const float bottom[2], const float right[2], const float origin[2],
                     const float row_step[2], const float column_step[2]);
