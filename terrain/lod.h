// NOT YET BUILT: minimal stand-in until the terrain's level of detail and
// drawing are built.
#pragma once

struct terrain;

// 1 when the node values are complete and current, 0 when the budget ran out.
int terrain_compute_errors(terrain *t, int budget);
// The per-frame work: errors with a budget of 8000, one shading piece.
void terrain_update_step(terrain *t);
// Everything at once, after leaving the editor.
void terrain_update_all(terrain *t);
void terrain_draw(terrain *t);
