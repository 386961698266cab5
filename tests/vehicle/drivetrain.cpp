// Engine torque, clutch and drive coupling, gearbox and shift timing, brakes
// with antilock, the back-up pulse's gate, the joint residual and the
// inactive bike.
#include "vehicle_fixture.h"

#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/bike_step.h"
#include "vehicle/course.h"
#include "vehicle/wheel.h"
#include "vehicle/world.h"

namespace {

constexpr float RPM = 9.5492965855137211f;

struct drive : vtest::world_test {
    bike *b = nullptr;
    void SetUp() override {
        world_test::SetUp();
        race_clock.tick = 5000;
        race_clock.start_tick = 0;
    }
    void TearDown() override {
        if (b) bike_destroy(b);
        world_test::TearDown();
    }
    void make(const char *model) {
        b = bike_create(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_reset(b);
        bike_translate(b, 100, 0, 100);
    }
    // Stands the bike on flat ground for a second, tyres and suspension loaded.
    void settle() {
        for (int i = 0; i < 128; i++) {
            for (bike_wheel *w : {&b->front_contact, &b->rear_contact}) wheel_collide_terrain(&track_terrain, w, 1);
            dWorldStep(ode_world, sim_dt);
            dJointGroupEmpty(contact_group);
            bike_step(b);
        }
    }
    // Spins the rear wheel against the swingarm so the axle hinge turns at rate.
    void set_rear_rate(double rate) {
        dVector3 ax;
        dBodyVectorToWorld(b->bodies[BODY_REAR_WHEEL], 1, 0, 0, ax);
        const dReal *w = dBodyGetAngularVel(b->bodies[BODY_SWINGARM]);
        dBodySetAngularVel(b->bodies[BODY_REAR_WHEEL], w[0] - ax[0] * rate, w[1] - ax[1] * rate, w[2] - ax[2] * rate);
    }
};

}  // namespace

TEST_F(drive, EngineTorqueFromTheCurves) {
    make("yz125");
    const bike_info &in = b->info;
    struct {
        float rpm, throttle;
    } cases[] = {{-3000, 0.5f}, {0, 1}, {1250, 0.25f}, {7321, 0.7f}, {24500, 1}, {90000, 1}};
    for (auto &c : cases) {
        b->engine_speed = c.rpm / RPM;
        b->throttle = c.throttle;
        float x = std::fmin(std::fmax(c.rpm * 0.002f, 0.0f), 49.0f);
        int i = (int)x, j = i + 1 > 49 ? 49 : i + 1;
        float f = x - i;
        float closed = in.closed_torque[i] + (in.closed_torque[j] - in.closed_torque[i]) * f;
        float full = in.full_torque[i] + (in.full_torque[j] - in.full_torque[i]) * f;
        EXPECT_NEAR(bike_engine_torque(b), closed + (full - closed) * c.throttle, 1e-3f) << c.rpm;
    }
    EXPECT_NEAR(bike_engine_rpm(b), 90000, 0.1f);
}

TEST_F(drive, StopWheeliesCutsOnlyDriveWithTheFrontUp) {
    make("yz125");
    b->engine_speed = 6000 / RPM;
    b->throttle = 1;
    float full = bike_engine_torque(b);
    ASSERT_GT(full, 0);
    bike_set_stop_wheelies(b, 3);
    b->front_contact.depth = 0;
    b->rear_contact.depth = 0.1f;
    struct {
        float pitch_rate;  // about the frame's x axis, positive while the front rises
        bool cut;
    } cases[] = {{0.5f, true}, {0, true}, {-0.03f, true}, {-0.05f, false}};
    for (auto &c : cases) {
        dBodySetAngularVel(b->bodies[BODY_FRAME], c.pitch_rate, 0, 0);
        EXPECT_EQ(bike_engine_torque(b), c.cut ? 0.0f : full) << c.pitch_rate;
    }
    dBodySetAngularVel(b->bodies[BODY_FRAME], 1, 0, 0);
    b->front_contact.depth = 0.1f;  // both wheels down: no cut
    EXPECT_EQ(bike_engine_torque(b), full);
    b->front_contact.depth = 0;
    b->engine_speed = 14000 / RPM;  // over the top: engine braking passes
    b->throttle = 0;
    EXPECT_LT(bike_engine_torque(b), 0.0f);
}

TEST_F(drive, AutomaticClutchAndOverrun) {
    make("yz125");
    b->gear = 1;
    float acr = b->handling.auto_clutch_rpm;
    float N = bike_overall_ratio(b);
    ASSERT_GT(N, 0);
    struct {
        float rpm;
        float wheel;  // wheel-implied engine rpm
        float clutch;
        float engagement;
    } cases[] = {
        {acr + 2000, acr + 1000, 1, 1},       // fully engaged from acr + 2000
        {acr + 1000, acr + 500, 1, 0.5f},     // halfway
        {acr + 1000, acr + 500, 0.3f, 0.3f},  // the lever limits it
        {acr, acr - 100, 1, 0},               // disengaged at acr while driving
        {acr, acr + 3000, 1, 1},              // overrun: the wheel drives the engine
        {acr, acr + 3000, 0, 0},              // lever pulled: nothing
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rpm << " / " << c.wheel << " clutch " << c.clutch);
        b->engine_speed = c.rpm / RPM;
        b->clutch = c.clutch;
        b->windup = 0;
        float ce = -1;
        float te = bike_engine_torque(b);
        float before = b->engine_speed;
        float teff = bike_drive_coupling(b, 0, c.wheel / RPM / N, te, &ce);
        EXPECT_NEAR(ce, c.engagement, 1e-4f);
        if (c.engagement == 0) {
            // Nothing reaches the wheel; the engine follows its own torque.
            EXPECT_NEAR(teff, 0.0f, 1e-4f);
            EXPECT_NEAR(b->engine_speed, before + (float)sim_dt * te / b->engine_inertia, 1e-3f);
        } else {
            EXPECT_NE(teff, 0.0f);
        }
    }
}

