// Standings: the race order, course-cutting penalties, a whole best lap of
// penalty costing a lap, the laps of a timed race, the end of the race
// offline and online, the frozen results, "@results.txt" of a scripted race
// against its golden file, and the check that the race's records agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <utility>

#include "course_fixture.h"
#include "race/progress.h"
#include "race/standings.h"
#include "support/test_support.h"
#include "terrain/terrain_file.h"

using racetest::course_test;

using racetest::online_course;

TEST_F(course_test, TheOrderIsGatesThenTheEarlierLastGateThenTheSlot) {
    const standings_entry a = {3, 5, 100}, more = {9, 6, 900}, earlier = {8, 5, 90}, same = {2, 5, 100};
    EXPECT_LT(compare_race_order(&more, &a), 0);
    EXPECT_LT(compare_race_order(&earlier, &a), 0);
    EXPECT_LT(compare_race_order(&same, &a), 0);
    EXPECT_GT(compare_race_order(&a, &same), 0);
    EXPECT_EQ(compare_race_order(&a, &a), 0);
    // Tied riders stand in slot order.
    for (int s : {4, 1, 6}) progress(rider(s), {10, 20});
    progress(rider(2), {10, 19});
    race_update_standings();
    ASSERT_EQ(race_state.live_count, 4);
    const int order[] = {2, 1, 4, 6};
    for (int i = 0; i < 4; i++) EXPECT_EQ(race_state.live_standings[i].slot, order[i]);
    EXPECT_EQ(race_state.live_standings[0].last_tick, 19);
}

TEST_F(course_test, CuttingGatesCostsTheTimeTheOthersTookPlusASecond) {
    course({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 9});
    // The others took 5.0 s on average from entry 3 to entry 6, the cutter 3.0 s.
    bike *cutter = rider(0);
    progress(cutter, {100, 200, 300, 400, -1, -1, 784});
    progress(rider(1), {100, 200, 300, 400, 600, 800, 1000});
    progress(rider(2), {100, 200, 300, 400, 700, 900, 1080});
    race_update_standings();
    EXPECT_EQ(expected_gate_time(3, 6), 640);
    EXPECT_EQ(cut_penalty(cutter, 7), 384);
    // Slower than the others through the stretch: no penalty.
    progress(cutter, {100, 200, 300, 400, -1, -1, 1300});
    EXPECT_EQ(cut_penalty(cutter, 7), 0);
    // A stretch nobody rode whole is expected to take 60 s.
    EXPECT_EQ(expected_gate_time(7, 9), 7680);
    // From the start: tick 0 on.
    EXPECT_EQ(expected_gate_time(-1, 0), 100);
}

TEST_F(course_test, AWholeBestLapOfPenaltyCostsALapInstead) {
    // Two first-lap entries, two per lap: laps end at entries 1, 3, 5, 7.
    course({0, 1}, {2, 1});
    race_clock.total_laps = 4;
    bike *a = rider(0), *b = rider(1);
    // Rider 0 cuts entries 2 and 3 (150 s of penalty) and has a best lap of 60 s (lap 4).
    progress(a, {1000, 2000, -1, -1, 3000, 4000, 5000, 4000 + 7680});
    progress(b, {900, 2000, 10000, 15000, 22072});
    a->finished = b->finished = 1;
    race_update_standings();
    ASSERT_EQ(race_state.results_final, 1);
    const standings_entry *f = race_state.final_standings;
    EXPECT_EQ(f[0].slot, 1);
    EXPECT_EQ(f[1].slot, 0);
    // Two laps less and 30 s more.
    EXPECT_EQ(f[1].gates, 4);
    EXPECT_EQ(f[1].last_tick, 4000 + 7680 + 3840);
    EXPECT_EQ(f[0].last_tick, 22072);
}

