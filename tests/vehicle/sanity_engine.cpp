// The engine and gearbox on a ridden bike: idle and free-rev speeds from the
// torque curves, engine speed locked to the rear wheel through the gear,
// top speed per gear within the no-slip bounds, automatic shifting.
#include "sanity_harness.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/bike_step.h"
#include "vehicle/world.h"

#include <vector>

using sanity::ride;

namespace {

constexpr double RPM_PER_RAD_S = 30 / M_PI;

// The rpm where a torque curve (entry k at 500 k rpm) falls through zero.
double zero_rpm(const float *curve, int from) {
    for (int k = from; k + 1 < TORQUE_CURVE_ENTRIES; k++)
        if (curve[k] > 0 && curve[k + 1] <= 0) return 500.0 * (k + curve[k] / (curve[k] - curve[k + 1]));
    return -1;
}

}  // namespace

TEST_F(ride, IdleAndFreeRevFollowTheCurves) {
    for (const char *model : {"crf450(2013)", "yz125", "kx250f(2013)", "rs50yz"}) {
        SCOPED_TRACE(model);
        spawn(model, 256, 256);
        b->clutch = 0;  // lever pulled: the engine turns free
        b->throttle = 0;
        run(3);
        ASSERT_EQ(bad_ticks, 0);
        double idle = zero_rpm(b->info.closed_torque, 0);
        ASSERT_GT(idle, 0);
        EXPECT_NEAR(bike_engine_rpm(b), idle, 10);

        b->throttle = 1;
        double free_rev = zero_rpm(b->info.full_torque, 1);
        ASSERT_GT(free_rev, idle);
        double peak = 0;
        for (int i = 0; i < 3 * 128; i++) {
            tick();
            peak = std::fmax(peak, bike_engine_rpm(b));
        }
        EXPECT_NEAR(bike_engine_rpm(b), free_rev, 0.01 * free_rev);
        EXPECT_LE(peak, 1.01 * free_rev);
        // The bike stayed put: nothing reached the wheel.
        EXPECT_LT(frame_speed(), 0.25);
        bike_destroy(b);
        b = nullptr;
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(ride, EngineSpeedMatchesTheRearWheelInCruise) {
    spawn("450sxf(2013)", 256, 256);
    bike_set_dab_when_stopped(b, 0);
    bike_set_automatic_shifting(b, 0);
    run(1);
    for (int gear : {0, 2}) {
        SCOPED_TRACE(gear);
        b->gear = gear;
        double N = overall_ratio(gear);
        if (gear == 0) {
            EXPECT_NEAR(N, 16.964, 0.01);
        }
        // Cruise at 9000 rpm, well above the automatic clutch's slip range.
        double target = 9000 / RPM_PER_RAD_S / N * (b->rear_contact.ring_radius + b->rear_contact.tube_radius);
        launch(target);
        ride_at(target, 4);
        ASSERT_EQ(bad_ticks, 0);
        double worst = 0;
        for (int i = 0; i < 128; i++) {
            ride_at(target, 1.0 / 128);
            double wheel = dJointGetHingeAngleRate(b->joints[JOINT_REAR_AXLE]) * N * RPM_PER_RAD_S;
            worst = std::fmax(worst, std::fabs(bike_engine_rpm(b) - wheel) / wheel);
        }
        EXPECT_LT(worst, 0.01);
        EXPECT_NEAR(forward_speed(), target, 0.1 * target);
    }
}

TEST_F(ride, TopSpeedPerGearWithinTheNoSlipBounds) {
    for (const char *model : {"yz125", "450sxf(2013)"}) {
        SCOPED_TRACE(model);
        spawn(model, 256, 256);
        bike_set_dab_when_stopped(b, 0);
        bike_set_automatic_shifting(b, 0);
        bike_set_stop_wheelies(b, 3);
        run(1);
        double rev = zero_rpm(b->info.full_torque, 1) / RPM_PER_RAD_S;  // rad/s
        double R = b->rear_contact.ring_radius, r = b->rear_contact.tube_radius;
        double previous = 0;
        for (int gear = 0; gear < 6 && b->info.gear_ratio[gear] > 0; gear++) {
            SCOPED_TRACE(gear);
            b->gear = gear;
            double wheel_rate = rev / overall_ratio(gear);
            double hi = wheel_rate * (R + r), lo = 0.9 * wheel_rate * (R + r / 2);
            // Start near the bound so each gear settles in a few seconds.
            if (forward_speed() < 0.8 * lo) launch(0.8 * lo);
            b->throttle = 1;
            double v = 0, last = -1;
            for (int s = 0; s < 30 && std::fabs(v - last) > 0.002 * v; s++) {
                last = v;
                run(1);
                v = forward_speed();
            }
            ASSERT_EQ(bad_ticks, 0);
            EXPECT_EQ(b->crash_timer, 0);
            EXPECT_GE(v, lo);
            EXPECT_LE(v, 1.01 * hi);
            EXPECT_GT(v, previous);
            previous = v;
        }
        bike_destroy(b);
        b = nullptr;
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(ride, AutomaticShiftingClimbsThroughTheGears) {
    for (const char *model : {"450sxf(2013)", "yz125", "kx250f(2013)"}) {
        SCOPED_TRACE(model);
        spawn(model, 256, 256);
        const bike_info &in = b->info;
        // These ratios land above the downshift point after every upshift;
        // models whose ratios do not may hunt between gears.
        int top = 0;
        while (top < 5 && in.gear_ratio[top + 1] > 0) top++;
        for (int g = 0; g < top; g++)
            ASSERT_GT(in.upshift_rpm * in.gear_ratio[g + 1] / in.gear_ratio[g], in.downshift_rpm);
        bike_set_dab_when_stopped(b, 0);
        bike_set_stop_wheelies(b, 3);
        run(1);
        b->throttle = 1;
        int gear = b->gear, last_change = -1000;
        ASSERT_EQ(gear, 0);
        for (int i = 0; i < 20 * 128 && bad_ticks == 0; i++) {
            tick();
            if (b->gear != gear) {
                EXPECT_EQ(b->gear, gear + 1) << "tick " << i;
                EXPECT_GE(i - last_change, 32);
                last_change = i;
                gear = b->gear;
            }
            ASSERT_GT(in.gear_ratio[b->gear], 0);
        }
        ASSERT_EQ(bad_ticks, 0);
        EXPECT_GE(gear, 4);
        bike_destroy(b);
        b = nullptr;
        dJointGroupEmpty(contact_group);
    }
}
