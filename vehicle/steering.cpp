#include "vehicle/steering.h"

#include <cmath>

#include "core/clamp.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/suspension.h"
#include "vehicle/wheel.h"
#include "vehicle/world.h"

namespace {

constexpr float QUARTER_PI = 0.785398185f;
constexpr float TWELFTH_PI = 0.2617994f;
constexpr float TWELVE_OVER_PI = 3.8197186f;
constexpr float TWO_PI = 6.2831853f;

// The fork servo of bike_steering_pd.
constexpr float PD_MAX_ERROR = 0.25f;                // rad
constexpr float PD_ANGLE_DEAD_ZONE = 1.0f / 32.0f;   // rad
constexpr float PD_RATE_PER_ERROR = 8.0f;            // rad/s of fork rate wanted per rad of error
constexpr float PD_RATE_DEAD_ZONE = 1.0f / 2400.0f;  // rad/s
constexpr float PD_GAIN = 0.5f;                      // command per rad/s
constexpr float PD_MAX_COMMAND = 2.0f / 3.0f;

// Steering lock of the normal model.
constexpr float FULL_LOCK = QUARTER_PI;    // rad, the steering stops
constexpr float LOCK_SPEED_FLOOR = 1.0f;   // ft/s, below it the lock is read at 1 ft/s
constexpr float LOCK_SPEED_MARGIN = 1.0f;  // ft/s, restricted lock at least this above full lock
constexpr float LOCK_MIN_GRIP = 0.125f;    // friction at which the grip limit stops growing
// Slide limits near the ground.
constexpr float SLIDE_MIN_SPEED = 1.0f;        // ft/s of the front wheel
constexpr float SLIDE_CLEARANCE = 0.5f;        // ft under the tyre
constexpr float SLIDE_BAND_SCALE = 1.125f;     // slip angle of no torque, per rad of lock
constexpr float SLIDE_BAND_OFFSET = 0.015f;    // rad
constexpr float SLIDE_REVERSED_SHARE = 0.25f;  // of the max steering force, past the band
// Balance controller.
constexpr float ROLLING_AXLE_RATE = QUARTER_PI;  // rad/s of the front axle: slower counts as not rolling
constexpr float FORK_CENTRING = 50.0f;           // lbf·ft per rad of steering angle, in the air
constexpr float LEAN_SERVO_SLOW_SPEED = 15.0f;   // ft/s: the lean limit grows as a quartic below
constexpr float LEAN_RATE_PER_ERROR = 2.5f;      // rad/s of roll rate wanted per rad of lean error
constexpr float LEAN_RATE_MAX_AWAY = 3.926991f;  // rad/s (5π/4), leaning further
constexpr float LEAN_RATE_MAX_BACK = 9.817477f;  // rad/s (25π/8), back toward upright
constexpr float LEAN_RATE_BAND = 0.125f;         // rad/s around the wanted rate without servo
constexpr float LEAN_SERVO_GAIN = 4.0f;          // servo command per rad/s
constexpr float COMMAND_GAIN = 1.5f;
// Collision grace (grace counter units, one a tick).
constexpr float GRACE_LIMITED = 192.0f;          // up to here the roll terms are limited
constexpr float GRACE_REVERSING = 64.0f;         // beyond it they turn over to reversed in this many
constexpr float GRACE_MAX_ROLL_TORQUE = 200.0f;  // lbf·ft, the limit just above 0
// Lean factor: the front wheel's speeds between which the slip band opens.
constexpr float LEAN_FACTOR_LOW_SPEED = 5.0f;      // ft/s
constexpr float LEAN_FACTOR_HIGH_SPEED = 15.0f;    // ft/s
constexpr float LEAN_FACTOR_BAND_START = 0.25f;    // of the lock at the high speed
constexpr float LEAN_FACTOR_BAND_GROWTH = 0.625f;  // of the lock, from the low to the high speed
constexpr float LEAN_FACTOR_BAND_END = 0.125f;     // of the lock at the low speed

// The arcade model.
constexpr float ARCADE_DAMPING_FLOOR = 40.0f;        // roll damping at which the lean motor is fastest
constexpr float ARCADE_DAMPING_SPAN = 1.0f / 40.0f;  // per unit of roll damping above the floor
constexpr float ARCADE_LEAN_RAMP = 16.0f;            // 1/rad: full motor speed from 1/16 rad of lean error
constexpr float ARCADE_MAX_LEAN_RATE = 1.5f;         // rad/s, less ARCADE_DAMPED_LEAN_RATE with full damping
constexpr float ARCADE_DAMPED_LEAN_RATE = 0.5f;      // rad/s
constexpr float ARCADE_LEAN_MOTOR_FORCE = 1000.0f;   // lbf·ft
constexpr float ARCADE_STEER_OFFSET = 0.5f;          // rad of fork offset per unit of steer
constexpr float ARCADE_TAIL_DISTANCE = 20.0f;        // ft behind the frame
constexpr float ARCADE_TAIL_DRAG = 0.25f;            // lbf per ft/s

// A ratio clamped into 0..1 that stays defined for an empty range: a step.
inline float ramp(float num, float den) {
    if (!(den > 0.0f)) return num > 0.0f ? 1.0f : 0.0f;
    return clamp_float(num / den, 0.0f, 1.0f);
}

inline bool crashed(const bike *b) { return b->crash_timer > 0; }

void steering_axis(const bike *b, float a[3]) {
    const bike_info &i = b->info;
    float d[3] = {i.steering_head[0] - i.fork_lower_position[0], i.steering_head[1] - i.fork_lower_position[1],
                  i.steering_head[2] - i.fork_lower_position[2]};
    float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; k++) a[k] = l > 0.0f ? d[k] / l : (k == 1 ? 1.0f : 0.0f);
}

