// A race recorded in-process and played back by the built game: the player
// alone for one lap on the small sample track with "Record Demo" on, then
// `rutvane @demos/default.rvdemo` offscreen in the same home. The replay
// counts the demo's own lap and writes a results file with the same
// finisher and gate times, within a tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "race/demo.h"
#include "race/demo_fixture.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

namespace {

struct results {
    std::string head;      // the first line up to its date
    std::string finisher;  // number, bike and laps of the one finisher
    double total = -1, best = -1;
    int best_lap = -1;
    std::vector<double> gates;
};

// "  m:ss.mmm" in seconds.
double seconds_of(const std::string &text) {
    int m = 0, s = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%d:%d.%d", &m, &s, &ms) != 3) return -1;
    return m * 60 + s + ms / 1000.0;
}

// The results file of a race with one finisher.
results parse_results(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    results r;
    if (lines.size() < 6) return r;
    r.head = lines[0].substr(0, lines[0].find("|Date="));
    // " No. |         Bike | Laps | Total Time | BLap |  Best Time"
    std::vector<std::string> cells;
    std::istringstream row(lines[2]);
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
    if (cells.size() != 6) return r;
    r.finisher = cells[0] + "|" + cells[1] + "|" + cells[2];
    r.total = seconds_of(cells[3]);
    r.best_lap = std::atoi(cells[4].c_str());
    r.best = seconds_of(cells[5]);
    int count = std::atoi(lines[4].c_str());
    std::istringstream times(lines[5]);
    for (double v; times >> v;) r.gates.push_back(v);
    if ((int)r.gates.size() != count) r.gates.clear();
    return r;
}

struct demo_run : racetest::demo_world {
    void SetUp() override {
        demo_world::SetUp();
        std::snprintf(folder_a, sizeof folder_a, "flats");
    }
};

}  // namespace

TEST_F(demo_run, ARaceRecordedHereIsPlayedBackByTheGameWithTheSameResults) {
    // The race: the player alone, one lap, recorded; throttle from the drop.
    int grid[RIDER_SLOTS];
    grid_of(grid, {GRID_HUMAN});
    ASSERT_EQ(race_reset({.slot_list = grid, .record_demo = 1, .laps = 1}), 1);
    ASSERT_STREQ(current_track.folder, "flats");
    ASSERT_TRUE(demo_recording);
    bike *b = rider_slot_table[0].bike;
    int limit = race_clock.start_tick + 90 * 128;
    while (!race_state.results_final && race_clock.tick < limit) {
        if (race_clock.tick > race_clock.start_tick) {
            bike_set_clutch(b, 1);
            bike_set_throttle(b, 1);
        }
        race_tick();
    }
    ASSERT_EQ(race_state.results_final, 1) << "gates passed " << race_gates_passed(b);
    // A second more, so the demo holds the states on both sides of the finish.
    for (int k = 0; k < 128; k++) race_tick();
    demo_record_stop();
    std::string results_path = home.file("Rutvane/results.txt");
    std::string demo_path = home.file("Rutvane/demos/default.rvdemo");
    ASSERT_TRUE(rvtest::file_exists(demo_path));
    std::string recorded_text = rvtest::read_file(results_path);
    results recorded = parse_results(recorded_text);
    ASSERT_FALSE(recorded.gates.empty()) << recorded_text;
    EXPECT_EQ(recorded.head, "Time=0.00|Laps=1|Track=flats");
    ASSERT_EQ(std::remove(results_path.c_str()), 0);

    // The built game plays it, offscreen, in the same home.
    rvtest::run_options opts = rvtest::offscreen_game(home.path);
    opts.sigterm_once_file = results_path;
    opts.timeout_seconds = 200;
    rvtest::run_result r = rvtest::run_program({RV_EXE, "--nosound", "@demos/default.rvdemo"}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string played_text = rvtest::read_file(results_path);
    ASSERT_FALSE(played_text.empty()) << "no results from the replay; log:\n"
                                      << rvtest::read_file(home.file("Rutvane/lastlog.txt")).substr(0, 4000);
    results played = parse_results(played_text);
    EXPECT_EQ(played.head, recorded.head) << played_text;
    EXPECT_EQ(played.finisher, recorded.finisher) << played_text << "\n" << recorded_text;
    EXPECT_EQ(played.best_lap, recorded.best_lap);
    // Within a tick, and the file's millisecond truncation.
    const double tick = 1.0 / 128 + 0.0011;
    EXPECT_NEAR(played.total, recorded.total, tick);
    EXPECT_NEAR(played.best, recorded.best, tick);
    ASSERT_EQ(played.gates.size(), recorded.gates.size()) << played_text << "\n" << recorded_text;
    for (size_t g = 0; g < played.gates.size(); g++) EXPECT_NEAR(played.gates[g], recorded.gates[g], tick) << g;
}
