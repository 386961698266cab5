// The console: the page opened by the Chat key, the input line's editing,
// history and scrolling through presses and typed text in the window's
// queue, and the commands and chat a submitted line becomes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/roots.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/util.h"
#include "core/vfs.h"
#include "front/camera.h"
#include "front/console.h"
#include "front/engine_sound.h"
#include "front/front.h"
#include "front/hud.h"
#include "front/menu.h"
#include "front/menu_fixture.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "net/net.h"
#include "platform/array.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/gates.h"
#include "race/race_state.h"
#include "race/track.h"
#include "race/track_cameras.h"
#include "support/test_support.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"

using menutest::menu_world;

namespace {

// Checks console behaviour by two routes: keys and text pushed through the window's event queue,
// which need the console page open, and direct calls to console_line or console_input_key, which
// do not. Outcomes are read back from the printed console text, the input field, the history and
// the globals that the commands change. Those globals outlive a test, so the fixture puts many of
// them in a known state first, and tests that change others restore them at the end. Console text
// piles up until console_clear, which is why tests clear it before checking that a message is
// absent or newly printed.
int console_has(const char *text) { return rvtest::console_text().find(text) != std::string::npos; }
// Moves on one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
int console_count(const char *text) {
    std::string all = rvtest::console_text();
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) n++;
    return n;
}

// Works on a live window from the base fixture. Its helpers use ASSERT macros, which leave only
// the helper itself, so a test carries on after a failed press or push.
struct console_test : menu_world {
    void SetUp() override {
        menu_world::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // about here before more state is touched.
        if (HasFatalFailure()) return;
        console_reset();
        net_reset();
        // A zero element size marks an array not yet initialised. The array is global and survives
        // between tests, so it is initialised once and afterwards only emptied through its count.
        if (camera_keyframes.elem_size == 0) {
            ASSERT_TRUE(growable_array_init(&camera_keyframes, (int)sizeof(camera_keyframe)));
        }
        camera_keyframes.count = 0;
        keyframe_mode = 0;
        spy_mode = 0;
        overlay_options = {0, 0, 0, 0};
        demo_recording = 0;
        demo_recorder.pending_name[0] = 0;
        race_state.time_trial = 0;
        // A fixed start lets a test move time by hand; the chat test steps from here to 101.5 and
        // 102.5.
        game_clock = 100.0;
    }
    void TearDown() override {
        // The stream is closed and its pointer cleared before the base teardown, so a transfer
        // left open by one test can't leak into the next.
        if (net_client.file_stream) stream_close(net_client.file_stream);
        net_client.file_stream = nullptr;
        menu_state.page = PAGE_NONE;
        menu_world::TearDown();
    }
    // Typed characters as the window delivers them, one tick.
    void type(const char *text) {
        // SDL's text event has a small fixed buffer and snprintf cuts whatever doesn't fit, so
        // long lines have to go through text_field_set or console_line instead. A push returns 1
        // only when the event was queued, not filtered out.
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(app_window->handle);
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        tick();
    }
    void open_console() {
        press(SDL_SCANCODE_T);  // the Chat binding
        ASSERT_EQ(menu_state.page, PAGE_CONSOLE);
        frame();
    }
    // Typing adds to what the field already holds. A refused line stays there, so clear the field
    // before submitting another one after a failure.
    void submit(const char *text) {
        type(text);
        press(SDL_SCANCODE_RETURN);
    }
    // The root and the name are joined with nothing between them, so the root must end in its own
    // separator.
    std::string field() const { return console_field.text; }
    // A file in the home search root, where output goes.
    static std::string in_home(const std::string &relative) { return std::string(data_root_get(0)) + relative; }
};

}  // namespace

