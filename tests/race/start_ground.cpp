// The ground round the sample tracks' starting gates: wherever a robot's line
// runs near the gate (the grid places' lines, the lap's last turn into the
// start straight and the straight into the first turn), and a rider's width
// either side of it, no face is steeper than a bike can ride over. And the
// field outside rabbithill's first berm, where a rider who falls in the
// turn's crowd picks the bike up, rises to the berm gently enough to ride
// back up onto it from a standstill. And the lanes coming out of the last
// turn onto the straight climb from the turn's banked inside back to the
// straight's level no steeper than a robot speeding up out of the turn, still
// leaning, rides up on both wheels. And on flats, whose gate holds fewer
// places than a field can have, a second row leaves the gate no quicker
// than the row ahead of it, so that it cannot ride into that row's rear
// wheels before the robots look ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "race/autopilot.h"
#include "race/gates.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"

using racetest::race_world;
using racetest::sample_tracks;

namespace {

constexpr float NEAR_GATE_FT = 320;   // the lines' points this near the gate's middle
constexpr float BESIDE_LINE_FT = 20;  // and the ground this far either side of them
constexpr float SAMPLE_STEP_FT = 2;   // sampled this often
constexpr double STEEPEST_DEG = 40;   // a course face, at most
constexpr double PI = 3.14159265358979323846;
// Outside the first berm: the field off the course (its grass) out to this
// far from the line stays well below the 26-degree grass face on which a
// robot's bike stood with its rear wheel spinning at full throttle in first.
constexpr float OUTSIDE_LINE_FT = 50;
constexpr float FIRST_BERM_FROM_DEG = 20, FIRST_BERM_TO_DEG = 160;  // the turn's stretch, by heading
constexpr double STEEPEST_GRASS_DEG = 22;

// Behind the gate: the lap's lines between the last turn's apex and the
// gate's row (ft along the straight, back from the row), walked in steps,
// the ground under each step averaged over a tyre's footprint (the height
// field's samples lie 2 ft apart) and its grade taken over a third of a
// second's ride there.
constexpr float LAST_TURN_FROM_FT = 60, LAST_TURN_TO_FT = 3;
constexpr float WALK_STEP_FT = 0.5f, FOOTPRINT_FT = 1.5f, GRADE_OVER_FT = 12;
// A 125 held back into the turn, then speeding up at full throttle while
// still leaning out of it, unloaded its front wheel up a 17 % climb there
// and lost its lean.
constexpr double STEEPEST_EXIT_GRADE = 0.155;

// A second row stands 10 ft behind the row ahead, on the same line, and
// both leave the gate blind for the launch's first seconds after their
// reactions, at full throttle. Roster numbers of a 125 and of two 250s:
// the 125 behind a 250 closes on it quickest.
constexpr int A_125 = 21, A_250 = 40, ANOTHER_250 = 97;
constexpr float LAUNCH_LOOK_S = 2.5f;  // the launch and a little after it
constexpr float TICK_S = 1.0f / 128;
constexpr int TICKS_TO_LOOK = 60 * 128;  // a minute of the race, well past the drop
constexpr float GAP_SLACK_FT = 0.1f;     // the bikes squatting as the clutch bites

// A robot alone at place p, once a tick from its reaction on: how far its
// front tyre's leading edge and its rear tyre's trailing edge lie along the
// gate's heading past its gate's place.
struct launch {
    std::vector<float> front_edge, rear_edge;
};
launch launch_from_place(racetest::race_world &w, const char *track, int place, int number) {
    int grid[RIDER_SLOTS];
    race_world::grid_of(grid, {});
    grid[place] = GRID_ROBOT_NUMBER + number;
    launch out;
    if (w.reset_data_race(track, grid) != 1) return out;
    bike *b = rider_slot_table[place].bike;
    const start_gate &g = start_gates[place % start_gate_count];
    const float fx = -std::sin(g.heading), fz = -std::cos(g.heading);
    auto along = [&](int body) {
        const dReal *p = dBodyGetPosition(b->bodies[body]);
        return ((float)p[0] - g.position[0]) * fx + ((float)p[2] - g.position[2]) * fz;
    };
    const float front_r = b->info.front_wheel.ring_radius + b->info.front_wheel.tube_radius;
    const float rear_r = b->info.rear_wheel.ring_radius + b->info.rear_wheel.tube_radius;
    for (int t = 0; t < TICKS_TO_LOOK && out.front_edge.size() < (size_t)(LAUNCH_LOOK_S / TICK_S); t++) {
        race_tick();
        const float now = race_clock.tick * TICK_S, start = race_clock.start_tick * TICK_S;
        if (now < start || now < b->start_timer) continue;
        out.front_edge.push_back(along(BODY_FRONT_WHEEL) + front_r);
        out.rear_edge.push_back(along(BODY_REAR_WHEEL) - rear_r);
    }
    return out;
}

// The angle from level of the ground triangle under (x, z).
double face_degrees(float x, float z) {
    float n[3];
    terrain_surface_normal(&track_terrain, x, z, n);
    return std::atan2(std::hypot(n[0], n[2]), n[1]) * 180 / PI;
}

// The middle of the starting gate's row of places.
void gate_row_middle(float *x, float *z) {
    *x = *z = 0;
    for (int i = 0; i < start_gate_count; i++) *x += start_gates[i].position[0], *z += start_gates[i].position[2];
    *x /= (float)start_gate_count, *z /= (float)start_gate_count;
}

}  // namespace

