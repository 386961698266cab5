// Standings: the race order, course-cutting penalties, a whole best lap of
// penalty costing a lap, the laps of a timed race, the end of the race
// offline and online, the frozen results, the best lap named in the results
// file and "@results.txt" of a scripted race against its golden file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "course_fixture.h"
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
    update_standings();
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
    update_standings();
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
    update_standings();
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
    update_standings();
    EXPECT_EQ(race_clock.half_way_lap, 4);
    EXPECT_EQ(race_clock.total_laps, LAPS_UNREACHED);
    // Lap 10 at 14:50, lap 11 at the time of the row: the race ends two
    // laps after the first lap completed at or after 15:00.
    struct last_lap_case {
        const char *what;
        int lap_11_tick, total_laps;
    };
    const last_lap_case cases[] = {
        {"lap 11 at 16:20", 980 * 128, 13},
        {"lap 11 at 15:00", 900 * 128, 13},
        {"lap 11 a tick before 15:00: open until lap 12", 900 * 128 - 1, LAPS_UNREACHED},
    };
    for (const last_lap_case &c : cases) {
        SCOPED_TRACE(c.what);
        race_clock.total_laps = LAPS_UNREACHED;
        std::vector<int> ticks = {100};
        for (int lap = 2; lap <= 9; lap++) ticks.push_back(lap * 10000);
        ticks.push_back(890 * 128);
        ticks.push_back(c.lap_11_tick);
        progress(leader, ticks);
        race_clock.tick = std::max(c.lap_11_tick, 900 * 128) + 1;
        update_standings();
        EXPECT_EQ(race_clock.total_laps, c.total_laps);
        EXPECT_EQ(race_clock.half_way_lap, 4);
    }
}

TEST_F(course_test, OfflineEveryRiderMustFinishAndTheResultsThenFreeze) {
    race_clock.total_laps = 1;
    bike *a = rider(0), *robot = rider(1, SLOT_ROBOT);
    progress(a, {10, 20, 30});
    a->finished = 1;
    progress(robot, {12});
    update_standings();
    EXPECT_EQ(race_state.results_final, 0);
    robot->finished = 1;
    update_standings();
    ASSERT_EQ(race_state.results_final, 1);
    standings_entry live[2] = {race_state.live_standings[0], race_state.live_standings[1]};
    standings_entry fin[2] = {race_state.final_standings[0], race_state.final_standings[1]};
    // From now on nothing changes until the next reset.
    progress(robot, {12, 22, 32, 42});
    update_standings();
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
    update_standings();
    EXPECT_EQ(race_state.results_final, 0);
    net_rider_timing[1].newest_tick = 1000 - 128;
    update_standings();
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

TEST_F(course_test, TheResultsFileNamesTheFastestLapAfterTheFirstAndTheEarlierOfATie) {
    course({0}, {1});  // every entry ends a lap
    race_clock.total_laps = 3;
    bike *b = rider(0);
    struct best_case {
        const char *what;
        std::vector<int> ticks;  // the ends of laps 1 to 3
        int best_lap;
    };
    const best_case cases[] = {
        {"the third faster", {1000, 2000, 2900}, 3},
        {"the second faster", {1000, 1900, 2900}, 2},
        {"a tie keeps the second", {1000, 2000, 3000}, 2},
        {"the first never counts", {500, 1500, 2600}, 2},
    };
    for (const best_case &c : cases) {
        SCOPED_TRACE(c.what);
        race_state.results_final = 0;
        progress(b, c.ticks);
        b->finished = 1;
        update_standings();
        ASSERT_EQ(race_state.results_final, 1);
        std::string written = rvtest::read_file(home.file("Rutvane/results.txt"));
        // The rider's row: number, bike, laps, total time, best lap, best time.
        size_t row = written.find("\n   7 |");
        ASSERT_NE(row, std::string::npos) << written;
        char number[8], model[16], total[16];
        int laps = 0, best = -1;
        ASSERT_EQ(
            std::sscanf(written.c_str() + row, " %7s | %15s | %d | %15s | %d", number, model, &laps, total, &best), 5);
        EXPECT_EQ(laps, 3);
        EXPECT_EQ(best, c.best_lap);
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
    update_standings();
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
