#include "vehicle/bike_step.h"

#include <cmath>

#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/crash.h"
#include "vehicle/dab.h"
#include "vehicle/steering.h"
#include "vehicle/suspension.h"
#include "vehicle/world.h"

namespace {

constexpr float RPM_PER_RAD_S = 9.5492965855137211f;
constexpr float PI_F = 3.14159265f;
const float dt = (float)sim_dt;

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline float frame_speed(const bike *b) {
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

inline bool touching(const bike_wheel &w) { return w.depth > 0.0f; }
inline float contact_speed2(const bike_wheel &w) {
    return w.contact_velocity[0] * w.contact_velocity[0] + w.contact_velocity[1] * w.contact_velocity[1] +
           w.contact_velocity[2] * w.contact_velocity[2];
}

inline float wrap_pi(float x) {
    if (!std::isfinite(x)) return 0.0f;
    while (x > PI_F) x -= 2.0f * PI_F;
    while (x < -PI_F) x += 2.0f * PI_F;
    return x;
}

inline int step_to_present(const bike_info &i, int g) {
    g = g < 0 ? 0 : (g > 5 ? 5 : g);
    while (g > 0 && i.gear_ratio[g] <= 0.0f) g--;
    return g;
}

}  // namespace

float bike_engine_rpm(const bike *b) { return b->engine_speed * RPM_PER_RAD_S; }

int bike_is_active(const bike *b) { return b->activity > 0.25f; }

float bike_engine_torque(const bike *b) {
    float x = b->engine_speed * RPM_PER_RAD_S * 0.002f;
    if (!(x > 0.0f)) x = 0.0f;  // a stalled or backward engine, or NaN
    if (x > 49.0f) x = 49.0f;
    int i = (int)x;
    float f = x - (float)i;
    int j = i + 1 > 49 ? 49 : i + 1;
    const bike_info &in = b->info;
    float closed = in.closed_torque[i] + (in.closed_torque[j] - in.closed_torque[i]) * f;
    float full = in.full_torque[i] + (in.full_torque[j] - in.full_torque[i]) * f;
    float t = closed + (full - closed) * b->throttle;
    if ((b->options & BIKE_OPT_STOP_WHEELIES) && t > 0.0f && !touching(b->front_contact) &&
        touching(b->rear_contact) && b->bodies[BODY_FRAME]) {
        const dReal *av = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
        dVector3 local;
        dBodyVectorFromWorld(b->bodies[BODY_FRAME], av[0], av[1], av[2], local);
        if (local[0] > -1.0 / 32.0) t = 0.0f;
    }
    return t;
}

float bike_overall_ratio(const bike *b) {
    int g = b->gear;
    if (g < 0 || g > 5) return 0.0f;
    float r = b->info.gear_ratio[g];
    if (!(r > 0.0f)) return 0.0f;
    return r * b->info.primary_ratio * b->final_drive;
}

void bike_auto_shift(bike *b, int tick) {
    if (tick & 31) return;
    float arm = (float)dJointGetHingeAngle(b->joints[JOINT_SWINGARM]);
    if (!(arm < -0.01f)) return;
    if (touching(b->rear_contact) && contact_speed2(b->rear_contact) > 4.0f) return;
    float N = bike_overall_ratio(b);
    float rpm_w = (float)dJointGetHingeAngleRate(b->joints[JOINT_REAR_AXLE]) * N * RPM_PER_RAD_S;
    if (rpm_w < b->info.downshift_rpm)
        b->gear = step_to_present(b->info, b->gear - 1);
    else if (rpm_w > b->info.upshift_rpm)
        b->gear = step_to_present(b->info, b->gear + 1);
}

float bike_drive_coupling(bike *b, float a, float w, float te, float *engagement) {
    float N = bike_overall_ratio(b);
    if (!(N > 0.0f) || !std::isfinite(N)) {
        // No gear to drive through: the engine turns free.
        if (engagement) *engagement = 0.0f;
        float e = b->engine_speed + dt * te / b->engine_inertia;
        if (std::isfinite(e)) b->engine_speed = e;
        return 0.0f;
    }
    float err = b->windup - a;
    if (err > PI_F)
        err -= 2.0f * PI_F;
    else if (err < -PI_F)
        err += 2.0f * PI_F;
    float rpm = b->engine_speed * RPM_PER_RAD_S;
    float acr = b->handling.auto_clutch_rpm;
    float ce = b->clutch;
    if (rpm <= acr + 2000.0f) ce = std::fmin(b->clutch, clampf((rpm - acr) / 2000.0f, 0.0f, 1.0f));
    float k = b->info.driveline_stiffness, c = b->info.driveline_damping;
    float T = clampf((b->engine_speed - N * w) * c, -500.0f, 500.0f) + k * err;
    if (T < 0.0f) ce = b->clutch;  // under overrun the automatic clutch stays in
    T = clampf(T, -1e6f, 1e6f);
    float L = ce * 0.785398185f;
    if (err > L)
        b->windup = a + L;
    else if (err < -L)
        b->windup = a - L;
    float teff = ce * ce * T;
    float acc = (te - teff / N) / b->engine_inertia;
    float e = b->engine_speed + dt * acc;
    if (std::isfinite(e)) b->engine_speed = e;
    b->windup = wrap_pi(b->windup + dt * b->engine_speed / N);
    if (engagement) *engagement = ce;
    return std::isfinite(teff) ? teff : 0.0f;
}

void bike_drivetrain(bike *b) {
    float te = bike_engine_torque(b);
    dJointID axle = b->joints[JOINT_REAR_AXLE];
    float a = (float)dJointGetHingeAngle(axle), w = (float)dJointGetHingeAngleRate(axle);
    float teff = bike_drive_coupling(b, a, w, te, nullptr);
    dBodyAddRelTorque(b->bodies[BODY_REAR_WHEEL], -teff, 0, 0);
    dBodyAddRelTorque(b->bodies[BODY_FRAME], teff, 0, 0);
}

void bike_brake_torques(const bike *b, float *front, float *rear) {
    float f = b->handling.brake_torque * b->front_brake_control;
    if ((b->options & BIKE_OPT_FRONT_ANTILOCK) && touching(b->front_contact) && contact_speed2(b->front_contact) > 4.0f)
        f = 0.0f;
    if ((b->options & BIKE_OPT_FRONT_BRAKE_CUT) && touching(b->front_contact) && !touching(b->rear_contact)) f = 0.0f;
    float r = b->handling.rear_brake_torque * b->rear_brake_control;
    if ((b->options & BIKE_OPT_REAR_ANTILOCK) && touching(b->rear_contact) && contact_speed2(b->rear_contact) > 4.0f)
        r = 0.0f;
    *front = std::isfinite(f) && f > 0.0f ? f : 0.0f;
    *rear = std::isfinite(r) && r > 0.0f ? r : 0.0f;
}

void bike_brakes(bike *b) {
    float f, r;
    bike_brake_torques(b, &f, &r);
    dJointSetHingeParam(b->joints[JOINT_FRONT_AXLE], dParamVel, 0);
    dJointSetHingeParam(b->joints[JOINT_FRONT_AXLE], dParamFMax, f);
    dJointSetHingeParam(b->joints[JOINT_REAR_AXLE], dParamVel, 0);
    dJointSetHingeParam(b->joints[JOINT_REAR_AXLE], dParamFMax, r);
}

void joint_force_residual(bike *b) {
    const dReal *P = dBodyGetPosition(b->bodies[BODY_FRAME]);
    double F[3] = {0, 0, 0}, M[3] = {0, 0, 0};
    for (int k = 0; k < BIKE_JOINT_COUNT; k++) {
        dJointID j = b->joints[k];
        dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
        if (!b1 || !b2) return;
        const dJointFeedback &fb = b->joint_feedback[k];
        const dReal *p1 = dBodyGetPosition(b1), *p2 = dBodyGetPosition(b2);
        double r1[3] = {p1[0] - P[0], p1[1] - P[1], p1[2] - P[2]};
        double r2[3] = {p2[0] - P[0], p2[1] - P[1], p2[2] - P[2]};
        for (int i = 0; i < 3; i++) F[i] += fb.f1[i] + fb.f2[i];
        M[0] += fb.t1[0] + fb.t2[0] + r1[1] * fb.f1[2] - r1[2] * fb.f1[1] + r2[1] * fb.f2[2] - r2[2] * fb.f2[1];
        M[1] += fb.t1[1] + fb.t2[1] + r1[2] * fb.f1[0] - r1[0] * fb.f1[2] + r2[2] * fb.f2[0] - r2[0] * fb.f2[2];
        M[2] += fb.t1[2] + fb.t2[2] + r1[0] * fb.f1[1] - r1[1] * fb.f1[0] + r2[0] * fb.f2[1] - r2[1] * fb.f2[0];
    }
    if (!std::isfinite(F[0] + F[1] + F[2] + M[0] + M[1] + M[2])) return;
    dBodyAddForce(b->bodies[BODY_FRAME], -F[0], -F[1], -F[2]);
    dBodyAddTorque(b->bodies[BODY_FRAME], -M[0], -M[1], -M[2]);
}

void bike_back_up(bike *b, int tick) {
    float w = (1.0f - std::cos((float)(tick & 127) * 0.049473900056532176f)) * 0.5f;
    int first = (race_clock.start_tick + 128) & ~127;
    if (tick < first && (tick & 0x180) != 0) w = 0.0f;
    b->sit_dab = b->crash_timer > 0 ? 0.0f : 1.0f;
    dBodyID frame = b->bodies[BODY_FRAME];
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    float target[3] = {4.0f * w * (float)z[0], 4.0f * w * (float)z[1], 4.0f * w * (float)z[2]};
    body_match_velocity(frame, 2000.0f, target);
    dJointID m = dJointCreateAMotor(ode_world, contact_group);
    dJointAttach(m, frame, nullptr);
    dJointSetAMotorNumAxes(m, 1);
    dJointSetAMotorAxis(m, 0, 0, 0, 1, 0);
    dJointSetAMotorParam(m, dParamVel, -b->steer * w * (PI_F / 2));
    dJointSetAMotorParam(m, dParamFMax, 2000);
}

void bike_step(bike *b) {
    if (!bike_is_active(b)) {
        crashed_feet_step(b);
        return;
    }
    int tick = race_clock.tick;
    float speed = frame_speed(b);
    if (b->stall_flag == 0 && (float)tick * dt > (float)race_clock.start_tick * dt + 2.0f && speed < 5.0f)
        b->stall_flag = 1;
    if (b->grace_counter < -1.0f)
        b->grace_counter += 1.0f;
    else if (b->grace_counter > 1.0f)
        b->grace_counter -= 1.0f;
    else
        b->grace_counter = 0.0f;

    crash_check(b);
    if (b->crash_timer > 0) crash_timer_step(b);

    float saved_sit = b->sit_dab, saved_front = b->front_brake_control, saved_rear = b->rear_brake_control;
    if (b->back_up > 0.0f && speed < 5.0f)
        bike_back_up(b, tick);
    else if (b->options & BIKE_OPT_DAB_WHEN_STOPPED)
        dab_auto_sit(b);

    suspension_rider_coupling(b);
    suspension_fork(b);
    suspension_shock(b);

    if (b->options2 & BIKE_OPT2_ARCADE) {
        if (b->crash_timer <= 0) arcade_steering(b);
    } else {
        player_steering(b);
    }
    if (b->options & BIKE_OPT_AUTO_SHIFT) bike_auto_shift(b, tick);
    bike_drivetrain(b);
    bike_brakes(b);
    steering_damping(b);
    if (tick > 1 && b->crash_timer <= 0) joint_force_residual(b);
    dab_and_realign(b);

    b->sit_dab = saved_sit;
    b->front_brake_control = saved_front;
    b->rear_brake_control = saved_rear;
    crashed_feet_step(b);
    const dReal *rv = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
    for (int i = 0; i < 3; i++) b->rider_velocity_ring[tick & 3][i] = (float)rv[i];
}
