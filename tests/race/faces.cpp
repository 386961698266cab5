// The sample track's steepest faces can be ridden away from: a bike standing
// still on the steepest part of each, facing up it, climbs on at full
// throttle in first gear through the race's own tick, instead of spinning its
// rear tyre in place; and nowhere on or beside the course, the grid among it,
// does the ground rise steeper than a rider can ride.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "race/gates.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

using racetest::race_world;

namespace {

// A face counts as climbed when the frame has gone this far up it...
constexpr double CLIMBED_FT = 25.0;
// ...within this many ticks of full throttle from rest.
constexpr int CLIMB_TICKS = 6 * sim_ticks_per_second;
// How far along the course either side of a face's listed point its
// steepest part is looked for, and the step of that search.
constexpr float SEARCH_FT = 15.0f, SEARCH_STEP_FT = 0.5f;
// Where across the course the bike stands: left of the centreline (ft).
constexpr float LATERAL_FT[] = {-10, 0, 10};
constexpr double PI = 3.14159265358979323846;

// A face of rabbithill's course: a centreline point on it and the direction
// of travel there.
struct face {
    const char *name;
    float x, z, dx, dz;
};

const face faces[] = {
    {"tabletop up-ramp", 874.3f, 1313.2f, -0.980f, -0.199f},
    {"rhythm mound", 602.6f, 1215.4f, -0.808f, -0.589f},
    {"climb's step-up", 923.8f, 800.1f, 0.887f, 0.461f},
    {"first whoop", 1422.5f, 1089.6f, 0.195f, 0.981f},
    {"big double's lip", 1078.2f, 1593.0f, -0.989f, 0.148f},
    {"big double's landing", 1013.1f, 1604.0f, -0.985f, 0.174f},
    {"finish tabletop", 688.5f, 1619.1f, -0.997f, -0.082f},
};

// The steepest ground allowed on and beside the course, and how far from a
// timing gate or a grid place "beside the course" reaches (the gates stand
// about 120 ft apart, the course about 30 ft wide, and it blends into the
// fields over 20 ft beyond its edge; the earth bank at the field's edge,
// steep by design, lies farther off).
constexpr double STEEPEST_GROUND_DEGREES = 40;
constexpr float BESIDE_THE_COURSE_FT = 75;

// The rise per foot of the ground at (x, z) in the direction (dx, dz).
float grade(float x, float z, float dx, float dz) {
    return (terrain_height(&track_terrain, x + dx, z + dz) - terrain_height(&track_terrain, x - dx, z - dz)) / 2;
}

}  // namespace

TEST_F(race_world, BikeAtRestOnASteepFaceClimbsOnAtFullThrottle) {
    for (const face &listed : faces)
        for (float left : LATERAL_FT) {
            SCOPED_TRACE(listed.name);
            // The course's faces run steeper on the inside of a bend.
            const face f = {listed.name, listed.x + listed.dz * left, listed.z - listed.dx * left, listed.dx,
                            listed.dz};
            ASSERT_EQ(reset({1}), 1);
            bike *me = rider_slot_table[0].bike;
            ASSERT_NE(me, nullptr);
            rider_slot_table[0].kind = SLOT_LOCAL;
            while (race_clock.tick < race_clock.start_tick + sim_ticks_per_second) race_tick();
            // The steepest point near the listed one.
            float at = 0, steepest = -1;
            for (float s = -SEARCH_FT; s <= SEARCH_FT; s += SEARCH_STEP_FT) {
                float g = grade(f.x + f.dx * s, f.z + f.dz * s, f.dx, f.dz);
                if (g > steepest) steepest = g, at = s;
            }
            const float x = f.x + f.dx * at, z = f.z + f.dz * at;
            SCOPED_TRACE(testing::Message()
                         << "at " << x << " " << z << ", " << std::atan(steepest) * 180 / PI << " degrees");
            bike_reset(me);
            bike_rotate(me, 0, 1, 0, std::atan2(-f.dx, -f.dz));  // heading h faces (-sin h, -cos h)
            ASSERT_EQ(bike_stand_on_ground(me, x, z, BIKE_STAND_SET_DOWN), 1);
            bike_set_automatic_shifting(me, 0);
            bike_set_gear(me, 0);
            // Let the bike settle on the face with the rear brake on.
            for (int i = 0; i < sim_ticks_per_second / 2; i++) {
                bike_set_throttle(me, 0);
                bike_set_clutch(me, 1);
                bike_set_rear_brake(me, 1);
                bike_set_front_brake(me, 1);
                bike_set_steer(me, 0);
                race_tick();
            }
            const double from_x = frame_pos(0)[0], from_z = frame_pos(0)[2];
            double climbed = 0;
            for (int i = 0; i < CLIMB_TICKS && climbed < CLIMBED_FT && me->crash_timer == 0; i++) {
                bike_set_throttle(me, 1);
                bike_set_clutch(me, 1);
                bike_set_rear_brake(me, 0);
                bike_set_front_brake(me, 0);
                bike_set_steer(me, 0);
                race_tick();
                climbed = (frame_pos(0)[0] - from_x) * f.dx + (frame_pos(0)[2] - from_z) * f.dz;
            }
            EXPECT_EQ(me->crash_timer, 0);
            EXPECT_GE(climbed, CLIMBED_FT);
            EXPECT_EQ(me->gear, 0);
        }
}

TEST_F(race_world, NoGroundOnOrBesideTheCourseIsSteeperThanARiderCanRide) {
    ASSERT_EQ(reset({1}), 1);
    ASSERT_GT(checkpoint_count, 0);
    ASSERT_GT(start_gate_count, 0);
    std::vector<std::pair<float, float>> near;
    for (int i = 0; i < checkpoint_count; i++) near.push_back({checkpoints[i].position[0], checkpoints[i].position[2]});
    for (int i = 0; i < start_gate_count; i++) near.push_back({start_gates[i].position[0], start_gates[i].position[2]});
    const float step = track_terrain.spacing;
    const float reach2 = BESIDE_THE_COURSE_FT * BESIDE_THE_COURSE_FT;
    int steep = 0;
    float worst = 0, worst_x = 0, worst_z = 0;
    for (float z = 0; z + step < track_terrain.extent; z += step)
        for (float x = 0; x + step < track_terrain.extent; x += step) {
            bool beside = false;
            for (auto [px, pz] : near) beside |= (x - px) * (x - px) + (z - pz) * (z - pz) < reach2;
            if (!beside) continue;
            float h = terrain_height(&track_terrain, x, z);
            float gx = (terrain_height(&track_terrain, x + step, z) - h) / step;
            float gz = (terrain_height(&track_terrain, x, z + step) - h) / step;
            float degrees = (float)(std::atan(std::hypot(gx, gz)) * 180 / PI);
            if (degrees > STEEPEST_GROUND_DEGREES) steep++;
            if (degrees > worst) worst = degrees, worst_x = x, worst_z = z;
        }
    EXPECT_EQ(steep, 0) << "steepest " << worst << " degrees at " << worst_x << " " << worst_z;
}
