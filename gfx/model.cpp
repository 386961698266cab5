#include "gfx/model.h"

// NOT YET BUILT: reading model files and their levels of detail; no model loads yet.
mesh_part *model_load(const char *) { return nullptr; }
