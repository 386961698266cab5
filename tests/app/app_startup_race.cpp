// Start-up's race with "--track rabbithill": one robot on the grid behind the
// main menu. In-process offscreen, the frame loop's ticks for a minute: the
// race runs behind the menu, the robot waits on its grid place until the gate
// drops, leaves it at once and is past the first turn a minute after the
// start; a screenshot of the view through the offscreen read-back. And the
// built game offscreen, its robot picking line after line, and with
// "--learn" writing the race's lines to the home folder at exit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/dispatch.h"
#include "app/dispatch_fixture.h"
#include "app/frameloop.h"
#include "app/view.h"
#include "core/settings.h"
#include "front/front.h"
#include "front/menu.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/scene.h"
#include "platform/window.h"
#include "race/gates.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "support/test_support.h"
#include "vehicle/course.h"

namespace fs = std::filesystem;

namespace {

constexpr int TICKS_PER_SECOND = 128;

struct startup_race : apptest::dispatch_world {
    startup_race() {
        window_width = 640;
        window_height = 480;
    }
    // The first first-lap entry whose gate faces back down the start
    // straight: the way out of the first turn.
    static int first_turn_exit_entry() {
        float h = start_gates[0].heading;
        float fx = -std::sin(h), fz = -std::cos(h);
        for (int g = 0; g < gate_sequence.first_lap_count; g++) {
            int c = gate_sequence.first_lap[g] % 100000;
            if (c < 0 || c >= checkpoint_count) continue;
            if (checkpoints[c].direction[0] * fx + checkpoints[c].direction[2] * fz < -0.7f) return g;
        }
        return -1;
    }
};

double horizontal_distance(const double a[3], const dReal *b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

}  // namespace

TEST_F(startup_race, TheRobotBehindTheMenuLeavesAtTheDropAndIsPastTheFirstTurnAfterAMinute) {
    // As start-up sets it: the grid's first entry a robot, 1000 laps, the
    // main menu open and the view on the first rider.
    int grid[RIDER_SLOTS];
    grid_of(grid, {GRID_ROBOT});
    ASSERT_EQ(race_reset({.slot_list = grid, .laps = 1000, .skill = robot_skill_choice.selected}), 1);
    ASSERT_EQ(rider_slot_table[0].kind, SLOT_ROBOT);
    menu_state.page = PAGE_MAIN;
    view_mode = VIEW_FIRST_PERSON;
    view_choose();
    ASSERT_EQ(viewed_slot, 0);
    const int exit_entry = first_turn_exit_entry();
    ASSERT_GT(exit_entry, 0);

    double grid_place[3] = {frame_pos(0)[0], frame_pos(0)[1], frame_pos(0)[2]};
    int left_at = -1;
    while (race_clock.tick < 60 * TICKS_PER_SECOND) {
        int before = race_clock.tick;
        frameloop_tick();
        ASSERT_EQ(race_clock.tick, before + 1) << "the race waits behind the menu";
        if (left_at < 0 && horizontal_distance(grid_place, frame_pos(0)) > 2.0) left_at = race_clock.tick;
        ASSERT_TRUE(all_finite()) << race_clock.tick;
    }
    EXPECT_EQ(menu_state.page, PAGE_MAIN);
    // On the grid through the start sequence; off within a second of the drop.
    ASSERT_GT(left_at, 0);
    EXPECT_GT(left_at, race_clock.start_tick);
    EXPECT_LE(left_at, race_clock.start_tick + TICKS_PER_SECOND);
    bike *b = rider_slot_table[0].bike;
    EXPECT_GT(race_gates_passed(b), exit_entry) << "exit entry " << exit_entry;

    // The view and the menu over it, read back and written as a screenshot.
    dorl_frame *frame = gl_frame_begin(app_window);
    ASSERT_NE(frame, nullptr);
    drawable_width = frame->width;
    drawable_height = frame->height;
    set_projection((float)drawable_width, (float)drawable_height, (float)fov_slider.value);
    view_draw(1);
    draw_menu();
    int shot = screenshot_take();
    gl_frame_end(app_window);
    ASSERT_GT(shot, 0);
    char name[64];
    std::snprintf(name, sizeof name, "screenshot%03d.png", shot);
    std::string found;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(home.path))
        if (e.path().filename() == name) found = e.path().string();
    ASSERT_FALSE(found.empty()) << name;
    // A drawn scene, not one colour: far more than an empty picture's bytes.
    EXPECT_GT(fs::file_size(found), 20000u);
    // RV_TEST_SCREENSHOT names a place to keep it for looking at.
    if (const char *keep = std::getenv("RV_TEST_SCREENSHOT"))
        fs::copy_file(found, keep, fs::copy_options::overwrite_existing);
}

