// Input dispatch driven through the window: keys pushed as SDL events go
// through the event queue into the bindings, the menu, captures and the
// game's keys; analogue axes, the clutch, screenshots.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "app/dispatch.h"
#include "app/frameloop.h"
#include "core/settings.h"
#include "core/util.h"
#include "core/vfs.h"
#include "front/controls.h"
#include "front/front.h"
#include "front/menu.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "net/net.h"
#include "platform/array.h"
#include "platform/devices.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "race/race_state.h"
#include "race/track.h"
#include "race/track_cameras.h"
#include "support/keys.h"
#include "support/test_support.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"
#include "vehicle/vehicle_fixture.h"

namespace {

int console_lines_with(const char *text) {
    int n = 0;
    for (const auto &line : console.lines)
        if (std::strstr(line, text)) n++;
    return n;
}

// The window and the bindings as start-up leaves them.
struct dispatch_test : ::testing::Test {
    rvtest::temp_dir user, data;
    void SetUp() override {
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("HOME", user.path.c_str(), 1);
        setenv("RV_HOME", data.path.c_str(), 1);
        setenv("DORL_LOGFILE", user.file("log.txt").c_str(), 1);
        open_window(false);
    }
    void open_window(bool gl) {
        app_window = gl ? gl_window_open("dispatch", 64, 48, 24, 0, 16, 0, 0) : window_open("dispatch", 64, 48, 16);
        ASSERT_NE(app_window, nullptr);
        dispatch_init();
        bindings_open();
        menu_state.page = PAGE_NONE;
        view_mode = VIEW_FIRST_PERSON;
        track_loaded = 1;
        game_paused = 0;
        menu_page_changed = 0;
    }
    void TearDown() override {
        bindings_close();
        if (app_window && app_window->gl)
            gl_window_close(app_window);
        else
            window_close(app_window);
        app_window = nullptr;
    }
    void key(SDL_Scancode sc, bool down) { ASSERT_TRUE(rvtest::push_key(app_window, sc, down)); }
    void tap(SDL_Scancode sc) {
        key(sc, true);
        key(sc, false);
    }
    void type(const char *text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(app_window->handle);
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // One tick's input: every pending event, then the axes.
    void tick() {
        dispatch_tick_events(0, 0, 1);
        dispatch_tick_axes();
    }
};

// A controller whose axes the test sets.
int stick_axes[4];
int stick_axis(void *, int index) { return stick_axes[index]; }
int stick_button(void *, int) { return 0; }

input_device *add_stick(dorl_window *w) {
    controller_info info{};
    info.instance_name = "Joystick 1";
    info.product_name = "Test";
    info.caps_axes = info.found_axes = 2;
    info.caps_buttons = info.found_buttons = 2;
    info.buffered = 1;
    info.instance_id = 4242;
    return controller_setup(w, &info, {nullptr, stick_axis, stick_button, nullptr});
}

}  // namespace

TEST_F(dispatch_test, HeldKeysFeedTheRiderControlsUntilReleased) {
    key(SDL_SCANCODE_X, true);
    key(SDL_SCANCODE_LEFT, true);
    tick();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 1);
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_STEER], 1);
    tick();  // nothing new: still held
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 1);
    key(SDL_SCANCODE_RIGHT, true);
    key(SDL_SCANCODE_UP, true);
    key(SDL_SCANCODE_M, true);
    tick();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_STEER], 0);  // opposite keys cancel
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_SHIFT], 1);
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_LEAN], 1);
    key(SDL_SCANCODE_LEFT, false);
    key(SDL_SCANCODE_X, false);
    key(SDL_SCANCODE_N, true);
    tick();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_STEER], -1);
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 0);
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_LEAN], 0);
    // Two bindings on one key both follow it.
    control_binding_parse(&control_bindings[BIND_REAR_BRAKE], "(k)c");
    control_bindings[BIND_REAR_BRAKE].key_code = control_bindings[BIND_FRONT_BRAKE].key_code;
    key(SDL_SCANCODE_C, true);
    tick();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_FRONT_BRAKE], 1);
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_REAR_BRAKE], 1);
}

