// Line learning through the gate-progress hooks on a hand-made course: a
// human's segments become lines one segment late, a crash cancels its
// segment, robots' runs and failures are booked, the slot to replace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/util.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/learning.h"
#include "race/lines.h"
#include "race/progress.h"
#include "support/test_support.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/vehicle_fixture.h"

namespace {

// Three first-lap entries and a lap of three, every entry ending a segment.
int sequence[6] = {0, 1, 2, 3, 4, 2};

struct learning_test : vtest::world_test {
    bike *b = nullptr;
    void SetUp() override {
        world_test::SetUp();
        gate_sequence = {sequence, 3, sequence + 3, 3, 3, 3};
        autopilot_segment_count = 6;
        autopilot_segments = (autopilot_segment *)std::calloc(6, sizeof(autopilot_segment));
        best_chains = (int *)std::calloc(18, sizeof(int));
        for (int s = 0; s < 6; s++)
            for (autopilot_line &l : autopilot_segments[s].lines) autopilot_line_empty(&l);
        line_id_counter = 0;
        b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_reset(b);
        bike_stand_on_ground(b, 200, 200, 0);
        race_clock = {};
        debug_level = 1;
    }
    void TearDown() override {
        debug_level = 0;
        bike_destroy(b);
        lines_empty_all();
        std::free(autopilot_segments);
        std::free(best_chains);
        autopilot_segments = nullptr;
        best_chains = nullptr;
        autopilot_segment_count = 0;
        gate_sequence = {};
        world_test::TearDown();
    }
    // Rides on for a second (moving the bike 20 ft along -z), sampling every 32 ticks.
    void ride_second() {
        for (int t = 0; t < 128; t++) {
            race_clock.tick++;
            if (race_clock.tick % 32 == 0) bike_translate(b, 0, 0, -5);
            learning_sample(b);
        }
    }
    // Crosses entry k as its next entry, as the gate progress does.
    void cross(int k) {
        if (b->stall_flag != 0) learning_spoil_segment(b);
        b->gates_passed = k;
        race_set_gate_tick(b, k, race_clock.tick);
        learning_end_of_segment(b, k, 1);
        b->gates_passed = k + 1;
        b->stall_flag = 0;
    }
    std::string log() { return rvtest::read_file(home.file("lastlog.txt")); }
};

autopilot_line line_of(int runs, int failures, int total_pair, int learned_pair) {
    autopilot_line l{};
    l.runs = runs;
    l.failures = failures;
    l.total_pair_ticks = total_pair;
    l.learned_pair_ticks = learned_pair;
    return l;
}

}  // namespace

TEST(line_score, ExpectedTimesOfSlots) {
    struct score_case {
        autopilot_line l;
        int score;
    };
    const score_case cases[] = {
        {line_of(10, 0, 9500, 0), 950}, {line_of(4, 4, 4000, 0), 1000 + 320}, {line_of(0, 2, 0, 800), 1000 + 640},
        {line_of(0, 0, 0, 900), 1125},  {line_of(0, 0, 0, 1000000), 1250000},  // an empty slot
    };
    for (const score_case &c : cases) EXPECT_EQ(autopilot_line_score(&c.l), c.score);
}

TEST_F(learning_test, AHumansSegmentsBecomeLinesOneSegmentLateAndACrashCancelsOne) {
    ride_second();
    cross(0);
    // Segment 0 never becomes a line at its own end.
    for (int s = 0; s < 6; s++) EXPECT_EQ(lines_occupied(&autopilot_segments[s]), 0) << s;
    ride_second();
    b->stall_flag = 1;  // a crash in segment 1
    ride_second();
    cross(1);
    // Segment 0's samples are its line now, timed by the lap.
    ASSERT_EQ(lines_occupied(&autopilot_segments[0]), 1);
    const autopilot_line &l = autopilot_segments[0].lines[0];
    EXPECT_EQ(l.point_count, 4);
    EXPECT_EQ(l.learned_ticks, 128);
    EXPECT_EQ(l.learned_pair_ticks, 128 + 256);
    EXPECT_EQ(l.line_id, 1);
    EXPECT_EQ(l.runs, 0);
    ride_second();
    cross(2);
    // Segment 1 was spoiled by the crash.
    EXPECT_EQ(lines_occupied(&autopilot_segments[1]), 0);
    EXPECT_NE(log().find("auto pilot: 1 canceled"), std::string::npos);
    ride_second();
    cross(3);
    EXPECT_EQ(lines_occupied(&autopilot_segments[2]), 1);
}

