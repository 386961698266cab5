// Tile-map painting of the editor's Tilemap Edit mode: the paint stroke with
// its random variants, and the corner fix that fits the painted tiles'
// neighbours to the new material through the tile set's transition tiles.
#include "editor/tile_paint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/settings.h"
#include "editor/editor.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"

namespace {

constexpr int TILE_TYPE_MASK = 0xff;
constexpr int CORNER_MASK = 0xf;
const int corner_bits[4] = {CORNER_MIN_X_MIN_Z, CORNER_MAX_X_MIN_Z, CORNER_MIN_X_MAX_Z, CORNER_MAX_X_MAX_Z};

// The eight neighbours of a painted tile and the corners each shares with it.
struct neighbour {
    int dx, dz, flags;
};
const neighbour neighbours[8] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                 {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};

void write_tile(terrain *t, int x, int z, int id) {
    int side = 1 << t->size_exponent;
    if (x < 0 || z < 0 || x >= side || z >= side || t->edits_locked) return;
    t->tilemap[((size_t)z << t->size_exponent) + x] = (uint8_t)id;
    t->heights_edited = 1;
}

// Distance from p to the segment a-b.
float segment_distance(float px, float pz, float ax, float az, float bx, float bz) {
    float dx = bx - ax, dz = bz - az;
    float k = (px - ax) * dx + (pz - az) * dz;
    float len2 = dx * dx + dz * dz;
    float qx = ax, qz = az;
    if (k >= len2) {
        qx = bx;
        qz = bz;
    } else if (k > 0.0f) {
        qx = ax + k / len2 * dx;
        qz = az + k / len2 * dz;
    }
    return std::hypot(px - qx, pz - qz);
}

}  // namespace

void tile_code_corners(int32_t code, int corners[4]) {
    int first = (code >> 8) & TILE_TYPE_MASK, second = (code >> 16) & TILE_TYPE_MASK;
    for (int k = 0; k < 4; k++) corners[k] = (code & corner_bits[k]) ? first : second;
}

void tilemap_fix_corners(terrain *t, int x, int z, int type, int flags) {
    if (!t || !t->tilemap) return;
    int side = 1 << t->size_exponent;
    int cx = std::clamp(x, 0, side - 1), cz = std::clamp(z, 0, side - 1);
    int present[4];
    tile_code_corners(t->tile_transition[t->tilemap[((size_t)cz << t->size_exponent) + cx]], present);
    int wanted[4];
    bool changes = false;
    for (int k = 0; k < 4; k++) {
        bool named = (flags & CORNER_MASK & corner_bits[k]) != 0;
        if (named && present[k] != type) changes = true;
        wanted[k] = named ? type : present[k];
    }
    if (!changes) return;
    for (int id = 0; id < t->tile_count; id++) {
        int corners[4];
        tile_code_corners(t->tile_transition[id], corners);
        if (std::equal(corners, corners + 4, wanted)) {
            write_tile(t, x, z, id);
            return;
        }
    }
}

void editor_tilemap_paint_stroke(float x0, float z0, float x1, float z1, float radius) {
    terrain *t = editor_state.ground;
    if (!t || !t->tilemap || !t->heights) return;
    const float s = t->spacing;
    const int last = t->samples_per_side - 2;  // the centre sample of the last tile
    auto grid = [&](double v) { return (int)std::clamp(v, 0.0, (double)last); };
    int bx0 = grid(std::floor((std::min(x0, x1) - radius) / s)), bx1 = grid(std::ceil((std::max(x0, x1) + radius) / s));
    int bz0 = grid(std::floor((std::min(z0, z1) - radius) / s)), bz1 = grid(std::ceil((std::max(z0, z1) + radius) / s));
    terrain_relight(t, bx0, bz0, bx1, bz1);

    const int tile = (int)editor_tile_slider.value;
    if (tile < 0 || tile >= t->tile_count) return;
    // The variants of the chosen material: every id with its code.
    std::vector<int> variants;
    for (int id = 0; id < t->tile_count; id++)
        if (t->tile_transition[id] == t->tile_transition[tile]) variants.push_back(id);

    // Tile centres are the odd samples; the box's last row and column are
    // included, so that a stroke along the far edge paints the border tiles.
    for (int z = bz0 | 1; z <= bz1; z += 2)
        for (int x = bx0 | 1; x <= bx1; x += 2) {
            if (segment_distance(x * s, z * s, x0, z0, x1, z1) > radius) continue;
            int id = variants.size() >= 2 ? variants[(size_t)editor_random15() % variants.size()] : tile;
            int tx = x / 2, tz = z / 2;
            write_tile(t, tx, tz, id);
            for (const neighbour &n : neighbours) tilemap_fix_corners(t, tx + n.dx, tz + n.dz, tile, n.flags);
        }
}
