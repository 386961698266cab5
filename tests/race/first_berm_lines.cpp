// Rabbithill's first lap from the lanes' starts through the first berm: the
// grid places' lines, ridden there by the whole field in waves a bike's
// length or two apart, hold one speed once they have picked up speed after
// the start's holds, neither braking for the lanes' bend or the berm's
// apexes nor opening up between them. Lines that did had the front row
// braking hard for the riders ahead, then at full throttle with the front
// wheel light while leaning, and riders nose to tail in a lane braking into
// an apex, each with the next wave arriving behind. And round the berm's
// tightest apex the lanes leave riders abreast out of each other's way.
#include <gtest/gtest.h>

#include "line_table.h"
#include "race/autopilot.h"
#include "race/gates.h"
#include "race_fixture.h"

using racetest::race_world;

namespace {

// The first lap's segments from the lanes' starts to the first berm's exit
// (the grid places' own lines end there).
constexpr int LANES_START_SEGMENT = 2, FIRST_BERM_SEGMENT = 3;
// A line's samples lie 32 ticks apart: speeding up is a rise of more than
// this from one to the next, and one speed is within this of it.
constexpr float SPEED_SLACK_FT_S = 1.0f;
// The berm's far side, round its second and tightest apex, by the course's
// own map (nothing else of the first lap's lines lies in it).
constexpr float FAR_SIDE_WEST_X = 960, FAR_SIDE_NORTH_Z = 1350, FAR_SIDE_SOUTH_Z = 1480;
// The waves of one lane ride one line there: two lines nearer than this are
// one lane's.
constexpr float ONE_LANE_FT = 1.0f;
// A robot keeps behind a rider inside the box it rides over in the next
// second, 2 ft either side of its way.
constexpr float RIDER_BOX_WIDTH_FT = 4.0f;

}  // namespace

TEST_F(race_world, TheFirstLapsLinesHoldOneSpeedThroughTheFirstBerm) {
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("rabbithill", skill), 1);
        ASSERT_GT(autopilot_first_lap_segments(), FIRST_BERM_SEGMENT);
        int lines = 0;
        for (int s = LANES_START_SEGMENT; s <= FIRST_BERM_SEGMENT; s++)
            for (const autopilot_line &l : autopilot_segments[s].lines) {
                if (!l.points || l.point_count < 2) continue;
                lines++;
                bool holding = false;
                float held = 0;
                for (int i = 1; i < l.point_count; i++) {
                    const float v = l.points[i].speed;
                    if (!holding && v <= l.points[i - 1].speed + SPEED_SLACK_FT_S)
                        holding = true, held = l.points[i - 1].speed;
                    if (holding) {
                        EXPECT_NEAR(v, held, SPEED_SLACK_FT_S)
                            << "segment " << s << " at " << l.points[i].x << " " << l.points[i].z;
                    }
                }
            }
        EXPECT_GT(lines, 0);
    }
}

TEST_F(race_world, TheFirstBermsLanesKeepNeighboursOutOfEachOthersBoxRoundItsTightestApex) {
    // The whole field rides the first berm's lanes abreast. Lanes a little
    // over 3 ft apart round its tightest apex put every rider inside its
    // neighbours' boxes with a few inches between the bars: one running
    // wide there touched its neighbour, which braked, fell opening the
    // throttle again while leaning, and the next waves rode into it.
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("rabbithill", skill), 1);
        ASSERT_GT(autopilot_first_lap_segments(), FIRST_BERM_SEGMENT);
        auto far_side = [](const line_point &p) {
            return p.x > FAR_SIDE_WEST_X && p.z > FAR_SIDE_NORTH_Z && p.z < FAR_SIDE_SOUTH_Z;
        };
        int checked = 0;
        float nearest = 1e30f;
        line_point at = {};
        for (const autopilot_line &la : autopilot_segments[FIRST_BERM_SEGMENT].lines)
            for (const autopilot_line &lb : autopilot_segments[FIRST_BERM_SEGMENT].lines) {
                if (&la == &lb || !la.points || !lb.points || la.point_count < 2 || lb.point_count < 2) continue;
                for (int i = 0; i < la.point_count; i++) {
                    const line_point &p = la.points[i];
                    if (!far_side(p)) continue;
                    checked++;
                    const float d = racetest::distance_to_line_xz(p, lb);
                    if (d > ONE_LANE_FT && d < nearest) nearest = d, at = p;
                }
            }
        EXPECT_GT(checked, 0) << "lines pass the berm's far side";
        EXPECT_GE(nearest, RIDER_BOX_WIDTH_FT) << "at [" << at.x << " " << at.z << "]";
    }
}
