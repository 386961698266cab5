// Display modes: building the list and choosing the fullscreen size.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/modes.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

// Checks how a list of display modes is built from the desktop mode and the modes found, how a
// fullscreen size is picked from such a list, and how a switch request reaches the SDL event
// queue. The first two tests use hand-written modes and need no display; the last starts SDL
// video. Lists are plain arrays ended by a zero row, which a helper copies into a vector so that
// their length can be asserted.
std::vector<display_mode> rows(const display_mode *list) {
    std::vector<display_mode> out;
    // A null list gives no rows. The row of width 0 ends the walk, so an array passed in must have
    // one.
    for (; list && list[0].width; list++) out.push_back(list[0]);
    return out;
}

}  // namespace

TEST(DisplayModes, ListKeepsOneRowPerSizeAndDepthAndSkipsOddDepths) {
    rvtest::temp_dir dir;
    setenv("DORL_LOGFILE", dir.file("log.txt").c_str(), 1);
    display_mode_info desktop = {1024, 768, 32, 60};
    display_mode_info modes[] = {
        {640, 480, 32, 60}, {640, 480, 32, 75}, {800, 600, 4, 60}, {1024, 768, 32, 60}, {800, 600, 16, 60}};
    // Two of the five modes add a row: the 75 Hz one repeats a size and depth, 4 bits is not a
    // listed depth, and 1024x768x32 is already there as the desktop.
    display_mode *list = display_modes_build(&desktop, modes, 5);
    ASSERT_NE(list, nullptr);
    auto r = rows(list);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].width, 1024);
    EXPECT_EQ(r[1].width, 640);
    EXPECT_EQ(r[1].bits_per_pixel, 32);
    EXPECT_EQ(r[2].bits_per_pixel, 16);
    EXPECT_EQ(list[3].height, 0);
    EXPECT_EQ(list[3].bits_per_pixel, 0);
    free(list);
    // A 4-bit desktop is not listed: the list starts with the first mode.
    display_mode_info old_desktop = {640, 480, 4, 60};
    list = display_modes_build(&old_desktop, modes, 1);
    r = rows(list);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].width, 640);
    free(list);
    log_close();
    std::string log = rvtest::read_file(dir.file("log.txt"));
    EXPECT_NE(log.find("Registry mode is 1024x768x32@60hz\n"), std::string::npos);
    EXPECT_NE(log.find("Found mode 640x480x32@60hz\n"), std::string::npos);
    // The text stops before the newline, so a line ending in "(ignored)" would fail this too: a
    // repeated mode leaves no line at all.
    EXPECT_EQ(log.find("Found mode 640x480x32@75hz"), std::string::npos);
    EXPECT_NE(log.find("Found mode 800x600x4@60hz (ignored)\n"), std::string::npos);
    EXPECT_EQ(log.find("Found mode 1024x768x32@60hz\n"), std::string::npos);
    EXPECT_NE(log.find("Registry mode is 640x480x4@60hz (ignored)\n"), std::string::npos);
}

TEST(DisplayModes, TheSmallestModeThatHoldsTheRequestWins) {
    const display_mode list[] = {{640, 480, 32},  {1024, 768, 32}, {800, 600, 16},
                                 {1000, 700, 32}, {900, 800, 32},  {0, 0, 0}};
    struct {
        int w, h;
        int cw, ch, restore;
    } cases[] = {
        {800, 600, 800, 600, 0},      // an exact fit, whatever its depth
        {900, 600, 1000, 700, 0},     // excess 200 beats 1024x768's 292 and 900x800's 200 (earlier row)
        {2000, 2000, 1280, 1024, 1},  // nothing fits: the desktop size, so only restored
        {1024, 769, 1280, 1024, 1},  {0, 0, 1280, 1024, 1},  // no size: only the desktop is restored
        {640, 0, 1280, 1024, 1},     {1, 1, 640, 480, 0},
    };
    for (auto &c : cases) {
        int cw = 0, ch = 0;
        // The 1 says that the desktop size is known. For 1024x769 the 1024x768 row is one line too
        // short and 900x800 too narrow, so 1280x1024 comes back with a result of 1.
        int restore = display_mode_choose(list, c.w, c.h, 1, 1280, 1024, &cw, &ch);
        EXPECT_EQ(cw, c.cw) << c.w << "x" << c.h;
        EXPECT_EQ(ch, c.ch) << c.w << "x" << c.h;
        EXPECT_EQ(restore, c.restore) << c.w << "x" << c.h;
    }
    // When the choice is the desktop's own size, the display is only restored.
    int cw, ch;
    EXPECT_EQ(display_mode_choose(list, 1000, 700, 1, 1000, 700, &cw, &ch), 1);
    // Without a readable desktop the same choice changes the mode.
    EXPECT_EQ(display_mode_choose(list, 1000, 700, 0, 1000, 700, &cw, &ch), 0);
    // Without a list nothing can fit, so the desktop size is returned even though it is smaller
    // than the request.
    EXPECT_EQ(display_mode_choose(nullptr, 800, 600, 1, 640, 480, &cw, &ch), 1);
    EXPECT_EQ(cw, 640);
}

TEST(DisplayModes, OffscreenDisplayListsItsDesktopAndSwitchRequestsCarryTheSize) {
    rvtest::temp_dir dir;
    setenv("DORL_LOGFILE", dir.file("log.txt").c_str(), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const display_mode *list = display_modes_list();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list, display_modes_list());  // built once
    auto r = rows(list);
    ASSERT_GE(r.size(), 1u);
    int w, h;
    ASSERT_EQ(display_current_size(&w, &h), 1);
    EXPECT_EQ(r[0].width, w);
    EXPECT_EQ(r[0].height, h);
    dorl_window window{};
    // Clears what starting the video queued, so that the event taken below is the request's own.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_EQ(window_request_mode(&window, 1024, 768, WINDOW_FULLSCREEN), 1);
    SDL_Event event;
    ASSERT_EQ(SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_USEREVENT, SDL_LASTEVENT), 1);
    // The width sits in the high 16 bits and the height in the low ones: 1024 is 0x400 and 768 is
    // 0x300.
    EXPECT_EQ((unsigned)(uintptr_t)event.user.data2, 0x04000300u);
    EXPECT_EQ(event.user.data1, &window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
