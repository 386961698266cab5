// The lines files and the line graph over small hand-made tables: write and
// read back, statistics scaled into range, refused and discarded records, a
// wrong segment count, thinning of crowded first-lap segments (and the
// tie-break between lines crossing as often), a failed write that keeps the
// old file; circle centres, compatibility, line costs and best chains.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "race/autopilot.h"
#include "race/learning.h"
#include "race/line_table.h"
#include "race/lines.h"
#include "support/test_support.h"
#include "terrain/terrain_file.h"
#include "vehicle/vehicle_fixture.h"

namespace {

// A learned-line table of F first-lap and L lap segments, as the gates loader leaves it.
struct table_test : vtest::world_test {
    void make_table(int F, int L) { racetest::make_line_table(F, L); }
    void free_table() { racetest::free_line_table(); }
    void SetUp() override {
        world_test::SetUp();
        std::snprintf(current_track.folder, sizeof current_track.folder, "%s", "linetest");
        lines_learning = 1;
    }
    void TearDown() override {
        free_table();
        lines_learning = 0;
        current_track.folder[0] = 0;
        world_test::TearDown();
    }
    // A line of n points from (x, z) heading along (dx, dz), step ft apart, at speed.
    static void fill(autopilot_line *l, int n, float x, float z, float dx, float dz, float step, float speed,
                     int runs = 5) {
        std::free(l->points);
        l->points = (line_point *)std::malloc(sizeof(line_point) * (size_t)n);
        for (int i = 0; i < n; i++) l->points[i] = {x + dx * step * i, 1, z + dz * step * i, speed, 0.01f * i};
        l->point_count = n;
        l->runs = runs;
        l->total_ticks = 100 * runs;
        l->total_pair_ticks = 200 * runs;
        l->learned_ticks = 100;
        l->learned_pair_ticks = 200;
        l->line_id = ++line_id_counter;
    }
    std::string home_text(const std::string &name) { return rvtest::read_file(home.file("Rutvane/linetest/" + name)); }
    void put(const std::string &name, const std::string &text) {
        ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/linetest/" + name), text));
    }
};

line_point pt(float x, float z, float speed = 30) { return {x, 0, z, speed, 0}; }

}  // namespace

TEST_F(table_test, WrittenLinesReadBackEqualIntoTheFirstSlots) {
    make_table(1, 2);
    fill(&autopilot_segments[0].lines[3], 4, 0, 0, 0, -1, 7.5f, 30);
    fill(&autopilot_segments[0].lines[17], 3, 5, 0, 0, -1, 7.5f, -30);
    fill(&autopilot_segments[0].lines[40], 5, 10, 0, 0, -1, 7.5f, 25);
    fill(&autopilot_segments[2].lines[44], 3, 10, 40, 1, 0, 5, 20);
    autopilot_segments[0].lines[17].failures = 3;
    autopilot_segments[0].lines[17].best_ticks = 97;
    std::vector<autopilot_line> before = {autopilot_segments[0].lines[3], autopilot_segments[0].lines[17],
                                          autopilot_segments[0].lines[40], autopilot_segments[2].lines[44]};
    std::vector<std::vector<line_point>> points;
    for (const autopilot_line &l : before) points.emplace_back(l.points, l.points + l.point_count);
    ASSERT_EQ(lines_write_file("lines_amateur"), 1);
    std::string text = home_text("lines_amateur");
    EXPECT_EQ(text.substr(0, 10), "ct03 3\n3\n4");
    EXPECT_TRUE(home_text("lines_amateur.new").empty());

    lines_empty_all();
    line_id_counter = 0;
    ASSERT_EQ(lines_read("lines_amateur"), 1);
    const autopilot_line *after[4] = {&autopilot_segments[0].lines[0], &autopilot_segments[0].lines[1],
                                      &autopilot_segments[0].lines[2], &autopilot_segments[2].lines[0]};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        const autopilot_line &a = *after[k], &b = before[k];
        ASSERT_EQ(a.point_count, b.point_count);
        EXPECT_EQ(a.line_id, k + 1);  // ids from 1 after a load
        EXPECT_EQ(a.runs, b.runs);
        EXPECT_EQ(a.failures, b.failures);
        EXPECT_EQ(a.best_ticks, b.best_ticks);
        EXPECT_EQ(a.total_pair_ticks, b.total_pair_ticks);
        EXPECT_EQ(a.learned_pair_ticks, b.learned_pair_ticks);
        for (int i = 0; i < a.point_count; i++) {
            EXPECT_FLOAT_EQ(a.points[i].x, points[k][i].x);
            EXPECT_FLOAT_EQ(a.points[i].z, points[k][i].z);
            EXPECT_FLOAT_EQ(a.points[i].speed, points[k][i].speed);
            EXPECT_NEAR(a.points[i].lean, points[k][i].lean, 1e-6);
        }
    }
    EXPECT_EQ(lines_occupied(&autopilot_segments[1]), 0);
    // Without learning mode nothing is written.
    lines_learning = 0;
    EXPECT_EQ(lines_write_file("lines_expert"), 0);
    EXPECT_TRUE(home_text("lines_expert").empty());
}