inline float dead_zone(float e, float z) {
    if (e > 0.0f) return e - z > 0.0f ? e - z : 0.0f;
    if (e < 0.0f) return e + z < 0.0f ? e + z : 0.0f;
    return 0.0f;
}

}  // namespace

void apply_steering_torque(bike *b, float amount) {
    if (!std::isfinite(amount)) return;  // a NaN torque would poison the front end's bodies
    float a[3];
    steering_axis(b, a);
    dVector3 w;
    dBodyVectorToWorld(b->bodies[BODY_FRAME], a[0], a[1], a[2], w);
    dBodyAddTorque(b->bodies[BODY_FRONT_WHEEL], amount * w[0], amount * w[1], amount * w[2]);
    dBodyAddTorque(b->bodies[BODY_FRAME], -amount * w[0], -amount * w[1], -amount * w[2]);
}

// The slip angle is taken from the wheel's velocity in the ground plane: a
// wheel that falls onto the ground (or lands) has no heading to compare with,
// and the rearward lean of the steering axis would otherwise read its fall as
// rolling backward. A wheel that rolls backward gives 0 too, so the arcade
// servo, which steers toward this angle, keeps the fork straight.
float bike_front_slip_angle(const bike *b) {
    float a[3];
    steering_axis(b, a);
    dBodyID wheel = b->bodies[BODY_FRONT_WHEEL];
    const dReal *vw = dBodyGetLinearVel(wheel);
    double n[3] = {0, 1, 0};
    const terrain *t = &track_terrain;
    if (t->heights) {
        const dReal *p = dBodyGetPosition(wheel);
        float g[3];
        terrain_surface_normal(t, (float)p[0], (float)p[2], g);
        double l = std::sqrt((double)g[0] * g[0] + (double)g[1] * g[1] + (double)g[2] * g[2]);
        if (l > 0 && std::isfinite(l))
            for (int k = 0; k < 3; k++) n[k] = g[k] / l;
    }
    double up = vw[0] * n[0] + vw[1] * n[1] + vw[2] * n[2];
    dVector3 v;
    dBodyVectorFromWorld(b->bodies[BODY_FORK_UPPER], vw[0] - up * n[0], vw[1] - up * n[1], vw[2] - up * n[2], v);
    float lateral = (float)v[0];
    float along = (float)(v[1] * -a[2] + v[2] * a[1]);
    if (!(lateral * lateral + along * along > 1.0f)) return 0.0f;
    if (!(-along > 0.0f)) return 0.0f;  // not rolling forward
    return -std::atan2(lateral, -along);
}