TEST_F(race_world, NoCliffInTheGroundRoundTheStartingGate) {
    for (const char *track : sample_tracks) {
        SCOPED_TRACE(track);
        ASSERT_EQ(reset_data_race(track), 1);
        ASSERT_GT(start_gate_count, 0);
        float mx, mz;
        gate_row_middle(&mx, &mz);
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

TEST_F(race_world, TheFieldOutsideTheFirstBermRidesBackUpOntoIt) {
    ASSERT_EQ(reset_data_race("rabbithill"), 1);
    // A line from the grid through the first lap's segments, one after the other.
    std::vector<line_point> lap;
    for (int s = 0; s < autopilot_first_lap_segments() && s < autopilot_segment_count; s++)
        for (const autopilot_line &l : autopilot_segments[s].lines)
            if (l.points && l.point_count > 1) {
                lap.insert(lap.end(), l.points, l.points + l.point_count);
                break;
            }
    ASSERT_GT(lap.size(), 20u);
    // The heading of each step against the straight's at the grid: the
    // berm is the stretch up to where the line has turned round, from where
    // it last ran within FIRST_BERM_FROM_DEG of the straight.
    const double heading0 = std::atan2(lap[10].z - lap[0].z, lap[10].x - lap[0].x);
    std::vector<double> turned(lap.size(), 0);
    size_t to = 0, from = 0;
    for (size_t i = 1; i < lap.size() && !to; i++) {
        float dx = lap[i].x - lap[i - 1].x, dz = lap[i].z - lap[i - 1].z;
        turned[i] =
            std::hypot(dx, dz) < 1 ? turned[i - 1] : std::remainder(std::atan2(dz, dx) - heading0, 2 * PI) * 180 / PI;
        if (std::fabs(turned[i]) > FIRST_BERM_TO_DEG) to = i;
    }
    ASSERT_GT(to, 0u);
    for (size_t i = to; i > 0 && !from; i--)
        if (std::fabs(turned[i]) < FIRST_BERM_FROM_DEG) from = i;
    double steepest = 0;
    float at_x = 0, at_z = 0;
    int looked = 0;
    for (size_t i = from + 1; i < to; i++) {
        float dx = lap[i].x - lap[i - 1].x, dz = lap[i].z - lap[i - 1].z, d = std::hypot(dx, dz);
        if (d < 1) continue;
        // Away from the turn's centre.
        const float side = turned[i] < 0 ? 1.0f : -1.0f;
        const float ox = -dz / d * side, oz = dx / d * side;
        for (float e = SAMPLE_STEP_FT; e <= OUTSIDE_LINE_FT; e += SAMPLE_STEP_FT) {
            const float x = lap[i].x + ox * e, z = lap[i].z + oz * e;
            if (!racetest::on_grass(x, z)) continue;
            const double a = face_degrees(x, z);
            looked++;
            if (a > steepest) steepest = a, at_x = x, at_z = z;
        }
    }
    EXPECT_GT(looked, 0);
    EXPECT_LE(steepest, STEEPEST_GRASS_DEG) << "at " << at_x << " " << at_z;
}

TEST_F(race_world, TheLanesClimbOutOfTheLastTurnOntoTheStraightGently) {
    ASSERT_EQ(reset_data_race("rabbithill"), 1);
    ASSERT_GT(start_gate_count, 1);
    // The gate's row: its middle and the straight's heading (the gates face along it).
    float mx, mz;
    gate_row_middle(&mx, &mz);
    const float ax = start_gates[0].position[0] - start_gates[start_gate_count - 1].position[0];
    const float az = start_gates[0].position[2] - start_gates[start_gate_count - 1].position[2];
    const float across = std::hypot(ax, az), half_row = across / 2 + 2;
    // Along the straight: square to the row, pointing past it from the last
    // turn (the first lap's lines run that way from the gate).
    float dx = -az / across, dz = ax / across;
    const autopilot_line &from_grid = autopilot_segments[0].lines[0];
    ASSERT_GT(from_grid.point_count, 1);
    const line_point &g0 = from_grid.points[0], &g1 = from_grid.points[from_grid.point_count - 1];
    if ((g1.x - g0.x) * dx + (g1.z - g0.z) * dz < 0) dx = -dx, dz = -dz;
    auto along = [&](float x, float z) { return (x - mx) * dx + (z - mz) * dz; };
    auto beside = [&](float x, float z) { return std::fabs((x - mx) * dz - (z - mz) * dx); };
    double steepest = 0;
    float at_x = 0, at_z = 0;
    int walked = 0;
    const size_t over = (size_t)std::lround(GRADE_OVER_FT / WALK_STEP_FT);
    for (int s = autopilot_first_lap_segments(); s < autopilot_segment_count; s++)
        for (const autopilot_line &l : autopilot_segments[s].lines) {
            // The line walked in even steps, with the ground under each.
            std::vector<float> xs, zs, hs;
            for (int p = 0; l.points && p + 1 < l.point_count; p++) {
                const line_point &a = l.points[p], &b = l.points[p + 1];
                const float ex = b.x - a.x, ez = b.z - a.z, e = std::hypot(ex, ez);
                for (float t = 0; t < e; t += WALK_STEP_FT) {
                    xs.push_back(a.x + ex * t / e), zs.push_back(a.z + ez * t / e);
                    hs.push_back(terrain_height_disc_average(&track_terrain, xs.back(), zs.back(), FOOTPRINT_FT));
                }
            }
            for (size_t i = 0; i + over < xs.size(); i++) {
                const size_t j = i + over;
                if (along(xs[i], zs[i]) < -LAST_TURN_FROM_FT || along(xs[j], zs[j]) > -LAST_TURN_TO_FT ||
                    beside(xs[i], zs[i]) > half_row)
                    continue;
                const double grade = (hs[j] - hs[i]) / GRADE_OVER_FT;
                walked++;
                if (grade > steepest) steepest = grade, at_x = xs[i], at_z = zs[i];
            }
        }
    EXPECT_GT(walked, 100);
    EXPECT_LE(steepest, STEEPEST_EXIT_GRADE) << "at " << at_x << " " << at_z;
}

TEST_F(race_world, FlatsSecondRowLeavesTheGateNoQuickerThanTheRowAheadOfIt) {
    // Reacting together, the second row falls back from the row ahead (its
    // front tyre never nearer the rear tyre ahead than at the drop); reacting
    // sooner by the gap between the personalities' quickest reactions (the
    // quickest personality behind another, each at its quickest), it still
    // keeps clear of it.
    float quickest = 1e30f, others_quickest = 0;
    for (int p = 1; p < PERSONALITY_COUNT; p++) {
        quickest = std::min(quickest, autopilot_personalities[p].reaction_min_s);
        others_quickest = std::max(others_quickest, autopilot_personalities[p].reaction_min_s);
    }
    const int lead_ticks = (int)std::lround((others_quickest - quickest) / TICK_S);
    ASSERT_GT(lead_ticks, 0);
    ASSERT_EQ(reset_data_race("flats"), 1);
    const int places = start_gate_count;
    ASSERT_GT(places, 0);
    const int pairs[][2] = {{A_125, A_250}, {A_250, ANOTHER_250}, {A_250, A_125}};  // ahead, behind
    for (int k : {0, places / 2, places - 1})
        for (const auto &pair : pairs) {
            SCOPED_TRACE(::testing::Message() << "place " << k << ", numbers " << pair[0] << " ahead of " << pair[1]);
            const launch ahead = launch_from_place(*this, "flats", k, pair[0]);
            const launch behind = launch_from_place(*this, "flats", k + places, pair[1]);
            ASSERT_GT(ahead.rear_edge.size(), 100u);
            ASSERT_EQ(behind.front_edge.size(), ahead.rear_edge.size());
            // The tyres' gap with the row ahead reacting `lead` ticks later.
            auto gap = [&](size_t i, int lead) {
                return ahead.rear_edge[i < (size_t)lead ? 0 : i - lead] - behind.front_edge[i];
            };
            const float at_drop = gap(0, 0);
            float together = 1e30f, sooner = 1e30f, together_s = 0, sooner_s = 0;
            for (size_t i = 0; i < behind.front_edge.size(); i++) {
                if (gap(i, 0) < together) together = gap(i, 0), together_s = i * TICK_S;
                if (gap(i, lead_ticks) < sooner) sooner = gap(i, lead_ticks), sooner_s = i * TICK_S;
            }
            EXPECT_GE(together, at_drop - GAP_SLACK_FT) << "closing " << together_s << " s after the reaction";
            EXPECT_GT(sooner, 0) << "tyre on tyre " << sooner_s << " s after the second row's reaction";
        }
}
