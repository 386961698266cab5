// The game window over SDL with a real OpenGL context (offscreen under
// ctest): opening, frames and the frame lock, the window's messages turned
// into input events, and the fatal-error message box.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/modes.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

// An input event cut down to its code and its press flag, so that a whole sequence can be compared
// with one vector equality. The event's time is left out.
struct popped {
    int code, pressed;
    bool operator==(const popped &o) const { return code == o.code && pressed == o.pressed; }
};

// gtest finds this operator by argument lookup when it prints a value, so a failed comparison
// shows {0x101e, down} instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const popped &p) {
    char text[32];
    snprintf(text, sizeof text, "{0x%x, %s}", p.code, p.pressed ? "down" : "up");
    return out << text;
}

// Reads until input_next_event returns 0, so the queue is empty afterwards. Some tests drop the
// result and call it only to have pending window messages handled before they look at the window.
std::vector<popped> drain(dorl_window *window) {
    std::vector<popped> out;
    int code, pressed;
    while (input_next_event(window, &code, &pressed)) out.push_back({code, pressed});
    return out;
}

// Each test gets its own open window. The push helpers place made-up SDL events on SDL's queue
// under this window's id, and drain or input_next_event reads back what the platform code made of
// them.
class GameWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window = gl_window_open("Rutvane", 640, 480, 32, 0, 24, 0, 0);
        ASSERT_NE(window, nullptr);
        drain(window);  // whatever the window system said at opening
    }
    // gtest runs this even when the assertion in SetUp failed, so the window may be null here;
    // gl_window_close takes null.
    void TearDown() override { gl_window_close(window); }

    // Only the scancode and the modifiers are filled in; the keysym's sym stays 0, so the expected
    // codes must come from the scancode. SDL_PushEvent sets the time stamp itself.
    void push_key(Uint32 type, SDL_Scancode sc, Uint16 mod = 0, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(window->handle);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    // SDL's text field is a fixed array of 32 bytes and snprintf cuts what does not fit. The
    // longest text pushed here is 27 characters, which fits with its terminator.
    void push_text(const char *text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(window->handle);
        snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
    }
    void push_button(Uint32 type, Uint8 button) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(window->handle);
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    void push_window_event(Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window->handle);
        e.window.event = what;
        SDL_PushEvent(&e);
    }
    // Whether another thread can take the frame lock right now.
    bool frame_lock_free() {
        bool got = false;
        // The attempt needs a thread of its own: the caller may hold the lock, and trying a mutex
        // one already owns is undefined, or succeeds if it is recursive. The join comes before got
        // is read, so there is no race on it.
        std::thread([&] {
            got = window->frame_lock->try_lock();
            if (got) window->frame_lock->unlock();
        }).join();
        return got;
    }

    dorl_window *window = nullptr;
};

}  // namespace

TEST_F(GameWindow, OpensWithARealContextAndTheRequestedClientSize) {
    // glGetString gives null without a current context, so a vendor string shows that opening also
    // made the context current on this thread.
    const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
    ASSERT_NE(vendor, nullptr);
    EXPECT_GT(strlen(vendor), 0u);
    EXPECT_EQ(window->client_width, 640);
    EXPECT_EQ(window->client_height, 480);
    EXPECT_EQ(window->colour_bits, 32);
    ASSERT_NE(window->gl, nullptr);
    EXPECT_EQ(window->gl->colour_bits, 24);  // 32 is asked for as 24
    EXPECT_GE(window->gl->depth_bits_granted, 16);
    EXPECT_STREQ(window->title, "Rutvane");
    EXPECT_NE(gl_get_proc_address("glCreateShader"), nullptr);
}