TEST_F(course_test, ATimedRaceFixesItsHalfWayLapAndItsLastLap) {
    course({0}, {1});  // every entry after the first ends a lap
    race_clock.race_length = 15 * 60 * 128;
    race_clock.extra_laps = 2;
    race_clock.total_laps = race_clock.half_way_lap = LAPS_UNREACHED;
    bike *leader = rider(0);
    rider(1);
    // Half time with 3 laps completed: the half-way lap is the 4th.
    progress(leader, {100, 30000, 60000});
    race_clock.tick = 15 * 30 * 128;
    race_update_standings();
    EXPECT_EQ(race_clock.half_way_lap, 4);
    EXPECT_EQ(race_clock.total_laps, LAPS_UNREACHED);
    // Lap 10 at 14:50, lap 11 at 16:20: the race ends after lap 13.
    std::vector<int> ticks = {100};
    for (int lap = 2; lap <= 9; lap++) ticks.push_back(lap * 10000);
    ticks.push_back(890 * 128);
    ticks.push_back(980 * 128);
    progress(leader, ticks);
    race_clock.tick = 980 * 128 + 1;
    race_update_standings();
    EXPECT_EQ(race_clock.total_laps, 13);
    EXPECT_EQ(race_clock.half_way_lap, 4);
}

TEST_F(course_test, OfflineEveryRiderMustFinishAndTheResultsThenFreeze) {
    race_clock.total_laps = 1;
    bike *a = rider(0), *robot = rider(1, SLOT_ROBOT);
    progress(a, {10, 20, 30});
    a->finished = 1;
    progress(robot, {12});
    race_update_standings();
    EXPECT_EQ(race_state.results_final, 0);
    robot->finished = 1;
    race_update_standings();
    ASSERT_EQ(race_state.results_final, 1);
    standings_entry live[2] = {race_state.live_standings[0], race_state.live_standings[1]};
    standings_entry fin[2] = {race_state.final_standings[0], race_state.final_standings[1]};
    // From now on nothing changes until the next reset.
    progress(robot, {12, 22, 32, 42});
    race_update_standings();
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(race_state.live_standings[i].slot, live[i].slot);
        EXPECT_EQ(race_state.live_standings[i].gates, live[i].gates);
        EXPECT_EQ(race_state.final_standings[i].gates, fin[i].gates);
    }
}

TEST_F(online_course, OnlineAStaleRemoteRiderDoesNotHoldUpTheEnd) {
    race_clock.total_laps = 1;
    net_client.own_slot = 0;
    bike *me = rider(0), *remote = rider(1, SLOT_REMOTE);
    progress(me, {10, 20, 30});
    me->finished = 1;
    progress(remote, {12});
    race_clock.tick = 1000;
    net_rider_timing[1].newest_tick = 1000 - 127;
    race_update_standings();
    EXPECT_EQ(race_state.results_final, 0);
    net_rider_timing[1].newest_tick = 1000 - 128;
    race_update_standings();
    EXPECT_EQ(race_state.results_final, 1);
}

TEST_F(online_course, OnlineTheStandingsComeEvery512TicksAndAfterEveryGate) {
    bike *me = rider(0);
    net_client.own_slot = 0;
    progress(me, {10, 20});
    for (int t = 0; t < 1100; t++) {
        race_clock.tick = t;
        // The rider's last gate tick is the tick: an update shows it.
        progress(me, {10, 20, t});
        race_tick();
        bool updated = race_state.live_count == 1 && race_state.live_standings[0].last_tick == t;
        EXPECT_EQ(updated, t + 1 == 511 || t + 1 == 1023) << t;
    }
}