TEST_F(drive, WindupTravelAndWrap) {
    make("yz125");
    b->gear = 0;
    b->clutch = 1;
    b->engine_speed = 9000 / RPM;
    b->windup = 2.0f;  // far ahead of the axle at 0
    bike_drive_coupling(b, 0, 9000 / RPM / bike_overall_ratio(b), 0, nullptr);
    // Limited to pi/4 ahead, then advanced by one tick of engine speed.
    float step = (float)sim_dt * b->engine_speed / bike_overall_ratio(b);
    EXPECT_NEAR(b->windup, 0.785398185f + step, 1e-4f);
    // Near the wrap: stays within -pi..pi.
    b->windup = 3.1f;
    bike_drive_coupling(b, 3.1f, 0, 0, nullptr);
    EXPECT_LE(b->windup, 3.14159265f);
    EXPECT_GE(b->windup, -3.14159265f);
    // An absent gear turns the engine free and never divides by zero.
    b->gear = 5;
    b->info.gear_ratio[5] = -1;
    float teff = bike_drive_coupling(b, 0, 50, 10, nullptr);
    EXPECT_EQ(teff, 0.0f);
    EXPECT_TRUE(std::isfinite(b->engine_speed) && std::isfinite(b->windup));
}

TEST_F(drive, ShiftTimingAndAbsentGears) {
    make("450sxf(2013)");  // five speeds: gear index 5 is absent
    ASSERT_LE(b->info.gear_ratio[5], 0);
    settle();
    ASSERT_LT(dJointGetHingeAngle(b->joints[JOINT_SWINGARM]), -0.01);
    auto wheel_rpm_rate = [&](float rpm) { return rpm / RPM / bike_overall_ratio(b); };
    b->gear = 2;
    set_rear_rate(wheel_rpm_rate(b->info.upshift_rpm + 500));
    bike_auto_shift(b, 33);  // only every 32 ticks
    EXPECT_EQ(b->gear, 2);
    bike_auto_shift(b, 64);
    EXPECT_EQ(b->gear, 3);
    b->gear = 4;
    set_rear_rate(wheel_rpm_rate(b->info.upshift_rpm + 500));
    bike_auto_shift(b, 96);
    EXPECT_EQ(b->gear, 4);  // no sixth gear: stays in fifth
    set_rear_rate(wheel_rpm_rate(b->info.downshift_rpm - 500));
    bike_auto_shift(b, 128);
    EXPECT_EQ(b->gear, 3);
    set_rear_rate(wheel_rpm_rate((b->info.downshift_rpm + b->info.upshift_rpm) / 2));
    bike_auto_shift(b, 160);
    EXPECT_EQ(b->gear, 3);
    // A skidding rear wheel is not read.
    b->rear_contact.depth = 0.1f;
    b->rear_contact.contact_velocity[2] = 2.5f;
    set_rear_rate(wheel_rpm_rate(b->info.upshift_rpm + 500));
    bike_auto_shift(b, 192);
    EXPECT_EQ(b->gear, 3);
    b->rear_contact.contact_velocity[2] = 1.5f;
    bike_auto_shift(b, 224);
    EXPECT_EQ(b->gear, 4);
}

