// The bike's own dynamics for one tick: order of the tick, drivetrain and brakes.
#pragma once

struct bike;

// NOT YET BUILT: the tick's dynamics; until then a bike only follows the physics.
void bike_step(bike *b);
float bike_engine_rpm(const bike *b);
// The engine torque of this tick from the closed- and full-throttle curves.
float bike_engine_torque(const bike *b);
// 1 while the activity is above 0.25 (the bike is simulated).
int bike_is_active(const bike *b);
