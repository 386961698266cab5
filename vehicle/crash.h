// Crashes, the crashed rider and the loose feet.
//
// A crash releases the rider joint; the rider body falls under the physics,
// its feet become two loose points, and after 512 ticks plus the knockout
// time (counted only while the rider body moves slower than 2 ft/s) the rider
// is pulled back and re-attached to the frame.
#pragma once

#include <ode/ode.h>

struct bike;

enum { CRASH_BASE_TICKS = 512 };

// Extra crash ticks by crash count clamped into 0..15; a race server's
// knockout command fills it, the end of a connection clears it.
extern int knockout_table[16];

// Where a rider's feet are, in world coordinates, and when asked each foot's
// ground weight: a crash lets the feet go from there. The front end's rider
// posing sets the hook at start-up; the default, rider_feet_on_pegs, puts
// both feet on the bike's pegs with no weight.
typedef void (*rider_feet_fn)(bike *b, float left[3], float *left_weight, float right[3], float *right_weight);
extern rider_feet_fn rider_feet_hook;
void rider_feet_on_pegs(bike *b, float left[3], float *left_weight, float right[3], float *right_weight);

// Detection, once per bike step while not crashed: the rider's speed against
// the frame and the rider's mean acceleration over the last four ticks.
void crash_check(bike *b);
// Starts a crash when crash_timer < 1 and grace_counter >= 0 (the callers
// check their own conditions first): releases the rider joint, loosens the
// feet and sets the timer to 512 + the knockout ticks of the crash count.
void crash_start(bike *b);
// The bike step's work while crashed (crash_timer > 0): arm and leash
// limits and rider collisions while the rider slides, otherwise the countdown;
// the pull-back from 511 ticks down and the re-attachment at 0.
void crash_timer_step(bike *b);
// Draws the rider back toward its seat; lifts the upper foot from 319 ticks down.
void crash_pull_back(bike *b);
// The dab ramp's decay (always) and the loose feet's motion while crashed;
// the end of every bike step, and alone for an inactive bike.
void crashed_feet_step(bike *b);

// Keeps a loose point within max of the body point at world position anchor;
// a point pulled in takes the body's radial velocity.
void constrain_point_distance(dBodyID body, const float anchor[3], float max, float point[3], float velocity[3]);
// Keeps a loose point on the positive side of the plane through plane_point
// with the unit normal; a point pushed out takes the body's normal velocity.
void constrain_point_halfspace(dBodyID body, const float plane_point[3], const float normal[3], float point[3],
                               float velocity[3]);
