// Robots racing on the generated tracks with their generated lines: a
// seeded race over two laps that every robot finishes in time, finite and
// hardly ever pushed, lines that leave the ground only at the jump, lines
// that carry their speed out of the first turn, and flats' lines over its
// ramp no faster than the wheels hold the ring's bend there, and flats'
// first-lap lines the same at every skill.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/util.h"
#include "line_table.h"
#include "race/autopilot.h"
#include "race/gates.h"
#include "race/grid.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/world.h"

using racetest::race_world;

namespace {

// Seconds the generated lines of table segments from .. to - 1 take (the
// slowest line of each).
double lines_seconds(int from, int to) {
    double ticks = 0;
    for (int s = from; s < to; s++) {
        int best = 0;
        for (const autopilot_line &l : autopilot_segments[s].lines)
            if (l.point_count > 0 && (best == 0 || l.learned_ticks > best)) best = l.learned_ticks;
        ticks += best;
    }
    return ticks / 128;
}

}  // namespace

TEST_F(race_world, SeededRobotsOfEveryPersonalityFinishTwoLapsOfRabbithill) {
    // One robot of each personality the roster has: numbers 20 ("tovik"),
    // 40 ("brell") and 80 ("ranza").
    int grid[RIDER_SLOTS] = {GRID_ROBOT_NUMBER + 20, GRID_ROBOT_NUMBER + 40, GRID_ROBOT_NUMBER + 80};
    race_clock.tick = 0;
    rng_seed(0);
    ASSERT_EQ(race_reset({.slot_list = grid, .laps = 2, .skill = 2}), 1);
    const int robots = 3;
    for (int s = 0; s < robots; s++) {
        ASSERT_NE(rider_slot_table[s].bike, nullptr);
        ASSERT_EQ(rider_slot_table[s].kind, SLOT_ROBOT);
    }
    EXPECT_EQ(rider_slot_table[0].bike->personality, 2);
    EXPECT_EQ(rider_slot_table[1].bike->personality, 1);
    EXPECT_EQ(rider_slot_table[2].bike->personality, 3);
    const int F = autopilot_first_lap_segments(), L = autopilot_lap_segments();
    const double first_lap_s = lines_seconds(0, F), lap_s = lines_seconds(F, F + L);
    ASSERT_GT(lap_s, 10);
    int pushed[robots] = {}, finished_tick[robots] = {};
    const int limit = race_clock.start_tick + (int)(128 * (5 * lap_s + 20));
    int done = 0;
    while (race_clock.tick < limit && done < robots) {
        race_tick();
        ASSERT_TRUE(all_finite()) << "tick " << race_clock.tick;
        for (int s = 0; s < robots; s++) {
            bike *b = rider_slot_table[s].bike;
            if (b->recovery_countdown > 0 && race_clock.tick - b->last_advance_tick > 19 * 128) pushed[s]++;
            if (b->finished && !finished_tick[s]) {
                finished_tick[s] = race_clock.tick;
                done++;
            }
        }
    }
    for (int s = 0; s < robots; s++) {
        SCOPED_TRACE(s);
        ASSERT_GT(finished_tick[s], 0) << "gates " << rider_slot_table[s].bike->gates_passed;
        bike *b = rider_slot_table[s].bike;
        // Each lap within twice the lines' time.
        int lap1_end = race_gate_tick(b, gate_sequence.first_lap_count - 1);
        int lap2_end = race_gate_tick(b, gate_sequence.first_lap_count - 1 + gate_sequence.lap_count);
        ASSERT_GT(lap1_end, 0);
        ASSERT_GT(lap2_end, lap1_end);
        EXPECT_LT((lap1_end - race_clock.start_tick) / 128.0, 2 * first_lap_s);
        EXPECT_LT((lap2_end - lap1_end) / 128.0, 2 * lap_s);
        EXPECT_LT(pushed[s] / 128.0, 5.0) << "pushed";
    }
}