float bike_steering_pd(const bike *b, float target) {
    dJointID j = b->joints[JOINT_STEERING];
    float th = (float)dJointGetHingeAngle(j), om = (float)dJointGetHingeAngleRate(j);
    float e = dead_zone(clamp_float(target - th, -PD_MAX_ERROR, PD_MAX_ERROR), PD_ANGLE_DEAD_ZONE);
    float u = dead_zone(PD_RATE_PER_ERROR * e - om, PD_RATE_DEAD_ZONE);
    return clamp_float(PD_GAIN * u, -PD_MAX_COMMAND, PD_MAX_COMMAND);
}

float player_steering_command(bike *b, const steering_inputs *in) {
    const handling_setup &h = b->handling;
    b->lean_factor = 0.0f;
    float D = h.steering_strength * b->steer * h.direct_steering;
    float M = h.max_steering_force;
    float lower = -M, upper = M;
    float sw = in->wheel_speed, lam = in->lean, th = in->steer_angle, sig = in->slip_angle, w = in->roll_rate;

    // Lock by speed, interpolated in 1/speed, and by the grip of the ground.
    float V2 = std::fmax(h.full_lock_speed + LOCK_SPEED_MARGIN, h.restricted_lock_speed);
    float f = ramp(1.0f / std::fmax(LOCK_SPEED_FLOOR, sw) - 1.0f / V2, 1.0f / h.full_lock_speed - 1.0f / V2);
    float mu = std::fmax(in->ground_friction, LOCK_MIN_GRIP);
    float lim = std::fmin(h.restricted_lock_angle / mu, FULL_LOCK);
    float lock = lim + (FULL_LOCK - lim) * f;

    if (sw > SLIDE_MIN_SPEED && in->clearance < SLIDE_CLEARANCE) {
        float t = clamp_float(in->clearance * (1.0f / SLIDE_CLEARANCE), 0.0f, 1.0f);
        float lock2 = lock + (FULL_LOCK - lock) * t;
        float bb = SLIDE_BAND_SCALE * lock2 + SLIDE_BAND_OFFSET;
        if (sig > lock2) {
            float q = clamp_float((sig - bb) / (lock2 - bb), 0.0f, 1.0f);
            lower = ((1.0f + SLIDE_REVERSED_SHARE) * q - SLIDE_REVERSED_SHARE) * -M;
        } else if (sig < -lock2) {
            float q = clamp_float((sig + bb) / (bb - lock2), 0.0f, 1.0f);
            upper = ((1.0f + SLIDE_REVERSED_SHARE) * q - SLIDE_REVERSED_SHARE) * M;
        }
    }

    float T, Dp;
    if (!in->front_touching || in->front_axle_rate <= ROLLING_AXLE_RATE) {
        b->landing_multiplier = h.landing_damping_factor;
        T = -FORK_CENTRING * th;
        Dp = (b->options & BIKE_OPT_AIR_STEERING) ? D : 0.0f;
    } else {
        float damp = w * h.roll_damping * b->landing_multiplier;
        if (b->landing_multiplier > 1.0f) {
            if (h.landing_damping_falloff == 0.0f)
                b->landing_multiplier = 1.0f;
            else
                b->landing_multiplier =
                    std::fmax(1.0f, b->landing_multiplier -
                                        (h.landing_damping_factor - 1.0f) * (float)sim_dt / h.landing_damping_falloff);
        }
        float lev = lam * h.leveling;
        float v = in->frame_speed;
        if (v < h.slow_damping_speed) {
            float m = h.slow_damping_factor +
                      (1.0f - h.slow_damping_factor) * clamp_float(v / h.slow_damping_speed, 0.0f, 1.0f);
            damp *= m;
            lev *= m;
        }
        bool same = (w >= 0.0f && lam >= 0.0f) || (w < 0.0f && lam < 0.0f);
        if (same && std::fabs(lam) > h.roll_limit_angle)
            damp *= (std::fabs(lam) - h.roll_limit_angle) * h.roll_limit_factor + 1.0f;
        T = damp + lev;
        if (h.direct_steering >= 1.0f) {
            Dp = D;
        } else {
            float v2 = v * v, md2 = h.max_dab_speed * h.max_dab_speed, rla = h.roll_limit_angle;
            float g;
            const float slow2 = LEAN_SERVO_SLOW_SPEED * LEAN_SERVO_SLOW_SPEED;
            if (v2 == 0.0f)
                g = 0.0f;
            else if (v2 >= md2)
                g = TWO_PI;
            else if (v2 <= slow2) {
                float k = 1.0f - clamp_float(v2 / md2, 0.0f, 1.0f);
                g = rla * (1.0f - k * k * k * k);
            } else
                g = rla + (TWO_PI - rla) * clamp_float((v2 - slow2) / (md2 - slow2), 0.0f, 1.0f);
            float rt = (-b->steer * g - lam) * LEAN_RATE_PER_ERROR;
            bool back = (lam >= 0.0f && rt < 0.0f) || (lam < 0.0f && rt >= 0.0f);
            float cap = back ? LEAN_RATE_MAX_BACK : LEAN_RATE_MAX_AWAY;
            rt = clamp_float(rt, -cap, cap);
            float eps = clamp_float(rt - w, -LEAN_RATE_BAND, LEAN_RATE_BAND);
            float u = clamp_float(LEAN_SERVO_GAIN * (w - rt + eps), -1.0f, 1.0f);
            float servo = h.steering_strength * u;
            Dp = (D - servo) * h.direct_steering + servo;
        }
    }

    float G = b->grace_counter;
    if (G > 0.0f && G <= GRACE_LIMITED) {
        float c = GRACE_MAX_ROLL_TORQUE * clamp_float((GRACE_LIMITED - G) / GRACE_LIMITED, 0.0f, 1.0f);
        T = clamp_float(T, -c, c);
    } else if (G > GRACE_LIMITED) {
        T = -clamp_float((G - GRACE_LIMITED) / GRACE_REVERSING, 0.0f, 1.0f) * T;
    }
    float cmd = (T + Dp) * COMMAND_GAIN;

    float p = clamp_float((sw - LEAN_FACTOR_LOW_SPEED) / (LEAN_FACTOR_HIGH_SPEED - LEAN_FACTOR_LOW_SPEED), 0.0f, 1.0f);
    float lo = LEAN_FACTOR_BAND_START * p * lock, hi = (LEAN_FACTOR_BAND_GROWTH * p + LEAN_FACTOR_BAND_END) * lock;
    float A, B;
    if (lam >= 0.0f) {
        A = ramp(-sig - lo, hi - lo);
        B = clamp_float((th - TWELFTH_PI) * TWELVE_OVER_PI, 0.0f, 1.0f);
    } else {
        A = ramp(sig - lo, hi - lo);
        B = clamp_float((th + TWELFTH_PI) * -TWELVE_OVER_PI, 0.0f, 1.0f);
    }
    b->lean_factor = std::fmax(A, B);
    return clamp_float(cmd, lower, upper);
}

