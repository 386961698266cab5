// Keys typed into the real game window on an X server reach the rider
// controls: the throttle key held shows in the log and its release too.
// Skips itself where Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "support/xvfb.h"

using rvtest::run_quietly;

using KeysOnTheRealWindow = rvtest::small_game_window_test;

TEST_F(KeysOnTheRealWindow, ThrottleHeldReachesTheRiderControls) {
    // The game ends once the typist is done and the log shows the release,
    // however long a loaded machine takes to start it (a fixed time could end
    // it before the keys).
    rvtest::run_options opts = rvtest::game_window_options(home.path, x.display, 120);
    std::atomic<bool> typed{false};
    opts.sigterm_when = [&](const std::string &) {
        return typed && rvtest::holds_in_order(
                            rvtest::read_file(home.file("Rutvane/lastlog.txt")),
                            {"Rider controls: steer 0.00 throttle 1.00", "Rider controls: steer 0.00 throttle 0.00"});
    };
    // The keys are typed while the game runs.
    std::thread typist([&] {
        std::string display = x.display;
        // Typed only once the track is loaded, so that the press and the
        // release fall into different ticks.
        rvtest::focus_game_window_once_set_up(display, home.file("Rutvane/lastlog.txt"), 1, 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        run_quietly({"/usr/bin/xdotool", "keydown", "x"}, display);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        run_quietly({"/usr/bin/xdotool", "keyup", "x"}, display);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        typed = true;
    });
    rvtest::run_result r = rvtest::run_program({RV_EXE, "--nosound", "--track", "rabbithill", "--super-debug"}, opts);
    typist.join();
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log = rvtest::read_file(home.file("Rutvane/lastlog.txt"));
    size_t held = log.find("Rider controls: steer 0.00 throttle 1.00");
    ASSERT_NE(held, std::string::npos) << log.substr(0, 4000);
    size_t released = log.find("Rider controls: steer 0.00 throttle 0.00", held);
    EXPECT_NE(released, std::string::npos);
    // Once a local bike rides in the race, its engine speed is logged too:
    // it must rise while the throttle is held.
    auto rpm_between = [&](size_t from, size_t to, bool highest) {
        double best = highest ? -1 : 1e9;
        for (size_t at = log.find("Engine ", from); at < to; at = log.find("Engine ", at + 1)) {
            double rpm = std::atof(log.c_str() + at + 7);
            best = highest ? std::max(best, rpm) : std::min(best, rpm);
        }
        return best;
    };
    double before = rpm_between(0, held, false), during = rpm_between(held, released, true);
    if (before < 1e9 && during >= 0) {
        EXPECT_GT(during, before);
    }
}
