// The bike's own dynamics for one tick: the order of the tick, the engine,
// clutch and drive coupling, the gearbox with automatic shifting, and the
// brakes with antilock.
#pragma once

struct bike;

// One tick of the bike's dynamics; everything it prepares acts in the next
// world step.
void bike_step(bike *b);
float bike_engine_rpm(const bike *b);
// The engine torque of this tick from the closed- and full-throttle curves,
// with the stop-wheelies engine cut.
float bike_engine_torque(const bike *b);
// 1 while the activity is above 0.25 (the bike is simulated).
int bike_is_active(const bike *b);

// The overall ratio from rear-wheel to engine speed in the current gear; 0
// for an absent gear.
float bike_overall_ratio(const bike *b);
// The automatic shift test of this tick (every 32 ticks, see the tick's
// order). Changes gear only.
void bike_auto_shift(bike *b, int tick);
// The drive coupling, clutch and engine integration for a rear axle at
// angle a and rate w with engine torque te: updates windup and engine_speed
// and returns the torque delivered to the rear wheel (the frame takes the
// reaction). *engagement gets the clutch engagement used.
float bike_drive_coupling(bike *b, float a, float w, float te, float *engagement);
// Drive coupling on the bike's joints and bodies.
void bike_drivetrain(bike *b);
// Brake motors on both axle hinges, with antilock and the front cut.
void bike_brakes(bike *b);
// The brake torques bike_brakes would set (front, rear).
void bike_brake_torques(const bike *b, float *front, float *rear);
// Removes the net force and moment the joints' constraint errors put on
// the machine as a whole.
void joint_force_residual(bike *b);
// The back-up pulse of this tick.
void bike_back_up(bike *b, int tick);
