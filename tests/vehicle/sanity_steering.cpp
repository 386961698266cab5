// Steering on a ridden bike: a straight run keeps its heading; a steady
// turn leans into the turn with the lean of a coordinated turn.
#include "sanity_harness.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/suspension.h"
#include "vehicle/wheel.h"
#include "vehicle/world.h"

using sanity::ride;

TEST_F(ride, StraightRunKeepsItsHeading) {
    spawn("yz125", 256, 400);
    bike_set_dab_when_stopped(b, 0);
    run(1);
    launch(30);
    ride_at(30, 1);
    b->stall_flag = 0;  // set while it stood before the run
    double h0 = sanity::heading(frame()), worst_lean = 0;
    for (int i = 0; i < 5 * 128 && bad_ticks == 0; i++) {
        ride_at(30, 1.0 / 128);
        worst_lean = std::fmax(worst_lean, std::fabs(body_lean_angle(frame())));
    }
    ASSERT_EQ(bad_ticks, 0);
    EXPECT_LT(std::fabs(sanity::heading(frame()) - h0), 5 * M_PI / 180);
    EXPECT_LT(worst_lean, 0.1);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->stall_flag, 0);
    EXPECT_NEAR(forward_speed(), 30, 3);
}

TEST_F(ride, SteadyTurnLeansIntoTheTurn) {
    struct {
        float steer;
        double speed;
    } cases[] = {{0.1f, 30}, {-0.1f, 30}, {0.5f, 14}, {-0.5f, 14}};
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "steer " << c.steer << " at " << c.speed);
        spawn("yz125", 256, 256);
        bike_set_dab_when_stopped(b, 0);
        run(1);
        launch(c.speed);
        ride_at(c.speed, 1);
        b->steer = c.steer;
        ride_at(c.speed, 5);
        ASSERT_EQ(bad_ticks, 0);
        ASSERT_EQ(b->crash_timer, 0);
        // Average over a second of the steady turn.
        double lean = 0, yaw = 0, v = 0, tilt = 0, first = body_lean_angle(frame());
        for (int i = 0; i < 128; i++) {
            ride_at(c.speed, 1.0 / 128);
            lean += body_lean_angle(frame()) / 128;
            yaw += dBodyGetAngularVel(frame())[1] / 128;
            // The whole machine's centre of mass against the tyres' contact
            // points: in a steady turn the resultant of weight and centripetal
            // force runs along that line.
            double m = 0, com[3] = {0, 0, 0}, vel[3] = {0, 0, 0};
            for (dBodyID body : b->bodies) {
                dMass dm;
                dBodyGetMass(body, &dm);
                m += dm.mass;
                for (int k = 0; k < 3; k++) {
                    com[k] += dm.mass * dBodyGetPosition(body)[k];
                    vel[k] += dm.mass * dBodyGetLinearVel(body)[k];
                }
            }
            double d[3], speed2 = 0;
            for (int k = 0; k < 3; k++) {
                com[k] /= m;
                vel[k] /= m;
                d[k] = com[k] - 0.5 * (b->front_contact.contact_point[k] + b->rear_contact.contact_point[k]);
            }
            speed2 = vel[0] * vel[0] + vel[2] * vel[2];
            double side = (d[0] * vel[2] - d[2] * vel[0]) / std::sqrt(speed2);  // across the travel
            tilt += std::fabs(side) / d[1] / 128;
            v += std::sqrt(speed2) / 128;
        }
        // Steering right (positive) leans right (negative) and yaws right
        // (clockwise seen from above, negative about +y).
        EXPECT_LT(lean * c.steer, 0);
        EXPECT_LT(yaw * c.steer, 0);
        EXPECT_GT(std::fabs(lean), 0.1);
        EXPECT_NEAR(body_lean_angle(frame()), first, 0.02);  // settled
        // A coordinated turn: tan(lean) = v * yaw rate / g, the lean measured
        // from the tyres' contact points to the centre of mass (the frame
        // itself leans further, over the round of its tyres).
        double coordinated = v * std::fabs(yaw) / sanity::G;
        EXPECT_NEAR(tilt, coordinated, 0.1 * coordinated);
        EXPECT_GT(std::tan(std::fabs(lean)), tilt);
        // Above the dab speed the lean servo aims at -steer x 2 pi, holding
        // the roll rate within its 1/8 rad/s band of the target's 2.5 / s.
        if (c.speed > b->handling.max_dab_speed) {
            EXPECT_NEAR(lean, -c.steer * 2 * M_PI, 0.06);
        }
        bike_destroy(b);
        b = nullptr;
        dJointGroupEmpty(contact_group);
    }
}

