// Terrain files of a track folder: load, save and free.
//   "terrain.hf"    header "n s min max", then ":" and raw 16-bit heights, or
//                   the heights in "terrain.png" (16-bit grey)
//   "shadingx2.ppm" the lighting map as stored, or "shading.ppm" at full intensity
//   "shadows.pgm"   optional, 255 = fully lit
//   "tileinfo"      or the older "texturelist": the tile types
//   "tilemap"       raw 2^n x 2^n tile-type bytes
//   "decals"        optional "[x z] angle size aspect name" records
#pragma once

#include <cstdint>

struct terrain;
struct data_stream;

// The track to load or loaded: its folder (the terrain is saved back there).
struct current_track_t {
    char folder[256];  // empty while none
};
extern current_track_t current_track;

// Loads a track folder (a data name, e.g. "@rabbithill") with the requested
// texture mode 1..3 (3 falls back to 1 without framebuffer objects). 1 on
// success; 0 with the record empty and a console message on failure.
[[nodiscard]] int terrain_load(terrain *t, const char *folder, int requested_mode);
// Writes "terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm",
// "tilemap" and (with a decal array) "decals" into "@<current track>/".
// 1 on success, 0 with a console message on failure.
[[nodiscard]] int terrain_save(terrain *t);
// The same into any folder data name (the current track's is "@" + its name).
int terrain_save_to(terrain *t, const char *folder);
// Releases everything load allocated; the record is empty afterwards. Safe on
// an empty record.
void terrain_free(terrain *t);

// Opens folder + "/" + name; on failure with complain set prints
// "Can't open '<path>'".
[[nodiscard]] data_stream *open_in_dir(const char *folder, const char *name, const char *mode, int complain);
// A T x T checker placeholder texture (T the record's cache texture size).
uint32_t make_checker_texture(terrain *t, int square, int brightness);