TEST_F(race_world, TheGeneratedLinesLeaveTheGroundOnlyAtTheBigDouble) {
    // A robot lines up for every flight on its line as for a jump, holding
    // its speed, its direction and nearly upright; a line marked in the air
    // off the bumps of the rhythm section or the whoops makes it ride them
    // that way, and it falls. Every flight of two points or more on any line
    // lies at the one jump of the course.
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("rabbithill", skill), 1);
        std::vector<std::array<float, 2>> air;
        const int segments = autopilot_first_lap_segments() + autopilot_lap_segments();
        for (int s = 0; s < segments; s++)
            for (const autopilot_line &l : autopilot_segments[s].lines)
                for (int i = 0; i + 1 < l.point_count; i++)
                    if (l.points[i].speed < 0 && l.points[i + 1].speed < 0)
                        air.push_back({l.points[i].x, l.points[i].z});
        ASSERT_FALSE(air.empty()) << "the big double is flown";
        float cx = 0, cz = 0;
        for (const auto &p : air) cx += p[0], cz += p[1];
        cx /= (float)air.size();
        cz /= (float)air.size();
        int far = 0;
        std::array<float, 2> first_far = {};
        for (const auto &p : air)
            if (std::hypot(p[0] - cx, p[1] - cz) >= 150.0f && far++ == 0) first_far = p;
        EXPECT_EQ(far, 0) << "first at [" << first_far[0] << " " << first_far[1] << "]";
    }
}

TEST_F(race_world, AnyTenNeighbouringGridPlacesTakeTheFirstTurnAcrossItsWidth) {
    // A field often fills only part of the forty-place gate (Gates 1-10 at
    // its right end, a series' grid on every other place). Every place has
    // its own line into the first turn, and the lines of ten neighbouring
    // places must reach the turn spread across the track: when they lead
    // into a strip of it, the ten come to the berm side by side a bike
    // width apart and ride into each other.
    constexpr float TEN_ACROSS_FT = 15;  // half the turn's width
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("rabbithill", skill), 1);
        ASSERT_GE(autopilot_first_lap_segments(), 4);
        // Each place's line from the gate, followed from segment to segment
        // (the next line the one starting nearest to where the last went on)
        // to the line that enters the first turn.
        struct place {
            float x, z;        // where its line starts, by the gate
            line_point entry;  // where it enters the turn
            float dx, dz;      // its heading there
        };
        std::vector<place> places;
        for (const autopilot_line &first : autopilot_segments[0].lines) {
            if (first.point_count < 2) continue;
            const autopilot_line *l = &first;
            for (int s = 1; s <= 3; s++) {
                const line_point &a = l->points[l->point_count - 2], &b = l->points[l->point_count - 1];
                const float ex = 2 * b.x - a.x, ez = 2 * b.z - a.z;
                const autopilot_line *next = nullptr;
                float best = 1e30f;
                for (const autopilot_line &c : autopilot_segments[s].lines)
                    if (c.point_count >= 2) {
                        const float d = std::hypot(c.points[0].x - ex, c.points[0].z - ez);
                        if (d < best) best = d, next = &c;
                    }
                ASSERT_NE(next, nullptr);
                l = next;
            }
            const float dx = l->points[1].x - l->points[0].x, dz = l->points[1].z - l->points[0].z;
            const float len = std::hypot(dx, dz);
            places.push_back({first.points[0].x, first.points[0].z, l->points[0], dx / len, dz / len});
        }
        ASSERT_GE(places.size(), 20u);
        // The places in their order along the gate.
        float gx = 0, gz = 0, far = -1;
        for (const place &a : places)
            for (const place &b : places)
                if (std::hypot(a.x - b.x, a.z - b.z) > far)
                    far = std::hypot(a.x - b.x, a.z - b.z), gx = b.x - a.x, gz = b.z - a.z;
        std::sort(places.begin(), places.end(),
                  [&](const place &a, const place &b) { return a.x * gx + a.z * gz < b.x * gx + b.z * gz; });
        for (size_t k = 0; k + 10 <= places.size(); k++) {
            float lo = 1e30f, hi = -1e30f;
            const place &ref = places[k];
            for (size_t i = k; i < k + 10; i++) {
                const place &p = places[i];
                const float across = (p.entry.x - ref.entry.x) * ref.dz - (p.entry.z - ref.entry.z) * ref.dx;
                lo = std::min(lo, across), hi = std::max(hi, across);
            }
            EXPECT_GE(hi - lo, TEN_ACROSS_FT) << "places " << k << " to " << k + 9;
        }
    }
}

