// The ground texture cache: full tiles and six clip levels of composed
// ground textures around the camera.
#pragma once

struct terrain;

// Per-frame cache work, after the camera was written into the record.
void terrain_update_textures(terrain *t);