void player_steering(bike *b) {
    if (crashed(b)) {
        b->lean_factor = 0.0f;
        return;
    }
    steering_inputs in{};
    dBodyID frame = b->bodies[BODY_FRAME], fw = b->bodies[BODY_FRONT_WHEEL];
    float R = b->front_contact.ring_radius, r = b->front_contact.tube_radius;
    in.front_axle_rate = (float)dJointGetHingeAngleRate(b->joints[JOINT_FRONT_AXLE]);
    in.wheel_speed = (R + r) * in.front_axle_rate;
    in.lean = body_lean_angle(frame);
    in.steer_angle = (float)dJointGetHingeAngle(b->joints[JOINT_STEERING]);
    in.slip_angle = bike_front_slip_angle(b);
    const dReal *av = dBodyGetAngularVel(frame);
    dVector3 local;
    dBodyVectorFromWorld(frame, av[0], av[1], av[2], local);
    in.roll_rate = (float)local[2];
    const dReal *v = dBodyGetLinearVel(frame);
    in.frame_speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    in.front_touching = b->front_contact.depth > 0.0f;
    const dReal *pw = dBodyGetPosition(fw);
    const terrain *t = &track_terrain;
    if (t->heights) {
        int type = wheel_tile_type(t, (float)pw[0], (float)pw[2]);
        in.ground_friction = t->tile_friction[type][0].value;
        in.clearance = (float)pw[1] - terrain_height(t, (float)pw[0], (float)pw[2]) - R - r;
    } else {
        in.ground_friction = 1.0f;
        in.clearance = 1e9f;
    }
    apply_steering_torque(b, player_steering_command(b, &in));
}

