#include "vehicle/suspension.h"

#include <cmath>

#include "core/clamp.h"
#include "vehicle/bike.h"
#include "vehicle/contact.h"

namespace {

inline float rider_scale(const bike *b) { return b->info.rider_mass * 0.21333333333333335f; }

}  // namespace

void suspension_rider_coupling(bike *b) {
    dBodyID frame = b->bodies[BODY_FRAME], rider = b->bodies[BODY_RIDER];
    const dReal *R = dBodyGetRotation(frame);
    // Columns of the rotation: the frame's axes in world coordinates.
    float Y[3] = {(float)R[1], (float)R[5], (float)R[9]};
    float Z[3] = {(float)R[2], (float)R[6], (float)R[10]};
    const dReal *pr = dBodyGetPosition(rider);
    const bike_info &i = b->info;
    dVector3 rest;
    dBodyGetRelPointPos(frame, i.rider_point[0] - i.frame_position[0], i.rider_point[1] - i.frame_position[1],
                        i.rider_point[2] - i.frame_position[2], rest);
    float d[3] = {(float)(rest[0] - pr[0]), (float)(rest[1] - pr[1]), (float)(rest[2] - pr[2])};
    float dz = d[0] * Z[0] + d[1] * Z[1] + d[2] * Z[2];
    float dy = d[0] * Y[0] + d[1] * Y[1] + d[2] * Y[2];
    float sd = b->sit_dab;
    float ms = rider_scale(b);
    float pos[3] = {(float)pr[0], (float)pr[1], (float)pr[2]};

    float zt = clamp_float((0.5f * sd + 0.5f) * dy - b->lean, -0.75f, 0.75f);
    float e = dz - zt;
    float kp, kd;
    if (dz < -0.75f || dz > 0.75f) {
        kp = kd = 2500.0f;
    } else {
        kp = 600.0f * b->rider_forward_spring + 100.0f * std::fabs(e);
        kd = 0.0f;
    }
    kp *= ms;
    kd *= ms;
    float sign = e >= 0.0f ? 1.0f : -1.0f;
    float n[3] = {Z[0] * sign, Z[1] * sign, Z[2] * sign};
    if (kp > 0.0f) contact_soft_row(rider, frame, pos, n, std::fabs(e), kp, kd);

    float ey = dy + 0.125f - 0.5f * sd;
    if (dy > 0.5f || dy < -0.75f) {
        kp = kd = 2500.0f;
    } else {
        kp = 400.0f * b->rider_vertical_spring;
        kd = 100.0f * b->rider_vertical_damping;
    }
    kp *= ms;
    kd *= ms;
    sign = ey >= 0.0f ? 1.0f : -1.0f;
    float ny[3] = {Y[0] * sign, Y[1] * sign, Y[2] * sign};
    if (kp + kd > 0.0f) contact_soft_row(rider, frame, pos, ny, std::fabs(ey), kp, kd);

    float damper = (30.0f * b->rider_forward_damping + 5.0f) * ms;
    if (damper > 0.0f) {
        dJointSetHinge2Param(b->joints[JOINT_RIDER], dParamSuspensionERP, 0);
        dJointSetHinge2Param(b->joints[JOINT_RIDER], dParamSuspensionCFM, 1.0f / damper);
    }
}

float suspension_fork_force(float T, float p, float r, float compression, float rebound, float spring, float preload,
                            float oil) {
    if (!(T > 0.0f)) return 0.0f;
    float F = (preload - p) * spring - r * (r >= 0.0f ? rebound : compression);
    float c = clamp_float(-p, 0.0f, T);
    float gap = T + oil;
    // Without an air gap the air spring would divide by zero at full
    // compression; the remaining gap never falls below 1/64 of the whole.
    float left = gap - c;
    if (left < gap * (1.0f / 64.0f)) left = gap * (1.0f / 64.0f);
    float air = gap > 0.0f ? 82.461692810058594f * (std::pow(gap / left, 1.4f) - 1.0f) : 0.0f;
    float s = clamp_float(-32.0f * p / T, 0.0f, 1.0f);
    return s * (F + air);
}

float suspension_shock_force(float A, const float L[2], float a, float r, float compression, float rebound,
                             float spring, float preload) {
    if (!(A > 0.0f)) return 0.0f;
    float u = -a / A;
    float lev = L[0] + (L[1] - L[0]) * u / A;
    float x = L[0] * u + 0.5f * (L[1] - L[0]) * u * u / A;
    float F = (x + preload) * spring * lev - r * (r >= 0.0f ? rebound : compression) * lev * lev;
    float s = clamp_float(-32.0f * a / A, 0.0f, 1.0f);
    return s * F;
}

