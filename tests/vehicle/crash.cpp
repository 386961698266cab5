// Crash triggers, the crash timer, pull-back and re-attachment, loose feet.
#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/course.h"
#include "vehicle/crash.h"
#include "vehicle/world.h"
#include "vehicle_fixture.h"

namespace {

struct crash_test : vtest::world_test {
    bike *b = nullptr;
    void SetUp() override {
        vtest::world_test::SetUp();
        b = bike_create("yz125", 1, "1", nullptr, nullptr, nullptr, nullptr);
        for (int &k : knockout_table) k = 0;
        race_clock.tick = 1001;
    }
    void TearDown() override {
        bike_destroy(b);
        vtest::world_test::TearDown();
    }
    void set_all_velocities(float x, float y, float z) {
        for (dBodyID body : b->bodies) {
            dBodySetLinearVel(body, x, y, z);
            dBodySetAngularVel(body, 0, 0, 0);
        }
    }
    void set_ring(float x, float y, float z) {
        float *r = b->rider_velocity_ring[race_clock.tick & 3];
        r[0] = x;
        r[1] = y;
        r[2] = z;
    }
    bool rider_attached() {
        dJointID j = b->joints[JOINT_RIDER];
        return dJointGetBody(j, 0) == b->bodies[BODY_RIDER] && dJointGetBody(j, 1) == b->bodies[BODY_FRAME];
    }
    int rider_rows() {
        dBodyID r = b->bodies[BODY_RIDER];
        int n = 0;
        for (int i = 0; i < dBodyGetNumJoints(r); i++)
            if (dJointGetType(dBodyGetJoint(r, i)) == dJointTypeContact) n++;
        return n;
    }
};

}  // namespace

TEST_F(crash_test, RiderAgainstFrameAndImpactThresholds) {
    struct {
        float rider_dv;   // rider's speed against the frame (x)
        float impact_dv;  // every body's change over four ticks (x)
        float fall;       // vertical speed, with gravity's four-tick change in the ring
        float grace;
        bool crash;
    } cases[] = {
        {30.9f, 0, 0, 0, false},     {31.1f, 0, 0, 0, true},  // 31 ft/s against the frame
        {40, 0, 0, -1, false},                                // a negative grace counter blocks
        {0, 42.9f, 0, 0, false},     {0, 43.1f, 0, 0, true},  // 1376 ft/s^2 with gravity removed
        {0, 43.1f, 0, -0.5f, false}, {0, 0, -60, 0, false},   // free fall measures no impact
    };
    for (auto &c : cases) {
        bike_reset(b);
        b->grace_counter = c.grace;
        set_all_velocities(c.impact_dv, c.fall, 0);
        dBodySetLinearVel(b->bodies[BODY_RIDER], c.impact_dv + c.rider_dv, c.fall, 0);
        set_ring(c.rider_dv, c.fall + 32 * 4 * (float)sim_dt, 0);
        crash_check(b);
        EXPECT_EQ(b->crash_timer > 0, c.crash) << c.rider_dv << " " << c.impact_dv << " " << c.grace;
        EXPECT_EQ(rider_attached(), !c.crash);
    }
}

TEST_F(crash_test, StartUsesTheKnockoutOfTheClampedCount) {
    struct {
        int count, expected_timer;
    } cases[] = {{0, 512 + 3}, {4, 512 + 40}, {15, 512 + 99}, {20, 512 + 99}};
    knockout_table[0] = 3;
    knockout_table[4] = 40;
    knockout_table[15] = 99;
    for (auto &c : cases) {
        bike_reset(b);
        b->crash_count = c.count;
        dBodySetLinearVel(b->bodies[BODY_RIDER], 2, 0, 0);
        dBodySetAngularVel(b->bodies[BODY_RIDER], 0, 1, 0);
        crash_start(b);
        EXPECT_EQ(b->crash_timer, c.expected_timer);
        EXPECT_EQ(b->crash_count, c.count + 1);
        EXPECT_FALSE(rider_attached());
        // The feet take the rider body's velocity where they are.
        dVector3 v;
        dBodyGetPointVel(b->bodies[BODY_RIDER], b->left_foot[0], b->left_foot[1], b->left_foot[2], v);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(b->left_foot_velocity[k], v[k], 1e-4);
        // A second start while crashed changes nothing.
        crash_start(b);
        EXPECT_EQ(b->crash_count, c.count + 1);
    }
}

TEST_F(crash_test, SlidingRiderHoldsTheTimer) {
    dWorldSetGravity(ode_world, 0, 0, 0);
    crash_start(b);
    for (int tick = 0; tick < 1000; tick++) {
        dBodySetLinearVel(b->bodies[BODY_RIDER], 0, 0, -2.01f);
        crash_timer_step(b);
        dJointGroupEmpty(contact_group);
    }
    EXPECT_EQ(b->crash_timer, 512);
    dBodySetLinearVel(b->bodies[BODY_RIDER], 0, 0, -1.99f);
    crash_timer_step(b);
    EXPECT_EQ(b->crash_timer, 511);
}

