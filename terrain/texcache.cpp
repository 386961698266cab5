// NOT YET BUILT: the ground texture cache (full tiles and clip levels) comes
// with the terrain drawing; until then the per-frame update only follows the
// camera cell.
#include "terrain/texcache.h"

#include <cmath>

#include "terrain/terrain.h"

void terrain_update_textures(terrain *t) {
    if (t->spacing > 0.0f) {
        t->camera_cell[0] = (int)std::floor(t->camera_pos[0] / t->spacing);
        t->camera_cell[1] = (int)std::floor(t->camera_pos[2] / t->spacing);
    }
    t->decals_drawn = 0;
}