TEST_F(drive, BrakeTorquesAndAntilock) {
    make("yz125");
    b->handling.brake_torque = 250;
    b->handling.rear_brake_torque = 200;
    b->options = 0;
    struct {
        int options;
        float front_depth, front_slip, rear_depth, rear_slip;
        float front, rear;
    } cases[] = {
        {0, 0.1f, 5, 0.1f, 5, 125, 100},                           // plain: torque x control
        {BIKE_OPT_FRONT_ANTILOCK, 0.1f, 2.5f, 0.1f, 0, 0, 100},    // front skids: released
        {BIKE_OPT_FRONT_ANTILOCK, 0.1f, 1.9f, 0.1f, 0, 125, 100},  // rolling: held
        {BIKE_OPT_FRONT_ANTILOCK, 0, 9, 0.1f, 0, 125, 100},        // in the air: no skid
        {BIKE_OPT_REAR_ANTILOCK, 0.1f, 9, 0.1f, 3, 125, 0},
        {BIKE_OPT_FRONT_BRAKE_CUT, 0.1f, 0, 0, 0, 0, 100},  // stoppie: front cut
        {BIKE_OPT_FRONT_BRAKE_CUT, 0.1f, 0, 0.1f, 0, 125, 100},
    };
    for (auto &c : cases) {
        b->options = (uint8_t)c.options;
        b->front_brake_control = 0.5f;
        b->rear_brake_control = 0.5f;
        b->front_contact.depth = c.front_depth;
        b->rear_contact.depth = c.rear_depth;
        b->front_contact.contact_velocity[0] = c.front_slip;
        b->rear_contact.contact_velocity[2] = c.rear_slip;
        float f, r;
        bike_brake_torques(b, &f, &r);
        EXPECT_FLOAT_EQ(f, c.front) << c.options << " " << c.front_slip;
        EXPECT_FLOAT_EQ(r, c.rear) << c.options << " " << c.rear_slip;
    }
    bike_brakes(b);
    EXPECT_FLOAT_EQ((float)dJointGetHingeParam(b->joints[JOINT_FRONT_AXLE], dParamFMax), 125);
    EXPECT_EQ(dJointGetHingeParam(b->joints[JOINT_FRONT_AXLE], dParamVel), 0);
}

TEST_F(drive, InactiveBikeTouchesNothing) {
    make("yz125");
    b->activity = 0.25f;
    b->throttle = 1;
    b->engine_speed = 9000 / RPM;
    b->front_brake_control = 1;
    dJointSetHingeParam(b->joints[JOINT_FRONT_AXLE], dParamFMax, 7);
    bike_step(b);
    for (dBodyID body : b->bodies) {
        const dReal *f = dBodyGetForce(body), *t = dBodyGetTorque(body);
        EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 0.0);
    }
    EXPECT_EQ(dJointGetHingeParam(b->joints[JOINT_FRONT_AXLE], dParamFMax), 7);
    EXPECT_EQ(b->engine_speed, 9000 / RPM);
    EXPECT_EQ(dBodyGetNumJoints(b->bodies[BODY_FRAME]), 3);  // its own joints only
}

