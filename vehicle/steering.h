// The steering models: the normal balance controller, the arcade lean
// motor, and the damping of the front wheel's rotation other than its spin.
#pragma once

struct bike;

// amount x steering axis on the front wheel, the reaction on the frame.
void apply_steering_torque(bike *b, float amount);
// Angle between the front wheel's heading and its travel in the ground plane;
// positive sliding left. 0 below 1 ft/s and while the wheel does not roll forward.
float bike_front_slip_angle(const bike *b);
// Command in [-2/3, 2/3] that servoes the steering angle toward the target.
float bike_steering_pd(const bike *b, float target);
// The normal model; nothing while crashed.
void player_steering(bike *b);
// The arcade model: lean motor, steering servo and tail drag.
void arcade_steering(bike *b);
// What the normal model measures on the bike each tick.
struct steering_inputs {
    float wheel_speed;      // front rolling speed (ring + tube radius) x axle rate, ft/s
    float front_axle_rate;  // rad/s
    float lean;             // body_lean_angle of the frame
    float steer_angle;      // steering hinge angle, positive turned left
    float slip_angle;       // bike_front_slip_angle
    float roll_rate;        // frame angular velocity about its own z axis
    float frame_speed;      // ft/s
    int front_touching;     // front contact depth > 0
    float ground_friction;  // first friction value of the tile under the front wheel
    float clearance;        // front wheel height above the ground less its radii
};
// The normal model's law: the steering command for these inputs, clamped to
// the slide limits. Updates landing_multiplier and lean_factor.
float player_steering_command(bike *b, const steering_inputs *in);
// Damps the front wheel's rotation other than its spin (both models).
void steering_damping(bike *b);
