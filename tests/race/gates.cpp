// The "timing_gates" file: which grids, gates and lap lists a file yields
// (files that begin with the gates, a full grid and more, blank lines, lists
// without a segment end, malformed and non-finite records), how entries are
// normalised and the learned-line table sized, how headings wrap, which
// gate pieces the grid adds, and how the saver writes them back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/util.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/objects.h"
#include "track_fixture.h"
#include "vehicle/shape.h"

using racetest::track_world;

namespace {

// Each gate line is radius, place and direction, and the radii differ so that a test can tell the
// gates apart. In the lap list 100001 is gate 1 with 100000 added, which ends no segment: three
// entries but two segments.
const std::string three_gates =
    "checkpoints:\n"
    "20 [250 0 250] [0 0 -1]\n"
    "20.5 [250 0 150] [0 0 -1]\n"
    "21 [150 0 200] [0 0 1]\n"
    "firstlap:\n0 1 2\n"
    "normallap:\n0 100001 2\n";

// Lays the grid out 20 to a row, rows 10 apart: i / 20 drops its remainder before the * 10, so
// place 25 is at x 205, z 310.
std::string slots(int n) {
    std::string text = "startinggate:\n";
    for (int i = 0; i < n; i++)
        text += "[" + std::to_string(200 + i % 20) + " 0 " + std::to_string(300 + i / 20 * 10) + "] 0.0\n";
    return text;
}

struct file_case {
    const char *what;
    std::string text;
    int grid, gates, first, lap, first_segments, lap_segments;
};

}  // namespace

TEST_F(track_world, TimingGatesFilesYieldTheirGridAndGates) {
    // The grid is read up to the first line that is no valid place, and the places before it are
    // kept; if that line is not the gates' heading, no gates are read. Places past 160 are dropped
    // and the gates still follow. Gates and both lists stand or fall together: one bad record, a
    // missing lap list or a first lap without a segment end leaves no gates at all.
    const file_case cases[] = {
        {"the file begins with the gates", three_gates, 0, 3, 3, 3, 3, 2},
        {"a grid with and without its piece's names",
         "startinggate:\n[250 0 300] 0.0\n[255 0 300] 0.0 @startgate.dm @startgate.ppm @startgate.shp\n" + three_gates,
         2, 3, 3, 3, 3, 2},
        {"161 grid lines", slots(161) + three_gates, 160, 3, 3, 3, 3, 2},
        {"a blank line in the grid", "startinggate:\n[250 0 300] 0\n\n[255 0 300] 0\n" + three_gates, 1, 0, 0, 0, 0, 0},
        {"a grid line of three numbers", "startinggate:\n[250 0 300] 0\n[255 0 300]\n" + three_gates, 1, 0, 0, 0, 0, 0},
        {"no segment end in the first lap",
         "checkpoints:\n20 [250 0 250] [0 0 -1]\n20 [250 0 150] [0 0 -1]\nfirstlap:\n100000 100001\nnormallap:\n0 1\n",
         0, 0, 0, 0, 0, 0},
        {"no lap list", "checkpoints:\n20 [250 0 250] [0 0 -1]\nfirstlap:\n0\n", 0, 0, 0, 0, 0, 0},
        {"a malformed gate",
         "checkpoints:\n20 [250 0 250] [0 0 -1]\n20 [250 0 x] [0 0 -1]\nfirstlap:\n0\nnormallap:\n0\n", 0, 0, 0, 0, 0,
         0},
        {"a nan in a gate",
         "checkpoints:\n20 [250 0 250] [0 0 -1]\n20 [nan 0 150] [0 0 -1]\nfirstlap:\n0\nnormallap:\n0\n", 0, 0, 0, 0, 0,
         0},
        {"an inf in a grid line", "startinggate:\n[250 0 300] 0\n[inf 0 300] 0\n" + three_gates, 1, 0, 0, 0, 0, 0},
        {"neither grid nor gates", "firstlap:\n0\n", 0, 0, 0, 0, 0, 0},
        {"an empty file", "", 0, 0, 0, 0, 0, 0},
    };
    // One world loads the files in turn, so each load has to replace what the last one left: 160
    // places must become 1, and the line table must go when the next file yields no gates. A file
    // with bad gates still lets the track load.
    for (const file_case &c : cases) {
        SCOPED_TRACE(c.what);
        put("flats", "timing_gates", c.text);
        ASSERT_EQ(load("flats"), 1);
        EXPECT_EQ(start_gate_count, c.grid);
        EXPECT_EQ(checkpoint_count, c.gates);
        EXPECT_EQ(gate_sequence.first_lap_count, c.first);
        EXPECT_EQ(gate_sequence.lap_count, c.lap);
        EXPECT_EQ(gate_sequence.first_lap_segments, c.first_segments);
        EXPECT_EQ(gate_sequence.lap_segments, c.lap_segments);
        EXPECT_EQ(autopilot_segment_count, c.first_segments + c.lap_segments);
        EXPECT_EQ(autopilot_segments != nullptr, c.gates > 0);
        // Every grid place has its piece, and the pieces come first among the statues.
        EXPECT_EQ(first_file_statue, c.grid);
        for (int i = 0; i < start_gate_count; i++) EXPECT_EQ(start_gates[i].gate_piece, i);
        if (c.gates) {
            EXPECT_FLOAT_EQ(checkpoints[1].radius, 20.5f);
            EXPECT_FLOAT_EQ(checkpoints[2].direction[2], 1.0f);
            // The two lists lie end to end in one array, so the lap entries can also be read
            // through first_lap, past its own count.
            EXPECT_EQ(gate_sequence.lap, gate_sequence.first_lap + gate_sequence.first_lap_count);
        }
    }
}