// The arcade model, the setup's default: the fork servo follows the front
// wheel's direction of travel, so it must not be thrown by a wheel that
// stands, falls or rolls backward.
namespace {

struct arcade : ride {
    // Stood as the starting grid stands a bike: turned to the heading, at the
    // lowest height on a 1/4 ft ladder from the ground at which neither tyre
    // touches, then let fall.
    void spawn_arcade(float x, float z, float heading = 0) {
        spawn("yz125", x, z);
        bike_set_arcade_physics(b, 1);
        bike_reset(b);
        bike_rotate(b, 0, 1, 0, heading);
        bike_translate(b, x, terrain_height(&track_terrain, x, z), z);
        while (wheel_collide_terrain(&track_terrain, &b->front_contact, 1) |
               wheel_collide_terrain(&track_terrain, &b->rear_contact, 1)) {
            dJointGroupEmpty(contact_group);
            bike_translate(b, 0, 0.25f, 0);
        }
        dJointGroupEmpty(contact_group);
        b->clutch = 1;
    }
    double fork_angle() const { return dJointGetHingeAngle(b->joints[JOINT_STEERING]); }
};

struct arcade_flats : arcade {
    void SetUp() override {
        arcade::SetUp();
        terrain_free(&track_terrain);
        ASSERT_EQ(terrain_load(&track_terrain, "@flats", 0), 1);
    }
};

}  // namespace

TEST_F(arcade, StandingOnTheGridLeavesTheForkInTheServosDeadZone) {
    for (float heading : {0.0f, 2.5f}) {
        SCOPED_TRACE(heading);
        spawn_arcade(256, 256, heading);
        double worst = 0;
        for (int i = 0; i < 4 * 128 && bad_ticks == 0; i++) {
            tick();
            if (i >= 2 * 128) worst = std::fmax(worst, std::fabs(fork_angle()));
        }
        ASSERT_EQ(bad_ticks, 0);
        EXPECT_LE(worst, 1.0 / 32);
        bike_destroy(b);
        b = nullptr;
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(arcade, BackingUpWithoutSteeringKeepsTheForkNearCentre) {
    spawn_arcade(256, 256);
    run(1);
    b->steer = 0;
    double worst = 0, z0 = frame_pos()[2];
    for (int i = 0; i < 4 * 128 && bad_ticks == 0; i++) {
        bike_set_back_up(b, 1);
        tick();
        worst = std::fmax(worst, std::fabs(fork_angle()));
    }
    ASSERT_EQ(bad_ticks, 0);
    EXPECT_GT(frame_pos()[2] - z0, 2.0);  // it did back up (+z)
    EXPECT_LT(worst, 0.1);                // full lock is pi/4
}

TEST_F(arcade_flats, FullThrottleLaunchStaysOnItsLine) {
    // West of the ramp, inside the bank round the field: straight along -z
    // over the grass, and at a slant across the dirt loop.
    struct {
        float x, z, heading;
    } cases[] = {{60, 460, 0}, {60, 460, -0.25f}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.heading);
        spawn_arcade(c.x, c.z, c.heading);
        run(1);
        const double x0 = frame_pos()[0], z0 = frame_pos()[2];
        const double fx = -std::sin(c.heading), fz = -std::cos(c.heading);  // the line: (0, 0, -1) turned
        b->steer = 0;
        b->throttle = 1;
        double worst = 0, travelled = 0;
        for (int i = 0; i < 40 * 128 && bad_ticks == 0 && travelled < 400; i++) {
            tick();
            double dx = frame_pos()[0] - x0, dz = frame_pos()[2] - z0;
            travelled = dx * fx + dz * fz;
            worst = std::fmax(worst, std::fabs(dx * fz - dz * fx));
        }
        ASSERT_EQ(bad_ticks, 0);
        EXPECT_GE(travelled, 400);
        EXPECT_EQ(b->crash_timer, 0);
        EXPECT_LT(worst, 1.0);
        bike_destroy(b);
        b = nullptr;
        dJointGroupEmpty(contact_group);
    }
}
