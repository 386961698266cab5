// The texture variant lists behind the rider's look: riding gear, helmet,
// the chosen bike's graphics and wheel graphics, found by file-name prefix in
// the data file index. Entry 0 of each is "default" (no data name).
#pragma once

#include "vehicle/setup.h"

// One list: display names (the choice's options) and, in parallel, the "@"
// data names (null for "default"); the texts are interned.
struct texture_variants {
    char **names;
    char **paths;
    int count;
};
extern texture_variants skin_lists[SKIN_LIST_COUNT];

// Rebuilds one pair from the data file index: "default" first, then every
// ".png" (or ".png.scram") whose base name starts with the prefix, normal and
// specular maps left out (a null prefix: "default" alone). Returns the number
// of entries.
int list_texture_variants(const char *prefix, char ***names, char ***paths);
// The graphics prefix (ending in "-") of a bike id; null for an unknown one.
const char *bike_graphics_prefix_of(const char *bike_id);
// The graphics prefix of the bike the Bike choice selects.
const char *bike_graphics_prefix();
// The "@" data name that the list's skin choice selects; null for "default"
// and for a selection outside the list.
const char *skin_path(int list);
// Points a skin choice at its list's display names; the selection is kept
// when it is still an entry, else it becomes 0.
void skin_list_attach(int list);
// Start-up: the four lists in the order riding gear, helmet, bike graphics
// (for the configured bike), wheel graphics, each given to its choice.
void texture_variants_build();
// Rebuilds the Bike Graphics list for the bike the Bike choice selects and
// selects its first item, "default".
void rebuild_bike_graphics_list();
