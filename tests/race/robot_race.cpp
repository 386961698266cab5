// Robots racing on the generated tracks with their generated lines: a
// seeded race over two laps that every robot finishes in time, finite and
// hardly ever pushed.
#include <gtest/gtest.h>

#include "core/util.h"
#include "race/autopilot.h"
#include "race/lines.h"
#include "race_fixture.h"

using racetest::race_world;

namespace {

// Seconds the generated lines of table segments from .. to - 1 take (the
// slowest line of each).
double lines_seconds(int from, int to) {
    double ticks = 0;
    for (int s = from; s < to; s++) {
        int best = 0;
        for (const autopilot_line &l : autopilot_segments[s].lines)
            if (l.point_count > 0 && (best == 0 || l.learned_ticks > best)) best = l.learned_ticks;
        ticks += best;
    }
    return ticks / 128;
}

}  // namespace

TEST_F(race_world, SeededRobotsOfEveryPersonalityFinishTwoLapsOfRabbithill) {
    // One robot of each personality the roster has: numbers 20 ("tovik"),
    // 40 ("brell") and 80 ("ranza").
    int grid[RIDER_SLOTS] = {GRID_ROBOT_NUMBER + 20, GRID_ROBOT_NUMBER + 40, GRID_ROBOT_NUMBER + 80};
    race_clock.tick = 0;
    rng_seed(0);
    ASSERT_EQ(race_reset(grid, 0, 0, 0, 2, 2), 1);
    const int robots = 3;
    for (int s = 0; s < robots; s++) {
        ASSERT_NE(rider_slot_table[s].bike, nullptr);
        ASSERT_EQ(rider_slot_table[s].kind, SLOT_ROBOT);
    }
    EXPECT_EQ(rider_slot_table[0].bike->personality, 2);
    EXPECT_EQ(rider_slot_table[1].bike->personality, 1);
    EXPECT_EQ(rider_slot_table[2].bike->personality, 3);
    const int F = autopilot_first_lap_segments(), L = autopilot_lap_segments();
    const double first_lap_s = lines_seconds(0, F), lap_s = lines_seconds(F, F + L);
    ASSERT_GT(lap_s, 10);
    int pushed[robots] = {}, finished_tick[robots] = {};
    const int limit = race_clock.start_tick + (int)(128 * (5 * lap_s + 20));
    int done = 0;
    while (race_clock.tick < limit && done < robots) {
        race_tick();
        ASSERT_TRUE(all_finite()) << "tick " << race_clock.tick;
        for (int s = 0; s < robots; s++) {
            bike *b = rider_slot_table[s].bike;
            if (b->recovery_countdown > 0 && race_clock.tick - b->last_advance_tick > 19 * 128) pushed[s]++;
            if (b->finished && !finished_tick[s]) {
                finished_tick[s] = race_clock.tick;
                done++;
            }
        }
    }
    for (int s = 0; s < robots; s++) {
        SCOPED_TRACE(s);
        ASSERT_GT(finished_tick[s], 0) << "gates " << rider_slot_table[s].bike->gates_passed;
        bike *b = rider_slot_table[s].bike;
        // Each lap within twice the lines' time.
        int lap1_end = bike_gate_tick(b, gate_sequence.first_lap_count - 1);
        int lap2_end = bike_gate_tick(b, gate_sequence.first_lap_count - 1 + gate_sequence.lap_count);
        ASSERT_GT(lap1_end, 0);
        ASSERT_GT(lap2_end, lap1_end);
        EXPECT_LT((lap1_end - race_clock.start_tick) / 128.0, 2 * first_lap_s);
        EXPECT_LT((lap2_end - lap1_end) / 128.0, 2 * lap_s);
        EXPECT_LT(pushed[s] / 128.0, 5.0) << "pushed";
    }
}