TEST_F(track_world, LapEntriesAreNormalisedAndTheLineTableSizedBySegments) {
    std::string text = "checkpoints:\n";
    for (int i = 0; i < 10; i++) text += "30 [" + std::to_string(100 + 20 * i) + " 0 100] [1 0 0]\n";
    // With 10 gates, 200012 keeps its flag as a single 100000 and its gate 12 is cut to 9, giving
    // 100009; a plain 12 becomes 9 and -5 becomes 0.
    text += "firstlap:\n100003 200012 -5 12\nnormallap:\n4 100000\n";
    put("flats", "timing_gates", text);
    debug_level = 1;
    ASSERT_EQ(load("flats"), 1);
    ASSERT_EQ(checkpoint_count, 10);
    ASSERT_EQ(gate_sequence.first_lap_count, 4);
    const int expected[6] = {100003, 100009, 0, 9, 4, 100000};
    for (int i = 0; i < 6; i++) EXPECT_EQ(gate_sequence.first_lap[i], expected[i]) << i;
    // -5 and 12 end segments as written; 100003 and 200012 do not.
    EXPECT_EQ(gate_sequence.first_lap_segments, 2);
    EXPECT_EQ(gate_sequence.lap_segments, 1);
    ASSERT_EQ(autopilot_segment_count, 3);
    EXPECT_EQ(line_id_counter, 0);
    for (int s = 0; s < 3; s++)
        for (const autopilot_line &l : autopilot_segments[s].lines) {
            EXPECT_EQ(l.points, nullptr);
            EXPECT_EQ(l.point_count, 0);
            // The two tick fields of a fresh line start at 1000000, not 0, so filling the table
            // with zeros would not be enough.
            EXPECT_EQ(l.learned_ticks, 1000000);
            EXPECT_EQ(l.best_pair_ticks, 1000000);
            EXPECT_EQ(l.runs + l.total_ticks + l.failures + l.line_id, 0);
        }
    for (int i = 0; i < 9; i++) EXPECT_EQ(best_chains[i], 0);
    std::string log = rvtest::read_file(home.file("lastlog.txt"));
    // The log counts list entries, not segments: 4 and 2 here, against 2 segments and 1.
    EXPECT_NE(log.find("Found 10 timing gates, first lap has 4 gates, normal lap has 2\n"), std::string::npos) << log;
}

