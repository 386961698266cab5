// The track's light from its "lighting" file: sun, ambient light, clip
// planes and the dynamic-lighting flag, the sky cube and environment
// textures, the fog, and the light flares.
#pragma once

#include <cstdint>

#include "gfx/scene.h"
#include "platform/array.h"

// The record (track_lighting, default_track_lighting) is the scene's: gfx/scene.h.
// What a track's lighting starts from before its file is read.
extern const track_lighting_t lighting_file_defaults;

enum { SKY_NORTH, SKY_EAST, SKY_SOUTH, SKY_WEST, SKY_UP, SKY_FACES };
extern uint32_t sky_textures[SKY_FACES];
extern uint32_t environment_texture;
extern float fog_colour[4];  // kept from track to track unless a file sets it
extern float fog_density;    // 0: no fog

enum { FLARE_ELEMENTS = 8 };
struct flare {
    float position[3];  // a point, or a direction for a directional flare
    float screen_x, screen_y;
    float placement[FLARE_ELEMENTS][2];  // offset across the flare axis, position along it
    float colour[FLARE_ELEMENTS][3];
    float size[FLARE_ELEMENTS];
    uint32_t texture[FLARE_ELEMENTS];
    int element_count;
    int directional;
    float visibility;
};
extern growable_array flares;  // flare

// Reads the file at path (a data name) over the defaults, then loads the
// default sky faces still missing and sets the fog.
void lighting_load(const char *path);
void flares_free();
// Sets the fixed-function fog from fog_colour and fog_density (off at 0).
void lighting_apply_fog();
