// The sample tracks' starting gates as the generator writes them: every
// place in one row, side by side, each with a line of its own that no
// neighbour's line crosses before the first turn side by side and that
// runs on the track with room either side, a full gate of robots that each take their own place's line at the gate
// drop, and pieces that lie flush with the ground once they have fallen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "line_table.h"
#include "platform/array.h"
#include "race/autopilot.h"
#include "race/gates.h"
#include "race/lines.h"
#include "race/objects.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/shape.h"

using racetest::race_world;

namespace {

struct sample_gate {
    const char *folder;
    int places;
    int straight_segments;  // the first-lap segments up to the first turn's entry
    float apart_ft;         // neighbours' lines keep at least this far apart there, 0 unless they must
};
// Rabbithill's gate holds the 40 places of the New Race page and the series'
// grid tables, their lines merging into the lanes of its berm; flats' twelve
// each ride into a lane of their own round its ring, so their lines keep a
// lane apart all the way through the bend onto it.
const sample_gate sample_gates[] = {{"rabbithill", 40, 3, 0.0f}, {"flats", 12, 3, 3.0f}};

constexpr float ROW_FT = 0.01f;          // the places' distance along the heading, at most
constexpr float SIDE_BY_SIDE_FT = 3.4f;  // neighbours' distance across it, at least
constexpr float OWN_LINE_FT = 2.0f;      // a place's line begins this near it

// Along and across the grid's heading (a rider at heading h faces (-sin h, -cos h)).
float along(const float *p, float h) { return -std::sin(h) * p[0] - std::cos(h) * p[2]; }
float across(const float *p, float h) { return std::cos(h) * p[0] - std::sin(h) * p[2]; }

// The places ordered across the gate.
std::vector<int> places_across() {
    std::vector<int> order;
    for (int i = 0; i < start_gate_count; i++) order.push_back(i);
    const float h = start_gates[0].heading;
    std::sort(order.begin(), order.end(),
              [h](int a, int b) { return across(start_gates[a].position, h) < across(start_gates[b].position, h); });
    return order;
}

// The line of the table segment that begins nearest to (x, z).
const autopilot_line *line_from(int segment, float x, float z, float *distance) {
    const autopilot_line *best = nullptr;
    *distance = 1e9f;
    for (const autopilot_line &l : autopilot_segments[segment].lines)
        if (l.point_count > 0 && l.points) {
            float d = std::hypot(l.points[0].x - x, l.points[0].z - z);
            if (d < *distance) *distance = d, best = &l;
        }
    return best;
}

// A place's own line through the first-lap segments: its first segment's
// line beginning at the place and the lines of the same slot after it, each
// of which must begin where the one before ends.
constexpr float CONTINUES_FT = 12.0f;  // a line's point spacing at full speed, and a little
std::vector<const autopilot_line *> own_chain(int place, int segments) {
    std::vector<const autopilot_line *> chain;
    float d;
    const autopilot_line *l = line_from(0, start_gates[place].position[0], start_gates[place].position[2], &d);
    if (!l) return chain;
    const int slot = (int)(l - autopilot_segments[0].lines);
    for (int s = 0; s < segments; s++) {
        l = &autopilot_segments[s].lines[slot];
        if (l->point_count < 2 || !l->points) break;
        if (s > 0) {
            const line_point &end = chain.back()->points[chain.back()->point_count - 1];
            if (std::hypot(l->points[0].x - end.x, l->points[0].z - end.z) >= CONTINUES_FT) break;
        }
        chain.push_back(l);
    }
    return chain;
}

// A line's points lie this far apart in time (a learned line samples its
// rider every 32 ticks).
constexpr float POINT_SECONDS = 32.0f / 128;

// Where an edge of one chain's lines, joins between its segments included,
// crosses one of the other's: the least difference between the moments the
// two chains' riders, leaving the gate together, come to such a crossing
// (seconds; a very large value when the chains do not cross).
float chains_cross_apart(const std::vector<const autopilot_line *> &a, const std::vector<const autopilot_line *> &b) {
    auto points = [](const std::vector<const autopilot_line *> &chain) {
        std::vector<line_point> out;
        for (const autopilot_line *l : chain) out.insert(out.end(), l->points, l->points + l->point_count);
        return out;
    };
    // The share of the way along p0-p1 where it meets q0-q1's line.
    auto at = [](const line_point &p0, const line_point &p1, const line_point &q0, const line_point &q1) {
        const float side0 = (q1.x - q0.x) * (p0.z - q0.z) - (q1.z - q0.z) * (p0.x - q0.x);
        const float side1 = (q1.x - q0.x) * (p1.z - q0.z) - (q1.z - q0.z) * (p1.x - q0.x);
        return side0 / (side0 - side1);
    };
    const std::vector<line_point> p = points(a), q = points(b);
    float least = 1e30f;
    for (size_t i = 0; i + 1 < p.size(); i++)
        for (size_t j = 0; j + 1 < q.size(); j++)
            if (segments_cross_xz(&p[i], &p[i + 1], &q[j], &q[j + 1]) &&
                segments_cross_xz(&q[j], &q[j + 1], &p[i], &p[i + 1])) {
                const float tp = ((float)i + at(p[i], p[i + 1], q[j], q[j + 1])) * POINT_SECONDS;
                const float tq = ((float)j + at(q[j], q[j + 1], p[i], p[i + 1])) * POINT_SECONDS;
                least = std::min(least, std::fabs(tp - tq));
            }
    return least;
}

// The nearest any point of one chain comes to the other's polyline (x-z).
float nearest_approach(const std::vector<const autopilot_line *> &a, const std::vector<const autopilot_line *> &b) {
    float best = 1e9f;
    for (const autopilot_line *la : a)
        for (int i = 0; i < la->point_count; i++) {
            const line_point &p = la->points[i];
            for (const autopilot_line *lb : b) best = std::min(best, racetest::distance_to_line_xz(p, *lb));
        }
    return best;
}

// The track in folder reset for a race of one robot: its gate and lines loaded.
int reset_with_one_robot(char *folder_name, size_t size, const char *folder) {
    int grid[RIDER_SLOTS] = {GRID_ROBOT_NUMBER + 40};
    std::snprintf(folder_name, size, "%s", folder);
    race_clock.tick = 0;
    return race_reset({.slot_list = grid, .laps = 2});
}
}  // namespace

