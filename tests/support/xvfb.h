// A private X server for tests that drive the game's real window.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace rvtest {

bool executable(const char *path);

// The engine speeds the game logged ("Engine %.0f rpm") between two places
// of its log.
std::vector<double> logged_rpms_between(const std::string &log, size_t from, size_t to);

// Runs a command on the display to its end; its exit status.
int run_quietly(const std::vector<std::string> &argv, const std::string &display);

// Xvfb on a display number it picks itself, stopped with the object.
struct x_server {
    pid_t pid = -1;
    std::string display;  // ":N" once started
    bool start();
    void stop();
    ~x_server() { stop(); }
};

// A private X server and a scratch home whose configuration opens the game
// windowed at window_width x window_height (a fixture's constructor may set
// others); the test is skipped without Xvfb or xdotool.
struct game_window_test : ::testing::Test {
    int window_width = 640, window_height = 480;
    x_server x;
    temp_dir home;
    void SetUp() override;
};
// The same in a 320 x 240 window.
struct small_game_window_test : game_window_test {
    small_game_window_test() {
        window_width = 320;
        window_height = 240;
    }
};

// The environment of the built game run in a real window on the display:
// the home folder, the sample data, SDL's X11 video and dummy audio, and the
// leak checks (off only where a test says so). The test says when the game
// is ended (sigterm_when); timeout_seconds only bounds a run that never gets
// there.
run_options game_window_options(const std::string &home, const std::string &display, double timeout_seconds,
                                bool leak_check = true);

// Focuses the game's window once it exists, then waits until its log (at
// log_path) has reported `set_ups` race set-ups (each reports the texture
// memory it uses); false when the log does not within the wait.
bool focus_game_window_once_set_up(const std::string &display, const std::string &log_path, int set_ups = 1,
                                   double wait_seconds = 60);

// Waits until the game's log (at log_path) has reported its start-up race
// set up, then types on the main menu open over it what starts a race with
// the player from the New Race page: Enter on "New Race", Down to "Start",
// Enter. Returns once the log reports that race set up too; false when the
// log never shows either within the wait.
bool start_new_race_on_the_menu(const std::string &display, const std::string &log_path, double wait_seconds = 60);

}  // namespace rvtest
