// Fork and shock forces, the rider's soft coupling to the frame, and three
// body utilities shared by the dynamics and the race logic.
#pragma once

#include <ode/ode.h>

struct bike;

// Rider coupling for this tick: fore-aft and vertical soft rows between the
// rider body and the frame, and the rider joint's damping.
void suspension_rider_coupling(bike *b);
// Fork slider and swingarm hinge motors for this tick.
void suspension_fork(bike *b);
void suspension_shock(bike *b);

// The force laws on their own. Fork: slider position p (-travel..0) and rate
// r (positive while extending). Shock: swingarm angle a (-max..0) and rate r.
float suspension_fork_force(float travel, float p, float r, float compression, float rebound, float spring,
                            float preload, float oil);
float suspension_shock_force(float max_angle, const float leverage[2], float a, float r, float compression,
                             float rebound, float spring, float preload);

// A soft row that pulls point pa of body a and point pb of body b (each in
// its body's own frame) together once they are farther apart than max.
void limit_point_distance(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float max);
// A horizontal force that drives the body's velocity toward the target.
void body_match_velocity(dBodyID body, float strength, const float target[3]);
// Lean angle: 0 upright, positive leaning left, negative leaning right.
// A body whose forward axis is vertical reads 0.
float body_lean_angle(dBodyID body);