TEST_F(table_test, AFailedWriteKeepsTheOldLines) {
    make_table(1, 1);
    put("lines_novice", "ct03 2\n0\n0\n");
    // The new file can't be made: a folder stands in its place.
    ASSERT_EQ(mkdir(home.file("Rutvane/linetest/lines_novice.new").c_str(), 0755), 0);
    fill(&autopilot_segments[0].lines[0], 3, 0, 0, 0, -1, 7.5f, 30);
    EXPECT_EQ(lines_write_file("lines_novice"), 0);
    EXPECT_EQ(home_text("lines_novice"), "ct03 2\n0\n0\n");
}

TEST_F(table_test, StatisticsAreScaledIntoRangeOnReading) {
    struct scale_case {
        const char *what;
        int runs, total, total_pair, failures;
        int want_runs, want_total, want_pair, want_failures;
    };
    const scale_case cases[] = {
        {"in range", 7, 700, 1400, 2, 7, 700, 1400, 2},
        // One pass: runs halved, totals rescaled per run, failures halved.
        {"runs of 131070", 131070, 13107000, 26214000, 9, 65535, 100 * 65535, 200 * 65535, 4},
        // Runs of 1 can't be halved: 17 passes halve the failures, the pair total is clamped.
        {"pair total 2e9 with one run", 1, 1000, 2000000000, 1 << 20, 1, 1000, 100000000, 1 << 3},
        {"failures halved until in range", 0, 0, 0, 300000, 0, 0, 0, 37500},
    };
    for (const scale_case &c : cases) {
        SCOPED_TRACE(c.what);
        char text[256];
        std::snprintf(text, sizeof text, "1 100 200 %d 90 180 %d %d %d\n[1 2 3] 4 0.5\n", c.runs, c.total, c.total_pair,
                      c.failures);
        put("record", text);
        data_stream *f = stream_open("@linetest/record", "rb");
        ASSERT_NE(f, nullptr);
        autopilot_line l{};
        autopilot_line_empty(&l);
        EXPECT_EQ(lines_read_slot(f, &l), 1);
        stream_close(f);
        EXPECT_EQ(l.point_count, 1);
        EXPECT_EQ(l.runs, c.want_runs);
        EXPECT_EQ(l.total_ticks, c.want_total);
        EXPECT_EQ(l.total_pair_ticks, c.want_pair);
        EXPECT_EQ(l.failures, c.want_failures);
        autopilot_line_empty(&l);
    }
}

TEST_F(table_test, BadRecordsAreRefusedAndExtraRecordsReadPast) {
    struct file_case {
        const char *what, *text;
        int occupied[2];  // per segment after reading
    };
    const file_case cases[] = {
        // Refused like a short record: reading goes on at the next count.
        {"a negative point count", "ct03 2\n1\n-5 1 1 0 1 1 0 0 0\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", {0, 1}},
        {"a count far above the bound", "ct03 2\n1\n2000000000 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n1\n", {0, 0}},
        {"a short point", "ct03 2\n1\n2 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n[0 0] 1\n0\n", {0, 0}},
        {"the wrong segment count", "ct03 3\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n0\n0\n", {0, 0}},
        {"a wrong magic word", "ct04 2\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n0\n", {0, 0}},
        {"whole records", "ct03 2\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n", {1, 1}},
    };
    for (const file_case &c : cases) {
        SCOPED_TRACE(c.what);
        make_table(1, 1);
        put("lines_novice", c.text);
        lines_read("lines_novice");
        EXPECT_EQ(lines_occupied(&autopilot_segments[0]), c.occupied[0]);
        EXPECT_EQ(lines_occupied(&autopilot_segments[1]), c.occupied[1]);
    }
    // 47 records: 45 are kept, the rest read past; the next segment still reads.
    make_table(1, 1);
    std::string text = "ct03 2\n47\n";
    for (int i = 0; i < 47; i++) text += "2 1 1 0 1 1 0 0 0\n[" + std::to_string(i) + " 0 0] 1 0\n[0 0 9] 1 0\n";
    text += "1\n1 1 1 0 1 1 0 0 0\n[7 7 7] 1 0\n";
    put("lines_novice", text);
    ASSERT_EQ(lines_read("lines_novice"), 1);
    EXPECT_EQ(lines_occupied(&autopilot_segments[0]), 45);
    ASSERT_EQ(lines_occupied(&autopilot_segments[1]), 1);
    EXPECT_FLOAT_EQ(autopilot_segments[1].lines[0].points[0].x, 7);
    EXPECT_EQ(autopilot_segments[1].lines[0].line_id, 46);
}

