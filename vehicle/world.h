// The physics world every bike lives in: the fixed simulation step, the ODE
// world and the group that holds each tick's contact joints. Start-up creates
// the world and the group; the race steps the world and empties the group.
#pragma once

#include <ode/ode.h>

// The fixed simulation step, 1/128 s.
constexpr double sim_dt = 0.0078125;

extern dWorldID ode_world;
extern dJointGroupID contact_group;