TEST_F(GameWindow, FrameHoldsTheLockFromBeginToSwap) {
    for (int i = 0; i < 3; i++) {
        dorl_frame *frame = gl_frame_begin(window);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, 640);
        EXPECT_EQ(frame->height, 480);
        // The frame is drawn through OpenGL, so it offers no pixel memory and its pitch is 0.
        EXPECT_EQ(frame->pixels, nullptr);
        EXPECT_EQ(frame->pitch, 0);
        EXPECT_FALSE(frame_lock_free());
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        unsigned char pixel[4] = {};
        // The pixel is read before the swap, because the back buffer's contents are undefined
        // after it. Full red, 1.0, reads back as 0xff.
        glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(pixel[0], 0xff);
        EXPECT_EQ(pixel[1], 0x00);
        EXPECT_EQ(pixel[2], 0x00);
        EXPECT_NE(gl_frame_end(window), 0);
        EXPECT_TRUE(frame_lock_free());
    }
    // An end without a begin releases nothing it does not hold.
    EXPECT_NE(gl_frame_end(window), 0);
    EXPECT_TRUE(frame_lock_free());
}

TEST_F(GameWindow, NoFrameWhileHiddenOrBusyAndNoLockIsKept) {
    SDL_HideWindow(window->handle);
    EXPECT_EQ(gl_frame_begin(window), nullptr);
    // A caller that gets no frame has no reason to call gl_frame_end, so a refused begin that kept
    // the lock would block window_set_busy and later frames.
    EXPECT_TRUE(frame_lock_free());
    SDL_ShowWindow(window->handle);
    window_set_busy(window, 1);
    EXPECT_EQ(gl_frame_begin(window), nullptr);
    EXPECT_TRUE(frame_lock_free());
    window_set_busy(window, 0);
    // Both obstacles are gone, so frames are given again on the same window.
    ASSERT_NE(gl_frame_begin(window), nullptr);
    gl_frame_end(window);
}

TEST_F(GameWindow, BusyWaitsForTheFrameInProgress) {
    ASSERT_NE(gl_frame_begin(window), nullptr);
    std::atomic<bool> set{false};
    // window_set_busy blocks while a frame is open, so it runs on a second thread; called here,
    // between begin and end, it would wait on this thread's own frame.
    std::thread switcher([&] {
        window_set_busy(window, 1);
        set = true;
    });
    // Gives the switcher time to reach its wait. If the thread starts late, the check below still
    // passes, so a slow machine cannot fail it.
    SDL_Delay(50);
    EXPECT_FALSE(set.load());  // the switch waits until the swap
    gl_frame_end(window);
    switcher.join();
    EXPECT_TRUE(set.load());
    EXPECT_EQ(gl_frame_begin(window), nullptr);
    window_set_busy(window, 0);
}

TEST_F(GameWindow, CloseButtonQueuesACloseRequestAndTheWindowStays) {
    int before_s, before_us;
    time_now(&before_s, &before_us);
    push_window_event(SDL_WINDOWEVENT_CLOSE);
    int code, pressed, s, us;
    ASSERT_EQ(input_next_event_timed(window, &code, &pressed, &s, &us), 1);
    EXPECT_EQ(code, 0xdead);
    EXPECT_EQ(pressed, 1);
    // Both times are compared in microseconds. The cast comes before the multiplication because a
    // 32-bit product would overflow from 2148 seconds on.
    EXPECT_GE((int64_t)s * 1000000 + us, (int64_t)before_s * 1000000 + before_us);
    // The close request is a single press with no release after it.
    EXPECT_EQ(input_next_event(window, &code, &pressed), 0);
    ASSERT_NE(gl_frame_begin(window), nullptr);  // still open and drawable
    gl_frame_end(window);
}