TEST_F(dispatch_test, EscOpensTheMenuWhichTakesThePressesUntilEscAgain) {
    track_loaded = 0;
    tap(SDL_SCANCODE_ESCAPE);
    tick();
    EXPECT_EQ(menu_state.page, PAGE_MAIN);
    // With the menu open the game's keys do nothing; without a track the
    // title screen comes back.
    view_mode = VIEW_FIRST_PERSON;
    tap(SDL_SCANCODE_PAUSE);
    tick();
    EXPECT_EQ(game_paused, 0);
    EXPECT_EQ(view_mode, VIEW_TITLE);
    // The mappings still follow the keys under the menu.
    key(SDL_SCANCODE_X, true);
    tick();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 1);
    key(SDL_SCANCODE_X, false);
    // Esc closes it and goes on to the game's keys.
    track_loaded = 1;
    view_mode = VIEW_FIRST_PERSON;
    tap(SDL_SCANCODE_ESCAPE);
    tap(SDL_SCANCODE_PAUSE);
    tick();
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    EXPECT_EQ(game_paused, 1);
}

TEST_F(dispatch_test, APageChangeDuringTheEventsIsFlagged) {
    tap(SDL_SCANCODE_ESCAPE);  // opens the menu: the next event sees the new page
    tap(SDL_SCANCODE_DOWN);
    tick();
    EXPECT_EQ(menu_state.page, PAGE_MAIN);
    EXPECT_EQ(menu_page_changed, 1);
}

TEST_F(dispatch_test, ACaptureTakesTheNextNamedKeyAndEscCancelsIt) {
    control_binding &throttle = control_bindings[BIND_THROTTLE];
    menu_state.page = PAGE_CONTROLS;
    watch_axes(&throttle, nullptr);
    type("q");  // a character has no name: the capture goes on
    tick();
    EXPECT_EQ(menu_state.waiting, &throttle);
    key(SDL_SCANCODE_Q, true);
    tick();
    EXPECT_EQ(menu_state.waiting, nullptr);
    EXPECT_EQ(throttle.key_code, 0x1010);
    ASSERT_NE(throttle.key_name, nullptr);
    int code = 0;
    ASSERT_TRUE(input_code_from_name(app_window, &code, throttle.key_name));
    EXPECT_EQ(code, 0x1010);
    EXPECT_EQ(menu_state.page, PAGE_CONTROLS);  // the press went to the binding only
    // Esc ends a capture without binding Esc, and the menu stays.
    watch_axes(&throttle, nullptr);
    tap(SDL_SCANCODE_ESCAPE);
    tick();
    EXPECT_EQ(menu_state.waiting, nullptr);
    EXPECT_EQ(throttle.key_code, 0x1010);
    EXPECT_EQ(menu_state.page, PAGE_CONTROLS);
    // The new key drives the control.
    menu_state.page = PAGE_NONE;
    key(SDL_SCANCODE_Q, true);
    tick();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 1);
}

