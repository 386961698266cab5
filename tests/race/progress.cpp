// Gate progress: scripted front-wheel positions through a course of F = 3
// first-lap and L = 5 lap entries; cuts, riding back, the lap line that
// can't be skipped, jumps, finishes (a finishing robot's path slowed to a
// roll-out), lap times, segments, a course without gates, and the crossings
// without the race's hooks.
#include <gtest/gtest.h>

#include "course_fixture.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/progress.h"
#include "race/race_state.h"
#include "race/standings.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

using racetest::course_test;

namespace {

struct crossing_case {
    const char *what;
    std::vector<int> before;  // gate ticks before the tick (-1 skipped)
    int wheel_gate;           // checkpoint under the front wheel, -1 none
    float height;
    std::vector<int> after;  // the tick list after it
    int gates_after;
};

}  // namespace

TEST_F(course_test, CrossingsFromScriptedWheelPositions) {
    // Entries: 0..2 gates 0, 1, 2 (2 the lap line), 3..7 gates 3, 4, 5, 6, 2, 8.. again 3...
    const int T = 5000;
    const crossing_case cases[] = {
        {"the next gate", {10, 20, 30}, 3, 1, {10, 20, 30, T}, 4},
        {"cutting through n + 2", {10, 20, 30}, 5, 1, {10, 20, 30, -1, -1, T}, 6},
        {"through n + 1", {10, 20, 30}, 4, 1, {10, 20, 30, -1, T}, 5},
        // Moved back, the later entries stay in the list (it may be longer than the gates passed).
        {"back through skipped n - 2", {10, 20, 30, -1, -1, 60}, 4, 1, {10, 20, 30, -1, T, 60}, 5},
        {"back through skipped n - 3", {10, 20, 30, -1, -1, 60}, 3, 1, {10, 20, 30, T, -1, 60}, 4},
        {"again through passed n - 2", {10, 20, 30, 40, 50}, 3, 1, {10, 20, 30, 40, 50}, 5},
        {"the gate just passed is never tried", {10, 20, 30, 40}, 3, 1, {10, 20, 30, 40}, 4},
        {"a missed lap line blocks the gates after it", {10, 20, 30, 40, 50, 60}, 3, 1, {10, 20, 30, 40, 50, 60}, 6},
        {"the lap line itself", {10, 20, 30, 40, 50, 60, 70}, 2, 1, {10, 20, 30, 40, 50, 60, 70, T}, 8},
        {"jumping a gate counts", {10, 20, 30}, 3, 40, {10, 20, 30, T}, 4},
        {"behind the gate is not through it", {10, 20, 30}, -1, 1, {10, 20, 30}, 3},
        {"the first gate from the grid", {}, 0, 1, {T}, 1},
        {"the first lap's lap line can't be cut", {10}, 3, 1, {10}, 1},
    };
    bike *b = rider(0);
    rider(1);  // someone behind, for the standings
    for (const crossing_case &c : cases) {
        SCOPED_TRACE(c.what);
        progress(b, c.before);
        b->finished = 0;
        race_clock.tick = T;
        wheel_at(b, c.wheel_gate, c.height);
        race_check_gate_crossings(b);
        EXPECT_EQ(ticks_of(b), c.after);
        EXPECT_EQ(race_gates_passed(b), c.gates_after);
    }
    // Behind a gate's plane (wheel on the far side of its direction) is no crossing.
    progress(b, {10, 20, 30});
    dBodySetPosition(b->bodies[BODY_FRONT_WHEEL], 299, 1, 50);
    race_check_gate_crossings(b);
    EXPECT_EQ(race_gates_passed(b), 3);
}

