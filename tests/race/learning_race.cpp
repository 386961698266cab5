// Learning end to end on "flats": a rider who is not a robot, posed along a
// recorded path beside the generated lines as a replayed rider is, leaves
// new lines in the table; with learning on the next reset writes them to
// the home folder's lines file, and the table read back from it is equal.
#include <gtest/gtest.h>

#include <vector>

#include "core/settings.h"
#include "front/widgets.h"
#include "race/autopilot.h"
#include "race/gates.h"
#include "race/lines.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

using racetest::race_world;

namespace {

struct table_copy {
    std::vector<std::vector<std::vector<line_point>>> lines;  // by segment, occupied slots in order
};
table_copy copy_table() {
    table_copy t;
    t.lines.resize(autopilot_segment_count);
    for (int s = 0; s < autopilot_segment_count; s++)
        for (const autopilot_line &l : autopilot_segments[s].lines)
            if (l.point_count > 0) t.lines[s].emplace_back(l.points, l.points + l.point_count);
    return t;
}

}  // namespace

TEST_F(race_world, ARiddenLapLeavesLinesThatTheNextResetWritesAndReadsBack) {
    std::snprintf(folder_b, sizeof folder_b, "flats");
    track_choice.selected = 1;
    lines_learning = 1;
    ASSERT_EQ(race_reset({.laps = 5, .skill = 2}), 1);
    // No request at all: a robot in slot 0; make it the rider to pose instead.
    bike *b = rider_slot_table[0].bike;
    ASSERT_NE(b, nullptr);
    b->personality = 0;
    rider_slot_table[0].kind = SLOT_LOCAL;
    const int F = autopilot_first_lap_segments(), L = autopilot_lap_segments();
    ASSERT_GT(L, 0);
    table_copy generated = copy_table();
    // The recorded path: the centre lines of the first lap and two laps, 1.5 ft aside.
    std::vector<line_point> path;
    for (int k = 0; k < F + 2 * L; k++) {
        const autopilot_line &l = autopilot_segments[autopilot_segment_index(k)].lines[0];
        for (int i = 0; i < l.point_count; i++) {
            line_point q = l.points[i];
            q.x += 1.5f;
            path.push_back(q);
        }
    }
    race_clock.tick = 0;
    for (size_t i = 0; i + 1 < path.size(); i++)
        for (int t = 0; t < 32; t++) {
            float f = t / 32.0f;
            const line_point &p = path[i], &q = path[i + 1];
            const dReal *at = dBodyGetPosition(bike_frame_body(b));
            float x = p.x + (q.x - p.x) * f, y = p.y + (q.y - p.y) * f, z = p.z + (q.z - p.z) * f;
            bike_translate(b, x - (float)at[0], y - (float)at[1], z - (float)at[2]);
            for (dBodyID body : b->bodies) dBodySetLinearVel(body, (q.x - p.x) * 4, 0, (q.z - p.z) * 4);
            race_check_gate_crossings(b);
            race_clock.tick++;
        }
    ASSERT_GE(b->gates_passed, gate_sequence.first_lap_count + gate_sequence.lap_count);
    table_copy learned = copy_table();
    int added = 0;
    for (int s = 0; s < autopilot_segment_count; s++)
        added += (int)(learned.lines[s].size() - generated.lines[s].size());
    EXPECT_GE(added, L);
    // The reset writes them into the home folder and reads them back.
    ASSERT_EQ(race_reset({.laps = 5, .skill = 2}), 1);
    EXPECT_FALSE(rvtest::read_file(home.file("Rutvane/flats/lines_expert")).empty());
    table_copy back = copy_table();
    ASSERT_EQ(back.lines.size(), learned.lines.size());
    for (int s = 0; s < autopilot_segment_count; s++) {
        ASSERT_EQ(back.lines[s].size(), learned.lines[s].size()) << s;
        for (size_t j = 0; j < back.lines[s].size(); j++) {
            ASSERT_EQ(back.lines[s][j].size(), learned.lines[s][j].size());
            for (size_t i = 0; i < back.lines[s][j].size(); i++) {
                EXPECT_NEAR(back.lines[s][j][i].x, learned.lines[s][j][i].x, 1e-5);
                EXPECT_NEAR(back.lines[s][j][i].speed, learned.lines[s][j][i].speed, 1e-5);
            }
        }
    }
    lines_learning = 0;
}
