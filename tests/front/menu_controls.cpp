// The Customize Controls page over a window with a virtual joystick: rows
// showing keys and axes, captures started by Enter or a click inside a row,
// keys and axes taken by the frame loop's end of a capture, and axes held
// off centre or only wobbled never binding.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "app/dispatch.h"
#include "core/settings.h"
#include "core/util.h"
#include "front/controls.h"
#include "front/menu.h"
#include "front/menu_fixture.h"
#include "gfx/png.h"
#include "gfx/scene.h"
#include "platform/log.h"
#include "platform/window.h"
#include "support/gl_context.h"
#include "support/test_support.h"

using menutest::menu_world;

namespace {

const int axis_full = 32767;

struct controls_test : menu_world {
    int stick_index = -1;
    SDL_Joystick *stick = nullptr;

    void SetUp() override {
        // The joystick is there before the window looks for its devices; the
        // offscreen window never has the focus SDL wants for joystick input.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        stick_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
        ASSERT_GE(stick_index, 0) << SDL_GetError();
        menu_world::SetUp();
        if (HasFatalFailure()) return;
        stick = SDL_JoystickOpen(stick_index);
        ASSERT_NE(stick, nullptr);
        debug_level = 1;
        menu_state.page = PAGE_CONTROLS;
        frame();
    }
    void TearDown() override {
        debug_level = 0;
        menu_state.page = PAGE_NONE;
        menu_world::TearDown();
        if (stick) SDL_JoystickClose(stick);
        if (stick_index >= 0) SDL_JoystickDetachVirtual(stick_index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    void set_axes(int a0, int a1) {
        SDL_JoystickSetVirtualAxis(stick, 0, (Sint16)a0);
        SDL_JoystickSetVirtualAxis(stick, 1, (Sint16)a1);
        SDL_PumpEvents();
    }
    // One tick of the frame loop: the events, then the axes.
    void full_tick() {
        dispatch_tick_events(0, 0, 1);
        dispatch_tick_axes();
    }
    void select_row(control_binding *b) {
        for (int i = 0; i < BINDING_COUNT; i++)
            if (controls_rows[i] == b) menu_state.selected = i + 1;
        frame();
    }
    static std::string row(const control_binding &b) {
        char text[1100];
        binding_row_text(&b, text, sizeof text);
        return text;
    }
    std::string log() {
        log_close();
        return rvtest::read_file(home.path + "lastlog.txt");
    }
};

}  // namespace

TEST_F(controls_test, RowsFollowThePageOrderAndShowKeysAxesAndNone) {
    const char *labels[BINDING_COUNT] = {"Throttle",     "Front Brake",   "Rear Brake", "Left",    "Right",
                                         "Clutch",       "Upshift",       "Downshift",  "Sit/Dab", "Back up",
                                         "Lean Forward", "Lean Backward", "Pause",      "Step",    "Rewind",
                                         "Skip",         "Previous Bike", "Next Bike",  "Chat",    "Screenshot"};
    for (int i = 0; i < BINDING_COUNT; i++) {
        EXPECT_STREQ(controls_rows[i]->label, labels[i]);
        EXPECT_EQ(menu_item_hit(&menu_pages[PAGE_CONTROLS]->items[i + 1]), &controls_rows[i]->hit) << i;
        EXPECT_GT(controls_rows[i]->hit.y0, i ? controls_rows[i - 1]->hit.y0 : controls_back_button.hit.y0) << i;
    }
    EXPECT_EQ(menu_pages[PAGE_CONTROLS]->item_count, BINDING_COUNT + 1);
    EXPECT_EQ(row(control_bindings[BIND_THROTTLE]), "x");
    EXPECT_EQ(row(control_bindings[BIND_SIT_DAB]), "right ctrl");
    control_binding b{};
    b.axis_name = "Joystick1 axis 1";
    b.range_low = 0.0625f;
    b.range_high = 0.9375f;
    EXPECT_EQ(row(b), "Joystick1 axis 1 (Positive)");
    b.range_high = -0.9375f;
    EXPECT_EQ(row(b), "Joystick1 axis 1 (Negative)");
    b.axis_name = nullptr;
    EXPECT_EQ(row(b), "None");
    // Back goes to the main page.
    menu_state.selected = 0;
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state.page, PAGE_MAIN);
}

TEST_F(controls_test, AKeyRebindsTheThrottleAndEscKeepsTheOldBindingWithTheMenuOpen) {
    control_binding &throttle = control_bindings[BIND_THROTTLE];
    select_row(&throttle);
    EXPECT_EQ(menu_state.selected, 1);
    press(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_state.waiting, &throttle);
    EXPECT_EQ(row(throttle), "<<PRESS A KEY>>");
    // Hovering does not move the selection while a binding waits.
    hover(controls_rows[5]->hit.x0 + 2, controls_rows[5]->hit.y0 + 2);
    EXPECT_EQ(menu_state.selected, 1);
    // Esc: the capture ends, the binding and the page stay.
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(menu_state.waiting, nullptr);
    EXPECT_EQ(menu_state.page, PAGE_CONTROLS);
    EXPECT_EQ(row(throttle), "x");
    // Another capture takes "q"; the press goes no further (Down would move the cursor).
    frame();
    press(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_state.waiting, &throttle);
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(menu_state.waiting, nullptr);
    EXPECT_EQ(menu_state.selected, 1);
    EXPECT_EQ(row(throttle), "Down");
    frame();
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_Q);
    EXPECT_EQ(row(throttle), "Q");
    // In play the new key drives the throttle, the old one nothing.
    menu_state.page = PAGE_NONE;
    ASSERT_TRUE(rvtest::push_key(app_window, SDL_SCANCODE_X, true));
    full_tick();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 0);
    ASSERT_TRUE(rvtest::push_key(app_window, SDL_SCANCODE_Q, true));
    full_tick();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_THROTTLE], 1);
    std::string text = log();
    EXPECT_NE(text.find("Watching pots\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tJoystick1 axis 0 Ok\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Done watching pots\n"), std::string::npos);
}