TEST_F(drive, BackUpBeforeTheGateOnlyInTheFirstSecondOfFour) {
    make("yz125");
    race_clock.start_tick = 1000;  // the first multiple of 128 after it + 128 is 1024
    struct {
        int tick;
        bool pushes;
    } cases[] = {{575, true}, {703, false}, {959, false}, {1087, true}, {1215, true}};
    for (auto &c : cases) {
        for (dBodyID body : b->bodies) {
            dBodySetForce(body, 0, 0, 0);
            dBodySetLinearVel(body, 0, 0, 0);
        }
        b->steer = 0;
        bike_back_up(b, c.tick);
        const dReal *f = dBodyGetForce(b->bodies[BODY_FRAME]);
        EXPECT_EQ(f[2] != 0.0, c.pushes) << c.tick;
        if (c.pushes) {
            EXPECT_GT(f[2], 0.0) << c.tick;  // rearward: +z
        }
        EXPECT_EQ(b->sit_dab, 1.0f);
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(drive, JointResidualCancelsTheNetFeedback) {
    make("yz125");
    for (dJointFeedback &f : b->joint_feedback) f = dJointFeedback{};
    b->joint_feedback[JOINT_FORK].f1[0] = 3;
    b->joint_feedback[JOINT_FORK].t2[1] = 2;
    dBodyID a = dJointGetBody(b->joints[JOINT_FORK], 0);
    const dReal *pa = dBodyGetPosition(a), *P = dBodyGetPosition(b->bodies[BODY_FRAME]);
    joint_force_residual(b);
    const dReal *f = dBodyGetForce(b->bodies[BODY_FRAME]), *t = dBodyGetTorque(b->bodies[BODY_FRAME]);
    EXPECT_NEAR(f[0], -3, 1e-9);
    // -(t2 + (p1 - P) x f1) with f1 along x.
    double r[3] = {pa[0] - P[0], pa[1] - P[1], pa[2] - P[2]};
    EXPECT_NEAR(t[1], -(2 + r[2] * 3), 1e-6);
    EXPECT_NEAR(t[2], -(-r[1] * 3), 1e-6);
    // A released rider joint stops it: nothing applied.
    dBodySetForce(b->bodies[BODY_FRAME], 0, 0, 0);
    dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
    joint_force_residual(b);
    EXPECT_EQ(dBodyGetForce(b->bodies[BODY_FRAME])[0], 0.0);
}

TEST_F(drive, TickBookkeepingAroundTheDynamics) {
    make("yz125");
    auto step = [&] {
        bike_step(b);
        dJointGroupEmpty(contact_group);
        for (dBodyID body : b->bodies) {
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
        }
    };
    // The collision grace moves one unit toward 0 per tick, and to 0 from within one unit.
    struct {
        float before, after;
    } grace[] = {{-5, -4}, {-1.5f, -0.5f}, {-1, 0}, {-0.5f, 0}, {0.5f, 0}, {1, 0}, {3, 2}, {300, 299}};
    for (auto &g : grace) {
        b->grace_counter = g.before;
        step();
        EXPECT_EQ(b->grace_counter, g.after) << g.before;
    }

    // The stall flag: only more than 2 s after the gate drop, and only while slow.
    race_clock.start_tick = 1000;
    struct {
        int tick;
        float speed;
        int flag;
    } stall[] = {{1256, 0, 0}, {1257, 6, 0}, {1257, 4.9f, 1}};
    for (auto &s : stall) {
        b->stall_flag = 0;
        race_clock.tick = s.tick;
        dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 0, -s.speed);
        step();
        EXPECT_EQ(b->stall_flag, s.flag) << s.tick << " at " << s.speed;
    }
    b->stall_flag = 2;  // counted by the race: left alone
    step();
    EXPECT_EQ(b->stall_flag, 2);
    dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 0, 0);

    // Backing up overrides the seat for this tick only, and the standstill hold
    // may take the brakes; what the rider asked for is there again afterwards.
    race_clock.tick = 5001;
    b->options |= BIKE_OPT_DAB_WHEN_STOPPED;
    for (float back_up : {1.0f, 0.0f}) {
        b->back_up = back_up;
        b->sit_dab = 0.3f;
        b->front_brake_control = 0.2f;
        b->rear_brake_control = 0.7f;
        step();
        EXPECT_EQ(b->sit_dab, 0.3f) << back_up;
        EXPECT_EQ(b->front_brake_control, 0.2f) << back_up;
        EXPECT_EQ(b->rear_brake_control, 0.7f) << back_up;
    }
    b->back_up = 0;

    // The rider's velocity at the end of the tick goes into slot tick & 3.
    for (auto &slot : b->rider_velocity_ring) slot[0] = slot[1] = slot[2] = 0;
    race_clock.tick = 5002;
    dBodySetLinearVel(b->bodies[BODY_RIDER], 1, 2, 3);
    step();
    EXPECT_EQ(b->rider_velocity_ring[2][0], 1.0f);
    EXPECT_EQ(b->rider_velocity_ring[2][1], 2.0f);
    EXPECT_EQ(b->rider_velocity_ring[2][2], 3.0f);
    for (int k : {0, 1, 3}) EXPECT_EQ(b->rider_velocity_ring[k][1], 0.0f) << k;
}
