// Automatic dab, standstill hold, dab ramp and realign toward the line.
#include <gtest/gtest.h>

#include <cmath>

#include "race/gates.h"
#include "race/race.h"
#include "vehicle/bike.h"
#include "vehicle/dab.h"
#include "vehicle/world.h"
#include "vehicle_fixture.h"

namespace {

struct dab_test : vtest::world_test {
    bike *b = nullptr;
    checkpoint gate{};
    int lap[1] = {0};
    void SetUp() override {
        vtest::world_test::SetUp();
        race_install_hooks();
        b = bike_create("yz125", 1, "1", nullptr, nullptr, nullptr, nullptr);
        bike_set_dab_when_stopped(b, 1);
        bike_set_realign_after_fall(b, 1);
        b->front_contact.depth = b->rear_contact.depth = 0.1f;
        gate.position[0] = 100;
        gate.position[2] = 3.6f;
        checkpoints = &gate;
        checkpoint_count = 1;
        gate_sequence = {lap, 1, lap, 1, 1, 1};
    }
    void TearDown() override {
        checkpoints = nullptr;
        checkpoint_count = 0;
        gate_sequence = {};
        bike_destroy(b);
        vtest::world_test::TearDown();
    }
    void lean(double angle) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, angle);
        dBodySetRotation(b->bodies[BODY_FRAME], r);
    }
};

}  // namespace

TEST_F(dab_test, StandstillHoldAndItsRelease) {
    struct {
        float speed, throttle, clutch;
        float grace;
        bool hold;
        bool dab;
    } cases[] = {
        {1, 0, 1, 0, true, true},       // throttle closed: held
        {1, 1, 1, 0, false, true},      // opened with the clutch in: released, still dabbing below 5
        {1, 1, 0, 0, true, true},       // clutch out: held
        {40, 0, 1, 0, false, false},    // above the max dab speed (30)
        {40, 0, 1, -512, false, true},  // up to 75 ft/s at -512
        {40, 0, 1, -511, false, false},
    };
    for (auto &c : cases) {
        bike_reset(b);
        b->front_contact.depth = b->rear_contact.depth = 0.1f;
        lean(c.speed > 15 ? 0.9 : 0);  // a fast bike counts as stopping only when it leans a lot
        dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 0, -c.speed);
        b->throttle = c.throttle;
        b->clutch = c.clutch;
        b->grace_counter = c.grace;
        dab_auto_sit(b);
        EXPECT_EQ(b->front_brake_control == 1 && b->rear_brake_control == 1, c.hold) << c.speed << " " << c.throttle;
        EXPECT_EQ(b->sit_dab > 0, c.dab) << c.speed << " " << c.grace;
        const dReal *f = dBodyGetForce(b->bodies[BODY_FRAME]);
        EXPECT_EQ(f[2] > 0, c.hold);  // pulled toward rest
    }
}

TEST_F(dab_test, RampAndArcade) {
    b->sit_dab = 1;
    dab_and_realign(b);
    EXPECT_NEAR(b->dab_ramp, 8 * sim_dt, 1e-7);
    // In arcade mode only the ramp moves.
    bike_set_arcade_physics(b, 1);
    lean(1.0);
    dab_and_realign(b);
    EXPECT_NEAR(b->dab_ramp, 16 * sim_dt, 1e-7);
    const dReal *f = dBodyGetForce(b->bodies[BODY_FRAME]);
    EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 0);
    // Crashed: the ramp rises whatever else.
    b->sit_dab = 0;
    b->crash_timer = 5;
    for (int i = 0; i < 200; i++) dab_and_realign(b);
    EXPECT_EQ(b->dab_ramp, 1.0f);
}

TEST_F(dab_test, FallenBikeTurnsTowardTheNextGateAndIsLifted) {
    // No learned line: the target is the next gate at +x. The bike faces -z,
    // lying at 60 degrees at 2 ft/s.
    lean(M_PI / 3);
    dBodySetLinearVel(b->bodies[BODY_FRAME], 2, 0, 0);
    b->sit_dab = 1;
    float t[3];
    ASSERT_TRUE(nearest_fastest_line_point(b, t, 0));
    EXPECT_EQ(t[0], 100);
    dab_and_realign(b);
    // A motor on the frame alone, and each wheel on the ground lifted by the bike's weight.
    dBodyID frame = b->bodies[BODY_FRAME];
    int motors = 0;
    for (int i = 0; i < dBodyGetNumJoints(frame); i++) {
        dJointID j = dBodyGetJoint(frame, i);
        if (dJointGetType(j) != dJointTypeAMotor) continue;
        motors++;
        EXPECT_NEAR(std::fabs(dJointGetAMotorParam(j, dParamVel)), M_PI / 2, 1e-6);
        EXPECT_NEAR(dJointGetAMotorParam(j, dParamFMax), 320 * b->total_mass, 1e-3);
    }
    EXPECT_EQ(motors, 1);
    EXPECT_NEAR(dBodyGetForce(b->bodies[BODY_FRONT_WHEEL])[1], 32 * b->total_mass, 1e-3);
    dWorldStep(ode_world, sim_dt);
    dJointGroupEmpty(contact_group);
    // Turning toward +x from facing -z is a turn to the right: negative yaw.
    EXPECT_LT(dBodyGetAngularVel(frame)[1], 0);
    for (dBodyID body : b->bodies) EXPECT_TRUE(vtest::body_finite(body));
}

TEST_F(dab_test, UprightBikeGetsAScaledDabTorque) {
    struct {
        double lean;
        double side_force;
    } cases[] = {{0, 0}, {M_PI / 64, 200}, {M_PI / 32, 400}};
    for (auto &c : cases) {
        bike_reset(b);
        b->sit_dab = 1;
        b->steer = 1;  // asking to come up: the torque acts at any lean
        b->front_contact.depth = b->rear_contact.depth = 0.1f;
        lean(c.lean);
        dab_and_realign(b);
        dVector3 f;
        const dReal *w = dBodyGetForce(b->bodies[BODY_FRAME]);
        dBodyVectorFromWorld(b->bodies[BODY_FRAME], w[0], w[1], w[2], f);
        EXPECT_NEAR(std::fabs(f[0]), c.side_force, 0.02 * c.side_force + 0.5) << c.lean;  // plus the lift seen tilted
    }
}