namespace {

// The built game offscreen, ended by SIGTERM a second after the file of
// sigterm_once_file appears or once `until` holds; after the given seconds
// at the latest.
rvtest::run_result run_offscreen(const rvtest::temp_dir &home, std::vector<std::string> args, double seconds,
                                 const std::string &sigterm_once_file,
                                 const std::function<bool(const std::string &)> &until = {}) {
    rvtest::run_options opts;
    opts.env = {"XDG_DATA_HOME=" + home.path,
                "RV_HOME=" + rvtest::data_dir(),
                "SDL_VIDEODRIVER=offscreen",
                "SDL_AUDIODRIVER=dummy",
                "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0",
                rvtest::child_leak_suppressions()};
    opts.unset = {"DISPLAY", "WAYLAND_DISPLAY", "DORL_LOGFILE", "DORL_LOGFILE_FLAGS"};
    opts.sigterm_after = seconds;
    opts.sigterm_once_file = sigterm_once_file;
    opts.sigterm_when = until;
    opts.timeout_seconds = seconds + 60;
    args.insert(args.begin(), RV_EXE);
    return rvtest::run_program(args, opts);
}

// The lines files the game wrote into the home folder's copy of the track.
std::vector<std::string> home_lines_files(const rvtest::temp_dir &home) {
    std::vector<std::string> found;
    fs::path folder = fs::path(home.path) / "Rutvane" / "rabbithill";
    if (fs::is_directory(folder))
        for (const fs::directory_entry &e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("lines_", 0) == 0) found.push_back(e.path().string());
    return found;
}

}  // namespace

TEST(StartupRaceRun, TheBuiltGameOffscreenRacesItsRobotFromLineToLine) {
    rvtest::temp_dir home;
    const std::string log_path = home.path + "Rutvane/lastlog.txt";
    // A pick for every line segment reached: the first at the grid, the
    // next ones near the end of the line before: five picks are the grid's
    // and four more, the robot riding on from line to line.
    auto picks_in = [](const std::string &log) {
        int picks = 0;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.find("auto pilot: picking ") != std::string::npos) picks++;
        return picks;
    };
    // The log trails the running race by a second at most: the game is
    // ended a second after the fifth pick shows in it, however fast the
    // machine runs the race (3 minutes at the most).
    const std::string enough = home.path + "five_picks";
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            if (picks_in(rvtest::read_file(log_path)) >= 5) {
                rvtest::write_file(enough, "");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    rvtest::run_result r = run_offscreen(home, {"--nosound", "--track", "rabbithill", "--debug"}, 180, enough);
    done = true;
    watcher.join();
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log = rvtest::read_file(log_path);
    ASSERT_FALSE(log.empty());
    EXPECT_GE(picks_in(log), 5) << log.substr(0, 3000);
    EXPECT_NE(log.find("Frame loop ended after "), std::string::npos);
    // Without "--learn" the lines are not written back.
    EXPECT_TRUE(home_lines_files(home).empty());
}

TEST(StartupRaceRun, WithLearnTheLinesOfTheRaceAreWrittenToTheHomeFolderAtExit) {
    rvtest::temp_dir home;
    // Ended once the race is set up, its lines loaded.
    rvtest::run_result r =
        run_offscreen(home, {"--nosound", "--track", "rabbithill", "--learn"}, 120, "",
                      rvtest::once_file_holds(home.path + "Rutvane/lastlog.txt", "MB texture memory used"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files = home_lines_files(home);
    ASSERT_EQ(files.size(), 1u);
    std::string text = rvtest::read_file(files[0]);
    EXPECT_EQ(text.rfind("ct03 ", 0), 0u) << text.substr(0, 200);
    // Every line of the generated file, kept: as many records as there.
    std::string generated =
        rvtest::read_file(rvtest::data_dir() + "rabbithill/" + fs::path(files[0]).filename().string());
    auto records = [](const std::string &t) { return rvtest::count_of(t, "["); };
    EXPECT_EQ(records(text), records(generated));
}