TEST_F(GameWindow, KeysCharactersAndButtonsBecomeEvents) {
    const SDL_Keymod lalt = KMOD_LALT;
    push_key(SDL_KEYDOWN, SDL_SCANCODE_A);
    push_key(SDL_KEYUP, SDL_SCANCODE_A);
    // SDL sends no text input for control keys, so the character has to come from the key press:
    // keypad Enter gives 0x111c and then 13, Backspace further down gives 0x100e and then 8.
    push_key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_PAUSE);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_UP, 0, true);  // a system repeat is another press
    push_key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE);
    push_text("a");
    push_text("\xc3\xa9\xe2\x82\xac");  // é is 0xe9; the euro sign has no code
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    // SDL numbers the middle button 2 and the right one 3, but the codes run the other way: right
    // is 0x2002 and middle is 0x2001.
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE);
    // System keys and Alt combinations give nothing, not even a release.
    push_key(SDL_KEYDOWN, SDL_SCANCODE_LALT, lalt);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_F10);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_F, lalt);
    push_key(SDL_KEYUP, SDL_SCANCODE_F, lalt);
    push_key(SDL_KEYUP, SDL_SCANCODE_LALT);
    push_key(SDL_KEYUP, SDL_SCANCODE_F10);
    // A key pressed before Alt still gets its release.
    push_key(SDL_KEYDOWN, SDL_SCANCODE_X);
    push_key(SDL_KEYUP, SDL_SCANCODE_X, lalt);
    // Characters appear as presses only, while keys and buttons also give releases. Nothing stands
    // between {0x2001, 1} and X's {0x102d, 1}, where the system keys and Alt combinations were
    // pushed.
    std::vector<popped> expected = {
        {0x101e, 1}, {0x101e, 0}, {0x111c, 1}, {13, 1},     {0x1045, 1}, {0x111d, 1}, {0x1148, 1}, {0x100e, 1}, {8, 1},
        {0x61, 1},   {0xe9, 1},   {0x2000, 1}, {0x2000, 0}, {0x2002, 1}, {0x2001, 1}, {0x102d, 1}, {0x102d, 0},
    };
    EXPECT_EQ(drain(window), expected);
}

TEST_F(GameWindow, EventsKeepTheirOrderWhateverTheClocksRead) {
    // Pushed within the same milliseconds of SDL's clock, events come out in
    // the order SDL gave them however the clocks read while they were
    // stamped: Esc's key code, its typed character 27, then its release (a
    // character first would reach a page as a press of its own), and a typed
    // line with the Enter after it (a line halved would be submitted back to
    // front).
    const char *line = "/bbopt1 the quick brown fox";
    std::vector<popped> esc = {{0x1001, 1}, {27, 1}, {0x1001, 0}}, typed;
    for (const char *c = line; *c; c++) typed.push_back({(unsigned char)*c, 1});
    typed.insert(typed.end(), {{0x101c, 1}, {13, 1}, {0x101c, 0}});
    // A wrong order would show only when a clock ticks over between two stamps, so many rounds are
    // needed to meet that moment. The loop gives up after ten failures.
    const int rounds = 20000;
    int out_of_order = 0;
    std::string first;
    for (int i = 0; i < rounds && out_of_order < 10; i++) {
        // Even rounds press Esc and odd rounds type the line, each starting from the queue the
        // previous drain left empty.
        bool typing = i % 2;
        if (typing) {
            push_text(line);
            push_key(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
            push_key(SDL_KEYUP, SDL_SCANCODE_RETURN);
        } else {
            push_key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
            push_key(SDL_KEYUP, SDL_SCANCODE_ESCAPE);
        }
        std::vector<popped> got = drain(window);
        if (got != (typing ? typed : esc)) {
            out_of_order++;
            // Only the first wrong sequence is kept, for the failure message.
            if (first.empty())
                for (const popped &p : got) first += testing::PrintToString(p) + " ";
        }
    }
    EXPECT_EQ(out_of_order, 0) << first;
}

TEST_F(GameWindow, EventsOfOtherWindowsAreLeftAlone) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(window->handle) + 100;
    e.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&e);
    EXPECT_TRUE(drain(window).empty());
}

TEST_F(GameWindow, ResizeUpdatesTheClientSizeAndTheFrame) {
    SDL_SetWindowSize(window->handle, 800, 600);
    // The drain that follows handles the resize message, so it must come before the size fields
    // are checked.
    drain(window);
    EXPECT_EQ(window->client_width, 800);
    EXPECT_EQ(window->client_height, 600);
    dorl_frame *frame = gl_frame_begin(window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 800);
    EXPECT_EQ(frame->height, 600);
    gl_frame_end(window);
}

