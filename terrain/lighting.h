// Terrain lighting: vertex normals, the relight rule, dirty marking of what
// depends on the lighting, the shading pieces and the height brush.
#pragma once

struct terrain;

// Unit normal at sample (column, row).
void terrain_vertex_normal(const terrain *t, int column, int row, float normal[3]);
// The lit byte of one channel for a normal-dot-sun w (clamped into 0..1
// inside), a shadow amount 0..255, and the sun and ambient colour channels.
int terrain_light_byte(float w, int shadow_amount, float sun, float ambient);
// Recomputes shading (and normal_map when normal_mapped) for samples
// x0..x1, z0..z1 (inclusive, clamped) from the track lighting, then marks
// what depends on them dirty.
void terrain_relight(terrain *t, int x0, int z0, int x1, int z1);
// Marks the ground textures or shading pieces over the sample rectangle.
void terrain_mark_dirty(terrain *t, int x0, int z0, int x1, int z1);
// The ground texture cache's stamps alone: full tiles and the clip-level
// slots of the current windows over the sample rectangle.
void terrain_mark_cache_dirty(terrain *t, int x0, int z0, int x1, int z1);
// Creates the shading pieces of texture modes 2 and 3 from the map (the
// loader and terrain_cache_create call it); nothing in other modes.
void terrain_shading_pieces_create(terrain *t);
// Rebuilds and uploads up to k dirty shading pieces (0: any number).
void terrain_upload_shading(terrain *t, int k);
// Raises (amount > 0) or lowers the ground around (x, z) with a smooth falloff.
void terrain_brush(terrain *t, float x, float z, float radius, float amount);