TEST_F(crash_test, BackOnTheBikeExactlyAfterCrashTimePlusKnockout) {
    // A still rider: the timer runs every tick and the rider is re-seated at
    // the rest point in the frame's orientation on the last one.
    dWorldSetGravity(ode_world, 0, 0, 0);
    b->crash_count = 2;
    knockout_table[2] = 37;
    crash_start(b);
    // Tip the frame and move the rider away, still at rest: the end pose
    // comes from the frame whatever the pull-back achieved.
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, 0.3);
    dBodySetRotation(b->bodies[BODY_FRAME], r);
    const dReal *p = dBodyGetPosition(b->bodies[BODY_RIDER]);
    dBodySetPosition(b->bodies[BODY_RIDER], p[0] + 0.05, p[1], p[2]);
    int ticks = 0;
    while (b->crash_timer > 0 && ticks < 2000) {
        crash_timer_step(b);
        ticks++;
        if (b->crash_timer == 0) break;
        // hold everything still so the countdown never pauses
        for (dBodyID body : b->bodies) {
            dBodySetLinearVel(body, 0, 0, 0);
            dBodySetAngularVel(body, 0, 0, 0);
        }
        dJointGroupEmpty(contact_group);
        ASSERT_FALSE(rider_attached());
    }
    EXPECT_EQ(ticks, 512 + 37);
    EXPECT_TRUE(rider_attached());
    dVector3 rest;
    const bike_info &i = b->info;
    dBodyGetRelPointPos(b->bodies[BODY_FRAME], i.rider_point[0] - i.frame_position[0],
                        i.rider_point[1] - i.frame_position[1], i.rider_point[2] - i.frame_position[2], rest);
    const dReal *rp = dBodyGetPosition(b->bodies[BODY_RIDER]);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(rp[k], rest[k], 1e-9);
    const dReal *rr = dBodyGetRotation(b->bodies[BODY_RIDER]);
    const dReal *fr = dBodyGetRotation(b->bodies[BODY_FRAME]);
    for (int k = 0; k < 12; k++) EXPECT_NEAR(rr[k], fr[k], 1e-9);
}

TEST_F(crash_test, PullBackDistanceShrinksTo128) {
    // The rider 3 ft from its seat: no row while the allowed distance (5 ft
    // at 512 ticks, 0 at 128) exceeds 3 ft, three rows once it is below.
    struct {
        int timer, rows;
    } cases[] = {{511, 0}, {400, 0}, {360, 0}, {356, 3}, {128, 3}, {10, 3}};
    for (auto &c : cases) {
        bike_reset(b);
        crash_start(b);
        const dReal *p = dBodyGetPosition(b->bodies[BODY_RIDER]);
        dBodySetPosition(b->bodies[BODY_RIDER], p[0] + 3, p[1], p[2]);
        b->crash_timer = c.timer;
        crash_pull_back(b);
        EXPECT_EQ(rider_rows(), c.rows) << c.timer;
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(crash_test, UpperFootLiftsFrom319Ticks) {
    // Leaning right (negative lean), the left foot is the upper one: it heads
    // for 3 ft above and 1 ft behind its peg at no more than 4 ft/s.
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, -0.8);
    dBodySetRotation(b->bodies[BODY_FRAME], r);
    crash_start(b);
    float far[3] = {20, 0, 20};
    for (int timer : {320, 319}) {
        for (int k = 0; k < 3; k++) {
            b->left_foot[k] = far[k];
            b->left_foot_velocity[k] = 0;
            b->right_foot_velocity[k] = 0;
        }
        b->crash_timer = timer;
        crash_pull_back(b);
        dJointGroupEmpty(contact_group);
        float *v = b->left_foot_velocity;
        float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (timer == 320) {
            EXPECT_EQ(speed, 0);
            continue;
        }
        EXPECT_NEAR(speed, 4, 1e-4);
        const float *peg = b->info.peg_left;
        dVector3 t;
        dBodyGetRelPointPos(b->bodies[BODY_FRAME], peg[0], peg[1] + 3, peg[2] + 1, t);
        float d[3] = {(float)t[0] - far[0], (float)t[1] - far[1], (float)t[2] - far[2]};
        float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(v[k], 4 * d[k] / dl, 1e-4);
        for (float c : b->right_foot_velocity) EXPECT_EQ(c, 0);
    }
}

TEST_F(crash_test, LooseFeetLandAndStayOnTheLeg) {
    dBodyID rider = b->bodies[BODY_RIDER];
    crash_start(b);
    // The rider down low, as after a fall, so that its feet reach the ground.
    const dReal *rp = dBodyGetPosition(rider);
    dBodySetPosition(rider, rp[0], 3.5, rp[2]);
    dVector3 hip;
    const float *hl = b->info.hip_left;
    dBodyGetRelPointPos(rider, hl[0], hl[1], hl[2], hip);
    float leg = b->info.thigh_length + b->info.shin_length;
    // Left foot under the ground but within reach of the hip: lifted to
    // 0.25 ft above the ground and stopped.
    b->left_foot[0] = (float)hip[0];
    b->left_foot[1] = -0.5f;
    b->left_foot[2] = (float)hip[2];
    b->left_foot_velocity[0] = 3;
    b->left_foot_velocity[1] = -4;
    // Right foot under the ground and out of reach: lifted, then pulled back
    // to a leg's length from the hip.
    dVector3 hr;
    const float *h = b->info.hip_right;
    dBodyGetRelPointPos(rider, h[0], h[1], h[2], hr);
    b->right_foot[0] = (float)hr[0];
    b->right_foot[1] = -1;
    b->right_foot[2] = (float)hr[2] + 1.5f;
    b->dab_ramp = 0.5f;
    ASSERT_LT(hip[1] - 0.25, leg);
    crashed_feet_step(b);
    EXPECT_NEAR(b->dab_ramp, 0.5f - 4 * sim_dt, 1e-6);
    EXPECT_FLOAT_EQ(b->left_foot[1], 0.25f);
    for (float c : b->left_foot_velocity) EXPECT_EQ(c, 0);
    double dx = b->right_foot[0] - hr[0], dy = b->right_foot[1] - hr[1], dz = b->right_foot[2] - hr[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), leg, 1e-3);
    // Not crashed: the feet stay where they are, the ramp still decays.
    b->crash_timer = 0;
    float before = b->right_foot[0];
    crashed_feet_step(b);
    EXPECT_EQ(b->right_foot[0], before);
    b->dab_ramp = 0.01f;
    crashed_feet_step(b);
    EXPECT_EQ(b->dab_ramp, 0);
}