TEST_F(table_test, AHugeRecordCountAtTheEndOfTheDataEndsTheReading) {
    // Three segments of two records each; then the same lines ending right
    // after a huge count for the last segment.
    const std::string record = "2 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n[0 0 9] 1 0\n";
    const std::string lines = "ct03 3\n2\n" + record + record + "2\n" + record + record;
    make_table(1, 2);
    put("lines_novice", lines + "2\n" + record + record);
    ASSERT_EQ(lines_read("lines_novice"), 1);
    const int ordinary = lines_records_scanned;
    EXPECT_EQ(lines_occupied(&autopilot_segments[2]), 2);
    for (const char *count : {"200000000", "2000000000"}) {
        SCOPED_TRACE(count);
        make_table(1, 2);
        put("lines_novice", lines + count + "\n");
        ASSERT_EQ(lines_read("lines_novice"), 1);
        EXPECT_LE(lines_records_scanned, 2 * ordinary);
        // What came before stays.
        EXPECT_EQ(lines_occupied(&autopilot_segments[0]), 2);
        EXPECT_EQ(lines_occupied(&autopilot_segments[1]), 2);
        EXPECT_EQ(lines_occupied(&autopilot_segments[2]), 0);
    }
    // A huge count in the middle takes the records that follow for its own up
    // to the first that does not scan; the later segments are not read.
    make_table(1, 2);
    put("lines_novice", "ct03 3\n2000000000\n" + record + record + "[5 5 5] 1 0\n1\n" + record);
    ASSERT_EQ(lines_read("lines_novice"), 1);
    EXPECT_LE(lines_records_scanned, 2 * ordinary);
    EXPECT_EQ(lines_occupied(&autopilot_segments[0]), 2);
    EXPECT_EQ(lines_occupied(&autopilot_segments[1]), 0);
}

TEST_F(table_test, CrowdedFirstLapSegmentsAreThinnedAndLapSegmentsKept) {
    make_table(1, 1);
    // 45 parallel lines 3 ft apart in both segments: none crosses another.
    for (int s = 0; s < 2; s++)
        for (int i = 0; i < LINE_SLOTS; i++) fill(&autopilot_segments[s].lines[i], 4, 3.0f * i, 0, 0, -1, 7.5f, 30, 0);
    lines_prune();
    EXPECT_EQ(lines_occupied(&autopilot_segments[0]), 44);
    EXPECT_EQ(lines_occupied(&autopilot_segments[1]), 45);
    // Crossing lines: the one crossing most goes first, then the one to replace.
    make_table(1, 1);
    for (int i = 0; i < 44; i++) fill(&autopilot_segments[0].lines[i], 4, 3.0f * i, 0, 0, -1, 7.5f, 30, 0);
    // A diagonal over every other line.
    fill(&autopilot_segments[0].lines[44], 4, -5, -5, 1, -0.02f, 50, 30, 0);
    lines_prune();
    EXPECT_EQ(lines_occupied(&autopilot_segments[0]), 43);
    EXPECT_EQ(autopilot_segments[0].lines[44].point_count, 0);
    // Two cross lines over 43 parallel ones, each crossing all 43: of the
    // tied pair the later goes only when its mean pair time is smaller. The
    // slowest parallel line is the one to replace, so the other cross line stays.
    struct tie_case {
        int mean_43, mean_44, victim;
    };
    const tie_case ties[] = {{300, 250, 44}, {250, 300, 43}, {250, 250, 43}};
    for (const tie_case &t : ties) {
        SCOPED_TRACE(testing::Message() << t.mean_43 << " against " << t.mean_44);
        make_table(1, 1);
        for (int i = 0; i < 43; i++) fill(&autopilot_segments[0].lines[i], 4, 3.0f * i, 0, 0, -1, 7.5f, 30);
        autopilot_segments[0].lines[7].total_pair_ticks = 1000 * 5;
        fill(&autopilot_segments[0].lines[43], 4, -5, -5, 1, 0, 50, 30);
        fill(&autopilot_segments[0].lines[44], 4, -5, -15, 1, 0, 50, 30);
        autopilot_segments[0].lines[43].total_pair_ticks = t.mean_43 * 5;
        autopilot_segments[0].lines[44].total_pair_ticks = t.mean_44 * 5;
        lines_prune();
        EXPECT_EQ(lines_occupied(&autopilot_segments[0]), 43);
        EXPECT_EQ(autopilot_segments[0].lines[t.victim].point_count, 0);
        EXPECT_EQ(autopilot_segments[0].lines[87 - t.victim].point_count, 4);
        EXPECT_EQ(autopilot_segments[0].lines[7].point_count, 0);
    }
}