TEST_F(dispatch_test, GameKeysActInTheirOrderAndOnlyOnPresses) {
    // Pause toggles, but not with a connect target.
    tap(SDL_SCANCODE_PAUSE);
    tick();
    EXPECT_EQ(game_paused, 1);
    // Step runs one race tick while paused.
    int before = race_clock.tick;
    tap(SDL_SCANCODE_PERIOD);
    tick();
    EXPECT_EQ(race_clock.tick, before + 1);
    tap(SDL_SCANCODE_PAUSE);
    tap(SDL_SCANCODE_PERIOD);  // not paused: nothing
    tick();
    EXPECT_EQ(game_paused, 0);
    EXPECT_EQ(race_clock.tick, before + 1);
    net_client.connect_target = "localhost";
    tap(SDL_SCANCODE_PAUSE);
    tick();
    EXPECT_EQ(game_paused, 0);
    net_client.connect_target = nullptr;
    // Tab switches the view (the Tab key also types character 9).
    tap(SDL_SCANCODE_TAB);
    tick();
    EXPECT_EQ(view_mode, VIEW_CHASE);
    // Digits choose trackside cameras, clamped to those there are.
    ASSERT_TRUE(growable_array_init(&track_cameras, sizeof(track_camera)));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(growable_array_append(&track_cameras, nullptr));
    type("5");
    tick();
    EXPECT_EQ(track_camera_index, 2);
    type("0");
    tick();
    EXPECT_EQ(track_camera_index, -1);
    type("1");
    tick();
    EXPECT_EQ(track_camera_index, 0);
    growable_array_free(&track_cameras);
    // Chat opens the console, except in the editor's view.
    view_mode = VIEW_EDITOR;
    tap(SDL_SCANCODE_T);
    tick();
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    view_mode = VIEW_FIRST_PERSON;
    tap(SDL_SCANCODE_T);
    tick();
    EXPECT_EQ(menu_state.page, PAGE_CONSOLE);
    EXPECT_EQ(menu_state.selected, 0);
    // On the title screen the game's keys do nothing.
    menu_state.page = PAGE_NONE;
    view_mode = VIEW_TITLE;
    tap(SDL_SCANCODE_PAUSE);
    tap(SDL_SCANCODE_TAB);
    tick();
    EXPECT_EQ(game_paused, 0);
    EXPECT_EQ(view_mode, VIEW_TITLE);
}

TEST_F(dispatch_test, AxesScaleIntoTheirRangeAndAddToKeys) {
    struct {
        float low, high;
        int raw;
        float value;
    } cases[] = {
        {0.0625f, 0.9375f, 0, 0},
        {0.0625f, 0.9375f, 16384, (0.5f - 0.0625f) / 0.875f},
        {0.0625f, 0.9375f, 32767, 1},
        {0.0625f, 0.9375f, -32767, 0},
        {-0.0625f, -0.9375f, -16384, 0.5f},
        {-0.0625f, -0.9375f, 16384, 0},
        {0.5f, 0.5f, 32767, 0},
        {0.5f, 0.5f, 16384, 0},  // equal ends: unbound
        {0, 1, 8192, 0.25f},
    };
    for (auto &c : cases) {
        control_binding b{};
        b.range_low = c.low;
        b.range_high = c.high;
        EXPECT_NEAR(control_axis_value(&b, c.raw), c.value, 1e-5) << c.low << " " << c.high << " " << c.raw;
    }
    ASSERT_NE(add_stick(app_window), nullptr);
    control_binding &left = control_bindings[BIND_LEFT];
    control_bindings[BIND_THROTTLE].axis = nullptr;
    control_binding_parse(&control_bindings[BIND_THROTTLE], "(0.5,0.5)Joystick1 axis 1");
    control_bindings[BIND_THROTTLE].axis = input_axis_open(app_window, "Joystick1 axis 1");
    ASSERT_NE(control_bindings[BIND_THROTTLE].axis, nullptr);
    // Left held as a key and moved on an axis at once.
    int left_code = left.key_code;
    control_mappings[1].binding = &control_bindings[BIND_RIGHT];
    control_binding extra = left;
    extra.axis = input_axis_open(app_window, "Joystick1.axis[0]");
    extra.key_code = 0;
    extra.key_name = nullptr;
    ASSERT_NE(extra.axis, nullptr);
    control_mappings[2] = {&extra, CONTROL_STEER, +1, 0};  // a second Left fed by the axis
    stick_axes[0] = 16384;
    stick_axes[1] = 30000;
    key(SDL_SCANCODE_LEFT, true);
    tick();
    EXPECT_EQ(left_code, 0x114b);
    EXPECT_NEAR(rider_controls[CONTROL_STEER], 1 + (0.5f - 0) / 1, 1e-4);
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 0);  // equal ends never act
    input_axis_close(extra.axis);
}

