// The bank round the sample tracks' fields: a bike ridden straight off the
// course at racing speed, in each of eight directions from the course's
// farthest gate that way, ends against the fence or on the bank (then
// braking) and never passes the height field's edge, beyond which no ground
// is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/settings.h"
#include "front/widgets.h"
#include "race/gates.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

using racetest::race_world;

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int RIDE_TICKS = 50 * 128;
// The throttle holds this speed, about the fastest the robots' lines ride.
constexpr double RIDE_SPEED_FT_S = 65.0;
// Every body stays this far inside the edge.
constexpr double EDGE_MARGIN_FT = 1.0;
// A ride counts only when it came this close to the edge: past the course's
// grass, up to the fence or the bank.
constexpr double REACHED_FT = 80.0;

double edge_distance(double x, double z, double extent) {
    return std::min(std::min(x, z), std::min(extent - x, extent - z));
}

}  // namespace

TEST_F(race_world, RidersLeavingTheCourseStayOnTheDrawnGround) {
    for (const char *folder : {"rabbithill", "flats"}) {
        SCOPED_TRACE(folder);
        std::snprintf(folder_b, sizeof folder_b, "%s", folder);
        track_choice.selected = 1;
        ASSERT_EQ(race_reset({.laps = 3, .skill = 2}), 1);
        ASSERT_GT(checkpoint_count, 0);
        bike *b = rider_slot_table[0].bike;
        ASSERT_NE(b, nullptr);
        rider_slot_table[0].kind = SLOT_LOCAL;  // ridden by the test, not the robot driver
        race_clock.tick = race_clock.start_tick + 20 * 128;
        const double extent = track_terrain.extent;
        for (int k = 0; k < 8; k++) {
            SCOPED_TRACE(k);
            const double dx = std::sin(k * PI / 4), dz = std::cos(k * PI / 4);
            int far = 0;
            for (int g = 1; g < checkpoint_count; g++)
                if (checkpoints[g].position[0] * dx + checkpoints[g].position[2] * dz >
                    checkpoints[far].position[0] * dx + checkpoints[far].position[2] * dz)
                    far = g;
            bike_reset(b);
            bike_rotate(b, 0, 1, 0, (float)std::atan2(-dx, -dz));  // heading h faces (-sin h, -cos h)
            ASSERT_EQ(bike_stand_on_ground(b, checkpoints[far].position[0], checkpoints[far].position[2],
                                           BIKE_STAND_SET_DOWN),
                      1);
            bike_set_arcade_physics(b, 1);
            double closest = 1e9;
            bool crashed = false;
            for (int i = 0; i < RIDE_TICKS; i++) {
                // Straight on until the first crash; then the rider, put back
                // on the bike in whatever direction, stands on the brakes.
                crashed |= b->crash_timer > 0;
                const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
                double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                bike_set_clutch(b, crashed ? 0 : 1);
                bike_set_throttle(b, crashed ? 0 : (float)std::clamp((RIDE_SPEED_FT_S - speed) * 0.25, 0.0, 1.0));
                bike_set_front_brake(b, crashed ? 1 : 0);
                bike_set_rear_brake(b, crashed ? 1 : 0);
                b->steer = 0;
                race_tick();
                for (dBodyID body : b->bodies) {
                    const dReal *p = dBodyGetPosition(body);
                    double e = edge_distance(p[0], p[2], extent);
                    closest = std::min(closest, e);
                    ASSERT_GE(e, EDGE_MARGIN_FT) << "tick " << i << " at " << p[0] << " " << p[2];
                }
            }
            EXPECT_LT(closest, REACHED_FT);
        }
    }
}
