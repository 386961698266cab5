// The ground under the lines of the sample tracks' laps bends smoothly: along
// every line, wherever it is ridden on the ground, the ground's slope changes
// by little from one foot to the next. Rabbithill's course took each ground
// sample's height from its nearest centreline point alone, two feet apart, so
// the ground stood in terraces: a step of the climb over those two feet
// wherever the nearest point changed, and of the banking's change times the
// distance from the centreline where a bend's banking runs out (0.4 ft across
// the lanes of the last turn's exit and the rhythm section).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "race/autopilot.h"
#include "race/gates.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "terrain/terrain.h"

using racetest::race_world;
using racetest::sample_tracks;

namespace {

constexpr float STEP_FT = 1;  // the ground sampled this often along a line
// The change of the ground's height from one foot to the next, against the
// foot before, at most: the smooth features (a jump's face, a berm's banking)
// stay under 0.2 ft on the grid; the terraces reached 0.42.
constexpr float MOST_BEND_FT = 0.25f;

}  // namespace

TEST_F(race_world, TheGroundUnderTheLapsLinesHasNoSteps) {
    for (const char *track : sample_tracks) {
        SCOPED_TRACE(track);
        ASSERT_EQ(reset_data_race(track), 1);
        float most = 0, at_x = 0, at_z = 0;
        int looked = 0;
        for (int s = 0; s < autopilot_segment_count; s++)
            for (const autopilot_line &l : autopilot_segments[s].lines)
                for (int p = 0; l.points && p + 1 < l.point_count; p++) {
                    const line_point &a = l.points[p], &b = l.points[p + 1];
                    // A stretch ridden in the air says nothing of the ground.
                    if (a.speed < 0 || b.speed < 0) continue;
                    const float d = std::hypot(b.x - a.x, b.z - a.z);
                    if (d < 2 * STEP_FT) continue;
                    const float ex = (b.x - a.x) / d * STEP_FT, ez = (b.z - a.z) / d * STEP_FT;
                    for (float t = STEP_FT; t + STEP_FT <= d; t += STEP_FT) {
                        const float x = a.x + ex * t / STEP_FT, z = a.z + ez * t / STEP_FT;
                        const float bend = terrain_height(&track_terrain, x + ex, z + ez) -
                                           2 * terrain_height(&track_terrain, x, z) +
                                           terrain_height(&track_terrain, x - ex, z - ez);
                        looked++;
                        if (std::fabs(bend) > most) most = std::fabs(bend), at_x = x, at_z = z;
                    }
                }
        EXPECT_GT(looked, 1000);
        EXPECT_LE(most, MOST_BEND_FT) << "at " << at_x << " " << at_z;
    }
}
