// Rabbithill's first lap from the lanes' starts through the first berm: the
// grid places' lines, ridden there by the whole field in waves a bike's
// length or two apart, hold one speed once they have picked up speed after
// the start's holds, neither braking for the lanes' bend or the berm's
// apexes nor opening up between them. Lines that did had the front row
// braking hard for the riders ahead, then at full throttle with the front
// wheel light while leaning, and riders nose to tail in a lane braking into
// an apex, each with the next wave arriving behind. And round the berm's
// tightest apex the lanes leave riders abreast out of each other's way. On
// the later laps the lines do their braking for the berm and the long sweep
// out of it, and for the last turn onto the start straight, before they lean.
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
// A stretch of the lap's lines by the course's own map.
struct map_box {
    const char *name;
    float west_x, east_x, north_z, south_z;
};
// The long turns the later laps' field comes into strung out along the
// lanes, each box holding nothing else of the lap's lines: the first berm
// and the sweep out of it down to the tabletop's foot, east of the start
// straight's end, and the last turn onto the start straight, from the end of
// the straight before it to the start straight's first feet.
constexpr map_box LONG_TURNS[] = {{"the first berm and the sweep", 880, 1000, 1300, 1510},
                                  {"the last turn onto the start straight", 510, 620, 1480, 1630}};
// Leaning past this (rad) a line slows by no more than this (ft/s^2): a bike
// rolling off the throttle.
constexpr float LEANING_RAD = 0.2f, MOST_LEANING_SLOWING_FT_S2 = 2.0f;
constexpr float LINE_SAMPLE_S = 0.25f;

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

TEST_F(race_world, TheLaterLapsLinesBrakeForTheirLongTurnsBeforeLeaning) {
    // On the later laps the field comes into the first berm and into the last
    // turn strung out along the lanes, several riders to a lane. Lines that
    // sped up between a turn's tight parts and braked back at the full rate
    // while leaning 0.4-0.5 had the riders of a lane closing up in the lean;
    // one braking at full there for the rider just ahead, its front wheel
    // light, ran its lean away to the inside, and the riders behind came down
    // on it.
    for (int skill = 0; skill < 3; skill++) {
        ASSERT_EQ(reset_data_race("rabbithill", skill), 1);
        const int first = autopilot_first_lap_segments(), segments = first + autopilot_lap_segments();
        for (const map_box &box : LONG_TURNS) {
            SCOPED_TRACE(testing::Message() << "skill " << skill << ", " << box.name);
            auto in_turn = [&box](const line_point &p) {
                return p.x > box.west_x && p.x < box.east_x && p.z > box.north_z && p.z < box.south_z;
            };
            int leaning = 0;
            float worst = 0;
            line_point at = {};
            for (int s = first; s < segments; s++)
                for (const autopilot_line &l : autopilot_segments[s].lines)
                    for (int i = 0; l.points && i + 1 < l.point_count; i++) {
                        const line_point &p = l.points[i];
                        if (!in_turn(p) || std::fabs(p.lean) <= LEANING_RAD) continue;
                        leaning++;
                        const float slowing = (std::fabs(p.speed) - std::fabs(l.points[i + 1].speed)) / LINE_SAMPLE_S;
                        if (slowing > worst) worst = slowing, at = p;
                    }
            EXPECT_GT(leaning, 50) << "the lap's lines lean through the turn";
            EXPECT_LE(worst, MOST_LEANING_SLOWING_FT_S2)
                << "at [" << at.x << " " << at.z << "], leaning " << at.lean << ", " << at.speed << " ft/s";
        }
    }
}
