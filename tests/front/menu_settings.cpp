// The Graphics/Sound Setup and Advanced Graphics Setup pages driven by
// presses: presets and the settings they show, what takes effect at once,
// and the video mode switch asked of the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "front/menu_fixture.h"
#include "support/test_support.h"

using menutest::menu_world;

namespace {

// Drives the pages with key presses and reads back the settings line, the render settings in use
// and the user events queued for the window. The fixture owns the width, height and mode that the
// page code reaches through display_links, so a test can see which mode took effect.
struct settings_page_test : menu_world {
    int width_setting = 800, height_setting = 600, mode = 0;
    void SetUp() override {
        menu_world::SetUp();
        if (HasFatalFailure()) return;
        graphics_preset_compatibility();
        display_links = {&width_setting, &height_setting, &mode};
        // User events left from before the test would otherwise be counted by requests().
        SDL_FlushEvents(SDL_USEREVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        // The links point into this fixture, which is destroyed after the test, so they must not
        // outlive it.
        display_links = {};
        menu_state.page = PAGE_NONE;
        menu_world::TearDown();
    }
    void open(menu_page_code page, int item) {
        menu_state.page = page;
        menu_state.selected = item;
        frame();
    }
    static std::string current() {
        char text[64];
        current_settings_text(text, sizeof text);
        return text;
    }
    // The mode switches asked of the window: {code, width << 16 | height}.
    static std::vector<std::pair<int, uintptr_t>> requests() {
        // Peeking leaves the events queued, so a test has to flush them before it counts a second
        // request. At most 16 are returned.
        SDL_Event events[16];
        int n = SDL_PeepEvents(events, 16, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT);
        std::vector<std::pair<int, uintptr_t>> v;
        for (int i = 0; i < n; i++) v.push_back({events[i].user.code, (uintptr_t)events[i].user.data2});
        return v;
    }
};

}  // namespace

TEST_F(settings_page_test, PresetsShowTheirNameAndOneStepMakesItCustom) {
    EXPECT_EQ(current(), "Current Settings: Compatibility");
    open(PAGE_ADVANCED_GRAPHICS, 1);
    press(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(current(), "Current Settings: Custom");
    const char *names[] = {"Compatibility", "High FPS", "Normal", "High Detail"};
    for (int p = 0; p < PRESET_COUNT; p++) {
        // The presets start at row 2 in the order of names, and Return applies one without leaving
        // the page.
        open(PAGE_GRAPHICS_SOUND, 2 + p);
        press(SDL_SCANCODE_RETURN);
        EXPECT_EQ(menu_state.page, PAGE_GRAPHICS_SOUND);
        EXPECT_EQ(current(), std::string("Current Settings: ") + names[p]);
    }
}

TEST_F(settings_page_test, HighFpsLeavesTheRoostDensityInUseButPage12ChangesItAtOnce) {
    // 1000 serves as a marker: the preset moves the slider to 0, but the density in use must still
    // read 1000.
    render_settings.roost_frequency = 1000;
    open(PAGE_GRAPHICS_SOUND, 3);
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(roost_density_slider.value, 0);
    EXPECT_EQ(render_settings.roost_frequency, 1000);  // until the next start
    open(PAGE_ADVANCED_GRAPHICS, 10);
    press(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(roost_density_slider.value, 10);
    EXPECT_EQ(render_settings.roost_frequency, 10);
    render_settings.reflections = 0;
    reflections_choice.selected = 0;
    open(PAGE_ADVANCED_GRAPHICS, 12);
    press(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(render_settings.reflections, 1);
}

TEST_F(settings_page_test, WindowedUsesTheConfiguredSizeAndAModeItsOwn) {
    build_video_mode_list();
    ASSERT_GE(video_mode_count, 2);
    video_mode_choice.selected = 1;  // Windowed
    open(PAGE_GRAPHICS_SOUND, 7);
    menu_key(key_codes[KEY_ENTER]);  // the window's messages would carry out the switch at once
    auto r = requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, 7);  // windowed
    // The width goes in the high half: 800 * 65536 + 600 = 52429400.
    EXPECT_EQ(r[0].second, ((uintptr_t)800 << 16) | 600);
    EXPECT_EQ(mode, 1);
    SDL_FlushEvents(SDL_USEREVENT, SDL_LASTEVENT);
    // A third entry depends on the machine's mode list. Its size must come from that list, not
    // from the 800 by 600 setting.
    if (video_mode_count > 2) {
        video_mode_choice.selected = 2;
        open(PAGE_GRAPHICS_SOUND, 7);
        menu_key(key_codes[KEY_ENTER]);
        r = requests();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].first, 6);  // fullscreen
        EXPECT_EQ(r[0].second, ((uintptr_t)video_mode_sizes[2][0] << 16) | (uintptr_t)video_mode_sizes[2][1]);
        EXPECT_EQ(mode, 2);
    }
    // Without a window nothing can switch: said so, the mode in effect kept.
    SDL_FlushEvents(SDL_USEREVENT, SDL_LASTEVENT);
    dorl_window *w = app_window;
    app_window = nullptr;
    video_mode_choice.selected = 0;
    console_clear();
    EXPECT_EQ(switch_video_mode(), 0);
    app_window = w;
    EXPECT_NE(rvtest::console_text().find("Can't switch to Default Fullscreen"), std::string::npos);
    // Entry 0 was chosen, so a mode of 0 would mean the failed switch had been stored. It still
    // holds 1 or 2 from the switches above.
    EXPECT_NE(mode, 0);
}
