// Riding the sample track with the default bindings: keys through the
// window's event queue, the frame loop's ticks, the race set-up and tick and
// the bike, in-process offscreen; and the built game under an X server with
// keys typed into its window (skipped where Xvfb or xdotool is missing).
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch.h"
#include "app/dispatch_fixture.h"
#include "app/frameloop.h"
#include "app/view.h"
#include "front/front.h"
#include "front/menu.h"
#include "gfx/scene.h"
#include "race/race.h"
#include "race/race_state.h"
#include "support/keys.h"
#include "support/xvfb.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/course.h"

using rvtest::run_quietly;

namespace {

struct ride_test : apptest::dispatch_world {
    void key(SDL_Scancode sc, bool down) { ASSERT_TRUE(rvtest::push_key(app_window, sc, down)); }
    void ticks(int n) {
        for (int i = 0; i < n; i++) frameloop_tick();
    }
};

}  // namespace

TEST_F(ride_test, ThePlayersRaceIsRiddenWithTheDefaultKeysOnceTheMenuCloses) {
    // A race of the player alone, the gate already dropped, and the main
    // menu open over the rider.
    ASSERT_EQ(reset({1}), 1);
    while (race_clock.tick <= race_clock.start_tick + 16) race_tick();
    int dropped = race_clock.tick;
    menu_state.page = PAGE_MAIN;
    view_choose();
    ASSERT_EQ(viewed_slot, 0);
    ASSERT_EQ(rider_slot_table[0].kind, SLOT_LOCAL);
    bike *b = rider_slot_table[0].bike;
    double start[3] = {frame_pos(0)[0], frame_pos(0)[1], frame_pos(0)[2]};

    // "x", the throttle, held under the menu: the race waits.
    key(SDL_SCANCODE_X, true);
    ticks(64);
    EXPECT_EQ(race_clock.tick, dropped);
    EXPECT_EQ(frame_pos(0)[2], start[2]);
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 1.0f);

    // Esc closes the menu; the held throttle rides the bike forward.
    key(SDL_SCANCODE_ESCAPE, true);
    key(SDL_SCANCODE_ESCAPE, false);
    ticks(1);
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    EXPECT_EQ(race_clock.tick, dropped + 1);
    float early = bike_engine_rpm(b);
    for (int i = 0; i < 3 * 128; i++) {
        frameloop_tick();
        ASSERT_TRUE(all_finite()) << i;
    }
    EXPECT_EQ(race_clock.tick, dropped + 1 + 3 * 128);
    EXPECT_GT(bike_engine_rpm(b), early + 1000);
    EXPECT_FLOAT_EQ(bike_clutch(b), 1.0f);  // let out by the rider controls
    dVector3 f;
    forward_of(0, f);
    double moved = (frame_pos(0)[0] - start[0]) * f[0] + (frame_pos(0)[2] - start[2]) * f[2];
    EXPECT_GT(moved, 20.0);

    // Released: the throttle closes on the next tick.
    key(SDL_SCANCODE_X, false);
    ticks(1);
    EXPECT_FLOAT_EQ(bike_throttle(b), 0.0f);
}

using RideTheRealWindow = rvtest::small_game_window_test;

TEST_F(RideTheRealWindow, EscThenHeldThrottleRevsTheLocalBike) {
    // Start-up's race is one robot riding behind the menus; the race with
    // the player is started from the New Race page. There Esc opens the main
    // menu over the rider and Esc closes it again; the held throttle then
    // revs the local bike.
    // The game ends once the typist is done and the log shows the release,
    // however long a loaded machine takes to get there.
    rvtest::run_options opts = rvtest::game_window_options(home.path, x.display, 180);
    std::string log_path = home.file("Rutvane/lastlog.txt");
    std::atomic<bool> typed{false}, started{false};
    opts.sigterm_when = [&](const std::string &) {
        return typed && (!started || rvtest::holds_in_order(rvtest::read_file(log_path),
                                                            {"Rider controls: steer 0.00 throttle 1.00",
                                                             "Rider controls: steer 0.00 throttle 0.00"}));
    };
    std::thread typist([&] {
        std::string display = x.display;
        run_quietly({"/usr/bin/xdotool", "search", "--sync", "--name", "Rutvane", "windowfocus", "--sync", "%1"},
                    display);
        started = rvtest::start_new_race_on_the_menu(display, log_path, 60);
        if (started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            run_quietly({"/usr/bin/xdotool", "key", "Escape"}, display);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            run_quietly({"/usr/bin/xdotool", "key", "Escape"}, display);
            // Idle long enough for a few logged engine speeds.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            run_quietly({"/usr/bin/xdotool", "keydown", "x"}, display);
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            run_quietly({"/usr/bin/xdotool", "keyup", "x"}, display);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        typed = true;
    });
    rvtest::run_result r = rvtest::run_program({RV_EXE, "--nosound", "--track", "rabbithill", "--super-debug"}, opts);
    typist.join();
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log = rvtest::read_file(log_path);
    ASSERT_TRUE(started) << log.substr(0, 4000);
    size_t held = log.find("Rider controls: steer 0.00 throttle 1.00");
    ASSERT_NE(held, std::string::npos) << log.substr(0, 4000);
    size_t released = log.find("Rider controls: steer 0.00 throttle 0.00", held);
    ASSERT_NE(released, std::string::npos);
    // The player's bike exists and ticks once the menu is closed (the
    // start-up race has no local bike to log): its engine speed is logged
    // before the throttle, and rises well above that while it's held.
    std::vector<double> before = rvtest::logged_rpms_between(log, 0, held),
                        during = rvtest::logged_rpms_between(log, held, released);
    ASSERT_FALSE(before.empty()) << log.substr(0, 4000);
    ASSERT_FALSE(during.empty());
    EXPECT_GT(*std::max_element(during.begin(), during.end()), *std::max_element(before.begin(), before.end()) + 3000);
}

TEST(RideOffscreen, StartUpOnTheSampleTrackLoadsItAndEndsCleanly) {
    rvtest::temp_dir home;
    rvtest::run_options opts = rvtest::offscreen_game(home.path);
    opts.sigterm_when = rvtest::once_file_holds(home.file("Rutvane/lastlog.txt"), "MB texture memory used");
    opts.timeout_seconds = 120;
    rvtest::run_result r = rvtest::run_program({RV_EXE, "--nosound", "--track", "rabbithill", "--debug"}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log = rvtest::read_file(home.file("Rutvane/lastlog.txt"));
    size_t loaded = log.find("MB texture memory used");
    ASSERT_NE(loaded, std::string::npos) << log.substr(0, 4000);
    // The rider's bike is freed at shutdown, after the track came up.
    EXPECT_NE(log.find("Finished deallocating bikes", loaded), std::string::npos);
}