TEST_F(console_test, ChatKeyOpensThePageAndTheTogglesSayOnAndOff) {
    open_console();
    EXPECT_EQ(field(), "");  // the key that opened the page is not typed
    // Each row ties a command to the flag it flips and the label it prints. The last row starts
    // with a backslash, which is accepted just like the slash.
    struct toggle {
        const char *command, *label;
        int *flag;
    } toggles[] = {{"/togglespy", "Spy mode", &spy_mode},
                   {"/togglekeycam", "Keycam mode", &keyframe_mode},
                   {"/togglefps", "FPS display", &overlay_options.draw_fps},
                   {"/toggletime", "Time display", &overlay_options.draw_time},
                   {"\\toggleping", "Ping display", &overlay_options.draw_ping}};
    // Each command runs twice, 0 to 1 and back to 0, so the flags end as they began. The text
    // isn't cleared between rows; that works because every label with ON or OFF is a different
    // string.
    for (auto &t : toggles) {
        submit(t.command);
        EXPECT_EQ(*t.flag, 1) << t.command;
        EXPECT_TRUE(console_has((std::string(t.label) + " ON").c_str())) << t.command;
        EXPECT_EQ(field(), "") << t.command;
        submit(t.command);
        EXPECT_EQ(*t.flag, 0) << t.command;
        EXPECT_TRUE(console_has((std::string(t.label) + " OFF").c_str())) << t.command;
    }
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(menu_state.page, PAGE_NONE);
}

// Entry 0 holds the line being typed and entry 1 the newest submitted one. After three submits,
// entries 1 to 3 are /bbopt3, /bbopt2 and /bbopt1.
TEST_F(console_test, UpAndDownWalkTheHistoryAndKeepEdits) {
    open_console();
    submit("/bbopt1");
    submit("/bbopt2");
    submit("/bbopt3");
    EXPECT_EQ(billboard_optimize_lookahead, 3);
    type("typing");
    // The fourth press finds no older entry and stays on /bbopt1.
    const char *up[] = {"/bbopt3", "/bbopt2", "/bbopt1", "/bbopt1"};
    for (const char *want : up) {
        press(SDL_SCANCODE_UP);
        EXPECT_EQ(field(), want);
        EXPECT_EQ(console_field.caret, (int)std::strlen(want));
    }
    press(SDL_SCANCODE_DOWN);  // on /bbopt2
    // The caret sits at the end of the recalled line, so the 5 makes /bbopt25. Moving away stores
    // that text in entry 2 instead of dropping it.
    type("5");
    press(SDL_SCANCODE_DOWN);  // the edit goes into entry 2
    EXPECT_EQ(field(), "/bbopt3");
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(field(), "typing");
    // Already on entry 0, so a further Down changes nothing and the unfinished "typing" survives.
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(field(), "typing");
    press(SDL_SCANCODE_UP, 2);
    EXPECT_EQ(field(), "/bbopt25");
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(billboard_optimize_lookahead, 25);
    // Submitting an edited old entry adds it as the newest line, and the position returns to the
    // typing line.
    EXPECT_STREQ(console_history.entries[1], "/bbopt25");
    EXPECT_EQ(field(), "");
    EXPECT_EQ(console_history.position, 0);
}

TEST_F(console_test, AFailedLineStaysInTheFieldAndOutOfTheHistory) {
    open_console();
    // Three ways to fail: an unknown name, an argument after a command that takes none, and extra
    // letters joined to a command that needs a separate word.
    for (const char *line : {"/nosuchcommand", "/savetrackinfo now", "/sendfilex"}) {
        text_field_set(&console_field, "");
        type(line);
        press(SDL_SCANCODE_RETURN);
        EXPECT_EQ(field(), line);
        // The typing line counts as an entry, so 1 means that nothing was submitted successfully.
        EXPECT_EQ(console_history.count, 1) << line;
    }
    // Chat: offline it is taken with a notice; a second line within 2 s is refused.
    text_field_set(&console_field, "");
    submit("hello");
    EXPECT_TRUE(console_has("Not connected to server"));
    EXPECT_EQ(field(), "");
    game_clock += 1.5;
    submit("again");
    EXPECT_TRUE(console_has("No one likes a spammer"));
    EXPECT_EQ(field(), "again");
    EXPECT_EQ(console_history.count, 2);
    // The clock is now 2.5 s past "hello" but only 1.0 s past the refused line. Acceptance shows
    // that a refusal doesn't restart the wait.
    game_clock += 1.0;
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(field(), "");
}