TEST_F(race_world, EveryLapSegmentHasALineFromWhereTheSegmentBeforeItEnds) {
    // A robot picks the next segment's line among those that start on its
    // way; when none starts where it is, it takes one that starts elsewhere
    // and cuts across the field to it. On flats the first lap comes onto the
    // ring through a bend off the start straight, so the ring's first
    // segment must also have lines that start on the ring, where a rider
    // coming round from the lap's last gate is.
    constexpr float CONTINUES_FT = 12.0f;  // a line's point spacing at full speed, and a little
    for (const char *folder : {"rabbithill", "flats"}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(reset_data_race(folder), 1);
        const int F = autopilot_first_lap_segments(), L = autopilot_lap_segments();
        ASSERT_GT(L, 1);
        for (int s = F; s < F + L; s++) {
            // The lap's first segment follows both the first lap and the lap.
            std::vector<int> before = {s > F ? s - 1 : F + L - 1};
            if (s == F && F > 0) before.push_back(F - 1);
            for (int p : before)
                for (const autopilot_line &e : autopilot_segments[p].lines) {
                    if (e.point_count < 1 || !e.points) continue;
                    const line_point &end = e.points[e.point_count - 1];
                    float nearest = 1e9f;
                    for (const autopilot_line &l : autopilot_segments[s].lines)
                        if (l.point_count > 0 && l.points)
                            nearest = std::min(nearest, std::hypot(l.points[0].x - end.x, l.points[0].z - end.z));
                    EXPECT_LT(nearest, CONTINUES_FT)
                        << "segment " << s << " after " << p << ": a line ends at [" << end.x << " " << end.z << "]";
                }
        }
    }
}

TEST_F(race_world, TheLinesRollEveryBumpPastTheStartFastEnoughToSteer) {
    // Below about 11 ft/s a robot's steering has too little lock to pick up
    // a lean: over a row of bumps that pitch the bike and lighten its front
    // wheel it drifts off its line and falls over at walking pace. The
    // lines hold their speed over crests to what keeps the wheels on the
    // ground, so a row of short, steep bumps (rabbithill's whoops once) made
    // every line crawl over it. Past the grid's first segment no line of
    // either sample track, at any skill, rides the ground slower than this.
    constexpr float STEERABLE_FT_S = 11.5f;
    for (const char *folder : {"rabbithill", "flats"}) {
        for (int skill = 0; skill < 3; skill++) {
            SCOPED_TRACE(std::string(folder) + " skill " + std::to_string(skill));
            ASSERT_EQ(reset_data_race(folder, skill), 1);
            const int segments = autopilot_first_lap_segments() + autopilot_lap_segments();
            ASSERT_GT(segments, 1);
            for (int s = 1; s < segments; s++)
                for (const autopilot_line &l : autopilot_segments[s].lines)
                    for (int i = 0; i < l.point_count; i++) {
                        const line_point &p = l.points[i];
                        if (p.speed < 0) continue;  // in the air
                        EXPECT_GE(p.speed, STEERABLE_FT_S)
                            << "segment " << s << " at [" << p.x << " " << p.y << " " << p.z << "]";
                        if (p.speed < STEERABLE_FT_S) break;
                    }
        }
    }
}

TEST_F(race_world, UpEveryWhoopFaceTheLinesAskLittleMoreSpeedThanTheBikeKeepsRollingUpIt) {
    // Below 30 ft/s a bike is in its lowest gear, where the clutch bites only
    // once the engine has revved past its shift-down speed: a robot that
    // opens the throttle wide there gets the engine's peak all at once, the
    // rear wheel spins at twice the ground speed and the front wheel lifts.
    // A bike rolling up a whoop's face loses speed to the climb; what its
    // line asks on the crest beyond that the robot makes up with the
    // throttle, and a shortfall of much more than its throttle's band (1
    // ft/s) is a wide-open throttle on every face. Rabbithill's whoops stood
    // where the bend's banking ran out, so that on the inside lanes their
    // first two faces climbed 1.7-2.0 ft, twice as high as the rest; robots
    // on their lines' 16.6 ft/s came up them 2-2.5 ft/s slow, and fell over
    // at walking pace on the crests after, with the rear wheel spinning.
    // Walked along each line over the whoops (the course's own map), up to
    // every crest over a whoop's face.
    constexpr float WEST_X = 1395, EAST_X = 1435, NORTH_Z = 1060, SOUTH_Z = 1180;
    constexpr float STEP_FT = 0.5f, FOOTPRINT_FT = 1.0f;
    constexpr float FACE_FT = 8;                 // a whoop's face: half their spacing, and a little
    constexpr double MOST_SHORTFALL_FT_S = 2.0;  // twice the throttle's band
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("rabbithill", skill), 1);
        int faces = 0;
        double worst = 0;
        float at_x = 0, at_z = 0;
        for (int s = 0; s < autopilot_segment_count; s++)
            for (const autopilot_line &l : autopilot_segments[s].lines) {
                // The line walked in even steps over the whoops: the ground and its speed there.
                std::vector<float> xs, zs, hs, vs;
                for (int p = 0; l.points && p + 1 < l.point_count; p++) {
                    const line_point &a = l.points[p], &b = l.points[p + 1];
                    const float ex = b.x - a.x, ez = b.z - a.z, e = std::hypot(ex, ez);
                    for (float t = 0; t < e; t += STEP_FT) {
                        const float x = a.x + ex * t / e, z = a.z + ez * t / e;
                        if (x < WEST_X || x > EAST_X || z < NORTH_Z || z > SOUTH_Z || a.speed < 0 || b.speed < 0)
                            continue;
                        xs.push_back(x), zs.push_back(z);
                        hs.push_back(terrain_height_disc_average(&track_terrain, x, z, FOOTPRINT_FT));
                        vs.push_back(a.speed + (b.speed - a.speed) * t / e);
                    }
                }
                // Every crest, and the face up to it: the lowest ground over the face's length before it.
                const size_t face = (size_t)std::lround(FACE_FT / STEP_FT);
                for (size_t j = face; j + 1 < hs.size(); j++) {
                    if (!(hs[j] >= hs[j - 1] && hs[j] > hs[j + 1])) continue;
                    size_t i = j - face;
                    for (size_t k = j - face; k < j; k++)
                        if (hs[k] < hs[i]) i = k;
                    const double rise = hs[j] - hs[i], kept2 = (double)vs[i] * vs[i] - 2 * sim_gravity * rise;
                    const double shortfall = vs[j] - std::sqrt(std::max(0.0, kept2));
                    faces++;
                    if (shortfall > worst) worst = shortfall, at_x = xs[j], at_z = zs[j];
                }
            }
        EXPECT_GT(faces, 20);
        EXPECT_LE(worst, MOST_SHORTFALL_FT_S) << "the crest at [" << at_x << " " << at_z << "]";
    }
}

