// The time trial on the sample flats: the player is moved round the course
// by the test, gate by gate. The first lap-line crossing times nothing; a
// whole lap becomes the fastest lap and its ghost; a ghost's faster lap
// lowers the best, and its own lap reads the lap it replays to the tick, as
// does the player's lap against it; backing up returns to the flying start.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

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
    // Puts the player's front wheel on the line through the gate of a race
    // entry, this far past its middle (before it when negative).
    void put_wheel(int entry, float along) {
        bike *b = rider_slot_table[0].bike;
        const checkpoint &c = checkpoints[entry_checkpoint(race_gate_entry_value(entry))];
        const dReal *w = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
        bike_translate(b, c.position[0] + along * c.direction[0] - (float)w[0], 0,
                       c.position[2] + along * c.direction[2] - (float)w[2]);
    }
    // The front wheel just past the gate, then riding on the spot for a few
    // ticks (the recorder samples every 4).
    void pass(int entry, int ticks = 8) {
        put_wheel(entry, 1);
        for (int k = 0; k < ticks; k++) race_tick();
    }
    // Feet between the front wheels of two riders, across the ground.
    static double front_wheels_apart(int slot_a, int slot_b) {
        const dReal *a = dBodyGetPosition(rider_slot_table[slot_a].bike->bodies[BODY_FRONT_WHEEL]);
        const dReal *b = dBodyGetPosition(rider_slot_table[slot_b].bike->bodies[BODY_FRONT_WHEEL]);
        return std::hypot(a[0] - b[0], a[2] - b[2]);
    }
    // The tick of the oldest state in the ghost's slot; INT_MAX when none.
    static int oldest_ghost_state() {
        int oldest = INT_MAX;
        for (int tick : state_history[1].ticks)
            if (tick != HISTORY_EMPTY_TICK) oldest = std::min(oldest, tick);
        return oldest;
    }
    // The best lap the ghost's lap sets when the best was much slower; 0
    // when no ghost finishes a lap in its own time and a little more.
    static int best_after_ghost_lap() {
        bike *ghost = rider_slot_table[1].bike;
        if (!ghost) return 0;
        const int recorded = race_state.time_trial_best;
        race_state.time_trial_best = recorded + 500;
        const int start = race_clock.tick;
        while (race_laps_completed(ghost) < 2 && race_clock.tick < start + recorded + 200) race_tick();
        return race_laps_completed(ghost) == 2 ? race_state.time_trial_best : 0;
    }
    void ride_lap(int ticks_a_gate) {
        for (int g = F(); g <= F() + L() - 1; g++) pass(g, ticks_a_gate);
    }
    // A new attempt without a fastest lap, its first lap begun.
    void start_without_a_fastest_lap() {
        std::remove(track_file("fastlap.rvdemo").c_str());
        ASSERT_EQ(race_reset({.laps = 1000}), 1);
        pass(F() - 1);
    }
    // Through the lap's gates to the lap line, the wheel on it half a foot
    // short, and three ticks after the next stored state two feet past it:
    // the lap's last two stored states lie either side of the line, and a
    // pose blended between them is over it two ticks before the last one.
    void end_lap_between_two_states() {
        const int lap_line = F() + L() - 1;
        for (int g = F(); g < lap_line; g++) pass(g, 8);
        put_wheel(lap_line, -0.5f);
        race_tick();
        while (race_clock.tick % 4 != 0) race_tick();
        race_tick();
        race_tick();
        put_wheel(lap_line, 2);
        race_tick();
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
    EXPECT_EQ(race_state.time_trial_best, first);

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
    // A faster lap ahead of the ghost, which is half way round. From the
    // tick after it the new ghost is where the player was at its start: on
    // the lap line, beside the player there again.
    for (int g = F(); g < F() + L() - 1; g++) pass(g, 8);
    put_wheel(F() + L() - 1, 1);
    race_tick();
    race_tick();
    ASSERT_NE(rider_slot_table[1].bike, nullptr);
    EXPECT_LT(front_wheels_apart(0, 1), 0.25);
    for (int k = 0; k < 6; k++) race_tick();
    const int second = race_state.time_trial_last;
    ASSERT_GT(second, 0);
    ASSERT_LT(second, first);
    EXPECT_EQ(race_state.time_trial_best, second);
    ASSERT_NE(rider_slot_table[1].bike, nullptr);

    // The new ghost begins its lap with the player's, at the restart, and its
    // states all belong to that lap, the first on the lap line just before
    // it: none of the old ghost's is left in its slot.
    const int restart = race_gate_tick(rider_slot_table[0].bike, F() - 1);
    EXPECT_EQ(race_gate_tick(rider_slot_table[1].bike, F() - 1), restart);
    EXPECT_EQ(oldest_ghost_state(), restart - 1);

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
    // Its own lap reads the lap it replays, to the tick.
    EXPECT_EQ(race_laps_completed(ghost), 2);
    EXPECT_EQ(race_state.time_trial_best, second);
}

