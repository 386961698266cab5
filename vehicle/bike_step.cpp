#include "vehicle/bike_step.h"

#include <cmath>

#include "core/clamp.h"
#include "platform/assert.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/crash.h"
#include "vehicle/dab.h"
#include "vehicle/steering.h"
#include "vehicle/suspension.h"
#include "vehicle/world.h"

namespace {

constexpr float PI_F = 3.14159265f;
constexpr float RPM_PER_RAD_S = (float)(60.0 / (2.0 * M_PI));
const float dt = (float)sim_dt;

constexpr float SLOW_SPEED = 5.0f;   // ft/s: below it a bike may stall or back up
constexpr float STALL_DELAY = 2.0f;  // s after the gate drop before a slow bike counts as stalled

// Engine: the torque curves have an entry every 500 rpm.
constexpr float TORQUE_CURVE_RPM_STEP = 500.0f;
constexpr float TORQUE_CURVE_LAST = (float)(TORQUE_CURVE_ENTRIES - 1);
constexpr double WHEELIE_RISE_RATE = -1.0 / 32.0;  // rad/s about the frame's x: faster counts as rising

// Gearbox.
constexpr int TOP_GEAR = 5;
constexpr int SHIFT_CHECK_TICKS = 32;            // automatic shifting looks once in this many ticks
constexpr float SHIFT_LOADED_SWINGARM = -0.01f;  // rad: below it the rear suspension carries load
// A tyre whose contact point moves faster than this skids (ft/s).
constexpr float SKID_SPEED = 2.0f;

// Drive coupling.
constexpr float AUTO_CLUTCH_BAND_RPM = 2000.0f;   // the automatic clutch closes over this much above its rpm
constexpr float COUPLING_DAMPING_LIMIT = 500.0f;  // lbf·ft from the damper
constexpr float COUPLING_TORQUE_LIMIT = 1e6f;     // lbf·ft in all
constexpr float CLUTCH_TRAVEL = PI_F / 4;         // rad of windup the fully closed clutch allows

// Back-up pulse: one rise and fall every 128 ticks.
constexpr int BACK_UP_PERIOD_TICKS = 128;
constexpr float BACK_UP_PULSE_RATE = (float)(2.0 * M_PI / (BACK_UP_PERIOD_TICKS - 1));  // rad per tick
constexpr int BACK_UP_WAIT_BITS = 0x180;  // before the first period after the gate: one period in four
constexpr float BACK_UP_SPEED = 4.0f;     // ft/s backward at the top of the pulse
constexpr float BACK_UP_STRENGTH = 2000.0f;
constexpr float BACK_UP_TURN_RATE = PI_F / 2;  // rad/s of yaw per unit of steer at the top of the pulse

inline float frame_speed(const bike *b) {
    const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

inline bool touching(const bike_wheel &w) { return w.depth > 0.0f; }
inline float contact_speed2(const bike_wheel &w) {
    return w.contact_velocity[0] * w.contact_velocity[0] + w.contact_velocity[1] * w.contact_velocity[1] +
           w.contact_velocity[2] * w.contact_velocity[2];
}
inline bool skidding(const bike_wheel &w) { return touching(w) && contact_speed2(w) > SKID_SPEED * SKID_SPEED; }

inline float wrap_pi(float x) {
    if (!std::isfinite(x)) return 0.0f;  // an infinity would never leave the loops below
    while (x > PI_F) x -= 2.0f * PI_F;
    while (x < -PI_F) x += 2.0f * PI_F;
    return x;
}

inline int step_to_present(const bike_info &i, int g) {
    g = g < 0 ? 0 : (g > TOP_GEAR ? TOP_GEAR : g);
    while (g > 0 && i.gear_ratio[g] <= 0.0f) g--;
    return g;
}

}  // namespace

float bike_engine_rpm(const bike *b) { return b->engine_speed * RPM_PER_RAD_S; }

int bike_is_active(const bike *b) { return b->activity > 0.25f; }

float bike_engine_torque(const bike *b) {
    float x = b->engine_speed * RPM_PER_RAD_S * (1.0f / TORQUE_CURVE_RPM_STEP);
    // A stalled or backward engine reads entry 0; so does a NaN speed, which
    // must never become an index.
    if (!(x > 0.0f)) x = 0.0f;
    if (x > TORQUE_CURVE_LAST) x = TORQUE_CURVE_LAST;
    int i = (int)x;
    float f = x - (float)i;
    int j = i + 1 > TORQUE_CURVE_ENTRIES - 1 ? TORQUE_CURVE_ENTRIES - 1 : i + 1;
    const bike_info &in = b->info;
    float closed = in.closed_torque[i] + (in.closed_torque[j] - in.closed_torque[i]) * f;
    float full = in.full_torque[i] + (in.full_torque[j] - in.full_torque[i]) * f;
    float t = closed + (full - closed) * b->throttle;
    if ((b->options & BIKE_OPT_STOP_WHEELIES) && t > 0.0f && !touching(b->front_contact) && touching(b->rear_contact) &&
        b->bodies[BODY_FRAME]) {
        const dReal *av = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
        dVector3 local;
        dBodyVectorFromWorld(b->bodies[BODY_FRAME], av[0], av[1], av[2], local);
        if (local[0] > WHEELIE_RISE_RATE) t = 0.0f;
    }
    return t;
}

float bike_overall_ratio(const bike *b) {
    int g = b->gear;
    if (g < 0 || g > TOP_GEAR) return 0.0f;
    float r = b->info.gear_ratio[g];
    if (!(r > 0.0f)) return 0.0f;
    return r * b->info.primary_ratio * b->final_drive;
}

void bike_auto_shift(bike *b, int tick) {
    if (tick & (SHIFT_CHECK_TICKS - 1)) return;
    float arm = (float)dJointGetHingeAngle(b->joints[JOINT_SWINGARM]);
    if (!(arm < SHIFT_LOADED_SWINGARM)) return;
    if (skidding(b->rear_contact)) return;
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
        // A broken torque curve or inertia must not leave a NaN speed that
        // the engine sound and the packed state would carry on.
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
    if (rpm <= acr + AUTO_CLUTCH_BAND_RPM)
        ce = std::fmin(b->clutch, clamp_float((rpm - acr) / AUTO_CLUTCH_BAND_RPM, 0.0f, 1.0f));
    float k = b->info.driveline_stiffness, c = b->info.driveline_damping;
    float T = clamp_float((b->engine_speed - N * w) * c, -COUPLING_DAMPING_LIMIT, COUPLING_DAMPING_LIMIT) + k * err;
    if (T < 0.0f) ce = b->clutch;  // under overrun the automatic clutch stays in
    T = clamp_float(T, -COUPLING_TORQUE_LIMIT, COUPLING_TORQUE_LIMIT);
    float L = ce * CLUTCH_TRAVEL;
    if (err > L)
        b->windup = a + L;
    else if (err < -L)
        b->windup = a - L;
    float teff = ce * ce * T;
    float acc = (te - teff / N) / b->engine_inertia;
    float e = b->engine_speed + dt * acc;
    // As above: the speed keeps its last finite value; a non-finite torque
    // is no drive at all rather than a NaN force in the world step.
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
    if ((b->options & BIKE_OPT_FRONT_ANTILOCK) && skidding(b->front_contact)) f = 0.0f;
    if ((b->options & BIKE_OPT_FRONT_BRAKE_CUT) && touching(b->front_contact) && !touching(b->rear_contact)) f = 0.0f;
    float r = b->handling.rear_brake_torque * b->rear_brake_control;
    if ((b->options & BIKE_OPT_REAR_ANTILOCK) && skidding(b->rear_contact)) r = 0.0f;
    // A joint motor given a NaN or negative limit would break the step: no brake instead.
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
    // Feedback of a step that went wrong: better no correction than a NaN one.
    if (!std::isfinite(F[0] + F[1] + F[2] + M[0] + M[1] + M[2])) return;
    dBodyAddForce(b->bodies[BODY_FRAME], -F[0], -F[1], -F[2]);
    dBodyAddTorque(b->bodies[BODY_FRAME], -M[0], -M[1], -M[2]);
}

void bike_back_up(bike *b, int tick) {
    float w = (1.0f - std::cos((float)(tick & (BACK_UP_PERIOD_TICKS - 1)) * BACK_UP_PULSE_RATE)) * 0.5f;
    int first = (race_clock.start_tick + BACK_UP_PERIOD_TICKS) & ~(BACK_UP_PERIOD_TICKS - 1);
    if (tick < first && (tick & BACK_UP_WAIT_BITS) != 0) w = 0.0f;
    b->sit_dab = b->crash_timer > 0 ? 0.0f : 1.0f;
    dBodyID frame = b->bodies[BODY_FRAME];
    dVector3 z;
    dBodyVectorToWorld(frame, 0, 0, 1, z);
    float target[3] = {BACK_UP_SPEED * w * (float)z[0], BACK_UP_SPEED * w * (float)z[1],
                       BACK_UP_SPEED * w * (float)z[2]};
    body_match_velocity(frame, BACK_UP_STRENGTH, target);
    dJointID m = dJointCreateAMotor(ode_world, contact_group);
    dJointAttach(m, frame, nullptr);
    dJointSetAMotorNumAxes(m, 1);
    dJointSetAMotorAxis(m, 0, 0, 0, 1, 0);
    dJointSetAMotorParam(m, dParamVel, -b->steer * w * BACK_UP_TURN_RATE);
    dJointSetAMotorParam(m, dParamFMax, BACK_UP_STRENGTH);
}

void bike_step(bike *b) {
    if (!bike_is_active(b)) {
        crashed_feet_step(b);
        RV_ASSERT(bike_validate(b), "the bike's state broke in its step (see the log)");
        return;
    }
    int tick = race_clock.tick;
    float speed = frame_speed(b);
    if (b->stall_flag == 0 && (float)tick * dt > (float)race_clock.start_tick * dt + STALL_DELAY && speed < SLOW_SPEED)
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
    if (b->back_up > 0.0f && speed < SLOW_SPEED)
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
    RV_ASSERT(bike_validate(b), "the bike's state broke in its step (see the log)");
}