TEST_F(console_test, TheHundredAndFirstLinePushesTheOldestOut) {
    for (int i = 0; i < 101; i++) {
        char line[32];
        std::snprintf(line, sizeof line, "/bbopt%d", i);
        // Filling the field and passing the Enter code directly skips the event queue, so the page
        // needn't be open.
        text_field_set(&console_field, line);
        console_input_key(key_codes[KEY_ENTER]);
    }
    EXPECT_EQ(console_history.count, 100);
    EXPECT_STREQ(console_history.entries[1], "/bbopt100");
    // The 100 entries include the typing line, leaving room for 99 submitted ones. Entry i holds
    // /bbopt(101 - i), so entry 99 is /bbopt2, and /bbopt0 and /bbopt1 are gone.
    EXPECT_STREQ(console_history.entries[99], "/bbopt2");
    EXPECT_STREQ(console_history.entries[0], "");
}

TEST_F(console_test, PageKeysScrollWithinTheRing) {
    open_console();
    press(SDL_SCANCODE_PAGEDOWN);
    EXPECT_EQ(console_scroll, 0);
    // Starts one step below the upper limit, so the first PageUp reaches 950 and the second has to
    // be held there.
    console_scroll = 949;
    press(SDL_SCANCODE_PAGEUP, 2);
    EXPECT_EQ(console_scroll, 950);
    press(SDL_SCANCODE_PAGEDOWN);
    EXPECT_EQ(console_scroll, 949);
}

TEST_F(console_test, MatchingExactPrefixAndWord) {
    // A line taken as 0 was not handled and must print nothing, which a null message stands for. A
    // known command with a bad argument still counts as taken and prints its complaint. Row order
    // matters: the bare /bbopt reports the 7 set by the row before it.
    struct row {
        const char *line;
        int taken;
        const char *message;
    } rows[] = {
        {"/savetrackinfo extra", 0, nullptr},
        {"/bbopt12", 1, "Billboard optimization window is now 12"},
        {"/bbopt 7", 1, "Billboard optimization window is now 7"},
        {"/bbopt", 1, "Billboard optimization window is now 7"},
        {"/fpshistogram", 1, "128=0 64=0 32=0 16=0 8=0 4=0 2=0 1=0"},
        {"/forcereload", 1, "Track will be reloaded on next restart"},
        {"/messagelines 1000", 1, "Maximum showing messages is now 1000"},
        {"/messagelines 1001", 1, "Message lines must be 0 to 1000"},
        {"/messagelines 0", 1, "Maximum showing messages is now 0"},
        {"/messagelines -1", 1, "Message lines must be 0 to 1000"},
        {"/messagelinesx 3", 0, nullptr},
        {"/demobackups 3", 1, "Now keeping 3 demo backups"},
        {"/demobackups -1", 1, "can't be negative"},
        {"/fov 1e999", 1, "Usage: fov <degrees>"},
        {"/fov nan", 1, "Usage: fov <degrees>"},
        {"/fov 200", 1, "fov set"},
        {"/camangle 10", 0, nullptr},  // no bike viewed
        {"/pipe 3", 0, nullptr},
        {"/nosuch", 0, nullptr},
    };
    track_reload_pending = 0;
    for (auto &r : rows) {
        // Clearing per row keeps a message from an earlier row from satisfying this one; two rows
        // expect the same text.
        console_clear();
        EXPECT_EQ(console_line(r.line), r.taken) << r.line;
        if (r.message)
            EXPECT_TRUE(console_has(r.message)) << r.line << ": " << rvtest::console_text();
        else
            EXPECT_EQ(rvtest::console_text(), "") << r.line;
    }
    EXPECT_EQ(track_reload_pending, 1);
    // The last accepted value was 0; the refused 1001 and -1 left the setting alone.
    EXPECT_EQ(message_lines, 0);
    EXPECT_EQ(demo_backups, 3);
    // 200 degrees is accepted but held to the slider's maximum, unlike the infinite and NaN
    // inputs, which are refused.
    EXPECT_EQ(fov_slider.value, fov_slider.maximum);
    // console_test::SetUp doesn't set these two itself, so they are put back here.
    message_lines = 5;
    demo_backups = 0;
}