TEST_F(race_world, OutOfTheWhoopsTheLinesSpeedUpNoFasterThanALeaningBikeInItsLowestGearKeeps) {
    // Out of the whoops east of the hill the lines run into a tight
    // right-hander at the whoops' held speed and speed up through it. Below
    // 30 ft/s a bike is in its lowest gear, whose clutch bites only once the
    // engine has revved past its shift-down speed: at the full rate (11
    // ft/s^2) a 125 opened the throttle wide, got the engine's peak all at
    // once and ran past its line, braked at full while leaning, then chased
    // the line at full throttle with its front wheel up and lay down to the
    // inside. Between every two samples on the ground in the bend, below
    // that speed and leaning, every line of every lap at every skill speeds
    // up at no more than a bike keeps with its front wheel down.
    constexpr float WEST_X = 1340, NORTH_Z = 1190, SOUTH_Z = 1250;  // the bend, by the course's own map
    constexpr float LOWEST_GEAR_FT_S = 30, LEANING = 0.2f;
    constexpr double MOST_ACCEL = 8.0;  // ft/s^2
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("rabbithill", skill), 1);
        int pairs = 0;
        double worst = 0;
        line_point at = {};
        for (int s = 0; s < autopilot_segment_count; s++)
            for (const autopilot_line &l : autopilot_segments[s].lines)
                for (int i = 0; l.points && i + 1 < l.point_count; i++) {
                    const line_point &a = l.points[i], &b = l.points[i + 1];
                    if (a.x < WEST_X || a.z < NORTH_Z || a.z > SOUTH_Z || a.speed <= 0 || b.speed <= 0 ||
                        a.speed >= LOWEST_GEAR_FT_S || std::fabs(a.lean) < LEANING)
                        continue;
                    const double d = std::hypot(b.x - a.x, b.z - a.z);
                    if (d < 1e-3) continue;
                    const double accel = ((double)b.speed * b.speed - (double)a.speed * a.speed) / (2 * d);
                    pairs++;
                    if (accel > worst) worst = accel, at = a;
                }
        EXPECT_GT(pairs, 10) << "lines lean through the bend below the lowest gear's speed";
        EXPECT_LE(worst, MOST_ACCEL) << "from [" << at.x << " " << at.z << "] at " << at.speed << " ft/s";
    }
}

