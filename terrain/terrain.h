// The terrain of the loaded track: one record per program (track_terrain)
// holding the height grid, the lighting, normal and shadow maps, the tile map
// and tile-type tables, the decals, the level-of-detail state and the ground
// texture cache; and the height queries that bikes, robots and cameras use.
//
// Grid geometry: c = 2^(n+1) + 1 samples a side at spacing s feet; sample
// (X, Z) stands at world (X*s, heights[Z*c + X], Z*s); the terrain covers
// 0..extent in x and z, extent = 2^(n+1)*s. Cell (X..X+1, Z..Z+1) is split
// along (X, Z)-(X+1, Z+1) when X and Z have the same parity, else along
// (X+1, Z)-(X, Z+1). The tile map has 2^n x 2^n cells of 2s x 2s feet, row
// by row; the tile at a world point is tilemap[(row << n) + column] with
// row = trunc(z / tile_cell), column = trunc(x / tile_cell), each clamped
// into 0..2^n - 1.
//
// Tests and tools make an in-memory terrain with terrain_create_flat (below),
// write heights[] (and tilemap[] / the tile tables) directly, and release it
// with terrain_free (terrain/terrain_file.h).
#pragma once

#include <cstdint>

#include "platform/array.h"
#include "terrain/decal.h"
#include "terrain/tiletype.h"

enum {
    TERRAIN_MIN_EXPONENT = 7,   // the smallest n a track file may give
    TERRAIN_MAX_EXPONENT = 11,  // the largest
    TERRAIN_NO_CAMERA_CELL = -1000000,
    TERRAIN_CLIP_LEVELS = 6,
};

// How the ground's cache tiles are composed: not at all, in software, drawn
// and copied from the frame buffer, or drawn into a framebuffer object.
enum terrain_texture_mode {
    TEXTURE_MODE_NONE = 0,
    TEXTURE_MODE_SOFTWARE = 1,
    TEXTURE_MODE_COPY = 2,
    TEXTURE_MODE_FRAMEBUFFER = 3
};

struct terrain {
    // Grid.
    float *heights;        // c * c, row-major by Z
    int size_exponent;     // n
    int samples_per_side;  // c = 2^(n+1) + 1
    float spacing;         // s, feet
    float inv_spacing;     // 1 / s
    float tile_cell;       // 2s, feet
    float extent;          // 2^(n+1) * s, feet
    float min_height, max_height;

    // Lighting.
    uint8_t *shading;     // c * c * 3, half intensities
    uint8_t *normal_map;  // c * c * 3, or null unless normal_mapped
    uint8_t *shadows;     // c * c, 0 lit .. 255 fully shadowed

    // Materials.
    uint8_t *tilemap;  // 2^n * 2^n tile-type indices
    int tile_count;
    int32_t tile_texture[TILE_TYPES_MAX];  // modes 2 and 3, else 0
    uint8_t *tile_texels[TILE_TYPES_MAX];  // mode 1: cached RGBA (image cache owns them)
    int tile_width[TILE_TYPES_MAX], tile_height[TILE_TYPES_MAX];
    friction_point tile_friction[TILE_TYPES_MAX][TILE_CURVE_POINTS];
    roll_point tile_roll_resist[TILE_TYPES_MAX][TILE_CURVE_POINTS];
    roost_params tile_roost[TILE_TYPES_MAX][TILE_ROOST_SLOTS];
    erosion_params tile_erosion[TILE_TYPES_MAX];
    int32_t tile_transition[TILE_TYPES_MAX];

    // Decals: items null while the track has no "decals" file.
    growable_array decals;                                        // decal
    growable_array decal_grid[DECAL_GRID_SIDE][DECAL_GRID_SIDE];  // int32 numbers, sorted
    growable_array decal_merge[2];                                // query buffers
    growable_array decal_empty;                                   // the empty query result

    // View and counters.
    float camera_pos[3], view_dir[3];
    int camera_cell[2];  // TERRAIN_NO_CAMERA_CELL in both while none
    int edit_count;      // 1 after load, +1 per height edit
    int heights_edited;
    int edits_locked;
    int ground_triangles, decals_drawn;
    int frame_stamp;

