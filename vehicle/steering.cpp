#include "vehicle/steering.h"

#include <cmath>

#include "core/app.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/suspension.h"
#include "vehicle/wheel.h"

namespace {

constexpr float QUARTER_PI = 0.785398185f;
constexpr float TWELFTH_PI = 0.2617994f;
constexpr float TWELVE_OVER_PI = 3.8197186f;

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// A ratio clamped into 0..1 that stays defined for an empty range: a step.
inline float ramp(float num, float den) {
    if (!(den > 0.0f)) return num > 0.0f ? 1.0f : 0.0f;
    return clampf(num / den, 0.0f, 1.0f);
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
    if (!std::isfinite(amount)) return;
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
    float e = dead_zone(clampf(target - th, -0.25f, 0.25f), 1.0f / 32.0f);
    float u = dead_zone(8.0f * e - om, 0.00041666668f);
    return clampf(0.5f * u, -0.6666667f, 0.6666667f);
}

float player_steering_command(bike *b, const steering_inputs *in) {
    const handling_setup &h = b->handling;
    b->lean_factor = 0.0f;
    float D = h.steering_strength * b->steer * h.direct_steering;
    float M = h.max_steering_force;
    float lower = -M, upper = M;
    float sw = in->wheel_speed, lam = in->lean, th = in->steer_angle, sig = in->slip_angle, w = in->roll_rate;

    // Lock by speed, interpolated in 1/speed, and by the grip of the ground.
    float V2 = std::fmax(h.full_lock_speed + 1.0f, h.restricted_lock_speed);
    float f = ramp(1.0f / std::fmax(1.0f, sw) - 1.0f / V2, 1.0f / h.full_lock_speed - 1.0f / V2);
    float mu = std::fmax(in->ground_friction, 0.125f);
    float lim = std::fmin(h.restricted_lock_angle / mu, QUARTER_PI);
    float lock = lim + (QUARTER_PI - lim) * f;

    if (sw > 1.0f && in->clearance < 0.5f) {
        float t = clampf(2.0f * in->clearance, 0.0f, 1.0f);
        float lock2 = lock + (QUARTER_PI - lock) * t;
        float bb = 1.125f * lock2 + 0.015f;
        if (sig > lock2) {
            float q = clampf((sig - bb) / (lock2 - bb), 0.0f, 1.0f);
            lower = (1.25f * q - 0.25f) * -M;
        } else if (sig < -lock2) {
            float q = clampf((sig + bb) / (bb - lock2), 0.0f, 1.0f);
            upper = (1.25f * q - 0.25f) * M;
        }
    }

    float T, Dp;
    if (!in->front_touching || in->front_axle_rate <= QUARTER_PI) {
        b->landing_multiplier = h.landing_damping_factor;
        T = -50.0f * th;
        Dp = (b->options & BIKE_OPT_AIR_STEERING) ? D : 0.0f;
    } else {
        float damp = w * h.roll_damping * b->landing_multiplier;
        if (b->landing_multiplier > 1.0f) {
            if (h.landing_damping_falloff == 0.0f)
                b->landing_multiplier = 1.0f;
            else
                b->landing_multiplier = std::fmax(
                    1.0f, b->landing_multiplier -
                              (h.landing_damping_factor - 1.0f) * (float)sim_dt / h.landing_damping_falloff);
        }
        float lev = lam * h.leveling;
        float v = in->frame_speed;
        if (v < h.slow_damping_speed) {
            float m = h.slow_damping_factor +
                      (1.0f - h.slow_damping_factor) * clampf(v / h.slow_damping_speed, 0.0f, 1.0f);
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
            const float two_pi = 6.2831853f;
            if (v2 == 0.0f)
                g = 0.0f;
            else if (v2 >= md2)
                g = two_pi;
            else if (v2 <= 225.0f) {
                float k = 1.0f - clampf(v2 / md2, 0.0f, 1.0f);
                g = rla * (1.0f - k * k * k * k);
            } else
                g = rla + (two_pi - rla) * clampf((v2 - 225.0f) / (md2 - 225.0f), 0.0f, 1.0f);
            float rt = (-b->steer * g - lam) * 2.5f;
            bool back = (lam >= 0.0f && rt < 0.0f) || (lam < 0.0f && rt >= 0.0f);
            float cap = back ? 9.817477f : 3.926991f;
            rt = clampf(rt, -cap, cap);
            float eps = clampf(rt - w, -0.125f, 0.125f);
            float u = clampf(4.0f * (w - rt + eps), -1.0f, 1.0f);
            float servo = h.steering_strength * u;
            Dp = (D - servo) * h.direct_steering + servo;
        }
    }

    float G = b->grace_counter;
    if (G > 0.0f && G <= 192.0f) {
        float c = 200.0f * clampf((192.0f - G) / 192.0f, 0.0f, 1.0f);
        T = clampf(T, -c, c);
    } else if (G > 192.0f) {
        T = -clampf((G - 192.0f) / 64.0f, 0.0f, 1.0f) * T;
    }
    float cmd = (T + Dp) * 1.5f;

    float p = clampf((sw - 5.0f) / (15.0f - 5.0f), 0.0f, 1.0f);
    float lo = 0.25f * p * lock, hi = (0.625f * p + 0.125f) * lock;
    float A, B;
    if (lam >= 0.0f) {
        A = ramp(-sig - lo, hi - lo);
        B = clampf((th - TWELFTH_PI) * TWELVE_OVER_PI, 0.0f, 1.0f);
    } else {
        A = ramp(sig - lo, hi - lo);
        B = clampf((th + TWELFTH_PI) * -TWELVE_OVER_PI, 0.0f, 1.0f);
    }
    b->lean_factor = std::fmax(A, B);
    return clampf(cmd, lower, upper);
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
    float r = clampf((b->handling.roll_damping - 40.0f) * 0.025f, 0.0f, 1.0f);
    float lam = body_lean_angle(frame);
    float target = -QUARTER_PI * b->steer;
    float e = lam - target;
    float speed = 16.0f * (1.5f - 0.5f * r) * std::fmin(std::fabs(e), 1.0f / 16.0f);
    if (!(target > lam)) speed = -speed;
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    dJointID m = dJointCreateAMotor(ode_world, contact_group);
    dJointAttach(m, frame, nullptr);
    dJointSetAMotorNumAxes(m, 1);
    dJointSetAMotorAxis(m, 0, 0, z[0], z[1], z[2]);
    dJointSetAMotorParam(m, dParamVel, speed);
    dJointSetAMotorParam(m, dParamFMax, 1000);

    apply_steering_torque(b, bike_steering_pd(b, bike_front_slip_angle(b) - 0.5f * b->steer) *
                                 b->handling.steering_strength);

    dVector3 vt;
    dBodyGetRelPointVel(frame, 0, 0, 20, vt);
    dBodyAddForceAtRelPos(frame, -0.25 * vt[0], -0.25 * vt[1], -0.25 * vt[2], 0, 0, 20);
}

void steering_damping(bike *b) {
    dBodyID fw = b->bodies[BODY_FRONT_WHEEL];
    dVector3 a;
    dBodyVectorToWorld(fw, 1, 0, 0, a);
    const dReal *om = dBodyGetAngularVel(fw);
    double s = a[0] * om[0] + a[1] * om[1] + a[2] * om[2];
    double k = b->handling.steering_damping;
    double t[3] = {k * (s * a[0] - om[0]), k * (s * a[1] - om[1]), k * (s * a[2] - om[2])};
    if (!std::isfinite(t[0] + t[1] + t[2])) return;
    dBodyAddTorque(fw, t[0], t[1], t[2]);
    dBodyAddTorque(b->bodies[BODY_FRAME], -t[0], -t[1], -t[2]);
}
