// Spheres and sphere sets against the terrain, against each other and
// against wheels (tori). Every contact found becomes a soft contact joint in
// contact_group, a pair of clamped spring-and-damper forces, or only a report,
// as the caller asks.
//
// A set's working centres are rewritten in world coordinates (M·c + p, c the
// centre in the cached master's body frame) whenever the set is collided. A
// set that is not a private copy (no master) is taken as already placed in
// world coordinates and is not rewritten.
#pragma once

#include <ode/ode.h>

struct terrain;
struct shape;
struct shape_sphere;
struct bike_wheel;

// Pair modes.
enum { PAIR_TEST = -1, PAIR_JOINT = 0, PAIR_FORCE = 1 };

// The largest force of one sphere pair in PAIR_FORCE mode (lbf).
constexpr float PAIR_FORCE_LIMIT = 1000.0f;

// A body's position and its rotation as 3 x 3 floats, row by row.
void body_pose(dBodyID body, float position[3], float rotation[9]);
// Rewrites the set's working centres from its master: M·c + p.
void shape_place(shape *s, const float position[3], const float rotation[9]);

// The deepest contact of one sphere with the terrain's triangles: 1 with the
// point, unit normal (pointing out of the ground) and depth, else 0 with the
// outputs untouched.
int point_terrain_contact(const terrain *t, const float centre[3], float radius, float point[3], float normal[3],
                          float *depth);
// Every sphere of the set against the terrain: 1 when any touches. With a
// body, one joint per touching sphere (kp 2500, kd 250, the sphere's mu); with
// a null body a test only. The working centres are always updated.
int shape_collide_terrain(shape *s, dBodyID body, const float position[3], const float rotation[9], const terrain *t);
// One sphere with a friction direction perpendicular to the contact normal
// and dir: mu along it, mu2 across. A plain contact (mu only) when dir is
// parallel to the normal. With a null body a test only.
int sphere_collide_terrain_dir(const terrain *t, const float centre[3], float radius, float mu, float mu2,
                               const float dir[3], dBodyID body);

// Two spheres (working centres in world coordinates); either body may be null
// (a fixed object). The normal points from A toward B: b is pushed along it,
// a against it. A record, when given, receives the contact point, body a's
// velocity there, the normal, the depth and a zero feedback block. 1 when the
// spheres overlap.
int sphere_pair_collide(const shape_sphere *sa, dBodyID a, const shape_sphere *sb, dBodyID b, int mode,
                        bike_wheel *record);
// Every sphere of A against every sphere of B, after the bounding-sphere test
// (which leaves both sets untouched when it fails). 1 when any pair overlaps.
int shape_pair_collide(shape *sa, dBodyID a, const float pa[3], const float ma[9], shape *sb, dBodyID b,
                       const float pb[3], const float mb[9], int mode);
// The set against the wheel's torus: each sphere meets a proxy sphere of the
// tube's radius on the ring at the point nearest it. A wheel without ground
// contact this tick (depth exactly 0) takes the deepest of these contacts.
// 1 when any sphere touches.
int shape_wheel_collide(shape *s, dBodyID body, const float position[3], const float rotation[9], bike_wheel *wheel,
                        int mode);
