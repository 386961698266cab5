// Bike and rider drawing: every part of a rider slot's motorcycle as a model
// on its body, the rider bent by the nine posed bones, the helmet looking
// ahead, the number plates; a lit pass and an additive reflection pass. The
// rider body's one temporary lean-back is put back exactly before returning.
#pragma once

#include <cstdint>

#include <ode/ode.h>

struct bike;

// The alpha of the material colour of bikes and statues, and the strength
// of their reflections; below 1 only while a fading rider is drawn.
extern float model_alpha;

// How a bike is drawn.
enum bike_draw_mode {
    BIKE_DRAW_ALL = 0,          // seen from outside
    BIKE_DRAW_NO_RIDER = 1,     // its own helmet view with Hide 1st Person Rider: no body, helmet or rider plate
    BIKE_DRAW_FIRST_PERSON = 2  // its own helmet view: the first-person body, no helmet or rider plate
};

// The parts a drawing of a bike draws, by mode and crash state.
struct bike_parts {
    int rear;        // swingarm and rear wheel
    int rider_body;  // the skinned body (the first-person one in mode 2 when loaded)
    int helmet;
    int rider_plate;
};
bike_parts bike_parts_drawn(int mode, int crashed, int body_loaded);

// Lean-back weight for the distance (ft) between shoulder centre and bar centre: 0..1.
float lean_back_weight(float distance);
// The rider body's rotation (row-major) leaned back by weight w about its
// hip line; rotation_out may be rotation.
void lean_back_rotation(const float rotation[9], float w, float rotation_out[9]);

void draw_bike(bike *b, int mode);
// Lit-pass textures: diffuse on unit 0, normal and specular maps on units 1
// and 2 with the program to match when shader programs are in use.
void bind_bike_textures(uint32_t diffuse, uint32_t normal_map, uint32_t specular_map);
// Reflection-pass normal map and program.
void bind_texture_with_normal_map(uint32_t normal_map);
// Inside an open quad batch: a path point's marker.
void draw_marker_quads(const float point[3], const float colour[3], float height);
// The debug overlay's level ("--super-debug" is 2); the application sets it.
extern int draw_debug_level;
