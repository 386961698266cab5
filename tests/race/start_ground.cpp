// The ground round the sample tracks' starting gates: wherever a robot's line
// runs near the gate (the grid places' lines, the lap's last turn into the
// start straight and the straight into the first turn), and a rider's width
// either side of it, no face is steeper than a bike can ride over; and every
// line keeps a rider's width of track either side, off the grass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "race/gates.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "terrain/terrain.h"

using racetest::race_world;

namespace {

const char *const sample_tracks[] = {"rabbithill", "flats"};

constexpr float NEAR_GATE_FT = 320;   // the lines' points this near the gate's middle
constexpr float BESIDE_LINE_FT = 20;  // and the ground this far either side of them
constexpr float SAMPLE_STEP_FT = 2;   // sampled this often
constexpr double STEEPEST_DEG = 40;   // a course face, at most
constexpr double PI = 3.14159265358979323846;

// The angle from level of the ground triangle under (x, z).
double face_degrees(float x, float z) {
    float n[3];
    terrain_surface_normal(&track_terrain, x, z, n);
    return std::atan2(std::hypot(n[0], n[2]), n[1]) * 180 / PI;
}

}  // namespace

TEST_F(race_world, NoCliffInTheGroundRoundTheStartingGate) {
    int grid[RIDER_SLOTS] = {GRID_ROBOT_NUMBER + 40};
    for (const char *track : sample_tracks) {
        SCOPED_TRACE(track);
        std::snprintf(folder_a, sizeof folder_a, "%s", track);
        race_clock.tick = 0;
        ASSERT_EQ(race_reset({.slot_list = grid, .laps = 2}), 1);
        ASSERT_GT(start_gate_count, 0);
        float mx = 0, mz = 0;
        for (int i = 0; i < start_gate_count; i++) mx += start_gates[i].position[0], mz += start_gates[i].position[2];
        mx /= (float)start_gate_count, mz /= (float)start_gate_count;
        double steepest = 0;
        float at_x = 0, at_z = 0;
        int looked = 0;
        for (int s = 0; s < autopilot_segment_count; s++)
            for (const autopilot_line &l : autopilot_segments[s].lines)
                for (int p = 0; l.points && p < l.point_count; p++) {
                    const line_point &q = l.points[p];
                    if (std::hypot(q.x - mx, q.z - mz) > NEAR_GATE_FT) continue;
                    for (float dx = -BESIDE_LINE_FT; dx <= BESIDE_LINE_FT; dx += SAMPLE_STEP_FT)
                        for (float dz = -BESIDE_LINE_FT; dz <= BESIDE_LINE_FT; dz += SAMPLE_STEP_FT) {
                            const double a = face_degrees(q.x + dx, q.z + dz);
                            looked++;
                            if (a > steepest) steepest = a, at_x = q.x + dx, at_z = q.z + dz;
                        }
                }
        EXPECT_GT(looked, 0);
        EXPECT_LE(steepest, STEEPEST_DEG) << "at " << at_x << " " << at_z;
    }
}

TEST_F(race_world, EveryLineRunsOnTheTrackWithARidersRoomEitherSide) {
    // The start straight narrows from the gate's width to the first turn's
    // and the turn to the track's after its exit: every line, the grid
    // places' as they close in and the lanes', keeps a rider's width of
    // the track's own ground (not grass) either side of it, at every skill.
    constexpr float RIDER_ROOM_FT = 2.5f;          // either side of a line
    constexpr float GRASS_FRICTION_BELOW = 0.82f;  // grass grips less than this at walking pace
    int grid[RIDER_SLOTS] = {GRID_ROBOT_NUMBER + 40};
    for (const char *track : sample_tracks) {
        std::snprintf(folder_a, sizeof folder_a, "%s", track);
        for (int skill = 0; skill < 3; skill++) {
            SCOPED_TRACE(std::string(track) + " skill " + std::to_string(skill));
            race_clock.tick = 0;
            ASSERT_EQ(race_reset({.slot_list = grid, .laps = 2, .skill = skill}), 1);
            int on_grass = 0, looked = 0;
            float at_x = 0, at_z = 0;
            for (int s = 0; s < autopilot_segment_count; s++)
                for (const autopilot_line &l : autopilot_segments[s].lines)
                    for (int p = 0; l.points && p + 1 < l.point_count; p++) {
                        const line_point &a = l.points[p], &b = l.points[p + 1];
                        const float dx = b.x - a.x, dz = b.z - a.z, len = std::hypot(dx, dz);
                        if (len < 1e-3f) continue;
                        for (float side : {-RIDER_ROOM_FT, 0.0f, RIDER_ROOM_FT}) {
                            const float x = a.x - dz / len * side, z = a.z + dx / len * side;
                            const int type = terrain_tile_at(&track_terrain, x, z);
                            looked++;
                            if (track_terrain.tile_friction[type][0].value < GRASS_FRICTION_BELOW) {
                                if (on_grass++ == 0) at_x = x, at_z = z;
                            }
                        }
                    }
            EXPECT_GT(looked, 0);
            EXPECT_EQ(on_grass, 0) << "first at " << at_x << " " << at_z;
        }
    }
}
