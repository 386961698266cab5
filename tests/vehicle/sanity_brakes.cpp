// Braking and coasting: stopping from 30 mph needs at least the
// friction-limited distance, both brakes stop shorter than the rear alone,
// and a coasting bike slows at the rolling-resistance rate.
#include "sanity_harness.h"
#include "vehicle/bike.h"
#include "vehicle/world.h"

using sanity::ride;

namespace {

struct stop {
    double distance, time;
    bool stopped;
};

}  // namespace

struct brakes : ride {
    // Straight from 44 ft/s with the clutch out and the throttle shut.
    stop brake_from_30_mph(float front, float rear) {
        spawn("yz125", 256, 256);
        bike_set_dab_when_stopped(b, 0);
        run(1);
        launch(44);
        b->clutch = 0;
        b->throttle = 0;
        b->front_brake_control = front;
        b->rear_brake_control = rear;
        double z0 = frame_pos()[2];
        int n = 0;
        while (forward_speed() > 0.5 && n < 20 * 128 && bad_ticks == 0) {
            tick();
            n++;
        }
        stop s{std::fabs(frame_pos()[2] - z0), n / 128.0, forward_speed() <= 0.5};
        bike_destroy(b);
        b = nullptr;
        dJointGroupEmpty(contact_group);
        return s;
    }
    // Weight share of the rear tyre from the bodies' masses and rest positions.
    double rear_share() {
        double m = 0, mz = 0;
        for (dBodyID body : b->bodies) {
            dMass dm;
            dBodyGetMass(body, &dm);
            m += dm.mass;
            mz += dm.mass * dBodyGetPosition(body)[2];
        }
        double zf = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL])[2];
        double zr = dBodyGetPosition(b->bodies[BODY_REAR_WHEEL])[2];
        return (mz / m - zf) / (zr - zf);
    }
};

TEST_F(brakes, FromThirtyMphBothStopShorterThanTheRearAlone) {
    spawn("yz125", 256, 256);
    double share = rear_share();
    bike_destroy(b);
    b = nullptr;
    EXPECT_GT(share, 0.3);
    EXPECT_LT(share, 0.7);

    stop both = brake_from_30_mph(1, 1);
    ASSERT_EQ(bad_ticks, 0);
    ASSERT_TRUE(both.stopped);
    // Friction 1 caps the deceleration at g: v^2 / (2 g) = 30.25 ft, 1.375 s.
    EXPECT_GE(both.distance, 44.0 * 44.0 / (2 * sanity::G));
    EXPECT_GE(both.time, 44.0 / sanity::G);
    EXPECT_LE(both.distance, 90);

    stop rear = brake_from_30_mph(0, 1);
    ASSERT_EQ(bad_ticks, 0);
    ASSERT_TRUE(rear.stopped);
    // The rear tyre carries at most its static share while braking shifts
    // weight forward.
    EXPECT_GE(rear.distance, 44.0 * 44.0 / (2 * sanity::G * share));
    EXPECT_GT(rear.distance, both.distance * 1.2);
}

TEST_F(ride, CoastingSlowsAtTheRollingResistanceRate) {
    spawn("yz125", 256, 256);
    bike_set_dab_when_stopped(b, 0);
    bike_set_automatic_shifting(b, 0);
    run(1);
    launch(44);
    b->clutch = 0;
    run(0.5);
    double v0 = forward_speed();
    run(3);
    ASSERT_EQ(bad_ticks, 0);
    double coast = (v0 - forward_speed()) / 3;
    double expect = 2 * 4 / b->total_mass;  // 4 lbf on each tyre
    EXPECT_NEAR(coast, expect, 0.25 * expect);

    // In gear with the clutch in, the closed-throttle curve brakes the engine.
    b->gear = 2;
    b->clutch = 1;
    v0 = forward_speed();
    run(2);
    ASSERT_EQ(bad_ticks, 0);
    EXPECT_GT((v0 - forward_speed()) / 2, 2 * coast);
}