TEST_F(console_test, RenderStatsAndTheFrameHistogram) {
    unsigned histogram[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The console borrows a pointer to this local array, so the link must be cleared before the
    // test returns or it would dangle.
    console_links.frame_time_histogram = histogram;
    render_stats_max.ground = 9;
    EXPECT_EQ(console_line("/renderstats"), 1);
    EXPECT_EQ(overlay_options.draw_render_stats, 1);
    // Switching the display on also clears the recorded maxima, so the 9 from before is gone.
    EXPECT_EQ(render_stats_max.ground, 0);
    EXPECT_EQ(console_line("/fpshist"), 1);
    EXPECT_TRUE(console_has("128=1 64=2 32=3 16=4 8=5 4=6 2=7 1=8 "));
    // Printing empties the buckets, so each listing covers only the frames since the last one.
    for (unsigned v : histogram) EXPECT_EQ(v, 0u);
    console_links.frame_time_histogram = nullptr;
}

TEST_F(console_test, KeyframesAddDeleteListAndClear) {
    free_camera = {1, 2, 3, 0, 0, 0, 0, 90, 0};
    fov_slider.value = 75;
    // Ticks arrive out of order and with a duplicate, to show that insertion sorts and that equal
    // ticks are both kept.
    for (int tick : {100, 300, 200, 200}) {
        race_clock.tick = tick;
        free_camera.x = (float)tick;
        EXPECT_EQ(console_line("/addkey"), 1);
    }
    ASSERT_EQ(camera_keyframes.count, 4);
    // Looks the element up afresh on each call, because adding and deleting shift what an index
    // refers to.
    auto at = [](int i) { return growable_array_at<camera_keyframe>(&camera_keyframes, i); };
    int order[] = {100, 200, 200, 300};
    for (int i = 0; i < 4; i++) EXPECT_EQ(at(i)->tick, order[i]);
    console_clear();
    console_line("/listkeys");
    EXPECT_TRUE(console_has("pos = { 100.00, 2.00, 3.00 }, rot = { 0.00, 0.00, 0.00, 1.00 }, time = 0.78"));
    EXPECT_EQ(console_count("pos = {"), 4);
    // Tick 260 is 40 away from 300 and 60 away from 200, so the keyframe at 300 goes and index 2
    // becomes the second 200.
    race_clock.tick = 260;  // nearer 300 than 200
    EXPECT_EQ(console_line("/deletekey"), 1);
    EXPECT_TRUE(console_has("Keyframe deleted"));
    ASSERT_EQ(camera_keyframes.count, 3);
    EXPECT_EQ(at(2)->tick, 200);
    // Both 100 and 200 are 50 away. The tie goes to 100, leaving the two keyframes at 200.
    race_clock.tick = 150;  // equally near counts for the earlier one
    console_line("/rmkey");
    ASSERT_EQ(camera_keyframes.count, 2);
    EXPECT_EQ(at(0)->tick, 200);
    console_line("/clearkeys");
    EXPECT_EQ(camera_keyframes.count, 0);
    EXPECT_TRUE(console_has("Keyframes cleared"));
    // A yawed camera: a rotation about y alone.
    free_camera.yaw = (float)M_PI / 2;
    console_line("/addkey");
    // A quaternion uses half the angle: for a yaw of 90 degrees, y and w are the sine and cosine
    // of 45 degrees, both the square root of 0.5.
    EXPECT_NEAR(at(0)->qy, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(at(0)->qw, std::sqrt(0.5f), 1e-6);
    // The field of view is taken from the slider, set to 75 at the start.
    EXPECT_EQ(at(0)->fov, 75);
    race_clock.tick = 0;
}

TEST_F(console_test, NamedemoNeedsARecordingAndAddsTheEndingOnce) {
    console_line("/namedemo first");
    EXPECT_TRUE(console_has("Not currently recording a demo"));
    EXPECT_STREQ(demo_recorder.pending_name, "");
    demo_recording = 1;
    // Recording alone isn't enough: during a time trial the command gives the same refusal.
    race_state.time_trial = 1;
    console_clear();
    console_line("/namedemo first");
    EXPECT_TRUE(console_has("Not currently recording a demo"));
    race_state.time_trial = 0;
    // Extra blanks before the name are skipped and only the first word is used, so "second" is
    // dropped.
    console_line("/namedemo  first second");
    EXPECT_STREQ(demo_recorder.pending_name, "first.rvdemo");
    EXPECT_TRUE(console_has("Demo name updated"));
    console_line("/namedemo kept.rvdemo");
    EXPECT_STREQ(demo_recorder.pending_name, "kept.rvdemo");
    // Names with a path separator are refused, and the name set earlier stays pending.
    for (const char *bad : {"/namedemo ../up", "/namedemo a/b", "/namedemo a\\b"}) {
        console_clear();
        console_line(bad);
        EXPECT_STREQ(demo_recorder.pending_name, "kept.rvdemo") << bad;
        EXPECT_FALSE(console_has("Demo name updated")) << bad;
    }
    std::string long_line = "/namedemo " + std::string(1017, 'n');
    console_clear();
    console_line(long_line.c_str());
    EXPECT_TRUE(console_has("Name too long"));
    EXPECT_FALSE(console_has("Demo name updated"));
    EXPECT_STREQ(demo_recorder.pending_name, "kept.rvdemo");
    // One shorter fits "@demos/" and the terminator into a path.
    console_clear();
    console_line(("/namedemo " + std::string(1016, 'n')).c_str());
    EXPECT_FALSE(console_has("Name too long"));
    EXPECT_TRUE(console_has("Demo name updated"));
}

TEST_F(console_test, SendfileOfflineChecksTheNameAndOffersNothing) {
    ASSERT_TRUE(rvtest::write_file(in_home("outgoing/lap.txt"), "lap data\n"));
    // The rows show the order of the checks. The missing file is reported although the session is
    // offline too, so the file is opened before the connection is considered.
    struct row {
        const char *line, *message;
    } rows[] = {
        {"/sendfile ../lap.txt", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"/sendfile a/b", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"/sendfile missing.txt", "Can't open file"},
        {"/sendfile lap.txt", "Not connected to server"},
    };
    // Drops the file index so that the next lookup takes in the file just written.
    vfs_free_index();
    for (auto &r : rows) {
        console_clear();
        EXPECT_EQ(console_line(r.line), 1) << r.line;
        EXPECT_TRUE(console_has(r.message)) << r.line << ": " << rvtest::console_text();
        EXPECT_FALSE(console_has("Sending file")) << r.line;
        // The existing file can be opened, yet an offline attempt must leave no stream behind for
        // a transfer.
        EXPECT_EQ(net_client.file_stream, nullptr) << r.line;
        EXPECT_STREQ(net_client.closing_text, "") << r.line;
    }
    // The prefix takes 10 characters and the terminator 1, so 1014 needs 1025 bytes, while 1013
    // fits exactly in 1024. The length is checked before opening, which is why no open failure is
    // printed here.
    std::string long_line = "/sendfile " + std::string(1014, 'f');
    console_clear();
    console_line(long_line.c_str());
    EXPECT_TRUE(console_has("Filename too long"));
    EXPECT_FALSE(console_has("Can't open file"));
    // One shorter fits "@outgoing/" and the terminator into a path.
    console_clear();
    console_line(("/sendfile " + std::string(1013, 'f')).c_str());
    EXPECT_FALSE(console_has("Filename too long"));
    EXPECT_TRUE(console_has("Can't open file"));
}

TEST_F(console_test, ListfilesFilterIgnoresCase) {
    ASSERT_TRUE(rvtest::write_file(in_home("outgoing/MixedCase.txt"), "x"));
    ASSERT_TRUE(rvtest::write_file(in_home("outgoing/other.txt"), "x"));
    vfs_free_index();
    console_clear();
    EXPECT_EQ(console_line("/listfiles MIXEDcase"), 1);
    // Each listed file prints one arrow, so counting arrows counts files; other.txt must not match
    // the filter.
    EXPECT_EQ(console_count(" -> "), 1);
    EXPECT_TRUE(console_has("outgoing/MixedCase.txt -> "));
    console_clear();
    console_line("/listfiles");
    EXPECT_GT(console_count(" -> "), 2);
    EXPECT_TRUE(console_has("outgoing/other.txt -> "));
}

TEST_F(console_test, WrittenSetupReadsBackEveryKey) {
    EXPECT_EQ(console_line("/writesetup  mine "), 1);
    EXPECT_TRUE(console_has("Setup written"));
    std::string written = rvtest::read_file(in_home("setups/mine"));
    // Stops here on an empty file, since the later comparison would otherwise pass on two empty
    // strings.
    ASSERT_NE(written, "");
    int lines = 0;
    for (char c : written) lines += c == '\n';
    // One line per setup key, so a key that isn't written shows up as a wrong count.
    EXPECT_EQ(lines, SETUP_KEY_COUNT);
    // Everything changed, then read back.
    const char *edits[][2] = {{"bike", "cr250(2007)"}, {"name", "Other"}, {"number", "99"}};
    for (auto &e : edits) EXPECT_EQ(setup_set_key(e[0], e[1]), 1) << e[0];
    stability_slider.value = 3;
    // Cleared first so that the 1 below can only come from reading the setup.
    net_client.identity_changed = 0;
    EXPECT_EQ(console_line("/readsetup mine"), 1);
    EXPECT_TRUE(console_has("Setup updated"));
    EXPECT_EQ(net_client.identity_changed, 1);
    console_line("/writesetup again");
    // Comparing whole files covers every written key at once, without naming them.
    EXPECT_EQ(rvtest::read_file(in_home("setups/again")), written);
    // Lines without "=", unknown keys and refused values are skipped.
    ASSERT_TRUE(
        rvtest::write_file(in_home("setups/odd"), "no equals here\nnosuchkey=1\nbike=nosuchbike\nname=Odd\r\n"));
    vfs_free_index();
    console_line("/readsetup odd");
    console_line("/writesetup afterodd");
    std::string after = rvtest::read_file(in_home("setups/afterodd"));
    // The line ended in a carriage return and newline; the value comes out without the carriage
    // return.
    EXPECT_NE(after.find("name=Odd\n"), std::string::npos);
    // A refused bike leaves the current choice, which reading "mine" had put back to the first
    // option.
    EXPECT_NE(after.find("bike=" + std::string(bike_choice.options[0]) + "\n"), std::string::npos);
}

TEST_F(console_test, SetupNamesAndFailuresSaySo) {
    // Both kinds of slash and a bare ".." are refused, for reading as well as writing. The lines
    // still count as taken.
    for (const char *bad : {"/writesetup ../escape", "/writesetup a/b", "/readsetup a\\b", "/readsetup .."}) {
        console_clear();
        EXPECT_EQ(console_line(bad), 1) << bad;
        EXPECT_FALSE(console_has("Setup written")) << bad;
        EXPECT_FALSE(console_has("Setup updated")) << bad;
        EXPECT_TRUE(console_has("Bad setup name")) << bad;
    }
    // From the setups folder, "../escape" would land directly in the home root, so that is where a
    // stray file is looked for.
    EXPECT_FALSE(rvtest::file_exists(in_home("escape")));
    console_clear();
    console_line("/readsetup missing");
    EXPECT_TRUE(console_has("Error reading setup"));
}

TEST_F(console_test, PipeAndCameraAimOnTheViewedBike) {
    bike_choice.selected = 0;  // a 450 four-stroke
    ASSERT_EQ(reset({1}), 1);
    int slot = local_slot();
    ASSERT_GE(slot, 0);
    viewed_slot = slot;
    ASSERT_STREQ(bike_class_name(rider_slot_table[slot].bike), "450f");
    // The expected block is a copy of the live one with set_pipe_bands applied. Comparing it whole
    // shows that the command makes this change and leaves the rest of the block alone.
    engine_sound_block want = engine_sounds[slot].block;
    set_pipe_bands(&want, 4.0f, 0.918207f, -0.85f, 0, 15);
    EXPECT_EQ(console_line("/pipe 4"), 1);
    EXPECT_TRUE(console_has("Pipe updated"));
    EXPECT_EQ(std::memcmp(&want, &engine_sounds[slot].block, sizeof want), 0);
    console_clear();
    EXPECT_EQ(console_line("/pipe nan"), 1);
    EXPECT_FALSE(console_has("Pipe updated"));
    // A NaN is refused before anything is written, so the block still matches the earlier result.
    EXPECT_EQ(std::memcmp(&want, &engine_sounds[slot].block, sizeof want), 0);

    // Non-zero rates are set first to show that aiming also stops the camera's turning.
    free_camera.yaw_rate = free_camera.pitch_rate = 1;
    EXPECT_EQ(console_line("/camangle 90 -45"), 1);
    EXPECT_TRUE(console_has("Camera aimed"));
    // Arguments are degrees and the camera keeps radians: 90 becomes about 1.571 and -45 about
    // -0.785.
    EXPECT_NEAR(free_camera.yaw, M_PI / 2, 1e-5);
    EXPECT_NEAR(free_camera.pitch, -M_PI / 4, 1e-5);
    EXPECT_EQ(free_camera.yaw_rate, 0);
    EXPECT_EQ(free_camera.pitch_rate, 0);
    // With a bike viewed, a missing or non-finite angle prints the usage and counts as taken;
    // without one, the same command is not taken at all.
    for (const char *bad : {"/camangle 10", "/camangle inf 3", "/camangle 1 nan"}) {
        console_clear();
        EXPECT_EQ(console_line(bad), 1) << bad;
        EXPECT_TRUE(console_has("Usage: camangle <yaw> <pitch>")) << bad;
    }
    EXPECT_NEAR(free_camera.yaw, M_PI / 2, 1e-5);
}

TEST_F(console_test, SavetrackinfoWritesTheSixLines) {
    ASSERT_EQ(reset({1}), 1);
    std::snprintf(current_track.folder, sizeof current_track.folder, "rabbithill");
    EXPECT_EQ(console_line("/savetrackinfo"), 1);
    EXPECT_TRUE(console_has("Track info saved to rabbithill.trackinfo"));
    std::string text = rvtest::read_file(in_home("rabbithill.trackinfo"));
    // Twenty bytes at two hex digits each, plus the terminator. Every write ends with its own
    // terminator, which the next pair overwrites.
    char hash[41] = {};
    for (int i = 0; i < 20; i++) std::snprintf(hash + 2 * i, 3, "%02x", loaded_track.track_hash[i]);
    std::string want =
        "dir=rabbithill\nlongname=Rabbit Hill\nfirstlap=" + std::to_string(gate_sequence.first_lap_count) +
        "\nnormallap=" + std::to_string(gate_sequence.lap_count) + "\ngatecount=" + std::to_string(start_gate_count) +
        "\nhash=" + hash + "\n";
    EXPECT_EQ(text, want);
}

TEST_F(console_test, PageShowsOnlyPrintedLinesAndCaretsWhenScrolled) {
    console_clear();
    for (int i = 0; i < 3; i++) console_print("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
    menu_state.page = PAGE_CONSOLE;
    // Counts screen rows from y0 up to but not including y1 that have at least one pixel with red
    // above 100. OpenGL returns the bottom row first, so rows are flipped to count from the top.
    auto bright_rows = [&](int y0, int y1) {
        int n = 0;
        std::vector<uint8_t> rgb((size_t)width * height * 3);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        for (int y = y0; y < y1; y++) {
            int row = height - 1 - y;
            for (int x = 0; x < width; x++)
                if (rgb[((size_t)row * width + x) * 3] > 100) {
                    n++;
                    break;
                }
        }
        return n;
    };
    frame();
    // Fifty lines in 53 units of 480 pixels: about 9 pixels a line.
    int line = height / 53;
    EXPECT_EQ(bright_rows(0, 46 * line), 0);             // the empty upper lines
    int newest = bright_rows(47 * line, 50 * line + 1);  // the three printed ones
    EXPECT_GT(newest, 0);
    console_scroll = 1;
    frame();
    // Scrolled by one, the boundary is taken one line higher than before: 45 empty lines instead
    // of 46.
    EXPECT_EQ(bright_rows(0, 45 * line), 0);
    EXPECT_GT(bright_rows(46 * line, 50 * line + 1), 0);
    console_scroll = 0;
}
