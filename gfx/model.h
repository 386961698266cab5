// Models: parts with levels of detail, kept in a cache by name.
#pragma once

// A model is a pointer to its first part; the parts are chained.
struct mesh_part;

// NOT YET BUILT: the model reader and cache come later; until then every load
// finds nothing, so callers take their no-model paths.
mesh_part *model_load(const char *name);