TEST_F(dispatch_test, AnAxisMovedPastHalfItsTravelIsBound) {
    ASSERT_NE(add_stick(app_window), nullptr);
    static const char *watched[] = {"Joystick1 axis 0", "Joystick1 axis 1", "Nobody axis 0", nullptr};
    control_binding &steer = control_bindings[BIND_LEFT];
    menu_state.page = PAGE_CONTROLS;
    watch_axes(&steer, watched);
    stick_axes[0] = (int)(0.4 * 32768);  // 40 %: not yet
    stick_axes[1] = 0;
    tick();
    EXPECT_EQ(menu_state.waiting, &steer);
    stick_axes[0] = (int)(0.6 * 32768);
    stick_axes[1] = (int)(-0.7 * 32768);  // moved further: this one
    tick();
    EXPECT_EQ(menu_state.waiting, nullptr);
    EXPECT_EQ(menu_state.watched_handles, nullptr);
    EXPECT_EQ(steer.key_name, nullptr);
    EXPECT_EQ(steer.key_code, 0);
    EXPECT_STREQ(steer.axis_name, "Joystick1 axis 1");
    EXPECT_FLOAT_EQ(steer.range_low, -0.0625f);
    EXPECT_FLOAT_EQ(steer.range_high, -0.9375f);
    ASSERT_NE(steer.axis, nullptr);
    // The kept handle drives the control: -0.5 of the travel is half way.
    menu_state.page = PAGE_NONE;
    stick_axes[1] = -16384;
    tick();
    EXPECT_NEAR(rider_controls[CONTROL_STEER], 0.5f, 1e-4);
    // A key capture afterwards gives the binding its key back.
    menu_state.page = PAGE_CONTROLS;
    watch_axes(&steer, nullptr);
    key(SDL_SCANCODE_A, true);
    tick();
    EXPECT_EQ(steer.axis, nullptr);
    EXPECT_EQ(steer.axis_name, nullptr);
    EXPECT_EQ(steer.key_code, 0x101e);
}