TEST_F(course_test, TheLeaderFinishesOnItsLastLapAndTheOthersAtTheirNextLapLine) {
    race_clock.total_laps = 2;  // the finish is entry 3 - 1 + 5 = 7
    bike *leader = rider(0, SLOT_ROBOT), *behind = rider(1), *lapped = rider(2, SLOT_ROBOT);
    // The two robots ride five path points at 20 ft/s (the last a jump);
    // when one finishes, the path from its place falls to 0.4 of that speed.
    const float path_speeds[] = {20, 20, 20, 20, -20}, rolled_out[] = {20, 17, 14, 11, -8};
    for (bike *robot : {leader, lapped}) {
        robot->personality = 1;
        for (float v : path_speeds) {
            const line_point p = {0, 0, 0, v, 0};
            ASSERT_TRUE(growable_array_append(&robot->robot_path, &p));
        }
    }
    auto expect_path_speeds = [](const char *who, bike *robot, const float *speeds) {
        SCOPED_TRACE(who);
        ASSERT_EQ(robot->robot_path.count, 5);
        for (int i = 0; i < 5; i++)
            EXPECT_FLOAT_EQ(growable_array_at<line_point>(&robot->robot_path, i)->speed, speeds[i]) << i;
    };
    progress(leader, {10, 20, 30, 40, 50, 60, 70});
    progress(behind, {12, 22, 32, 42});
    progress(lapped, {15});
    race_update_standings();
    race_clock.tick = 100;
    wheel_at(leader, 2);
    race_check_gate_crossings(leader);
    EXPECT_EQ(leader->finished, 1);
    expect_path_speeds("the leader at its finish", leader, rolled_out);
    EXPECT_EQ(race_state.live_standings[0].slot, 0);
    EXPECT_EQ(race_state.live_standings[0].gates, 8);
    // Riding on through gates that end no lap finishes nobody.
    race_clock.tick = 110;
    wheel_at(behind, 4);
    race_check_gate_crossings(behind);
    EXPECT_EQ(behind->finished, 0);
    EXPECT_EQ(race_rider_finished(behind), 0);
    // The lapped rider finishes at its first lap line, the other at its second.
    race_clock.tick = 120;
    wheel_at(lapped, 1);
    race_check_gate_crossings(lapped);
    EXPECT_EQ(race_rider_finished(lapped), 0);
    expect_path_speeds("the lapped robot at a gate", lapped, path_speeds);
    race_clock.tick = 130;
    wheel_at(lapped, 2);
    race_check_gate_crossings(lapped);
    EXPECT_EQ(lapped->finished, 1);
    expect_path_speeds("the lapped robot at its lap line", lapped, rolled_out);
    EXPECT_EQ(race_laps_completed(lapped), 1);
    // A finished rider's progress stops.
    race_clock.tick = 140;
    wheel_at(lapped, 3);
    race_check_gate_crossings(lapped);
    EXPECT_EQ(race_gates_passed(lapped), 3);
    // Its lap line passed after the leader's finish: checked as finished too.
    progress(behind, {12, 22, 32, 42, 52, 62, 72, 150});
    behind->finished = 0;
    EXPECT_EQ(race_rider_finished(behind), 1);
    EXPECT_EQ(behind->finished, 1);
    // Moved back before the lap, the flag goes.
    race_set_gates_passed(behind, 5);
    EXPECT_EQ(behind->finished, 0);
    EXPECT_EQ(behind->gate_ticks.count, 5);
}

TEST_F(course_test, LapTimesAndLapsFromTheGateTicks) {
    race_clock.start_tick = 1000;
    bike *b = rider(0);
    // Laps end at entries 2, 7, 12.
    progress(b, {1100, 1200, 1640, 1700, 1800, 1900, 2000, 2920, 3000, 3100, 3200, 3300, -1, 3400});
    EXPECT_EQ(race_laps_completed(b), 3);
    EXPECT_FLOAT_EQ(race_lap_time(b, 1), 5.0f);   // 640 ticks from the drop
    EXPECT_FLOAT_EQ(race_lap_time(b, 2), 10.0f);  // 1280 ticks
    EXPECT_FLOAT_EQ(race_lap_time(b, 3), 0.0f);   // its lap line was skipped
    EXPECT_FLOAT_EQ(race_lap_time(b, -1), 0.0f);  // the last completed lap is lap 3
    EXPECT_FLOAT_EQ(race_lap_time(b, 0), 0.0f);
    EXPECT_FLOAT_EQ(race_lap_time(b, 4), 0.0f);
    progress(b, {1100, 1200, 1640, 1700, 1800, 1900, 2000, 2920});
    EXPECT_FLOAT_EQ(race_lap_time(b, -1), 10.0f);
}

