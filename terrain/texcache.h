// The ground texture cache: square textures composed from the cells' tile
// pictures, the decals over them and (unless the terrain shader lights the
// ground) the baked lighting. F x F full tiles cover the whole field coarsely
// (full tile (i, j) holds tile-map cells 64j.. across and 64i.. down); six
// clip levels of 4 x 4 textures follow the camera, a level-l texture covering
// 2^l x 2^l cells. Texture mode 1 composes on the processor
// (terrain/compose.h), mode 2 in the frame buffer and copies, mode 3 in a
// framebuffer object.
#pragma once

#include <cstdint>

struct terrain;

// Per-frame cache work, after the camera was written into the record and
// before terrain_draw: builds the full tiles never built, moves the clip
// windows with the camera and composes at most one more cache texture. The
// matrices, viewport and enables of the caller are kept.
void terrain_update_textures(terrain *t);

// Makes the cache of a terrain set up in memory (terrain_create_flat): the
// placeholder textures of every clip slot and full tile (none in texture mode
// 0), full-tile stamps -1, no camera cell, and the shading pieces of modes 2
// and 3. The loader does the same for a track.
void terrain_cache_create(terrain *t);

// The origin (in textures of the level) of clip level l's 4 x 4 window around
// the camera's sample column or row (TERRAIN_NO_CAMERA_CELL gives it back).
int terrain_clip_origin(const terrain *t, int level, int camera_sample);

// Called once for every cache texture set composed: level 0..5 with the
// window slot (row, column), or 6 with the full tile's (row, column). Tests
// and the benchmark count compositions through it; null by default.
extern void (*terrain_compose_hook)(terrain *t, int level, int row, int column);

// The hardware passes. x, z and size are in tile-map cells.
void gl_begin_tile_render(terrain *t, uint32_t texture, int x, int z, int size);
void gl_compose_tile(terrain *t, int x, int z, int size);
void gl_compose_normal_tile(terrain *t, int x, int z, int size);
void gl_compose_spec_tile(terrain *t, int x, int z, int size);
// pass 0 colour, 1 normal map, 2 specular map.
void gl_draw_decals(terrain *t, int x, int z, int size, int pass);
// The sub-quads a side that a decal of the size is drawn with: 1, or with the
// renderer workaround on, the smallest power of two from 2 with size/N <= 256.
int gl_decal_subdivisions(const terrain *t, float size);
// Binds the shading piece of the area (samples xs, zs, n_s a side) and loads
// the current matrix (the caller's texture matrix) so that -1..1 reaches from
// the first sample's texel centre to that of the sample just past the area.
void gl_shading_texture_matrix(terrain *t, int xs, int zs, int n_s);
