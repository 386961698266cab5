// Bike collisions with the terrain, track objects and other bikes: the entry
// points the race tick calls for each bike before the world step.
#pragma once

#include <ode/ode.h>

struct bike;
struct shape;

// Part bits: which parts of a bike a sphere set touched.
enum {
    PART_FRAME = 1,
    PART_FRONT_WHEEL = 2,
    PART_REAR_WHEEL = 4,
    PART_FORK_UPPER = 8,
    PART_FORK_LOWER = 16,
    PART_SWINGARM = 32,
    PART_RIDER = 64,
};

// The grip factor of the tyres: 1, or with arcade physics 1 - 0.375·min(4|lean|/pi, 1).
float bike_grip_factor(bike *b);
// Both wheels and the five part sets against track_terrain; non-zero when
// anything touches. A crash starts when the rider's set touches while the
// rider is upside down and faster than 5 ft/s; any part but the wheels and
// the frame touching sets stall_flag.
int bike_collide_terrain(bike *b);
// One set (with its body, or null for a fixed object) against every part of
// the bike, in mode PAIR_TEST, PAIR_JOINT or PAIR_FORCE; with front set, the
// bike's front wheel and forks are only tested. Returns the part bits touched.
int bike_collide_shapes(bike *b, shape *s, dBodyID body, const float position[3], const float rotation[9], int mode,
                        int front);
// A track object's set against the bike (joints); the rider crashes when it
// hits the object faster than 20 ft/s. Returns the part bits touched.
int bike_collide_object(bike *b, shape *s, dBodyID body, const float position[3], const float rotation[9]);
// Every set of bike a against bike b: joints in a bike's first bike contact of
// the tick, clamped forces after that; front hits raise grace_counter. With
// flag set (the local bike against a remote one), only a's front wheel and
// forks act on b's front parts. Returns the part bits of b that were touched.
int bike_collide_bike(bike *a, bike *b, int flag);
// bike_collide_bike for two bikes whose reaches (bike_reach in their present
// poses) are known: the race works them out once a tick for every pair.
int bike_collide_bike_reach(bike *a, bike *b, int flag, float reach_a, float reach_b);
// The radius about the frame body's position that holds every set and wheel
// of the bike in its present pose.
float bike_reach(const bike *b);
// 0 when a set of the given bounding radius about the position surely
// touches no part of the bike of that reach (every part test would miss);
// 1 when it may.
int bike_within_reach(const bike *b, float reach, const float position[3], float radius);
// Does nothing; returns 0.
int bike_step_hook(bike *b);