TEST_F(race_world, NeighbouringLinesThroughTheEastHairpinTheSBendAndTheFirstTurnsExitLeaveRoomForTwoRidersAbreast) {
    // Rabbithill's first lap comes out of the whoops east of the hill still
    // bunched and abreast, into the tight bend after them and on through the
    // S-bend. Two lines there a bike's width apart (bars 2.7 ft wide) leave
    // riders abreast no room for the foot a robot runs wide: braking for the
    // tight bend, its rear wheel met its neighbour's front wheel, and it fell
    // to the inside picking up speed out of the bend; out of the S-bend's
    // left-hander at the Expert lines' speeds, its fork met the rear wheel
    // of the neighbour beside it, and it fell to the inside of the
    // right-hander. Over each stretch every two lines of a segment of the
    // skills it names lie at least its distance apart: through the S-bend a
    // little less, where the outermost lane keeps its room to the track's
    // edge out of the right-hander. On the later laps the same holds through
    // the long sweep out of the first berm and over the tabletop after it:
    // the field runs up to 3 ft inside its lanes where the sweep opens, and a
    // rider that came out of it in front of the rider of the lane beside,
    // both braking for the tabletop, had that rider's front wheel in its rear
    // wheel on the up-ramp; the one behind lay down on the top and the field
    // rode into it. (The first lap's lines there are the grid places' moves
    // into the lanes.)
    // Each stretch by the course's own map (nothing else of the lap lies in it).
    struct stretch {
        const char *name;
        float west_x, east_x, north_z, south_z;
        float abreast_ft;
        int from_skill;
        bool later_laps;
    };
    const stretch stretches[] = {
        {"the whoops and the tight bend after them", 1340, 1e30f, 1060, 1250, 3.5f, 0, false},
        {"the S-bend", 1220, 1335, 1285, 1560, 3.25f, 2, false},
        {"the sweep out of the first berm and the tabletop", 835, 1000, 1290, 1460, 3.25f, 0, true},
    };
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("rabbithill", skill), 1);
        const int segments = autopilot_first_lap_segments() + autopilot_lap_segments();
        for (const stretch &st : stretches) {
            if (skill < st.from_skill) continue;
            SCOPED_TRACE(st.name);
            auto inside = [&](const line_point &p) {
                return p.x > st.west_x && p.x < st.east_x && p.z > st.north_z && p.z < st.south_z;
            };
            int checked = 0;
            for (int s = st.later_laps ? autopilot_first_lap_segments() : 0; s < segments; s++) {
                float nearest = 1e30f;
                line_point at = {};
                for (const autopilot_line &la : autopilot_segments[s].lines)
                    for (const autopilot_line &lb : autopilot_segments[s].lines) {
                        if (&la == &lb || la.point_count < 2 || lb.point_count < 2 || !la.points || !lb.points)
                            continue;
                        for (int i = 0; i < la.point_count; i++) {
                            const line_point &p = la.points[i];
                            if (!inside(p)) continue;
                            checked++;
                            const float d = racetest::distance_to_line_xz(p, lb);
                            if (d < nearest) nearest = d, at = p;
                        }
                    }
                if (nearest < 1e30f) {
                    EXPECT_GE(nearest, st.abreast_ft) << "segment " << s << " at [" << at.x << " " << at.z << "]";
                }
            }
            EXPECT_GT(checked, 0) << "lines pass the stretch";
        }
    }
}

TEST_F(race_world, TheLinesCarryTheirSpeedOutOfTheFirstTurnOntoTheTabletop) {
    // Out of rabbithill's first turn the lines ride onto the tabletop and
    // then the rhythm section, whose mounds they roll at their crests' own
    // slower speed. When the rhythm section's speed is carried back over
    // the tabletop to the berm, every line brakes to it while still leaning
    // out of the turn: a pack riding a line closes up as it slows, and
    // climbed the tabletop bunched and at that speed, riding into the ones
    // ahead. The lines that lead on from the turn's lanes (the first
    // first-lap segment with fewer lines than the gate has places) reach
    // the tabletop's top, their highest point in its first stretch, still
    // well faster than they roll the mounds after it, and are no slower
    // than that anywhere before it from the segment's start (the gate at
    // the turn's exit).
    constexpr float TABLETOP_FT = 150;     // the tabletop's top lies this near the segment's start
    constexpr float CARRIED_SHARE = 1.2f;  // times the rhythm section's speed, at least
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("rabbithill", skill), 1);
        auto count = [](int s) {
            int n = 0;
            for (const autopilot_line &l : autopilot_segments[s].lines) n += l.point_count > 0;
            return n;
        };
        int exit = -1;
        for (int s = 1; s < autopilot_first_lap_segments() && exit < 0; s++)
            if (count(s) < count(0)) exit = s;
        ASSERT_GT(exit, 0);
        int lines = 0;
        for (const autopilot_line &l : autopilot_segments[exit].lines) {
            if (l.point_count < 3 || !l.points) continue;
            lines++;
            float along = 0, top_y = -1e30f;
            int top = 0;
            for (int i = 1; i < l.point_count; i++) {
                along += std::hypot(l.points[i].x - l.points[i - 1].x, l.points[i].z - l.points[i - 1].z);
                if (along > TABLETOP_FT) break;
                if (l.points[i].y > top_y) top_y = l.points[i].y, top = i;
            }
            float before = 1e30f, after = 1e30f;
            for (int i = 0; i <= top; i++) before = std::min(before, std::fabs(l.points[i].speed));
            for (int i = top + 1; i < l.point_count; i++) after = std::min(after, std::fabs(l.points[i].speed));
            ASSERT_LT(after, 1e30f) << "the segment goes on past the tabletop";
            EXPECT_GE(before, CARRIED_SHARE * after) << "line from [" << l.points[0].x << " " << l.points[0].z
                                                     << "]: " << before << " ft/s up to the top at [" << l.points[top].x
                                                     << " " << l.points[top].z << "], " << after << " ft/s beyond";
        }
        EXPECT_GT(lines, 0);
    }
}