TEST_F(race_world, EverySampleGateHoldsItsPlacesInOneRowEachWithItsOwnLine) {
    for (const sample_gate &g : sample_gates) {
        SCOPED_TRACE(g.folder);
        ASSERT_EQ(reset_with_one_robot(folder_a, sizeof folder_a, g.folder), 1);
        ASSERT_EQ(start_gate_count, g.places);
        const float h = start_gates[0].heading;
        const std::vector<int> order = places_across();
        std::vector<const autopilot_line *> own(g.places);
        for (int k = 0; k < g.places; k++) {
            const start_gate &p = start_gates[order[k]];
            SCOPED_TRACE(order[k]);
            EXPECT_FLOAT_EQ(p.heading, h);
            EXPECT_NEAR(along(p.position, h), along(start_gates[0].position, h), ROW_FT) << "one row";
            if (k > 0) {
                EXPECT_GE(across(p.position, h) - across(start_gates[order[k - 1]].position, h), SIDE_BY_SIDE_FT);
            }
            float d;
            own[k] = line_from(0, p.position[0], p.position[2], &d);
            EXPECT_LT(d, OWN_LINE_FT) << "a line begins at the place";
        }
        for (int k = 1; k < g.places; k++)
            EXPECT_NE(own[k], own[k - 1]) << "places " << order[k - 1] << ", " << order[k];
    }
}

TEST_F(race_world, NeighbouringPlacesLinesDoNotCrossBeforeTheFirstTurnSideBySide) {
    // Up to the first turn's entry: rabbithill's straight and its gate into
    // the berm, flats' straight and the bend onto the ring up to the lap
    // line. Rabbithill's blocks of places each spread over the whole turn,
    // so the last place of one block crosses the first of the next; the
    // robots do not see a rider beside them heading their way, so the two
    // must come to where their lines cross apart by more than the spread of
    // the robots' reactions to the drop.
    float earliest = 1e30f, latest = 0;
    for (int p = 1; p < PERSONALITY_COUNT; p++) {
        earliest = std::min(earliest, autopilot_personalities[p].reaction_min_s);
        latest = std::max(latest, autopilot_personalities[p].reaction_max_s);
    }
    const float reactions = latest - earliest;
    // Flats' lines keep apart: a robot whose line comes within 3 ft of its
    // neighbour's rides into it, and the pick at a segment's end counts lines
    // ending that near as picked together.
    for (const sample_gate &g : sample_gates) {
        SCOPED_TRACE(g.folder);
        ASSERT_EQ(reset_with_one_robot(folder_a, sizeof folder_a, g.folder), 1);
        const std::vector<int> order = places_across();
        ASSERT_GE((int)order.size(), 2);
        std::vector<const autopilot_line *> before = own_chain(order[0], g.straight_segments);
        for (size_t k = 1; k < order.size(); k++) {
            std::vector<const autopilot_line *> chain = own_chain(order[k], g.straight_segments);
            ASSERT_EQ((int)chain.size(), g.straight_segments) << "place " << order[k] << ": its line breaks off";
            EXPECT_GT(chains_cross_apart(before, chain), reactions) << "places " << order[k - 1] << " and " << order[k];
            if (g.apart_ft > 0) {
                EXPECT_GE(nearest_approach(before, chain), g.apart_ft)
                    << "places " << order[k - 1] << " and " << order[k];
            }
            before = chain;
        }
    }
}

