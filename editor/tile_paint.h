// Painting ground materials into the terrain's tile map in the editor's
// Tilemap Edit mode: a straight stroke sets the tiles under the brush to the
// "Tile" slider's material (a random one of its variants) and re-selects the
// tiles around each painted one so that their shared corners blend into it
// through the tile set's transition tiles.
// Private to editor/: the other layers' folders never include it.
#pragma once

#include <cstdint>

struct terrain;

// Corner bits of a tile's transition code (the low four bits): a set bit
// shows the code's first type (bits 8..15), a clear bit its second (16..23).
enum tile_corner_bits {
    CORNER_MIN_X_MIN_Z = 8,  // top left on the editor's map
    CORNER_MAX_X_MIN_Z = 4,  // top right
    CORNER_MIN_X_MAX_Z = 2,  // bottom left
    CORNER_MAX_X_MAX_Z = 1,  // bottom right
};

// The four corner types of a transition code, in the order of the corner
// bits 8, 4, 2, 1.
void tile_code_corners(int32_t code, int corners[4]);

// One stroke from world (x0, z0) to (x1, z1) with the brush radius (feet) on
// the editor's terrain: relights the stroke's box and paints every tile whose
// centre lies within the radius of the segment, then fixes its eight
// neighbours' corners. Nothing is written while the terrain's edit lock is set.
void editor_tilemap_paint_stroke(float x0, float z0, float x1, float z1, float radius);

// Re-selects tile (x, z) so that the corners named in flags take the type and
// the others keep theirs: the lowest tile id with those four corners, when
// the set has one. Reads with the coordinates clamped into the map; writes
// only inside it and while the edit lock is off.
void tilemap_fix_corners(terrain *t, int x, int z, int type, int flags);