TEST(line_graph, CircleCentresIncludingCollinearPoints) {
    struct centre_case {
        const char *what;
        line_point p0, p1, p2;
        float x, z;
    };
    const centre_case cases[] = {
        {"on a circle about (3, 4)", pt(13, 4), pt(3, 14), pt(-7, 4), 3, 4},
        {"a quarter turn", pt(0, 0), pt(10, 10), pt(20, 0), 10, 0},
        // In a straight line the centre lies 1e6 perpendiculars from the first midpoint.
        {"collinear", pt(0, 0), pt(0, -2), pt(0, -4), -2000000, -1},
    };
    for (const centre_case &c : cases) {
        SCOPED_TRACE(c.what);
        line_point q = circle_centre_xz(c.p0, c.p1, c.p2);
        EXPECT_NEAR(q.x, c.x, 1e-3 * std::max(1.0f, std::fabs(c.x)));
        EXPECT_NEAR(q.z, c.z, 1e-3);
        EXPECT_EQ(q.y, c.p0.y);
    }
}

TEST(line_graph, CompatibilityByDistanceTangentAndSpeed) {
    // Line i runs straight along -z at 40 ft/s and ends at (0, -20).
    line_point ends[3] = {pt(0, 0, 40), pt(0, -10, 40), pt(0, -20, 40)};
    autopilot_line i{};
    i.points = ends;
    i.point_count = 3;
    struct pair_case {
        const char *what;
        line_point first, second;
        int compatible;
    };
    const pair_case cases[] = {
        {"straight on", pt(0, -30, 40), pt(0, -40, 40), 1},
        {"2 ft aside", pt(2, -30, 40), pt(2, -40, 40), 1},
        {"3 ft aside", pt(3, -30, 40), pt(3, -40, 40), 0},
        {"leaving at an angle", pt(0, -30, 40), pt(5, -39, 40), 0},
        {"25 ft/s: 15 less", pt(0, -30, 25), pt(0, -40, 25), 1},
        {"24 ft/s", pt(0, -30, 24), pt(0, -40, 24), 0},
        {"airborne speeds count by size", pt(0, -30, -30), pt(0, -40, -30), 1},
    };
    for (const pair_case &c : cases) {
        SCOPED_TRACE(c.what);
        line_point next[2] = {c.first, c.second};
        autopilot_line j{};
        j.points = next;
        j.point_count = 2;
        EXPECT_EQ(lines_compatible(&i, &j), c.compatible);
    }
    // On a circle: radius 50 about (50, 0), ending at (0, 0) heading -z.
    line_point arc[3];
    for (int k = 0; k < 3; k++) {
        float a = 3.14159265f - 0.2f * (2 - k);
        arc[k] = pt(50 + 50 * std::cos(a), 50 * std::sin(a), 30);
    }
    i.points = arc;
    line_point on[2], off[2];
    for (int k = 0; k < 2; k++) {
        float a = 3.14159265f + 0.2f * (k + 1);
        on[k] = pt(50 + 50 * std::cos(a), 50 * std::sin(a), 30);
        off[k] = pt(50 + 46 * std::cos(a), 46 * std::sin(a), 30);
    }
    autopilot_line j{};
    j.point_count = 2;
    j.points = on;
    EXPECT_EQ(lines_compatible(&i, &j), 1);
    j.points = off;
    EXPECT_EQ(lines_compatible(&i, &j), 0);
    // Too short a line ends every chain.
    i.point_count = 2;
    j.points = on;
    EXPECT_EQ(lines_compatible(&i, &j), 0);
}

