// The physics world every bike lives in: the fixed simulation step, the ODE
// world and the group that holds each tick's contact joints. Start-up creates
// the world and the group; the race steps the world and empties the group.
#pragma once

#include <ode/ode.h>

// The fixed simulation step, 1/128 s, and the ticks it makes a second.
constexpr int sim_ticks_per_second = 128;
constexpr double sim_dt = 1.0 / sim_ticks_per_second;
// Gravity in ft/s², pulling along -y.
constexpr double sim_gravity = 32.0;

extern dWorldID ode_world;
extern dJointGroupID contact_group;
