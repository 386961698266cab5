// A wheel against the terrain: the tyre as a torus over the height-grid
// triangles, one soft contact joint per wheel and tick with friction by
// ground material and sliding speed, depth-dependent stiffness, a chosen
// friction direction and rolling resistance.
#pragma once

#include "terrain/tiletype.h"

struct terrain;
struct bike_wheel;

// Tests the wheel, writes its contact fields, makes one contact joint in
// contact_group with the wheel's feedback block and adds the rolling
// resistance. 1 touching; 0 in the air (depth set to 0, nothing else touched).
int wheel_collide_terrain(const terrain *t, bike_wheel *w, float grip);

// The deepest contact of the wheel's torus with the grid triangles: 1 with
// point, unit normal and depth, or 0 with the outputs untouched.
int wheel_terrain_contact(const terrain *t, const bike_wheel *w, float point[3], float normal[3], float *depth);

// The first contact found from the middle outward with the quick torus test;
// no joint. 1 with the outputs written, or 0 with them untouched.
int wheel_terrain_probe(const terrain *t, const bike_wheel *w, float point[3], float normal[3], float *depth);

// The tile type under a world point (clamped to the border tiles).
int wheel_tile_type(const terrain *t, float x, float z);
// Friction of a curve at squared sliding speed q (linear in q between keys).
float wheel_curve_friction(const friction_point curve[TILE_CURVE_POINTS], float q);
// Rolling-resistance pair (a, b) of a curve at ground speed w (linear in w).
void wheel_curve_roll(const roll_point curve[TILE_CURVE_POINTS], float w, float *a, float *b);
// The first friction direction of a contact: normal x v, or normal x axle
// when the contact point barely moves; 1 with the unit direction, 0 when
// none can be formed.
int wheel_friction_direction(const float normal[3], const float v[3], const float axle[3], float dir[3]);
// The normal fix-up of the contact search: a downward normal becomes
// horizontal, or straight up when its horizontal part is short; normalised.
void wheel_fix_normal(float n[3]);
// Depth ratio m = depth / tube radius capped at 1, and the contact's spring
// and damper from it.
float wheel_depth_ratio(float depth, float tube_radius);
void wheel_stiffness(float m, float *kp, float *kd);
