// Robots racing on the generated tracks with their generated lines: a
// seeded race over two laps that every robot finishes in time, finite and
// hardly ever pushed, and lines that leave the ground only at the jump.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/util.h"
#include "race/autopilot.h"
#include "race/gates.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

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
    int grid[RIDER_SLOTS] = {GRID_ROBOT_NUMBER + 40};
    race_clock.tick = 0;
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(race_reset({.slot_list = grid, .laps = 2, .skill = skill}), 1);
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

TEST_F(race_world, EveryLapSegmentHasALineFromWhereTheSegmentBeforeItEnds) {
    // A robot picks the next segment's line among those that start on its
    // way; when none starts where it is, it takes one that starts elsewhere
    // and cuts across the field to it. On flats the first lap comes onto the
    // ring through a bend off the start straight, so the ring's first
    // segment must also have lines that start on the ring, where a rider
    // coming round from the lap's last gate is.
    constexpr float CONTINUES_FT = 12.0f;  // a line's point spacing at full speed, and a little
    int grid[RIDER_SLOTS] = {GRID_ROBOT_NUMBER + 40};
    for (const char *folder : {"rabbithill", "flats"}) {
        SCOPED_TRACE(folder);
        std::snprintf(folder_a, sizeof folder_a, "%s", folder);
        race_clock.tick = 0;
        ASSERT_EQ(race_reset({.slot_list = grid, .laps = 2}), 1);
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

TEST_F(race_world, TheStartsLinesLetAnySetOfPlacesSpreadOverTheFirstTurn) {
    // A line picked puts off for a few seconds every line ending within 3 ft
    // of it, and a robot whose own line is put off takes the free line that
    // starts nearest it, up to 5 ft aside. The robots pick their first lines
    // at the reset, one after the other: there, where a place's own next
    // line ends within 3 ft of another, every line starting up to 5 ft from
    // where the place's line ends must end there too (put off with it), or a
    // robot takes its neighbour's line and two ride one. And further on, the places of any stretch of the gate
    // (Gates 1-10, say) must find lines into several lanes of the first
    // turn where they come to pick, so that they spread over it.
    constexpr float OWN_FT = 1.5f, ASIDE_FT = 5.0f, SHARED_END_FT = 3.0f;
    constexpr int RESET_SEGMENTS = 3, TURN_SEGMENTS = 4, STRETCH = 10, STRETCH_LANES = 5;
    int grid[RIDER_SLOTS] = {GRID_ROBOT_NUMBER + 40};
    race_clock.tick = 0;
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(skill);
        ASSERT_EQ(race_reset({.slot_list = grid, .laps = 2, .skill = skill}), 1);
        ASSERT_GE(autopilot_first_lap_segments(), TURN_SEGMENTS);
        auto lines_of = [](int s) {
            std::vector<const autopilot_line *> out;
            for (const autopilot_line &l : autopilot_segments[s].lines)
                if (l.point_count >= 2 && l.points) out.push_back(&l);
            return out;
        };
        auto apart = [](const line_point &a, const line_point &b) { return std::hypot(a.x - b.x, a.z - b.z); };
        auto end_of = [](const autopilot_line *l) { return l->points[l->point_count - 1]; };
        // How far aside a point lies from a line's end, heading on: a point
        // behind the end or more than a sample step ahead counts as far.
        auto aside = [](const autopilot_line *l, const line_point &p) {
            const line_point &a = l->points[l->point_count - 2], &b = l->points[l->point_count - 1];
            float dx = b.x - a.x, dz = b.z - a.z, n = std::hypot(dx, dz);
            if (n <= 0) return 1e9f;
            float along = ((p.x - b.x) * dx + (p.z - b.z) * dz) / n;
            if (along < -2.0f || along > 16.0f) return 1e9f;
            return std::fabs(((p.x - b.x) * dz - (p.z - b.z) * dx) / n);
        };
        // The places' first lines along the gate.
        std::vector<const autopilot_line *> first = lines_of(0);
        ASSERT_GE((int)first.size(), STRETCH);
        std::sort(first.begin(), first.end(),
                  [](const autopilot_line *a, const autopilot_line *b) { return a->points[0].z < b->points[0].z; });
        // Each place's line through the reset's segments: the next line that
        // starts nearest the last one's end.
        std::vector<const autopilot_line *> at = first;
        for (int s = 1; s < RESET_SEGMENTS; s++) {
            std::vector<const autopilot_line *> next = lines_of(s);
            for (size_t p = 0; p < at.size(); p++) {
                const autopilot_line *own = nullptr;
                for (const autopilot_line *l : next)
                    if (!own || aside(at[p], l->points[0]) < aside(at[p], own->points[0])) own = l;
                ASSERT_NE(own, nullptr);
                ASSERT_LT(aside(at[p], own->points[0]), OWN_FT) << "segment " << s << " place " << p;
                // Only a line ending where the own line ends puts it off.
                bool shared = false;
                for (const autopilot_line *l : next)
                    shared |= l != own && apart(end_of(l), end_of(own)) < SHARED_END_FT;
                for (const autopilot_line *l : next) {
                    if (!shared || aside(at[p], l->points[0]) >= ASIDE_FT) continue;
                    EXPECT_LT(apart(end_of(l), end_of(own)), SHARED_END_FT)
                        << "segment " << s << ": the line from [" << l->points[0].x << " " << l->points[0].z
                        << "] beside place " << p << " ends elsewhere";
                }
                at[p] = own;
            }
        }
        // Every stretch of places: the lines starting where its places' lines
        // end, segment by segment up to the first turn's exit, reach this many
        // lanes (ends more than 3 ft apart) somewhere on the way.
        for (size_t from = 0; from + STRETCH <= at.size(); from++) {
            std::vector<const autopilot_line *> ends(at.begin() + (long)from, at.begin() + (long)(from + STRETCH));
            int widest = 0;
            for (int s = RESET_SEGMENTS; s < TURN_SEGMENTS; s++) {
                std::vector<line_point> lanes;
                std::vector<const autopilot_line *> reached;
                for (const autopilot_line *l : lines_of(s))
                    for (const autopilot_line *e : ends)
                        if (aside(e, l->points[0]) < OWN_FT) {
                            reached.push_back(l);
                            bool known = false;
                            for (const line_point &k : lanes) known |= apart(k, end_of(l)) < SHARED_END_FT;
                            if (!known) lanes.push_back(end_of(l));
                            break;
                        }
                widest = std::max(widest, (int)lanes.size());
                ends = reached;
            }
            EXPECT_GE(widest, STRETCH_LANES) << "the places from " << from;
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
    int grid[RIDER_SLOTS] = {GRID_ROBOT_NUMBER + 40};
    for (const char *folder : {"rabbithill", "flats"}) {
        std::snprintf(folder_a, sizeof folder_a, "%s", folder);
        for (int skill = 0; skill < 3; skill++) {
            SCOPED_TRACE(std::string(folder) + " skill " + std::to_string(skill));
            race_clock.tick = 0;
            ASSERT_EQ(race_reset({.slot_list = grid, .laps = 2, .skill = skill}), 1);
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