TEST_F(race_world, FlatsLinesLeaveGripForBrakingInTheirBends) {
    // Round flats' ring a robot brakes in the bend for the rider just ahead
    // in its own lane or the next one. A line leaning at the limit of the
    // ground's grip leaves nothing for the brakes: the fastest skill's
    // lines rode the ring at a lean of 0.65, and a robot braking behind a
    // neighbour there ran wide, leaned back in and lay down on its side. At
    // every sample of every line at every skill, the turn's pull (speed
    // squared over the radius of the circle through the neighbouring
    // samples) stays within a share of the ground's grip.
    constexpr double GRIP = 0.9;              // the ring's dirt at these speeds, about
    constexpr double TURN_GRIP_SHARE = 0.75;  // the rest is the brakes'
    constexpr float FLIGHT_FT_S = 1;          // a line's samples in the air have no ground under them
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("flats", skill), 1);
        int bends = 0;
        racetest::for_each_line_sample([&](int s, const line_point &a, const line_point &p, const line_point &b) {
            if (a.speed < FLIGHT_FT_S || p.speed < FLIGHT_FT_S || b.speed < FLIGHT_FT_S) return;
            const double turn = racetest::turn_through(a, p, b);
            if (turn < 1e-3) return;
            bends++;
            const double v2 = (double)p.speed * p.speed;
            EXPECT_LE(v2 * turn, TURN_GRIP_SHARE * GRIP * sim_gravity)
                << "segment " << s << " at [" << p.x << " " << p.z << "], " << p.speed << " ft/s, radius " << 1 / turn
                << " ft";
        });
        EXPECT_GT(bends, 0) << "no line bends";
    }
}

TEST_F(race_world, FlatsLinesRideTheRampNoFasterThanTheirWheelsHoldTheBend) {
    // Flats' ring crosses the ramp in its bend. Over a crest the ground
    // falls away under the wheels and presses them less, and the grip that
    // holds the turn shrinks with it: a line that rolled the table's edge
    // as fast as the crest alone allows took robots off the ground leaning
    // into the bend, and they landed on their side. At every foot along
    // every line at every skill, the turn's pull (speed squared over the
    // radius of the circle through the neighbouring points) stays within the
    // ground's grip times the weight the crest leaves the wheels (gravity
    // less speed squared times the ground's downward curvature along the
    // line).
    constexpr double GRIP = 0.9;      // the ring's dirt at these speeds, about
    constexpr double CURVE_FT = 4;    // ft either side for the ground's curvature
    constexpr float FLIGHT_FT_S = 1;  // a line's samples in the air have no ground under them
    auto height = [](double x, double z) { return (double)terrain_height(&track_terrain, (float)x, (float)z); };
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("flats", skill), 1);
        int crests = 0;
        racetest::for_each_line_sample([&](int s, const line_point &a, const line_point &p, const line_point &b) {
            if (p.speed < FLIGHT_FT_S || b.speed < FLIGHT_FT_S) return;
            const double turn = racetest::turn_through(a, p, b);
            const double bx = b.x - p.x, bz = b.z - p.z, pb = std::hypot(bx, bz);
            if (pb < 1e-3) return;
            // Every foot from p on to b.
            for (double d = 0; d < pb; d += 1) {
                const double f = d / pb, x = p.x + bx * f, z = p.z + bz * f, dx = bx / pb, dz = bz / pb;
                const double fall = -(height(x + dx * CURVE_FT, z + dz * CURVE_FT) - 2 * height(x, z) +
                                      height(x - dx * CURVE_FT, z - dz * CURVE_FT)) /
                                    (CURVE_FT * CURVE_FT);
                if (fall <= 0) continue;
                crests++;
                const double v = p.speed + (b.speed - p.speed) * f, v2 = v * v;
                EXPECT_LE(v2 * turn, GRIP * (sim_gravity - v2 * fall))
                    << "segment " << s << " at [" << x << " " << z << "], " << v << " ft/s, radius " << 1 / turn
                    << " ft, the ground curving down " << fall << " per ft";
            }
        });
        EXPECT_GT(crests, 0) << "no line crosses a crest";
    }
}