TEST_F(course_test, TheResultsFileOfAScriptedRaceMatchesItsGoldenFile) {
    std::snprintf(current_track.folder, sizeof current_track.folder, "flats");
    race_clock.start_tick = 1664;
    race_clock.total_laps = race_clock.extra_laps = 2;
    bike *seven = rider(0, SLOT_LOCAL, "7"), *twelve = rider(1, SLOT_ROBOT, "12"), *slow = rider(2, SLOT_ROBOT, "133");
    // Number 7 skips entry 4; number 133 finishes at its first lap line after the leader's finish.
    progress(seven, {2000, 2600, 3300, 4000, -1, 5000, 5600, 6400});
    progress(twelve, {2100, 2700, 3400, 4100, 4700, 5300, 5900, 6500});
    progress(slow, {2200, 2900, 6600});
    seven->finished = twelve->finished = 1;
    race_update_standings();
    ASSERT_EQ(race_state.results_final, 1);
    std::string written = rvtest::read_file(home.file("Rutvane/results.txt"));
    ASSERT_FALSE(written.empty());
    std::string golden = rvtest::read_file(std::string(RV_SOURCE_DIR) + "/tests/race/results_golden.txt");
    ASSERT_FALSE(golden.empty());
    // Every line ends with CR LF; the date is the writing time.
    EXPECT_EQ(std::regex_replace(written, std::regex("Date=[0-9]+"), "Date=*"), golden);
    long date = std::atol(written.c_str() + written.find("Date=") + 5);
    EXPECT_LE(std::labs(date - (long)std::time(nullptr)), 5);
}

namespace {

struct broken_record {
    const char *what;
    std::function<void()> apply;
    int valid;  // what race_validate answers then
};

}  // namespace

// What a standings update leaves agrees; each kind of record that disagrees
// is found.
TEST_F(course_test, TheRaceRecordsAgreeAfterAnUpdateAndABrokenOneIsFound) {
    bike *a = rider(0), *robot = rider(3, SLOT_ROBOT), *c = rider(5);
    progress(a, {10, 20, 30});
    progress(robot, {12, 22});
    progress(c, {11, -1, 31});
    race_update_standings();
    ASSERT_EQ(race_validate(), 1);
    // In race order: a (3 gates, tick 30), c (3 gates, tick 31), the robot (2 gates).
    ASSERT_EQ(race_state.live_count, 3);
    standings_entry *live = race_state.live_standings, *final = race_state.final_standings;
    auto results_in = [&] {
        for (int i = 0; i < 3; i++) final[i] = live[i];
        race_state.results_final = 1;
    };
    const broken_record cases[] = {
        {"a rider listed twice", [&] { live[1].slot = live[0].slot; }, 0},
        {"a rider left out", [&] { race_state.live_count--; }, 0},
        {"a place of an empty slot", [&] { live[2].slot = 9; }, 0},
        {"a place beyond the slots", [&] { live[2].slot = RIDER_SLOTS; }, 0},
        {"two riders out of race order", [&] { std::swap(live[0], live[1]); }, 0},
        {"gates that are not the rider's", [&] { live[0].gates++; }, 0},
        {"a last tick that is not the rider's", [&] { live[1].last_tick--; }, 0},
        {"more live entries than slots", [&] { race_state.live_count = RIDER_SLOTS + 1; }, 0},
        {"gates passed below zero", [&] { a->gates_passed = -1; }, 0},
        {"gates passed beyond the tick list's limit", [&] { robot->gates_passed = GATE_ENTRY_LIMIT + 1; }, 0},
        {"a finished flag that is no flag", [&] { c->finished = 2; }, 0},
        {"final standings of the same riders in order", results_in, 1},
        {"final standings with a rider twice",
         [&] {
             results_in();
             final[2].slot = final[0].slot;
         },
         0},
        {"final standings out of race order",
         [&] {
             results_in();
             std::swap(final[1], final[2]);
         },
         0},
    };
    const race_state_t kept = race_state;
    for (const broken_record &r : cases) {
        SCOPED_TRACE(r.what);
        r.apply();
        EXPECT_EQ(race_validate(), r.valid);
        race_state = kept;
        a->gates_passed = c->gates_passed = 3;
        robot->gates_passed = 2;
        c->finished = 0;
    }
    EXPECT_EQ(race_validate(), 1);
}

// In the builds with assertions a standings update over a broken record ends
// the program at once, naming the check.
TEST_F(course_test, AStandingsUpdateOverABrokenRecordStopsDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of release builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bike *a = rider(0);
    progress(a, {10, 20});
    race_update_standings();
    a->gates_passed = -3;
    EXPECT_DEATH(race_update_standings(), "Assertion failed: race_validate\\(\\)");
#endif
}