TEST_F(track_world, GridHeadingsWrapAndTheirPiecesStandAheadWithTheirNames) {
    // A heading of 4.0 lies beyond pi and comes out as 4 - 2 pi = -2.283185. The gates' heading is
    // indented to show that leading spaces are accepted, and three_gates is added without its own
    // so that it does not come twice.
    put("flats", "timing_gates",
        "startinggate:\n"
        "[100 0 200] 4.0\n"
        "[110 1 200] -1.0 @haybale.dm @haybale.png\n"
        "[120 0 200] 0.5 null null null\n"
        "  checkpoints:\n" +
            three_gates.substr(std::string("checkpoints:\n").size()));
    ASSERT_EQ(load("flats"), 1);
    ASSERT_EQ(start_gate_count, 3);
    EXPECT_EQ(checkpoint_count, 3);
    EXPECT_NEAR(start_gates[0].heading, 4.0 - 2 * M_PI, 1e-5);
    EXPECT_FLOAT_EQ(start_gates[1].heading, -1.0f);
    const statue *piece = growable_array_at<statue>(&statues, start_gates[0].gate_piece);
    float h = start_gates[0].heading;
    // The piece stands 3 ahead along the heading, where heading 0 points towards lower z. Here sin
    // h is about -0.757 and cos h -0.654, which puts it near x 102.27, z 201.96.
    EXPECT_NEAR(piece->x, 100 - 3 * std::sin(h), 1e-4);
    EXPECT_NEAR(piece->z, 200 - 3 * std::cos(h), 1e-4);
    EXPECT_FLOAT_EQ(piece->angle, h);
    ASSERT_NE(piece->model, nullptr);
    EXPECT_STREQ(model_get_name(piece->model), "@startgate.dm");
    EXPECT_STREQ(texture_get_name(piece->texture), "@startgate.ppm");
    ASSERT_NE(piece->sphere_set, nullptr);
    EXPECT_STREQ(shape_name(piece->sphere_set), "@startgate.shp");
    const statue *named = growable_array_at<statue>(&statues, start_gates[1].gate_piece);
    EXPECT_STREQ(model_get_name(named->model), "@haybale.dm");
    EXPECT_STREQ(shape_name(named->sphere_set), "@startgate.shp");  // the missing shape name takes its default
    EXPECT_FLOAT_EQ(named->y_offset, 1.0f);
    // A null name is not the same as a missing one: it gives no model or shape instead of the
    // default, but the statue is still made, so gate_piece remains a valid index.
    const statue *bare = growable_array_at<statue>(&statues, start_gates[2].gate_piece);
    EXPECT_EQ(bare->model, nullptr);
    EXPECT_EQ(bare->sphere_set, nullptr);

    ASSERT_EQ(timing_gates_save(), 1);
    std::string saved = rvtest::read_file(home_file("flats", "timing_gates"));
    // The saver writes the loaded state, not the file's text: the wrapped heading, six decimals
    // and no indent. A place with all default names gets none written, but one that differs gets
    // all three, so the default shape name appears on the second place's line. The flag in 100001
    // is kept.
    EXPECT_EQ(saved,
              "startinggate:\n"
              "[100.000000 0.000000 200.000000] -2.283185\n"
              "[110.000000 1.000000 200.000000] -1.000000 @haybale.dm @haybale.png @startgate.shp\n"
              "[120.000000 0.000000 200.000000] 0.500000 null null null\n"
              "checkpoints:\n"
              "20.000000 [250.000000 0.000000 250.000000] [0.000000 0.000000 -1.000000]\n"
              "20.500000 [250.000000 0.000000 150.000000] [0.000000 0.000000 -1.000000]\n"
              "21.000000 [150.000000 0.000000 200.000000] [0.000000 0.000000 1.000000]\n"
              "firstlap:\n0 1 2 \n"
              "normallap:\n0 100001 2 \n");
}