// A fork or swingarm resting on its top-out stop gets no force from the
// spring (the fade), so while nothing moves against it (a bike let go from
// rest, every body falling alike) its stop row carries exactly nothing and
// is about to carry nothing: a tie the world step's solver cannot pivot on
// ("LCP internal error, s <= 0"), after which every contact of the bike goes
// without force. A token push toward the stop, taken up wholly by the stop,
// breaks the tie and moves nothing.
constexpr float TOP_OUT_SEAT = 1.0f / 1024;

static void set_motor(dJointID j, bool slider, float Fm, bool on_top_stop) {
    if (!std::isfinite(Fm)) Fm = 0.0f;  // a motor limit that is not finite breaks the world step
    if (on_top_stop && Fm == 0.0f) Fm = TOP_OUT_SEAT;
    double vel = Fm >= 0.0f ? 100.0 : 0.0;
    if (slider) {
        dJointSetSliderParam(j, dParamVel, vel);
        dJointSetSliderParam(j, dParamFMax, std::fabs(Fm));
    } else {
        dJointSetHingeParam(j, dParamVel, vel);
        dJointSetHingeParam(j, dParamFMax, std::fabs(Fm));
    }
}

void suspension_fork(bike *b) {
    dJointID j = b->joints[JOINT_FORK];
    float p = (float)dJointGetSliderPosition(j), r = (float)dJointGetSliderPositionRate(j);
    float Fm = suspension_fork_force(b->info.fork_travel, p, r, b->fork_compression_damping, b->fork_rebound_damping,
                                     b->fork_spring_rate, b->fork_preload, b->fork_oil);
    set_motor(j, true, Fm, !(p < 0.0f));
}

void suspension_shock(bike *b) {
    dJointID j = b->joints[JOINT_SWINGARM];
    float a = (float)dJointGetHingeAngle(j), r = (float)dJointGetHingeAngleRate(j);
    float Fm =
        suspension_shock_force(b->info.swingarm_max_angle, b->info.shock_leverage, a, r, b->shock_compression_damping,
                               b->shock_rebound_damping, b->shock_spring_rate, b->shock_preload);
    set_motor(j, false, Fm, !(a < 0.0f));
}

void limit_point_distance(dBodyID a, const float pa[3], dBodyID b, const float pb[3], float max) {
    dVector3 wa, wb;
    dBodyGetRelPointPos(a, pa[0], pa[1], pa[2], wa);
    dBodyGetRelPointPos(b, pb[0], pb[1], pb[2], wb);
    float d[3] = {(float)(wb[0] - wa[0]), (float)(wb[1] - wa[1]), (float)(wb[2] - wa[2])};
    float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(dd > max * max)) return;
    float pos[3] = {(float)wa[0], (float)wa[1], (float)wa[2]};
    contact_soft_row(a, b, pos, d, std::sqrt(dd) - max, 5000.0f, 500.0f);
}

void body_match_velocity(dBodyID body, float strength, const float target[3]) {
    const dReal *v = dBodyGetLinearVel(body);
    float dv[3] = {(float)v[0] - target[0], (float)v[1] - target[1], (float)v[2] - target[2]};
    float L2 = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2];
    if (!(L2 >= 0.0625f)) return;  // also a velocity that is not finite
    float L = std::sqrt(L2);
    float g = clamp_float((L - 0.25f) * 0.8f, 0.0f, 1.0f);
    float k = strength * g / L;
    if (!std::isfinite(k)) return;  // no force rather than a NaN one on the body
    dBodyAddForce(body, -k * dv[0], 0, -k * dv[2]);
}

float body_lean_angle(dBodyID body) {
    const dReal *R = dBodyGetRotation(body);
    // U = body y axis, W = body -z axis, in world coordinates.
    double U[3] = {R[1], R[5], R[9]};
    double W[3] = {-R[2], -R[6], -R[10]};
    double h = std::sqrt(W[0] * W[0] + W[2] * W[2]);
    // Pointing straight up or down there is no horizontal right-hand side.
    if (!(h > 1e-9)) return 0.0f;
    double c = (U[0] * -W[2] + U[2] * W[0]) / h;
    c = c < -1 ? -1 : (c > 1 ? 1 : c);
    return (float)(std::acos(c) - M_PI / 2);
}
