// The menus in-process over a race on the sample track: a window of its own
// size with its OpenGL context, the fonts, the bindings, presses pushed as
// SDL events through the window's queue and the tick's dispatch, and frames
// drawn so that the items have their rectangles.
#pragma once

#include <GL/gl.h>
#include <SDL.h>

#include <vector>

#include "app/app.h"
#include "app/dispatch.h"
#include "app/frameloop.h"
#include "core/settings.h"
#include "front/front.h"
#include "front/menu.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/font.h"
#include "gfx/scene.h"
#include "platform/window.h"
#include "race/race_fixture.h"
#include "race/race_state.h"
#include "race/track.h"
#include "support/keys.h"

namespace menutest {

struct menu_world : racetest::race_world {
    int width = 640, height = 480;

    void SetUp() override {
        race_world::SetUp();
        if (HasFatalFailure()) return;
        gl_window_close(app_window);
        app_window = gl_window_open("menu", width, height, 24, 0, 16, 0, 0);
        ASSERT_NE(app_window, nullptr);
        fonts_load();
        dispatch_init();
        bindings_open();
        menu_state.page = PAGE_NONE;
        menu_state.selected = 0;
        menu_page_changed = 0;
        quit_requested = 0;
        game_paused = 0;
        view_mode = VIEW_FIRST_PERSON;
        track_loaded = 1;
        menu_rotate_lineup = 0;
    }
    void TearDown() override {
        bindings_close();
        race_world::TearDown();
    }
    // One frame drawn: the page's items get their rectangles; the frame's
    // page-change guard is cleared as the frame loop does.
    void frame() {
        drawable_width = width;
        drawable_height = height;
        set_projection((float)width, (float)height, 110);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw_menu();
        glFinish();
        menu_page_changed = 0;
    }
    void tick() { dispatch_tick_events(0, 0, 1); }
    void push(SDL_Scancode sc) {
        ASSERT_TRUE(rvtest::push_key(app_window, sc, true));
        ASSERT_TRUE(rvtest::push_key(app_window, sc, false));
    }
    // One press taken by one tick.
    void press(SDL_Scancode sc, int times = 1) {
        for (int i = 0; i < times; i++) {
            push(sc);
            tick();
        }
    }
    void push_click() {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = SDL_GetWindowID(app_window->handle);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        }
    }
    void click(int x, int y) {
        cursor_x = x;
        cursor_y = y;
        push_click();
        tick();
    }
    static void centre_of(const widget_rect &r, int *x, int *y) {
        *x = (r.x0 + r.x1) / 2;
        *y = (r.y0 + r.y1) / 2;
    }
    void click_on(const widget_rect &r) {
        int x, y;
        centre_of(r, &x, &y);
        click(x, y);
    }
    void hover(int x, int y) {
        cursor_x = x;
        cursor_y = y;
        menu_mouse_moved(0);
    }
    // The window pixel (x right, y down) as read back.
    std::vector<uint8_t> pixel(int x, int y) {
        uint8_t rgb[3];
        glReadPixels(x, height - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }
    // The race's occupied slots, and the local one (-1 none).
    static std::vector<int> occupied() {
        std::vector<int> v;
        for (int i = 0; i < RIDER_SLOTS; i++)
            if (rider_slot_table[i].bike) v.push_back(i);
        return v;
    }
    static int local_slot() {
        for (int i = 0; i < RIDER_SLOTS; i++)
            if (rider_slot_table[i].bike && rider_slot_table[i].kind == SLOT_LOCAL) return i;
        return -1;
    }
    static void set_gates(std::initializer_list<int> leading) {
        for (auto &g : gate_choices) g.selected = 0;
        int i = 0;
        for (int v : leading) gate_choices[i++].selected = v;
    }
};

}  // namespace menutest
