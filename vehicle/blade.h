// The blade vehicle: an eight-wheeled, skid-steered chassis with a front
// blade that cuts, fills or smooths the terrain and repaints what it touches;
// and the terrain shaping operations it uses. Nothing in a race needs it: the
// program holds at most one rig (blade_rig), created only on request.
#pragma once

#include <ode/ode.h>

struct terrain;

enum { BLADE_WHEELS = 8, BLADE_CHASSIS = 8 };
// Modes: cut and push the soil aside, cut, fill up to the blade, smooth.
enum { BLADE_CUT_PUSH = 0, BLADE_CUT = 1, BLADE_FILL = 2, BLADE_SMOOTH = 3 };

struct blade_vehicle {
    dBodyID bodies[9];   // wheels 0..7 (even on the left), chassis 8
    dJointID joints[8];  // wheel k's hinge to the chassis
    float steer_rate;    // even wheels -, odd wheels +
    float blade_height;
    float blade_target;
    float blade_rate;  // per second
    int mode;
};

// The one rig of the program; null unless something created it.
extern blade_vehicle *blade_rig;

// Needs the physics world. Null when memory runs out.
[[nodiscard]] blade_vehicle *blade_vehicle_create();
void blade_vehicle_destroy(blade_vehicle *v);
void blade_vehicle_reset(blade_vehicle *v);
void blade_vehicle_translate(blade_vehicle *v, float dx, float dy, float dz);
void blade_vehicle_set_steer_rate(blade_vehicle *v, float rate);
void blade_vehicle_set_blade_target(blade_vehicle *v, float target);
void blade_vehicle_set_blade_rate(blade_vehicle *v, float rate);
void blade_vehicle_set_mode(blade_vehicle *v, int mode);
// Every hinge motor at speed -/+ the steer rate (even/odd wheels).
void blade_vehicle_drive(blade_vehicle *v, float speed);
// Moves the blade height toward its target with travel, and by its rate.
void blade_vehicle_update_blade(blade_vehicle *v);
dBodyID blade_vehicle_chassis_body(blade_vehicle *v);
// The blade's end points in the world from the chassis pose and blade height.
void blade_vehicle_blade_segment(const blade_vehicle *v, float p0[3], float p1[3]);
// The per-step ground work: wheel contacts with track_terrain, then the
// blade's cut, fill or smoothing of the vertices around it.
void blade_vehicle_shape_terrain(blade_vehicle *v);
// The same on a given terrain.
void blade_vehicle_shape_terrain_on(blade_vehicle *v, terrain *t);

// Tile cell (x, z) takes material on the corners in mask (bit set: B of a
// transition code) and becomes the last tile type whose corners match.
void terrain_set_transition(terrain *t, int x, int z, int material, int mask);
// Paints tile cell (x, z) with the material and mends its eight neighbours' shared corners.
void terrain_paint_material(terrain *t, int x, int z, int material);
// Heaps amount of soil on vertex (x, z), passing on whatever would stand more
// than half a spacing above the lower forward neighbour (forward by the signs
// of direction's x and z); skip_first passes the first vertex by.
void terrain_spread_soil(terrain *t, int x, int z, const float direction[3], float amount, int skip_first);
