// The time trial on the sample flats: the player is moved round the course
// by the test, gate by gate. The first lap-line crossing times nothing; a
// whole lap becomes the fastest lap and its ghost; a ghost's faster lap
// lowers the best; backing up returns to the flying start.
#include <gtest/gtest.h>

#include <cmath>

#include "demo_fixture.h"
#include "race/demo.h"
#include "race/gates.h"
#include "race/history.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/time_trial.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

using racetest::demo_world;

namespace {

struct time_trial_test : demo_world {
    void SetUp() override {
        demo_world::SetUp();
        std::snprintf(folder_a, sizeof folder_a, "flats");
    }
    int F() const { return gate_sequence.first_lap_count; }
    int L() const { return gate_sequence.lap_count; }
    std::string track_file(const char *name) const { return home.file(std::string("Rutvane/flats/") + name); }
    // Puts the player's front wheel just past the gate of a race entry and
    // rides on the spot for a few ticks (the recorder samples every 4).
    void pass(int entry, int ticks = 8) {
        bike *b = rider_slot_table[0].bike;
        const checkpoint &c = checkpoints[entry_checkpoint(race_gate_entry_value(entry))];
        const dReal *w = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
        bike_translate(b, c.position[0] + c.direction[0] - (float)w[0], 0,
                       c.position[2] + c.direction[2] - (float)w[2]);
        for (int k = 0; k < ticks; k++) race_tick();
    }
    void ride_lap(int ticks_a_gate) {
        for (int g = F(); g <= F() + L() - 1; g++) pass(g, ticks_a_gate);
    }
};

}  // namespace

TEST_F(time_trial_test, LapsAreTimedFromTheFlyingStartAgainstTheGhost) {
    ASSERT_EQ(race_reset({.laps = 1000}), 1);
    ASSERT_EQ(race_state.time_trial, 1);
    ASSERT_GE(F(), 2);
    ASSERT_GE(L(), 2);
    EXPECT_EQ(race_clock.tick, 38400);
    EXPECT_EQ(race_gates_passed(rider_slot_table[0].bike), F() - 2);
    EXPECT_EQ(rider_slot_table[1].bike, nullptr);

    // The lap line from the flying start: no lap time, no fastest lap yet.
    pass(F() - 1);
    EXPECT_EQ(race_state.time_trial_last, 0);
    EXPECT_EQ(race_state.time_trial_best, 0);
    EXPECT_FALSE(rvtest::file_exists(track_file("fastlap.rvdemo")));
    EXPECT_TRUE(demo_recording);
    EXPECT_EQ(rider_slot_table[1].bike, nullptr);

    // A whole lap: timed, kept as the fastest lap, its ghost in slot 1.
    ride_lap(16);
    int first = race_state.time_trial_last;
    EXPECT_GT(first, 0);
    EXPECT_EQ(race_state.time_trial_best, first);
    EXPECT_TRUE(rvtest::file_exists(track_file("fastlap.rvdemo")));
    ASSERT_NE(rider_slot_table[1].bike, nullptr);
    EXPECT_EQ(rider_slot_table[1].kind, SLOT_REMOTE);
    EXPECT_EQ(rider_slot_table[0].kind, SLOT_LOCAL);
    EXPECT_EQ(demo_riders[0].slot, 1);

    // The ghost rides the lap again; pretending the best was slower, its lap lowers it.
    race_state.time_trial_best = first + 500;
    int start = race_clock.tick;
    while (race_laps_completed(rider_slot_table[1].bike) < 2 && race_clock.tick < start + first + 200) race_tick();
    EXPECT_EQ(race_laps_completed(rider_slot_table[1].bike), 2);
    EXPECT_NEAR(race_state.time_trial_best, first, 8);

    // A slower lap behind the ghost: the fastest lap stays.
    std::string fastest = rvtest::read_file(track_file("fastlap.rvdemo"));
    ride_lap(40);
    EXPECT_GT(race_state.time_trial_last, first);
    EXPECT_EQ(rvtest::read_file(track_file("fastlap.rvdemo")), fastest);
    ASSERT_NE(rider_slot_table[1].bike, nullptr);

    // Backing up: the flying start again, no ghost, no last lap.
    time_trial_reposition();
    EXPECT_EQ(rider_slot_table[1].bike, nullptr);
    EXPECT_EQ(race_state.time_trial_last, 0);
    EXPECT_EQ(race_gates_passed(rider_slot_table[0].bike), F() - 2);
    EXPECT_FALSE(demo_recording);
    // The aborted attempt's partial lap never becomes the fastest.
    pass(F() - 1);
    pass(F());
    time_trial_reposition();
    pass(F() - 1);
    EXPECT_EQ(rvtest::read_file(track_file("fastlap.rvdemo")), fastest);
}

TEST_F(time_trial_test, AGhostRestartedFromANewBestLapRidesThatLapAlone) {
    ASSERT_EQ(race_reset({.laps = 1000}), 1);
    pass(F() - 1);
    ride_lap(16);
    const int first = race_state.time_trial_best;
    ASSERT_GT(first, 0);
    ASSERT_NE(rider_slot_table[1].bike, nullptr);
    // A faster lap ahead of the ghost, which is half way round.
    ride_lap(8);
    const int second = race_state.time_trial_last;
    ASSERT_GT(second, 0);
    ASSERT_LT(second, first);
    EXPECT_EQ(race_state.time_trial_best, second);
    ASSERT_NE(rider_slot_table[1].bike, nullptr);

    // The new ghost's states all belong to the lap begun at the restart (give
    // or take one of the recorder's 4-tick samples): none of the old ghost's
    // is left in its slot.
    const int restart = race_gate_tick(rider_slot_table[0].bike, F() - 1) - 4;
    const slot_history &h = state_history[1];
    int held = 0;
    for (int k = 0; k < HISTORY_ENTRIES; k++) {
        if (h.ticks[k] == HISTORY_EMPTY_TICK) continue;
        held++;
        EXPECT_GE(h.ticks[k], restart) << k;
    }
    EXPECT_GT(held, 0);

    // It passes its gates one at a time, in order, and its lap sets the best
    // time when that is slower.
    race_state.time_trial_best = second + 500;
    bike *ghost = rider_slot_table[1].bike;
    // 8 ticks after the restart, as the player was, at most one gate on.
    int gates = race_gates_passed(ghost);
    EXPECT_LE(gates, F());
    const int start = race_clock.tick;
    while (race_laps_completed(ghost) < 2 && race_clock.tick < start + second + 200) {
        race_tick();
        ASSERT_EQ(rider_slot_table[1].bike, ghost);
        int now = race_gates_passed(ghost);
        ASSERT_GE(now, gates) << race_clock.tick - start;
        ASSERT_LE(now, gates + 1) << race_clock.tick - start;
        gates = now;
    }
    EXPECT_EQ(race_laps_completed(ghost), 2);
    EXPECT_NEAR(race_state.time_trial_best, second, 8);
}
