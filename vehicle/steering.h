// The steering models: the normal balance controller, the arcade lean
// motor, and the damping of the front wheel's rotation other than its spin.
#pragma once

struct bike;

// amount x steering axis on the front wheel, the reaction on the frame.
void apply_steering_torque(bike *b, float amount);
// Angle between the front wheel's heading and its travel; positive sliding left.
float bike_front_slip_angle(const bike *b);
// Command in [-2/3, 2/3] that servoes the steering angle toward the target.
float bike_steering_pd(const bike *b, float target);
// The normal model; nothing while crashed.
void player_steering(bike *b);
// The arcade model: lean motor, steering servo and tail drag.
void arcade_steering(bike *b);
// Damps the front wheel's rotation other than its spin (both models).
void steering_damping(bike *b);