TEST_F(race_world, FlatsFirstLapLinesAreTheSameAtEverySkill) {
    // Past twelve riders flats' gate puts a second row 10 ft behind the
    // first, each rider behind the one of its lane, and how far apart the
    // pair reach the bend onto the ring is set by the first lap's lines. The
    // faster skills' lines there (their stagger and bends at their own
    // speeds) set the pairs closer, and the rider behind braked leaning in
    // the bend and fell where the first skill's field rode clean. Every
    // first-lap line at every skill rides sample for sample as the first
    // skill's does.
    constexpr float SAME_FT_S = 0.05f;
    std::vector<std::vector<float>> first;  // the first skill's speeds, line after line
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("flats", skill), 1);
        std::vector<std::vector<float>> speeds;
        for (int s = 0; s < autopilot_first_lap_segments(); s++)
            for (const autopilot_line &l : autopilot_segments[s].lines) {
                if (l.point_count <= 0) continue;
                speeds.emplace_back();
                for (int i = 0; i < l.point_count; i++) speeds.back().push_back(l.points[i].speed);
            }
        ASSERT_FALSE(speeds.empty());
        if (skill == 0) {
            first = speeds;
            continue;
        }
        ASSERT_EQ(speeds.size(), first.size());
        float worst = 0;
        size_t worst_line = 0, worst_sample = 0;
        for (size_t k = 0; k < speeds.size(); k++) {
            ASSERT_EQ(speeds[k].size(), first[k].size()) << "line " << k;
            for (size_t i = 0; i < speeds[k].size(); i++)
                if (std::fabs(speeds[k][i] - first[k][i]) > worst) {
                    worst = std::fabs(speeds[k][i] - first[k][i]);
                    worst_line = k;
                    worst_sample = i;
                }
        }
        EXPECT_LE(worst, SAME_FT_S) << "line " << worst_line << " sample " << worst_sample;
    }
}

TEST_F(race_world, FlatsSecondRowLeavesOnALineOfItsOwnThatFallsBehindItsLane) {
    // Flats' second row stands 10 ft behind the first, each rider behind the
    // one of its lane, and both ride the lane's lines from the first
    // segment's end on. On the lane's line itself the second row came into
    // the bend onto the ring 0.25-0.75 s behind the rider ahead, within the
    // 20 ft a robot in a pack keeps behind a rider, and braked there while
    // leaning. Each second-row place has a line of its own from it over the
    // first segment, ending on its lane's line, and reacting together its
    // rider reaches that end at least BEHIND_S after the row ahead: 20 ft at
    // the 22 ft/s the lanes' lines slow to into the bend (all but the
    // innermost, at 20 ft/s).
    constexpr float BEHIND_S = 0.9f, ON_LANE_FT = 1;
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("flats", skill), 1);
        const int places = start_gate_count;
        ASSERT_GT(places, 0);
        ASSERT_GE(autopilot_first_lap_segments(), 2);
        auto nearest_start = [](int s, float x, float z) {
            const autopilot_line *best = nullptr;
            float d = 1e30f;
            for (const autopilot_line &l : autopilot_segments[s].lines)
                if (l.point_count > 1 && std::hypot(l.points[0].x - x, l.points[0].z - z) < d) {
                    d = std::hypot(l.points[0].x - x, l.points[0].z - z);
                    best = &l;
                }
            return best;
        };
        for (int k = 0; k < places; k++) {
            SCOPED_TRACE(::testing::Message() << "place " << k);
            float fx, fz, bx, bz, heading;
            grid_place(k, &fx, &fz, &heading);
            grid_place(k + places, &bx, &bz, &heading);
            const autopilot_line *ahead = nearest_start(0, fx, fz), *own = nearest_start(0, bx, bz);
            ASSERT_TRUE(ahead && own);
            ASSERT_NE(ahead, own) << "the second row has no line of its own";
            // The lane's line across the first segment's end: the row
            // ahead's line and the next segment's line from where it ends.
            const autopilot_line *next =
                nearest_start(1, ahead->points[ahead->point_count - 1].x, ahead->points[ahead->point_count - 1].z);
            ASSERT_TRUE(next);
            std::vector<line_point> lane(ahead->points, ahead->points + ahead->point_count);
            lane.insert(lane.end(), next->points, next->points + next->point_count);
            autopilot_line across = *ahead;
            across.points = lane.data();
            across.point_count = (int)lane.size();
            EXPECT_LT(racetest::distance_to_line_xz(own->points[own->point_count - 1], across), ON_LANE_FT);
            EXPECT_GE((own->learned_ticks - ahead->learned_ticks) * (float)sim_dt, BEHIND_S);
        }
    }
}

