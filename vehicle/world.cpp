// The physics world's handles (null until start-up creates them).
#include "vehicle/world.h"

dWorldID ode_world;
dJointGroupID contact_group;