TEST_F(GameWindow, TheCursorDeviceAndItsAliasesExist) {
    int code = 0;
    EXPECT_EQ(input_code_from_name(window, &code, "cursor-left"), 1);
    EXPECT_EQ(code, 0x2000);
    EXPECT_EQ(input_code_from_name(window, &code, "cursor-right"), 1);
    EXPECT_EQ(code, 0x2002);
    axis_handle *x = input_axis_open(window, "cursor-x");
    // Three spellings are accepted: an alias, a bracketed index and a spaced index. This one names
    // the same axis as cursor-x.
    axis_handle *x2 = input_axis_open(window, "cursor.axis[0]");
    axis_handle *y = input_axis_open(window, "cursor axis 1");
    ASSERT_TRUE(x && x2 && y);
    // The count is of open handles, not of distinct axes: axis 0 opened twice and axis 1 once make
    // 3. Closing x2 below takes it to 2 and leaves x usable.
    EXPECT_EQ(x->device->axis_users, 3);
    SDL_WarpMouseInWindow(window->handle, 123, 45);
    drain(window);
    EXPECT_EQ(input_axis_read(x), 123);
    EXPECT_EQ(input_axis_read(y), 45);
    input_axis_close(x2);
    EXPECT_EQ(x->device->axis_users, 2);
    input_axis_close(x);
    input_axis_close(y);
    // The cursor has axes 0 and 1, so 2 and -1 are both out of range; like an unknown device, they
    // give null.
    EXPECT_EQ(input_axis_open(window, "cursor.axis[2]"), nullptr);
    EXPECT_EQ(input_axis_open(window, "cursor.axis[-1]"), nullptr);
    EXPECT_EQ(input_axis_open(window, "nothing.axis[0]"), nullptr);
    EXPECT_EQ(input_axis_names(window)[0], nullptr);  // the cursor offers no names
}

TEST(SdlClock, AnEventIsNeverStampedAfterNow) {
    // SDL's stamp of "now", taken to our clock, must not lie ahead of our own
    // reading of now: a controller that sees a stamp in its future holds all
    // its later presses back by that much.
    int late = 0;
    int64_t worst = 0;
    for (int i = 0; i < 200000; i++) {
        // SDL's clock is read first and ours second, so a correct conversion can give at most now.
        // Anything above it is an error of the conversion, not time that passed.
        int64_t ms = sdl_ticks_on_our_clock(SDL_GetTicks());
        int64_t now = time_now_ms();
        if (ms > now) {
            late++;
            worst = std::max(worst, ms - now);
        }
    }
    EXPECT_EQ(late, 0) << "up to " << worst << " ms ahead";
}

TEST(WindowOpen, ZeroSizeTakesTheDesktopSize) {
    dorl_window *window = gl_window_open("Rutvane", 0, 0, 32, 0, 24, 0, 0);
    ASSERT_NE(window, nullptr);
    int w, h;
    display_current_size(&w, &h);
    EXPECT_GT(w, 0);
    EXPECT_EQ(window->client_width, w);
    EXPECT_EQ(window->client_height, h);
    gl_window_close(window);
}