TEST_F(race_world, FlatsSecondRowIsHeldBackOnlyBehindATakenPlace) {
    // The held line costs a second-row robot about a second on its first lap;
    // behind an empty place (the New Race page's defaults on flats stand all
    // in the second row) there is nobody to be held back from. The robot takes
    // the held line when the place ahead of it is taken, else the one ridden
    // as the row ahead rides, whatever the riders beside it.
    constexpr float OWN_FT = 2;  // a place's lines start 1 ft behind it, its neighbours' a place aside
    struct setup {
        int place;  // in the gate's row of places
        bool ahead_taken, beside_taken;
        bool held;
    };
    const setup setups[] = {{0, false, false, false}, {5, false, false, false}, {11, false, false, false},
                            {5, true, false, true},   {0, true, true, true},    {5, false, true, false},
                            {11, true, true, true}};
    for (int skill = 0; skill < 3; skill++)
        for (const setup &c : setups) {
            SCOPED_TRACE(::testing::Message() << "skill " << skill << " place " << c.place << " ahead " << c.ahead_taken
                                              << " beside " << c.beside_taken);
            int grid[RIDER_SLOTS] = {};
            ASSERT_EQ(reset_data_race("flats", skill), 1);
            const int places = start_gate_count, behind = c.place + places;
            ASSERT_LT(behind, RIDER_SLOTS);
            grid[behind] = GRID_ROBOT_NUMBER + 40;
            if (c.ahead_taken) grid[c.place] = GRID_ROBOT_NUMBER + 60;
            if (c.beside_taken)
                for (int k = 0; k < places; k++)
                    if (k != c.place) grid[k] = GRID_ROBOT_NUMBER + 80;
            ASSERT_EQ(reset_data_race("flats", grid, skill), 1);
            bike *b = rider_slot_table[behind].bike;
            ASSERT_NE(b, nullptr);
            for (int t = 0; t < 8 && b->robot_segment == 0; t++) race_tick();
            ASSERT_GE(b->robot_segment, 1);
            // The lines starting where it stands: the held one is the slower.
            float x, z, heading;
            grid_place(behind, &x, &z, &heading);
            const autopilot_line *held = nullptr, *unheld = nullptr, *picked = nullptr;
            for (const autopilot_line &l : autopilot_segments[0].lines) {
                if (l.point_count < 2) continue;
                if (l.line_id == b->recent_line_ids[0]) picked = &l;
                if (std::hypot(l.points[0].x - x, l.points[0].z - z) > OWN_FT) continue;
                if (!held || l.learned_ticks > held->learned_ticks) held = &l;
                if (!unheld || l.learned_ticks < unheld->learned_ticks) unheld = &l;
            }
            ASSERT_TRUE(held && unheld && picked);
            ASSERT_NE(held, unheld) << "one line from the place";
            EXPECT_EQ(picked, c.held ? held : unheld);
        }
}

TEST_F(race_world, NoLineSegmentStartsWhereTheFieldComesOutOfTheEastHairpinIntoTheSBend) {
    // At a segment's end a robot may pick the next segment's line of another
    // lane, and its path bends over to it in the last second before the gate.
    // Out of the east hairpin, into the S-bend's left-hander, the first lap's
    // field rides abreast on lanes 4 ft apart whose speeds differ by up to 15
    // ft/s; a robot bending over to a lane two away there cut in front of the
    // rider on the lane between, that rider's front wheel met its rear wheel
    // and it went down into the left-hander, the next ones into it. No
    // segment's lines may start there, on any lap, at any skill.
    const float west_x = 1295, east_x = 1345, north_z = 1235, south_z = 1285;
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(reset_data_race("rabbithill", skill), 1);
        const int segments = autopilot_first_lap_segments() + autopilot_lap_segments();
        int starts = 0;
        for (int s = 0; s < segments; s++)
            for (const autopilot_line &l : autopilot_segments[s].lines) {
                if (l.point_count < 2 || !l.points) continue;
                starts++;
                const line_point &p = l.points[0];
                EXPECT_FALSE(p.x > west_x && p.x < east_x && p.z > north_z && p.z < south_z)
                    << "segment " << s << " starts at [" << p.x << " " << p.z << "]";
            }
        EXPECT_GT(starts, 0);
    }
}
