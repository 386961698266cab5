// The built game under a private X server with keys typed into its window:
// from the main page to a New Race with other laps and a robot at Gate 1,
// the race started, and the rewritten configuration holding the settings
// (skipped where Xvfb or xdotool is missing).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/xvfb.h"

using rvtest::count_of;
using rvtest::run_quietly;

using RaceFromTheMenus = rvtest::game_window_test;

TEST_F(RaceFromTheMenus, NewRaceWithLapsAndAGateSetStartsAndIsSaved) {
    // The game ends once the typist is done and the race the menu started is
    // set up, however long a loaded machine takes to get there.
    rvtest::run_options opts = rvtest::game_window_options(home.path, x.display, 180, false);
    std::string log_path = home.file("Rutvane/lastlog.txt");
    std::atomic<bool> typed{false};
    auto both_set_up = rvtest::once_file_holds(log_path, "MB texture memory used", 2);
    opts.sigterm_when = [&](const std::string &stdout_so_far) { return typed && both_set_up(stdout_so_far); };
    std::thread typist([&] {
        std::string display = x.display;
        rvtest::focus_game_window_once_set_up(display, log_path);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Enter on New Race; down to Laps, one more lap; down to Gate 1, two
        // steps to "Robot"; up to Start and Enter.
        std::vector<std::string> keys = {"Return"};
        for (int i = 0; i < 6; i++) keys.push_back("Down");
        keys.insert(keys.end(), {"Right", "Down", "Right", "Right"});
        for (int i = 0; i < 6; i++) keys.push_back("Up");
        keys.push_back("Return");
        // A press in the frame that changed the page is not taken, so the
        // page-changing Enter gets a longer pause.
        for (const std::string &k : keys) {
            run_quietly({"/usr/bin/xdotool", "key", k}, display);
            std::this_thread::sleep_for(std::chrono::milliseconds(k == "Return" ? 1500 : 400));
        }
        typed = true;
    });
    rvtest::run_result r = rvtest::run_program({RV_EXE, "--nosound", "--track", "rabbithill"}, opts);
    typist.join();
    EXPECT_EQ(r.status, 0) << r.err;
    // The start-up race and the race the menu started.
    std::string log = rvtest::read_file(log_path);
    EXPECT_EQ(count_of(log, "MB texture memory used"), 2) << log.substr(0, 4000);
    std::string config = rvtest::read_file(home.file("Rutvane/config"));
    EXPECT_NE(config.find("laps=6.000000\n"), std::string::npos) << config;
    EXPECT_NE(config.find("slot00=Robot\n"), std::string::npos) << config;
    EXPECT_NE(config.find("slot19=Human\n"), std::string::npos) << config;
}