    // Level of detail (terrain/lod.h).
    float lod_detail;
    float *node_values;       // current values, read by drawing
    float *node_values_next;  // being filled by the error pass
    uint8_t *active_bits;     // one bit per node
    int lod_pass_edit_count;  // negated while a pass is under way
    int lod_pass_level, lod_pass_row, lod_pass_column;
    int lod_pass_triangle;  // 1 when the node's first triangle is finished
    int lod_pass_rows_done;
    float lod_pass_max_error;
    int lod_budget;
    int view_octant;

    // Ground texture cache (terrain/texcache.h).
    int texture_mode;        // a terrain_texture_mode
    int cache_texture_size;  // Q, texels
    int normal_mapped;
    uint32_t tile_framebuffer;
    uint32_t clip_textures[TERRAIN_CLIP_LEVELS][4][4];
    uint32_t clip_normal_textures[TERRAIN_CLIP_LEVELS][4][4];
    uint32_t clip_specular_textures[TERRAIN_CLIP_LEVELS][4][4];
    int clip_ready[TERRAIN_CLIP_LEVELS][4][4];
    int clip_stamps[TERRAIN_CLIP_LEVELS][4][4];
    int full_tiles_per_side;                                                 // F = 2^(n-6)
    uint32_t *full_tile_textures, *full_tile_normals, *full_tile_speculars;  // F * F
    int *full_tile_stamps;  // -1 never built, 0 clean, else dirty since that stamp
    int x1270_workaround;
    uint8_t *scratch;  // 4 MiB for texel transfers

    // Shading pieces (terrain/lighting.h), modes 2 and 3.
    int shading_pieces_per_side;       // V
    uint32_t *shading_piece_textures;  // V * V
    uint8_t *shading_piece_dirty;      // V * V
    int *shading_piece_rect;           // V * V * 4: changed samples x0, z0, x1, z1 since the last upload
    int shading_upload_cursor;
    float shading_texel_scale;
};

// The terrain of the loaded track.
extern terrain track_terrain;
// The terrain the frame loop updates and the views draw: the loaded track's
// (null until start-up points it at track_terrain).
extern terrain *app_terrain;

inline decal *decal_at(const terrain *t, int i) { return growable_array_at<decal>(&t->decals, i); }

// Sets the record up as an in-memory terrain of exponent n (1..11) and
// spacing s > 0: every height h, min = max = h, shading 127 (lit flat ground),
// no shadows, tile map all 0 with one default tile type, edit_count 1, no
// textures (texture mode 0). Frees what the record held first. 1, or 0 for a
// bad n or spacing (record left empty).
[[nodiscard]] int terrain_create_flat(terrain *t, int n, float spacing, float height);
// Resets the record to the empty state without freeing anything.
void terrain_reset_empty(terrain *t);
// Sets the derived geometry (c, tile_cell, extent, 1/s) from n and s.
void terrain_set_geometry(terrain *t, int n, float spacing);
// min_height and max_height from the heights.
void terrain_update_height_range(terrain *t);

// Height in feet of the ground triangle under world (x, z); points beyond the
// edge take the border row or column.
float terrain_height(const terrain *t, float x, float z);
// The upward normal of the triangle under (x, z), not normalised: its y is s^2.
void terrain_surface_normal(const terrain *t, float x, float z, float normal[3]);
// A rotation (row by row) whose columns are the side, up and forward axes of
// an object standing on track_terrain at (x, z) facing heading (radians).
// heading >= 3.25: identity; heading <= -2*pi: no tilt.
void terrain_aligned_matrix(float matrix[9], float x, float z, float heading);
// The same on a given terrain.
void terrain_aligned_matrix_on(const terrain *t, float matrix[9], float x, float z, float heading);
// A smoothed ground height over a disc of the radius around (x, z).
float terrain_height_disc_average(const terrain *t, float x, float z, float radius);

// The tile type under world (x, z).
int terrain_tile_at(const terrain *t, float x, float z);
