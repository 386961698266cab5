// Terrain level of detail and drawing: a restricted quadtree over the height
// grid. Level L (0 the root .. n the leaves, a leaf covering one tile-map cell
// of 2 x 2 grid cells) has 2^L x 2^L nodes; node (a, b) covers samples
// a*2h..(a+1)*2h across and b*2h..(b+1)*2h down, h = 2^(n-L). A node's value
// is the squared horizontal distance in feet within which it is active; the
// values come from an incremental, budgeted, double-buffered error pass. Each
// frame the active nodes are rebuilt from the camera and drawn as triangle
// fans, with an edge midpoint only where the neighbour is drawn as fine.
#pragma once

#include <cstdint>

struct terrain;

// Index of node (a, b) of level L in the per-node arrays.
inline int64_t terrain_node_index(int level, int a, int b) {
    return ((((int64_t)1) << (2 * level)) - 1) / 3 + ((int64_t)b << level) + a;
}

// 1 when the node values are complete and current, 0 when the pass stopped
// for lack of budget (it resumes at the next call). Costs: 10 per triangle
// started or resumed, k - 2 per scanned row of k samples.
int terrain_compute_errors(terrain *t, int budget);
// The per-frame work after the ticks: errors with a budget of 8000, then one
// shading piece.
void terrain_update_step(terrain *t);
// Everything at once (leaving the editor): errors without a budget, one
// shading piece, and the texture cache's windows rebuilt around the camera.
void terrain_update_all(terrain *t);

// Rebuilds the active bits from camera_pos (done by terrain_draw; exposed for
// tests), and reads one.
void terrain_refine(terrain *t);
int terrain_node_active(const terrain *t, int level, int a, int b);

// Draws the ground from camera_pos and view_dir with the current projection
// and model-view transforms. Call terrain_update_textures first.
void terrain_draw(terrain *t);

// Called for every fan emitted, with its vertices (x, y, z each; the centre
// first), their count, the node's level and the texture level used (0..5 a
// clip level, 6 the full tile). Tests check the mesh through it; null by default.
extern void (*terrain_fan_hook)(const terrain *t, const float *positions, int count, int node_level, int texture_level);
