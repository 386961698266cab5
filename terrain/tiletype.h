// Tile types: the ground materials of a track ("tileinfo", or the older
// "texturelist"), with their friction and rolling-resistance curves, dirt-spray
// emitters, rut parameters and transition codes. The tables live in the
// terrain record (terrain/terrain.h), one entry per type, in file order.
#pragma once

#include <cstdint>

struct terrain;
struct data_stream;

enum {
    TILE_TYPES_MAX = 256,
    TILE_CURVE_POINTS = 8,  // points per friction or rolling-resistance curve
    TILE_ROOST_SLOTS = 4,
};

// One friction point: a key of 0 ends the curve (unused points carry key 0).
struct friction_point {
    float value;  // tyre friction coefficient
    float key;    // sliding speed, ft/s
};

// One rolling-resistance point; a key of 0 ends the curve.
struct roll_point {
    float a, b;
    float key;  // speed, ft/s
};

// One dirt-spray emitter of a tile type.
struct roost_params {
    int32_t kind;     // 0 unused, 1 roost, 2 splash
    int32_t texture;  // texture id ("@roost.png" by default)
    float count, dig, slip_threshold;
    float slow_angle, fast_angle;  // radians
    float slow_speed, fast_speed;  // ft/s
    float size, grow, drag, vscale, randomize;
    uint8_t r, g, b, a;
    int8_t fade_r, fade_g, fade_b, fade_a;  // change per tick
};

// Rut digging parameters of a tile type.
struct erosion_params {
    float depth, lower, upper, displacement, radius, max_slope, off_speed, on_speed;
};

// Transition code fields: bits 16..23 material A, 8..15 material B, 0..3 the
// corner mask (a set bit takes B).
inline int tile_code_material_a(int32_t code) { return (code >> 16) & 255; }
inline int tile_code_material_b(int32_t code) { return (code >> 8) & 255; }
inline int tile_code_mask(int32_t code) { return code & 15; }

// The defaults of a tile type without lines of its own.
void tile_default_friction(friction_point curve[TILE_CURVE_POINTS]);
void tile_default_roll_resist(roll_point curve[TILE_CURVE_POINTS]);
// kind 0 and every default value; texture 0 (the caller loads "@roost.png").
void tile_default_roost(roost_params *roost);
void tile_default_erosion(erosion_params *erosion);
// Fills table entry index with the defaults, no picture, its own plain code.
void tile_type_set_defaults(terrain *t, int index);

// Reads a "tileinfo" stream into the tables and sets tile_count; problems are
// console warnings ("tileinfo warning: ..."). Always 1.
int tileinfo_parse(terrain *t, data_stream *stream);
// Reads a "texturelist" stream (the older format) into the tables. Always 1.
int texturelist_parse(terrain *t, data_stream *stream);

// The transition code of a tile picture name among all tile names, or -1 when
// it is no transition name.
int32_t tile_transition_code(const char *name, const char *const *names, int count);