TEST_F(dispatch_test, ScreenshotsCountOnFromTheHighestInTheIndexAndSayOnlyWhatWasWritten) {
    TearDown();
    std::string home = user.path + "Rutvane/";
    ASSERT_TRUE(rvtest::write_file(home + "screenshot007.png", "x"));
    ASSERT_TRUE(rvtest::write_file(home + "screenshot3.ppm", "x"));
    ASSERT_TRUE(rvtest::write_file(home + "screenshots.txt", "x"));
    vfs_build_index();
    open_window(true);
    ASSERT_NE(gl_frame_begin(app_window), nullptr);
    drawable_width = 16;
    drawable_height = 8;
    console_clear();
    tap(SDL_SCANCODE_S);
    tick();
    EXPECT_TRUE(rvtest::file_exists(home + "screenshot008.png"));
    EXPECT_EQ(console_lines_with("Saved \"screenshot008.png\""), 1);
    // A screenshot that cannot be written says nothing of being saved.
    ASSERT_EQ(mkdir((home + "screenshot009.png").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((data.path + "screenshot009.png").c_str(), 0755), 0);
    EXPECT_EQ(screenshot_take(), 0);
    EXPECT_EQ(console_lines_with("screenshot009"), 0);
    EXPECT_EQ(screenshot_take(), 10);
    EXPECT_EQ(console_lines_with("Saved \"screenshot010.png\""), 1);
    // In the editor's view the key is used up without a picture.
    view_mode = VIEW_EDITOR;
    tap(SDL_SCANCODE_S);
    tick();
    EXPECT_FALSE(rvtest::file_exists(home + "screenshot011.png"));
    gl_frame_end(app_window);
}

TEST_F(dispatch_test, TheFirstScreenshotOfARunWithoutAnyIsNumberOne) {
    vfs_build_index();
    EXPECT_EQ(screenshot_next_number(), 1);
    EXPECT_EQ(screenshot_next_number(), 2);
    EXPECT_EQ(screenshot_next_number(), 3);
}

// The local rider's bike under the controls.
struct rider_test : vtest::world_test {
    dorl_window *window = nullptr;
    bike *b = nullptr;
    void SetUp() override {
        vtest::world_test::SetUp();
        app_window = window_open("rider", 64, 48, 16);
        ASSERT_NE(app_window, nullptr);
        dispatch_init();
        bindings_open();
        b = bike_create("450sxf(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        rider_slot_table[0] = {b, SLOT_LOCAL};
        viewed_slot = 0;
        menu_state.page = PAGE_NONE;
        view_mode = VIEW_FIRST_PERSON;
        track_loaded = 1;
    }
    void TearDown() override {
        rider_slot_table[0] = {nullptr, SLOT_REMOTE};
        if (b) bike_destroy(b);
        bindings_close();
        window_close(app_window);
        app_window = nullptr;
        vtest::world_test::TearDown();
    }
    void hold(int code, int down) {
        int s, us;
        time_now(&s, &us);
        input_event_push(app_window, code, down, s, us);
    }
    void tick() {
        dispatch_tick_events(0, 0, 1);
        dispatch_tick_axes();
        apply_rider_controls();
    }
};

TEST_F(rider_test, TheClutchEngagesAtFourPerSecondAndLetsGoAtOnce) {
    hold(0x102c, 1);  // "z": the lever pulled
    tick();
    EXPECT_FLOAT_EQ(bike_clutch(b), 0);
    hold(0x102c, 0);
    int ticks = 0;
    while (bike_clutch(b) < 1 && ticks < 100) {
        tick();
        ticks++;
    }
    EXPECT_EQ(ticks, 32);  // a quarter second
    // Pulling the lever again lets go at once.
    hold(0x102c, 1);
    tick();
    EXPECT_FLOAT_EQ(bike_clutch(b), 0);
}

TEST_F(rider_test, SteeringReversesAndStickyDabLatches) {
    setup_reverse_steering.selected = 1;
    hold(0x114b, 1);  // Left
    tick();
    EXPECT_FLOAT_EQ(b->steer, -1);
    setup_reverse_steering.selected = 0;
    tick();
    EXPECT_FLOAT_EQ(b->steer, 1);
    setup_sticky_dab.selected = 1;
    hold(0x111d, 1);  // Right Ctrl, pressed and released
    tick();
    hold(0x111d, 0);
    tick();
    tick();
    EXPECT_FLOAT_EQ(b->sit_dab, 1);
    hold(0x111d, 1);
    tick();
    hold(0x111d, 0);
    tick();
    EXPECT_FLOAT_EQ(b->sit_dab, 0);
    // With a menu open the bike is left alone.
    setup_sticky_dab.selected = 0;
    menu_state.page = PAGE_MAIN;
    hold(0x102d, 1);
    tick();
    EXPECT_FLOAT_EQ(bike_throttle(b), 0);
    menu_state.page = PAGE_NONE;
    tick();
    EXPECT_FLOAT_EQ(bike_throttle(b), 1);
}

TEST_F(dispatch_test, ATickTakesOnlyTheEventsStampedUpToItsTime) {
    int s, us;
    time_now(&s, &us);
    s += 5;                                             // ahead of anything the window itself pushes
    input_event_push(app_window, 0x102d, 1, s, 10000);  // throttle pressed at +10 ms
    input_event_push(app_window, 0x102d, 0, s, 30000);  // released at +30 ms
    dispatch_tick_events(s, 9999, 0);
    dispatch_tick_axes();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 0);
    dispatch_tick_events(s, 10000, 0);  // stamped exactly at the tick: taken
    dispatch_tick_axes();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 1);
    dispatch_tick_events(s, 29999, 0);
    dispatch_tick_axes();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 1);
    dispatch_tick_events(0, 0, 1);  // the frame's last tick takes the rest
    dispatch_tick_axes();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 0);
}
