// Rabbithill's first lap from the lanes' starts through the first berm: the
// grid places' lines, ridden there by the whole field in waves a bike's
// length or two apart, hold one speed once they have picked up speed after
// the start's holds, neither braking for the lanes' bend or the berm's
// apexes nor opening up between them. Lines that did had the front row
// braking hard for the riders ahead, then at full throttle with the front
// wheel light while leaning, and riders nose to tail in a lane braking into
// an apex, each with the next wave arriving behind.
#include <gtest/gtest.h>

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
