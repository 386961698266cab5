// The built game under a private X server with keys typed into its window:
// the throttle rebound to "q" on Customize Controls, the High FPS preset
// chosen, a New Race ridden with the new key and the old one, and the
// rewritten configuration holding both (skipped where Xvfb or xdotool is
// missing).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/xvfb.h"

using rvtest::count_of;
using rvtest::run_quietly;

using ControlsFromTheMenus = rvtest::game_window_test;

TEST_F(ControlsFromTheMenus, AReboundThrottleRevsTheBikeAndIsSavedWithThePreset) {
    // The game ends once the typist gave up waiting, or is done and the log
    // shows the new key's release, however long a loaded machine takes.
    rvtest::run_options opts = rvtest::game_window_options(home.path, x.display, 240, false);
    std::string log_path = home.file("Rutvane/lastlog.txt");
    std::atomic<bool> typed{false}, typed_all{false};
    opts.sigterm_when = [&](const std::string &) {
        if (!typed) return false;
        std::string log = rvtest::read_file(log_path);
        size_t race = log.rfind("MB texture memory used");
        return !typed_all ||
               (race != std::string::npos &&
                rvtest::holds_in_order(log.substr(race), {"Rider controls: steer 0.00 throttle 0.00 brakes 1.00",
                                                          "Rider controls: steer 0.00 throttle 1.00",
                                                          "Rider controls: steer 0.00 throttle 0.00"}));
    };
    auto type_all = [&] {
        std::string display = x.display;
        auto wait_for_loads = [&](int n) { return rvtest::focus_game_window_once_set_up(display, log_path, n, 60); };
        if (!wait_for_loads(1)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto keys = [&](const std::vector<std::string> &list) {
            // A press in the frame that changed the page is not taken, so
            // page-changing keys get a longer pause.
            for (const std::string &k : list) {
                run_quietly({"/usr/bin/xdotool", "key", k}, display);
                std::this_thread::sleep_for(std::chrono::milliseconds(k == "Return" || k == "Escape" ? 1500 : 400));
            }
        };
        // Main page down to Customize Controls; Throttle; capture "q"; Esc closes the menu.
        std::vector<std::string> controls(7, "Down");
        controls.insert(controls.end(), {"Return", "Down", "Return", "q", "Escape"});
        keys(controls);
        // Esc opens the main page; Graphics/Sound Setup; Use High FPS Settings; Esc.
        std::vector<std::string> graphics = {"Escape"};
        graphics.insert(graphics.end(), 6, "Down");
        graphics.insert(graphics.end(), {"Return", "Down", "Down", "Down", "Return", "Escape"});
        keys(graphics);
        // Esc, New Race, Start.
        keys({"Escape", "Return", "Down", "Return"});
        if (!wait_for_loads(2)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        // The old throttle key with the front brake: only the brake acts.
        run_quietly({"/usr/bin/xdotool", "keydown", "x", "keydown", "c"}, display);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        run_quietly({"/usr/bin/xdotool", "keyup", "x", "keyup", "c"}, display);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // The new one.
        run_quietly({"/usr/bin/xdotool", "keydown", "q"}, display);
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        run_quietly({"/usr/bin/xdotool", "keyup", "q"}, display);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        typed_all = true;
    };
    std::thread typist([&] {
        type_all();
        typed = true;
    });
    rvtest::run_result r = rvtest::run_program({RV_EXE, "--nosound", "--track", "rabbithill", "--super-debug"}, opts);
    typist.join();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(typed_all);
    std::string log = rvtest::read_file(log_path);
    ASSERT_EQ(count_of(log, "MB texture memory used"), 2) << log.substr(0, 4000);
    size_t race = log.rfind("MB texture memory used");
    // The old key held with the brake: the brake shows, the throttle does not.
    size_t old_held = log.find("Rider controls: steer 0.00 throttle 0.00 brakes 1.00", race);
    ASSERT_NE(old_held, std::string::npos) << log.substr(race, 8000);
    size_t new_held = log.find("Rider controls: steer 0.00 throttle 1.00", race);
    ASSERT_NE(new_held, std::string::npos) << log.substr(race, 8000);
    EXPECT_GT(new_held, old_held);
    size_t released = log.find("Rider controls: steer 0.00 throttle 0.00", new_held);
    ASSERT_NE(released, std::string::npos);
    // The engine revs with the new key well above what it did with the old.
    std::vector<double> with_old = rvtest::logged_rpms_between(log, old_held, new_held);
    std::vector<double> with_new = rvtest::logged_rpms_between(log, new_held, released);
    ASSERT_FALSE(with_old.empty()) << log.substr(race, 8000);
    ASSERT_FALSE(with_new.empty()) << log.substr(race, 8000);
    EXPECT_GT(*std::max_element(with_new.begin(), with_new.end()),
              *std::max_element(with_old.begin(), with_old.end()) + 1000);
    // The rewritten configuration: the new key and the High FPS column.
    std::string config = rvtest::read_file(home.file("Rutvane/config"));
    for (const char *line :
         {"throttle_key=(k)Q\n", "front_brake_key=(k)c\n", "ground_detail=50.000000\n",
          "ground_texture_detail=7.000000\n", "texture_compress=Yes\n", "render_texture=Hardware/Direct\n",
          "use_shader=No\n", "model_detail=25.000000\n", "model_texture_detail=7.000000\n", "roost_density=0.000000\n",
          "lens_flare=No\n", "reflections=No\n"})
        EXPECT_NE(config.find(line), std::string::npos) << line << config;
}