TEST_F(learning_test, ARobotOffItsPathAtAGateBooksAFailure) {
    autopilot_line &line = autopilot_segments[1].lines[4];
    line.points = (line_point *)std::malloc(sizeof(line_point) * 3);
    line.point_count = 3;
    line.line_id = 7;
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    b->personality = 1;
    for (float offset : {0.0f, 5.0f}) {
        SCOPED_TRACE(offset);
        // The path runs along -z past the bike, offset to its side.
        b->robot_path.count = 0;
        for (int i = 0; i < 6; i++) {
            line_point q = {(float)p[0] + offset, (float)p[1], (float)p[2] + 10 - 5.0f * i, 0, 0};
            ASSERT_TRUE(growable_array_append(&b->robot_path, &q));
        }
        b->path_index = 5;
        b->recent_line_ids[1] = 7;
        b->recent_line_ids[2] = 3;
        race_clock.tick += 500;
        race_set_gate_tick(b, 0, race_clock.tick - 300);
        b->gates_passed = 1;
        race_set_gate_tick(b, 1, race_clock.tick);
        learning_end_of_segment(b, 1, 1);
    }
    // At rest on its path the run counts for no line of segment 0 (none
    // followed); 5 ft off, segment 1's line is charged.
    EXPECT_EQ(line.failures, 1);
    for (int id : b->recent_line_ids) EXPECT_EQ(id, 0);
}

TEST_F(learning_test, TheSlotToReplace) {
    autopilot_segment &seg = autopilot_segments[0];
    // A full segment of lines starting apart (each score x 3/4) ...
    auto fill_all = [&](int proven) {
        for (int i = 0; i < LINE_SLOTS; i++) {
            autopilot_line &l = seg.lines[i];
            autopilot_line_empty(&l);
            l.points = (line_point *)std::malloc(sizeof(line_point));
            l.points[0] = {10.0f * i, 0, 0, 20, 0};
            l.point_count = 1;
            l.learned_pair_ticks = 800;
            if (i < proven) {
                l.runs = 10;
                l.total_pair_ticks = 10 * (2000 + 4 * i);  // the slowest proven line is the last
            }
        }
    };
    fill_all(30);
    EXPECT_EQ(autopilot_pick_slot_to_replace(&seg), 29);
    fill_all(10);
    int pick = autopilot_pick_slot_to_replace(&seg);
    EXPECT_GE(pick, 10);
    // Crowded lines keep their whole score: two sharing a start lose to the isolated.
    fill_all(0);
    seg.lines[20].points[0].x = seg.lines[21].points[0].x + 1;
    EXPECT_TRUE(autopilot_pick_slot_to_replace(&seg) == 20 || autopilot_pick_slot_to_replace(&seg) == 21);
    // A candidate of 800 ticks replaces an untested 900 but not a 10-run 950.
    autopilot_line untested = line_of(0, 0, 0, 900), proven = line_of(10, 0, 9500, 0);
    EXPECT_LE(800 * 5 / 4, autopilot_line_score(&untested));
    EXPECT_GT(800 * 5 / 4, autopilot_line_score(&proven));
    for (autopilot_line &l : seg.lines) autopilot_line_empty(&l);
    EXPECT_EQ(autopilot_pick_slot_to_replace(&seg), -1);
}