TEST(line_graph, LineCostsOfEveryMode) {
    struct cost_case {
        int mode, runs, failures, total, cost;
    };
    const cost_case cases[] = {
        {0, 5, 0, 5000, 1000},     {0, 4, 0, 4000, 1000000}, {0, 5, 5, 5000, 1000 + 320},
        {1, 5, 0, 5000, 1000},     {1, 4, 9, 4000, 1000000}, {1, 7, 1, 7000, 1000 + (int)(640 * 0.125f * 1.1428572f)},
        {2, 1, 1, 900, 900 + 640}, {2, 0, 3, 0, 1000000},    {2, 4, 1, 4000, 1000 + (int)(640 * 0.8f)},
        {3, 0, 0, 0, 0},           {3, 3, 0, 0, 6000},       {3, 1, 5, 0, 100000},
        {3, 1, 0, 0, 5000},        {3, 2, 1, 0, 7000},       {7, 3, 0, 0, 6000},
    };
    for (const cost_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " runs " << c.runs << " failures " << c.failures);
        autopilot_line l{};
        l.runs = c.runs;
        l.failures = c.failures;
        l.total_ticks = c.total;
        EXPECT_EQ(autopilot_line_cost(&l, c.mode), c.cost);
    }
}

TEST_F(table_test, BestChainsFollowCompatibleFastLines) {
    // One first-lap segment and a lap of two; segments run down -z 30 ft each.
    make_table(1, 2);
    // Segment 0: a slow line (slot 0) and a fast one (slot 1) that leads nowhere.
    fill(&autopilot_segments[0].lines[0], 3, 0, 0, 0, -1, 10, 30);
    autopilot_segments[0].lines[0].total_ticks = 5 * 500;
    fill(&autopilot_segments[0].lines[1], 3, 40, 0, 0, -1, 10, 30);
    autopilot_segments[0].lines[1].total_ticks = 5 * 100;
    // Lap segments: a line continuing slot 0 straight on, and one that ends
    // where segment 1's starts, heading its way, so that the lap closes.
    fill(&autopilot_segments[1].lines[2], 3, 0, -30, 0, -1, 10, 30);
    fill(&autopilot_segments[2].lines[5], 3, 0, -40, 0, 1, 10, 30);
    line_point back_arc[3] = {pt(0, -40, 30), pt(0, -30, 30), pt(0, -20, 30)};
    std::memcpy(autopilot_segments[2].lines[5].points, back_arc, sizeof back_arc);
    autopilot_compute_best_paths();
    for (int mode = 0; mode < 3; mode++) {
        SCOPED_TRACE(mode);
        const int *chain = best_chains + mode * 3;
        EXPECT_EQ(chain[0], autopilot_segments[0].lines[0].line_id);  // never the fast dead end
        EXPECT_EQ(chain[1], autopilot_segments[1].lines[2].line_id);
        EXPECT_EQ(chain[2], autopilot_segments[2].lines[5].line_id);
    }
    // Lines with 4 runs or fewer give 0 entries; a segment of 2-point lines breaks every chain.
    autopilot_segments[1].lines[2].runs = 4;
    autopilot_compute_best_paths();
    EXPECT_EQ(best_chains[1], 0);
    autopilot_segments[1].lines[2].runs = 5;
    autopilot_segments[1].lines[2].point_count = 2;
    uint8_t back[2 * LINE_SLOTS * LINE_SLOTS];
    int cost[LINE_SLOTS * LINE_SLOTS];
    autopilot_line_dp(back, cost, 0, 3, 0);
    for (int a = 0; a < LINE_SLOTS; a++)
        for (int j = 0; j < LINE_SLOTS; j++) EXPECT_GE(cost[a * LINE_SLOTS + j], CHAIN_NONE);
    // The walk behind the broken segment gives 0 entries.
    autopilot_compute_best_paths();
    for (int k = 1; k < 3; k++) EXPECT_EQ(best_chains[k], 0) << k;
}
