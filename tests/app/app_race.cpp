// A whole race end to end in-process: the game's own input dispatch and
// frame-loop ticks over an offscreen window, a race of the player alone for
// one lap on the small sample track, the throttle key held from the drop,
// until the results file is written.
#include <gtest/gtest.h>

#include <SDL.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch_fixture.h"
#include "app/frameloop.h"
#include "app/view.h"
#include "core/settings.h"
#include "front/menu.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "race/gates.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "support/keys.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"

namespace {

struct race_run : apptest::dispatch_world {
    char flats[16] = "flats", flats_desc[16] = "Sample Flats";
    char *only_folder[1] = {flats};
    char *only_desc[1] = {flats_desc};
    void SetUp() override {
        dispatch_world::SetUp();
        if (HasFatalFailure()) return;
        track_list_use(only_folder, only_desc, 1);
        menu_state.page = PAGE_NONE;
    }
};

std::vector<std::string> crlf_lines(const std::string &text, bool *all_crlf) {
    std::vector<std::string> lines;
    *all_crlf = true;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            *all_crlf = false;
            lines.push_back(text.substr(at));
            break;
        }
        if (end == at || text[end - 1] != '\r') *all_crlf = false;
        lines.push_back(text.substr(at, end > at && text[end - 1] == '\r' ? end - at - 1 : end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

TEST_F(race_run, ThePlayerAloneRidesOneLapOnFlatsAndTheResultsAreWritten) {
    std::snprintf(setup_number_field.text, sizeof setup_number_field.text, "42");
    int grid[RIDER_SLOTS];
    grid_of(grid, {GRID_HUMAN});
    ASSERT_EQ(race_reset({.slot_list = grid, .laps = 1}), 1);
    ASSERT_STREQ(current_track.folder, "flats");
    ASSERT_EQ(rider_slot_table[0].kind, SLOT_LOCAL);
    view_choose();
    std::string results = home.file("Rutvane/results.txt");
    // Standing on the grid until the gate drops.
    while (race_clock.tick <= race_clock.start_tick) frameloop_tick();
    EXPECT_FALSE(rvtest::file_exists(results));
    ASSERT_TRUE(rvtest::push_key(app_window, SDL_SCANCODE_X, true));
    int limit = race_clock.tick + 60 * 128;
    while (!race_state.results_final && race_clock.tick < limit) {
        frameloop_tick();
        ASSERT_TRUE(all_finite()) << race_clock.tick;
    }
    ASSERT_EQ(race_state.results_final, 1) << "gates passed " << race_gates_passed(rider_slot_table[0].bike);
    bike *b = rider_slot_table[0].bike;
    EXPECT_EQ(race_laps_completed(b), 1);
    EXPECT_EQ(b->finished, 1);

    std::string text = rvtest::read_file(results);
    bool crlf = false;
    std::vector<std::string> lines = crlf_lines(text, &crlf);
    EXPECT_TRUE(crlf) << text;
    ASSERT_EQ(lines.size(), 6u) << text;
    EXPECT_EQ(lines[0].rfind("Time=0.00|Laps=1|Track=flats|Date=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], " No. |         Bike | Laps | Total Time | BLap |  Best Time");
    // One finisher: the player's number and bike, one lap.
    char head[64];
    std::snprintf(head, sizeof head, "%4s | %12s |    1 | ", "42", bike_model_name(b));
    EXPECT_EQ(lines[2].rfind(head, 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], std::to_string(gate_sequence.first_lap_count));
    // One line of gate times: the first lap's entries, rising.
    std::istringstream times(lines[5]);
    std::vector<double> t;
    for (double v; times >> v;) t.push_back(v);
    ASSERT_EQ(t.size(), (size_t)gate_sequence.first_lap_count) << lines[5];
    for (size_t i = 0; i < t.size(); i++) {
        EXPECT_GT(t[i], 0.0);
        if (i) {
            EXPECT_GT(t[i], t[i - 1]);
        }
    }
}