TEST_F(time_trial_test, AGhostRidesNoShorterLapThanItReplaysHoweverItsRiderCrossedTheLapLine) {
    struct row {
        const char *what;
        // The recorded lap begins on the lap line, and its rider is out of
        // the line's reach by the next stored state, a tick later.
        int leaves_the_line_at_once;
        // Its last stored state has the wheel half a foot short of the lap
        // line, and three ticks later two feet past it: the ghost's pose
        // blended between those two states is over the line two ticks early.
        int ends_between_two_states;
    };
    const row rows[] = {
        {"left the lap line at once", 1, 0},
        {"was over the lap line between two states", 0, 1},
    };
    for (const row &r : rows) {
        start_without_a_fastest_lap();
        ASSERT_FALSE(HasFatalFailure());
        const int lap_line = F() + L() - 1;
        for (int g = F(); g < lap_line; g++) pass(g, 16);
        if (r.leaves_the_line_at_once) {
            while (race_clock.tick % 4 != 2) race_tick();
            put_wheel(lap_line, 1);
            race_tick();
            const checkpoint &line = checkpoints[entry_checkpoint(race_gate_entry_value(lap_line))];
            float aside = 1.5f * line.radius;
            bike_translate(rider_slot_table[0].bike, -line.direction[2] * aside, 0, line.direction[0] * aside);
            for (int k = 0; k < 8; k++) race_tick();
        } else {
            pass(lap_line, 16);
        }
        // The lap that becomes the ghost, ahead of the first lap's.
        if (r.ends_between_two_states) {
            end_lap_between_two_states();
        } else {
            for (int g = F(); g < lap_line; g++) pass(g, 8);
            pass(lap_line, 1);
        }
        const int ridden = race_state.time_trial_last;
        ASSERT_GT(ridden, 0) << r.what;
        ASSERT_EQ(race_state.time_trial_best, ridden) << r.what;
        EXPECT_EQ(best_after_ghost_lap(), ridden) << r.what;
    }
}

TEST_F(time_trial_test, AStoredLapThatLacksItsFirstStateStillPutsItsGhostAtTheRestart) {
    ASSERT_EQ(race_reset({.laps = 1000}), 1);
    pass(F() - 1);
    ride_lap(16);
    // The fastest lap as older recordings left it: without the record of the
    // lap line's state, its first record written a few ticks after the
    // first states it holds.
    const std::string kept = rvtest::read_file(track_file("fastlap.rvdemo"));
    size_t header = 0;
    for (int line = 0; line < 6; line++) header = kept.find('\n', header) + 1;
    auto records = racetest::demo_bytes::records_of(kept, header);
    ASSERT_GE(records.size(), 2u);
    racetest::demo_bytes older;
    older.header(kept.substr(0, header));
    for (size_t r = 1; r < records.size(); r++) older.record(records[r].type, records[r].tick, records[r].payload);
    const int first_state = (int)racetest::u32_at(records[1].payload, 1), first_record = records[1].tick;
    ASSERT_LT(first_state, first_record);
    ASSERT_TRUE(rvtest::write_file(track_file("fastlap.rvdemo"), older.bytes));

    // Its ghost begins with the attempt's lap: its first state goes where
    // the lap's first state goes, not the first record's.
    time_trial_reposition();
    pass(F() - 1, 1);
    ASSERT_NE(rider_slot_table[1].bike, nullptr);
    const int restart = race_gate_tick(rider_slot_table[0].bike, F() - 1);
    EXPECT_EQ(oldest_ghost_state(), restart - 1);
}

TEST_F(time_trial_test, AGhostSeenOverTheLapLineBeforeItsRiderWasLosesToALapOneTickFaster) {
    struct row {
        const char *what;
        int ticks_faster;  // the player's lap against the ghost's
        int kept;          // the player's lap becomes the fastest
    };
    const row rows[] = {
        {"one tick faster", 1, 1},
        {"as fast", 0, 0},
    };
    for (const row &r : rows) {
        start_without_a_fastest_lap();
        ASSERT_FALSE(HasFatalFailure());
        const int lap_line = F() + L() - 1;
        ride_lap(16);
        // The ghost's lap: its blended pose is over the lap line before its
        // last state is.
        end_lap_between_two_states();
        const int ghost_lap = race_state.time_trial_last;
        ASSERT_GT(ghost_lap, 0) << r.what;
        ASSERT_EQ(race_state.time_trial_best, ghost_lap) << r.what;
        const std::string ghost_file = rvtest::read_file(track_file("fastlap.rvdemo"));
        bike *ghost = rider_slot_table[1].bike;
        ASSERT_NE(ghost, nullptr) << r.what;

        // The player's lap, ending on the tick it is to end on.
        const int restart = race_gate_tick(rider_slot_table[0].bike, F() - 1);
        for (int g = F(); g < lap_line; g++) pass(g, 8);
        const int end = restart + ghost_lap - r.ticks_faster;
        ASSERT_LT(race_clock.tick, end) << r.what;
        while (race_clock.tick < end) race_tick();
        ASSERT_EQ(rider_slot_table[1].bike, ghost) << r.what;
        ASSERT_EQ(race_gates_passed(ghost), lap_line + 1) << r.what << ": the ghost was not seen over the line early";
        put_wheel(lap_line, 1);
        race_tick();
        EXPECT_EQ(race_state.time_trial_last, ghost_lap - r.ticks_faster) << r.what;
        EXPECT_EQ(rvtest::read_file(track_file("fastlap.rvdemo")) != ghost_file, r.kept == 1) << r.what;
    }
}