TEST_F(course_test, SegmentsCountOnlyTheEntriesThatEndOne) {
    // Two first-lap entries end segments, one does not; the lap has 3 of 5.
    course({0, 100001, 2}, {3, 100004, 5, 100006, 2});
    const int expected[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2},  {4, 3}, {5, 3},
                               {6, 4}, {7, 4}, {8, 5}, {13, 8}, {14, 9}};
    for (const auto &e : expected) EXPECT_EQ(race_segment_of_gate_count(e[0]), e[1]) << e[0];
    // Through a flagged entry the tick is taken like any other.
    bike *b = rider(0);
    progress(b, {10});
    race_clock.tick = 77;
    wheel_at(b, 1);
    race_check_gate_crossings(b);
    EXPECT_EQ(ticks_of(b), (std::vector<int>{10, 77}));
}

TEST_F(course_test, ATrackWithoutGatesHasNoLapsNoTimesAndNoCrossings) {
    bike *b = rider(0);
    progress(b, {10, 20, 30, 40});
    checkpoints = nullptr;
    checkpoint_count = 0;
    gate_sequence = {};
    EXPECT_EQ(race_laps_completed(b), 0);
    EXPECT_FLOAT_EQ(race_lap_time(b, 1), 0.0f);
    wheel_at(b, 0);
    race_check_gate_crossings(b);
    EXPECT_EQ(race_gates_passed(b), 4);
    EXPECT_EQ(race_segment_of_gate_count(5), 0);
}

TEST_F(course_test, GateTicksFromOutsideAreBounded) {
    bike *b = rider(0);
    EXPECT_EQ(race_gate_tick(b, -1), -1);
    EXPECT_EQ(race_gate_tick(b, 0), -1);
    race_set_gate_tick(b, 3, 99);
    EXPECT_EQ(ticks_of(b), (std::vector<int>{-1, -1, -1, 99}));
    race_set_gate_tick(b, -5, 1);
    // A wild entry number is refused instead of growing the list to it.
    race_set_gate_tick(b, GATE_ENTRY_LIMIT, 5);
    race_set_gate_tick(b, 2000000000, 5);
    EXPECT_EQ(b->gate_ticks.count, 4);
    race_set_gate_tick(b, GATE_ENTRY_LIMIT - 1, 5);
    EXPECT_EQ(b->gate_ticks.count, GATE_ENTRY_LIMIT);
    EXPECT_EQ(race_gate_tick(b, GATE_ENTRY_LIMIT - 1), 5);
    race_set_gates_passed(b, 2);
    EXPECT_EQ(race_gates_passed(b), 2);
    EXPECT_EQ(b->gate_ticks.count, 2);
    EXPECT_EQ(b->stall_flag, 0);
}

TEST_F(course_test, WithoutTheRaceHooksTheCrossingsCountTheSame) {
    // Through the first lap to the finish, a mishap on the way: with the
    // race's hooks as the program installs them, then with none, as before
    // start-up.
    race_clock.total_laps = 1;
    bike *b = rider(0);
    rider(1);
    struct outcome {
        std::vector<int> ticks;
        int gates, finished;
    };
    auto ride = [&] {
        progress(b, {});
        b->finished = 0;
        for (int gate = 0; gate < 3; gate++) {
            race_clock.tick = 100 + 10 * gate;
            b->stall_flag = gate == 1;
            wheel_at(b, gate);
            race_check_gate_crossings(b);
        }
        return outcome{ticks_of(b), race_gates_passed(b), b->finished};
    };
    const outcome hooked = ride();
    EXPECT_EQ(hooked.ticks, (std::vector<int>{100, 110, 120}));
    EXPECT_EQ(hooked.finished, 1);
    progress_hooks = {};
    const outcome bare = ride();
    EXPECT_EQ(bare.ticks, hooked.ticks);
    EXPECT_EQ(bare.gates, hooked.gates);
    EXPECT_EQ(bare.finished, hooked.finished);
}
