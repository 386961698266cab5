// Standing bikes: still without drifting, tyre loads adding up to the weight
// and matching the tyre spring, a bike held by its brakes on a 20 degree
// slope, and the free roll down a 10 degree one.
#include "sanity_harness.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/bike_step.h"
#include "vehicle/suspension.h"
#include "vehicle/wheel.h"
#include "vehicle/world.h"

using sanity::ride;

TEST_F(ride, StandsStillWithoutDrifting) {
    spawn("yz125", 256, 256);
    run(2);
    double p0[3] = {frame_pos()[0], frame_pos()[1], frame_pos()[2]};
    double worst_lean = 0, worst_speed = 0;
    for (int i = 0; i < 10 * 128 && bad_ticks == 0; i++) {
        tick();
        worst_lean = std::fmax(worst_lean, std::fabs(body_lean_angle(frame())));
        worst_speed = std::fmax(worst_speed, frame_speed());
    }
    ASSERT_EQ(bad_ticks, 0);
    double dx = frame_pos()[0] - p0[0], dz = frame_pos()[2] - p0[2];
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 0.1);
    EXPECT_LT(worst_lean, 0.05);
    EXPECT_LT(worst_speed, 0.25);
    // Idle is far below the automatic clutch: the engine drives nothing.
    EXPECT_NEAR(bike_engine_rpm(b), 1500, 10);
}

TEST_F(ride, StaticTyreLoadsCarryTheWeight) {
    for (const char *model : {"yz125", "450sxf(2013)", "kx250f(2013)", "rs50yz"}) {
        SCOPED_TRACE(model);
        spawn(model, 256, 256);
        bike_set_dab_when_stopped(b, 0);  // nothing but the tyres holds it
        run(3);
        ASSERT_EQ(bad_ticks, 0);
        EXPECT_NEAR(front_load() + rear_load(), weight(), 0.02 * weight());
        // At rest each tyre is a spring of stiffness 24000 (d/r)^3 + 1000.
        for (const bike_wheel *w : {&b->front_contact, &b->rear_contact}) {
            float kp, kd;
            wheel_stiffness(wheel_depth_ratio(w->depth, w->tube_radius), &kp, &kd);
            EXPECT_NEAR(kp * w->depth, w->feedback.f1[1], 0.03 * w->feedback.f1[1]);
            EXPECT_GT(w->feedback.f1[1], 0.3 * weight());  // neither wheel carries it alone
        }
        // The suspension floats between its stops.
        double fork = dJointGetSliderPosition(b->joints[JOINT_FORK]);
        double arm = dJointGetHingeAngle(b->joints[JOINT_SWINGARM]);
        EXPECT_LT(fork, -0.05 * b->info.fork_travel);
        EXPECT_GT(fork, -0.95 * b->info.fork_travel);
        EXPECT_LT(arm, -0.05 * b->info.swingarm_max_angle);
        EXPECT_GT(arm, -0.95 * b->info.swingarm_max_angle);
        bike_destroy(b);
        b = nullptr;
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(ride, BrakesHoldTheBikeOnATwentyDegreeSlope) {
    sanity::slope(&track_terrain, 20);
    spawn("yz125", 256, 256, 20);
    b->clutch = 0;
    b->front_brake_control = b->rear_brake_control = 1;
    run(2);
    double z0 = frame_pos()[2], y0 = frame_pos()[1];
    run(5);
    ASSERT_EQ(bad_ticks, 0);
    // 392 lbf x sin 20 = 134 lbf down the slope against about 480 lbf of brakes.
    double dz = frame_pos()[2] - z0, dy = frame_pos()[1] - y0;
    EXPECT_LT(std::sqrt(dz * dz + dy * dy), 0.5);
    EXPECT_GT(b->front_contact.depth, 0.0f);
    EXPECT_GT(b->rear_contact.depth, 0.0f);
}

TEST_F(ride, RollsFreelyDownATenDegreeSlope) {
    sanity::slope(&track_terrain, -10);
    spawn("yz125", 256, 400, -10);
    bike_set_dab_when_stopped(b, 0);
    b->clutch = 0;
    run(0.5);
    double v0 = forward_speed();
    run(2);
    ASSERT_EQ(bad_ticks, 0);
    // Gravity along the slope less the rolling drag of two tyres.
    double expect = sanity::G * std::sin(10 * M_PI / 180) - 2 * 4 / b->total_mass;
    EXPECT_NEAR((forward_speed() - v0) / 2, expect, 0.1 * expect);
}