TEST_F(race_world, EveryPlacesLineKeepsDirtEitherSideUpToTheLanesStarts) {
    // The lines picked at the gate drop (the first two segments, up to where
    // the lanes start halfway down rabbithill's straight) run on the track
    // with a rider's room either side. Beyond the straight's edge the field
    // climbs towards the hill: the gate's far-left places rode up its side
    // on the grass, 2-3 ft above their lines, fell 9-16 ft behind their
    // lines' move across the straight and were stuck among the riders there.
    constexpr int DROP_SEGMENTS = 2;
    constexpr float ROOM_FT = 4;     // a rider box (2 ft either side of its way) and as much again
    constexpr float STEP_FT = 0.5f;  // along the line and out across it
    for (const sample_gate &g : sample_gates) {
        SCOPED_TRACE(g.folder);
        ASSERT_EQ(reset_with_one_robot(folder_a, sizeof folder_a, g.folder), 1);
        for (int place = 0; place < start_gate_count; place++) {
            const std::vector<const autopilot_line *> chain = own_chain(place, DROP_SEGMENTS);
            ASSERT_EQ((int)chain.size(), DROP_SEGMENTS) << "place " << place << ": its line breaks off";
            float least = ROOM_FT + 1, at_x = 0, at_z = 0;
            for (const autopilot_line *l : chain)
                for (int i = 0; i + 1 < l->point_count; i++) {
                    const line_point &a = l->points[i], &b = l->points[i + 1];
                    const float ex = b.x - a.x, ez = b.z - a.z, e = std::hypot(ex, ez);
                    if (e < 1e-3f) continue;
                    for (float t = 0; t < e; t += STEP_FT) {
                        const float x = a.x + ex * t / e, z = a.z + ez * t / e;
                        for (float side : {-1.0f, 1.0f})
                            for (float o = 0; o <= ROOM_FT; o += STEP_FT)
                                if (o < least && racetest::on_grass(x - ez / e * o * side, z + ex / e * o * side))
                                    least = o, at_x = x, at_z = z;
                    }
                }
            EXPECT_GT(least, ROOM_FT) << "place " << place << ": grass " << least << " ft beside its line at " << at_x
                                      << " " << at_z;
        }
    }
}

TEST_F(race_world, AFullGateOfRobotsTakesItsOwnPlacesLinesAtTheDrop) {
    // Every robot picks its first line at the reset among those beginning
    // near it; a neighbour's line a place aside must weigh less than its
    // own, whatever bike it rides (the requests draw 125s and 250s).
    int grid[RIDER_SLOTS] = {};
    for (const sample_gate &g : sample_gates) {
        SCOPED_TRACE(g.folder);
        std::snprintf(folder_a, sizeof folder_a, "%s", g.folder);
        for (int i = 0; i < g.places; i++) grid[i] = i % 3 == 0 ? GRID_ROBOT_2STROKE : GRID_ROBOT;
        race_clock.tick = 7;
        ASSERT_EQ(race_reset({.slot_list = grid, .laps = 2}), 1);
        race_tick();
        for (int s = 0; s < g.places; s++) {
            bike *b = rider_slot_table[s].bike;
            ASSERT_NE(b, nullptr);
            ASSERT_GT(b->robot_path.count, 0) << "slot " << s;
            float d;
            const autopilot_line *own = line_from(0, start_gates[s].position[0], start_gates[s].position[2], &d);
            ASSERT_NE(own, nullptr);
            const line_point *first = growable_array_at<line_point>(&b->robot_path, 0);
            EXPECT_NEAR(first->x, own->points[0].x, 0.01f) << "slot " << s;
            EXPECT_NEAR(first->z, own->points[0].z, 0.01f) << "slot " << s;
        }
    }
}

TEST_F(race_world, AFallenGatePieceLiesFlushWithTheGround) {
    // Once the gate has dropped its pieces lie on the start straight, where
    // every later lap rides over them at full speed: a piece standing proud
    // of the ground kicks a wheel and throws a leaning rider down.
    constexpr float PROUD_FT = 0.15f;  // a sphere's top above the ground, at most
    for (const sample_gate &g : sample_gates) {
        SCOPED_TRACE(g.folder);
        ASSERT_EQ(reset_data_race(g.folder), 1);
        float proudest = -1e9f;
        for (int i = 0; i < start_gate_count; i++) {
            ASSERT_GE(start_gates[i].gate_piece, 0);
            ASSERT_LT(start_gates[i].gate_piece, statues.count);
            const statue *piece = growable_array_at<statue>(&statues, start_gates[i].gate_piece);
            ASSERT_NE(piece->sphere_set, nullptr);
            float down[9];  // the piece lying flat: aligned with the ground under it
            terrain_aligned_matrix(down, piece->x, piece->z, piece->angle);
            for (int k = 0; k < piece->sphere_set->count; k++) {
                const shape_sphere &s = piece->sphere_set->spheres[k];
                float w[3];
                for (int r = 0; r < 3; r++)
                    w[r] = down[r * 3] * s.centre[0] + down[r * 3 + 1] * s.centre[1] + down[r * 3 + 2] * s.centre[2];
                const float x = piece->x + w[0], z = piece->z + w[2];
                const float top = piece->base_height + w[1] + s.radius - terrain_height(&track_terrain, x, z);
                proudest = std::max(proudest, top);
            }
        }
        EXPECT_LE(proudest, PROUD_FT);
        EXPECT_GE(proudest, -PROUD_FT) << "on the ground, not buried in it";
    }
}