void arcade_steering(bike *b) {
    if (crashed(b)) return;
    dBodyID frame = b->bodies[BODY_FRAME];
    float r = clamp_float((b->handling.roll_damping - ARCADE_DAMPING_FLOOR) * ARCADE_DAMPING_SPAN, 0.0f, 1.0f);
    float lam = body_lean_angle(frame);
    float target = -QUARTER_PI * b->steer;
    float e = lam - target;
    float speed = ARCADE_LEAN_RAMP * (ARCADE_MAX_LEAN_RATE - ARCADE_DAMPED_LEAN_RATE * r) *
                  std::fmin(std::fabs(e), 1.0f / ARCADE_LEAN_RAMP);
    if (!(target > lam)) speed = -speed;
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    dJointID m = dJointCreateAMotor(ode_world, contact_group);
    dJointAttach(m, frame, nullptr);
    dJointSetAMotorNumAxes(m, 1);
    dJointSetAMotorAxis(m, 0, 0, z[0], z[1], z[2]);
    dJointSetAMotorParam(m, dParamVel, speed);
    dJointSetAMotorParam(m, dParamFMax, ARCADE_LEAN_MOTOR_FORCE);

    apply_steering_torque(b, bike_steering_pd(b, bike_front_slip_angle(b) - ARCADE_STEER_OFFSET * b->steer) *
                                 b->handling.steering_strength);

    dVector3 vt;
    dBodyGetRelPointVel(frame, 0, 0, ARCADE_TAIL_DISTANCE, vt);
    const double drag = ARCADE_TAIL_DRAG;
    dBodyAddForceAtRelPos(frame, -drag * vt[0], -drag * vt[1], -drag * vt[2], 0, 0, ARCADE_TAIL_DISTANCE);
}

void steering_damping(bike *b) {
    dBodyID fw = b->bodies[BODY_FRONT_WHEEL];
    dVector3 a;
    dBodyVectorToWorld(fw, 1, 0, 0, a);
    const dReal *om = dBodyGetAngularVel(fw);
    double s = a[0] * om[0] + a[1] * om[1] + a[2] * om[2];
    double k = b->handling.steering_damping;
    double t[3] = {k * (s * a[0] - om[0]), k * (s * a[1] - om[1]), k * (s * a[2] - om[2])};
    if (!std::isfinite(t[0] + t[1] + t[2])) return;  // as above: no damping rather than a NaN torque
    dBodyAddTorque(fw, t[0], t[1], t[2]);
    dBodyAddTorque(b->bodies[BODY_FRAME], -t[0], -t[1], -t[2]);
}
