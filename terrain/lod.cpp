// NOT YET BUILT: minimal stand-in until the terrain's level of detail and
// drawing are built.
#include "terrain/lod.h"

int terrain_compute_errors(terrain *, int) { return 1; }
void terrain_update_step(terrain *t) { terrain_compute_errors(t, 8000); }
void terrain_update_all(terrain *t) { terrain_compute_errors(t, 0x7fffffff); }
void terrain_draw(terrain *) {}