TEST(WindowOpen, OpensAgainAfterClosingAndLogsItsSteps) {
    rvtest::temp_dir dir;
    // Both variables must be set before the process opens its first window, since the options are
    // read only once.
    setenv("DORL_LOGFILE", dir.file("w.log").c_str(), 1);
    setenv("DORL_OPTIONS", "[threaded:on]", 1);
    for (int i = 0; i < 2; i++) {
        dorl_window *window = gl_window_open("Rutvane", 320, 200, 16, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr) << i;
        EXPECT_NE(glGetString(GL_RENDERER), nullptr);
        gl_window_close(window);
    }
    gl_window_close(nullptr);
    window_close(nullptr);
    // The log is closed before it is read back, so that all its lines are in the file.
    log_close();
    std::string log = rvtest::read_file(dir.file("w.log"));
    // Each step once per window, in the order of opening and closing.
    size_t at = 0;
    for (const char *line :
         {"Options:\n", "  threaded: [on]\n", "Creating window\n", "Choosing pixel format\n", "Setting pixel format ",
          "Creating OpenGL context\n", "Deleting OpenGL context\n", "Destroying window\n", "Window shutdown complete\n",
          "Creating window\n", "Choosing pixel format\n", "Creating OpenGL context\n", "Deleting OpenGL context\n",
          "Window shutdown complete\n"}) {
        // Each search starts just past the previous hit, which enforces the order but lets other
        // lines stand between.
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after offset " << at;
        at = found + 1;
    }
    // The options are read and logged once per process.
    EXPECT_EQ(log.find("Options:\n"), log.rfind("Options:\n"));
}

TEST(WindowOpen, PicksTheOffscreenDriverWithoutADisplay) {
    // All three must go: the first would name a driver outright, and the other two would offer a
    // display to connect to.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    dorl_window *window = gl_window_open("Rutvane", 64, 64, 32, 0, 24, 0, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
    gl_window_close(window);
}

TEST(WindowOpen, FallsBackToOffscreenWhenTheDisplayCannotBeOpened) {
    // In a child: the failed display attempt loads and drops system libraries
    // whose own leaks the sanitizer can no longer attribute.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsetenv("SDL_VIDEODRIVER");
        setenv("DISPLAY", ":9999", 1);  // no such server
        unsetenv("WAYLAND_DISPLAY");
        dorl_window *window = gl_window_open("Rutvane", 64, 64, 32, 0, 24, 0, 0);
        // An assertion failing in the child would not reach the parent's results, so the outcome
        // travels as an exit code. The GL check on the next line replaces code 3 if both fail.
        int status = !window ? 2 : strcmp(SDL_GetCurrentVideoDriver(), "offscreen") != 0 ? 3 : 0;
        if (window && !glGetString(GL_VENDOR)) status = 4;
        // _exit skips the exit handlers and stream flushing inherited from the parent, which would
        // otherwise run in the child too.
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no window, 3: not offscreen, 4: no GL";
}

TEST(DisplayModes, ListEndsWithZerosAndHoldsTheDesktopFirst) {
    dorl_window *window = window_open("Rutvane", 64, 64, 32);
    ASSERT_NE(window, nullptr);
    const display_mode *modes = display_modes_list();
    ASSERT_NE(modes, nullptr);
    int w, h;
    ASSERT_EQ(display_current_size(&w, &h), 1);
    EXPECT_EQ(modes[0].width, w);
    EXPECT_EQ(modes[0].height, h);
    int n = 0;
    while (modes[n].width) n++;
    EXPECT_EQ(modes[n].height, 0);
    EXPECT_EQ(modes[n].bits_per_pixel, 0);
    // The same pointer comes back on a second call, so the list is shared and callers must not
    // free it.
    EXPECT_EQ(display_modes_list(), modes);  // built once
    window_close(window);
}

TEST(MessageBox, TextAlwaysReachesStderr) {
    ::testing::internal::CaptureStderr();
    message_box_printf("Problem starting Rutvane", "Can't find game data\n");
    message_box_printf("Error", "Out of virtual memory");
    // The long text goes in as an argument, since the second parameter is a printf format.
    message_box_printf("Error", "%s", std::string(3000, 'q').c_str());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Problem starting Rutvane: Can't find game data\n"), std::string::npos);
    EXPECT_NE(err.find("Error: Out of virtual memory\n"), std::string::npos);
    // Longer texts are cut to 1023 characters.
    EXPECT_NE(err.find("Error: " + std::string(1023, 'q') + "\n"), std::string::npos);
    // With the check above, this fixes the cut exactly: a run of 1023 is present and a run of 1024
    // is not.
    EXPECT_EQ(err.find(std::string(1024, 'q')), std::string::npos);
}