TEST_F(crash_test, LooseFootFallsAndSlowsTickByTick) {
    // A foot in the air within reach of the still rider's hip: each tick it
    // moves by its velocity, gains 32 ft/s^2 of fall and keeps 15/16 of it.
    dBodyID rider = b->bodies[BODY_RIDER];
    crash_start(b);
    for (dBodyID body : b->bodies) {
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
    }
    dVector3 hip;
    const float *hl = b->info.hip_left;
    dBodyGetRelPointPos(rider, hl[0], hl[1], hl[2], hip);
    ASSERT_GT(hip[1], 2.5);
    ASSERT_GT(b->info.thigh_length + b->info.shin_length, 2.0f);
    float p[3] = {(float)hip[0] + 0.2f, (float)hip[1] - 1.5f, (float)hip[2]};
    float v[3] = {1.0f, 1.0f, -0.5f};
    for (int k = 0; k < 3; k++) {
        b->left_foot[k] = p[k];
        b->left_foot_velocity[k] = v[k];
    }
    const float dt = (float)sim_dt;
    for (int tick = 1; tick <= 6; tick++) {
        crashed_feet_step(b);
        for (int k = 0; k < 3; k++) p[k] += v[k] * dt;
        v[1] -= 32 * dt;
        for (float &c : v) c *= 0.9375f;
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(b->left_foot[k], p[k], 1e-5f) << "tick " << tick << " axis " << k;
            EXPECT_NEAR(b->left_foot_velocity[k], v[k], 1e-5f) << "tick " << tick << " axis " << k;
        }
    }
    EXPECT_LT(v[1], 0.0f);  // the fall has overtaken the upward start
}

TEST_F(crash_test, PointConstraintsTakeTheBodysVelocity) {
    dBodyID body = b->bodies[BODY_FRAME];
    dBodySetLinearVel(body, 1, 2, 3);
    dBodySetAngularVel(body, 0, 0, 0);
    const dReal *fp = dBodyGetPosition(body);
    float anchor[3] = {(float)fp[0], (float)fp[1], (float)fp[2]};
    // Within the distance: untouched.
    float p[3] = {anchor[0] + 1, anchor[1], anchor[2]}, v[3] = {9, 9, 9};
    constrain_point_distance(body, anchor, 2, p, v);
    EXPECT_EQ(p[0], anchor[0] + 1);
    EXPECT_EQ(v[0], 9);
    // Beyond: back on the sphere of radius 2; the radial velocity (x) becomes
    // the body's, the rest is kept.
    p[0] = anchor[0] + 5;
    constrain_point_distance(body, anchor, 2, p, v);
    EXPECT_NEAR(p[0], anchor[0] + 2, 1e-5);
    EXPECT_NEAR(v[0], 1, 1e-5);
    EXPECT_EQ(v[1], 9);
    // Half-space: a point below the plane is lifted onto it and its normal
    // velocity becomes the body's.
    const float n[3] = {0, 1, 0};
    float q[3] = {anchor[0], anchor[1] - 0.5f, anchor[2]}, w[3] = {5, -7, 5};
    constrain_point_halfspace(body, anchor, n, q, w);
    EXPECT_NEAR(q[1], anchor[1], 1e-5);
    EXPECT_NEAR(w[1], 2, 1e-5);
    EXPECT_EQ(w[0], 5);
    float above[3] = {anchor[0], anchor[1] + 1, anchor[2]}, wa[3] = {0, -7, 0};
    constrain_point_halfspace(body, anchor, n, above, wa);
    EXPECT_EQ(wa[1], -7);
}