TEST_F(controls_test, SpaceAndAClickBesideTheSelectedRowStartNoCapture) {
    control_binding &brake = control_bindings[BIND_FRONT_BRAKE];
    select_row(&brake);
    // Space, as the key and as the typed character.
    push(SDL_SCANCODE_SPACE);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(app_window->handle);
    e.text.text[0] = ' ';
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    tick();
    EXPECT_EQ(menu_state.waiting, nullptr);
    // A click to the right of the row, with the row still selected.
    click(brake.hit.x1 + 3, (brake.hit.y0 + brake.hit.y1) / 2);
    EXPECT_EQ(menu_state.selected, 2);
    EXPECT_EQ(menu_state.waiting, nullptr);
    // On its edge is not inside either.
    click(brake.hit.x0, (brake.hit.y0 + brake.hit.y1) / 2);
    EXPECT_EQ(menu_state.waiting, nullptr);
    // Inside it, it starts.
    click_on(brake.hit);
    EXPECT_EQ(menu_state.waiting, &brake);
}

TEST_F(controls_test, AnAxisOffCentreIsIgnoredAWobbleNeverBindsANegativePushBindsTheNegativeRange) {
    control_binding &left = control_bindings[BIND_LEFT];
    set_axes(30000, 0);  // axis 0 held over when the capture starts
    select_row(&left);
    press(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_state.waiting, &left);
    ASSERT_NE(menu_state.watched_handles, nullptr);
    EXPECT_EQ(menu_state.watched_handles[0], nullptr);
    EXPECT_NE(menu_state.watched_handles[1], nullptr);
    // The held axis goes to its end and back: it was dropped.
    for (int v : {axis_full, -axis_full, 30000}) {
        set_axes(v, 0);
        full_tick();
        EXPECT_EQ(menu_state.waiting, &left) << v;
    }
    // A wobble of the other up to half its travel either way.
    for (int v : {8000, 16384, -16384, -12000, 0}) {
        set_axes(30000, v);
        full_tick();
        EXPECT_EQ(menu_state.waiting, &left) << v;
    }
    // Pushed down past half: bound to its negative range.
    set_axes(30000, -20000);
    full_tick();
    EXPECT_EQ(menu_state.waiting, nullptr);
    EXPECT_EQ(menu_state.watched_handles, nullptr);
    EXPECT_EQ(left.key_name, nullptr);
    EXPECT_EQ(left.key_code, 0);
    EXPECT_STREQ(left.axis_name, "Joystick1 axis 1");
    EXPECT_FLOAT_EQ(left.range_low, -0.0625f);
    EXPECT_FLOAT_EQ(left.range_high, -0.9375f);
    EXPECT_EQ(row(left), "Joystick1 axis 1 (Negative)");
    // In play the stick pushed down steers left; the old key does nothing.
    menu_state.page = PAGE_NONE;
    set_axes(0, -axis_full);
    ASSERT_TRUE(rvtest::push_key(app_window, SDL_SCANCODE_LEFT, true));
    full_tick();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_STEER], 1);
    set_axes(0, 0);
    full_tick();
    EXPECT_FLOAT_EQ(rider_controls[CONTROL_STEER], 0);
    std::string text = log();
    EXPECT_NE(text.find("\tJoystick1 axis 0 Ignored (not centered)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tJoystick1 axis 1 Ok\n"), std::string::npos);
    EXPECT_NE(text.find("Done watching pots\n"), std::string::npos);
}

TEST_F(controls_test, ThePageIsDrawnWithARowWaitingAndAnAxisBound) {
    control_binding &left = control_bindings[BIND_LEFT];
    control_binding_parse(&left, "(-0.0625,-0.9375)Joystick1 axis 1");
    select_row(&control_bindings[BIND_THROTTLE]);
    press(SDL_SCANCODE_RETURN);
    frame();
    std::vector<uint8_t> px((size_t)width * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    EXPECT_TRUE(write_png_rgb8(rvtest::render_output_path("customize_controls.png").c_str(), px.data(), width, height));
    // The rows stay inside the window, one pitch apart.
    const widget_rect &last = controls_rows[BINDING_COUNT - 1]->hit;
    EXPECT_LT(last.y1, height);
    EXPECT_GT(last.x1, width / 2);
    int pitch = controls_rows[1]->hit.y0 - controls_rows[0]->hit.y0;
    EXPECT_NEAR(last.y0 - controls_rows[0]->hit.y0, pitch * (BINDING_COUNT - 1), BINDING_COUNT);
}
