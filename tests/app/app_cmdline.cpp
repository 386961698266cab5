/*
 * Checks how the command line is turned into settings, by feeding word lists to cmdline_parse and
 * by stepping cmdline_match by hand. The settings live in globals, so the parse helper first puts
 * a fixed set of them back, then builds an argument array, runs the parser with stderr captured
 * and returns its outcome. The tests read the globals straight afterwards, and must do so before
 * the next parse call overwrites them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cmdline.h"
#include "core/util.h"
#include "front/front.h"
#include "gfx/scene.h"
#include "net/net.h"
#include "race/demo.h"
#include "terrain/terrain_file.h"

namespace {

struct parse_result {
    // 1 when the words were accepted, 0 when one was refused.
    int go_on;
    // Compared only for refused command lines, where it is 1.
    int status;
    std::string err;
};

// Parses the words with every setting at its start value.
parse_result parse(std::vector<std::string> words) {
    // Static and never emptied, because settings such as connect_target are read after this
    // function has returned. When the outer vector grows it moves the inner ones, which keep their
    // heap buffers, so pointers handed out earlier stay valid.
    static std::vector<std::vector<char>> storage;  // the values point into the words
    // These lists are positional: a field added or moved in one of the structs shifts the values
    // after it, so they must be kept in step with the declarations.
    app_options = {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 1, 0, 0, 0, 0.0, 0};
    main_options = {0.0f, 0, 0, 1, 1, 0, nullptr, 0};
    render_settings = {0, 0, 1000, 0, 0, 0, 128, 1, 1, 1, 1, 1, 0.0f, 0.02f, 0.0f, 1.0f};
    net_client.connect_target = nullptr;
    net_client.password = nullptr;
    net_client.fake_lag = 0;
    current_track.folder[0] = 0;
    demo_file_to_play = nullptr;
    config_window_width = 640;
    chase_centre[0] = 0, chase_centre[1] = 2.52f, chase_centre[2] = 0.52f;
    std::vector<char *> argv;
    for (auto &w : words) {
        storage.emplace_back(w.begin(), w.end());
        // The copied range leaves out the string's terminator, so it is added by hand.
        storage.back().push_back(0);
        argv.push_back(storage.back().data());
    }
    // The array ends in a null pointer as main's does, but the count passed below leaves it out.
    // There is no program name either: element 0 is already the first word to parse.
    argv.push_back(nullptr);
    parse_result r;
    testing::internal::CaptureStderr();
    r.go_on = cmdline_parse((int)words.size(), argv.data(), &r.status);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// The whole of stderr must equal the message, so extra output fails too. Besides unknown words the
// table covers flags given a value, missing values, text that is no number, and values that are
// not finite: 1e40 is beyond the float range, so it is refused like inf.
TEST(Cmdline, RejectedCommandLines) {
    const struct {
        std::vector<std::string> words;
        const char *message;
    } cases[] = {
        {{"--frob"}, "bad option '--frob'\n"},
        {{"--debug=1"}, "bad option '--debug=1'\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"--nosound", "-"}, "bad option '-'\n"},
        {{"a.rvdemo", "b.rvdemo"}, "Too many files!\n"},
        {{"--texture-detail=abc"}, "Bad arg for --texture-detail\n"},
        {{"--texture-detail"}, "Bad arg for --texture-detail\n"},
        {{"--ground-texture-detail", "x"}, "Bad arg for --ground-texture-detail\n"},
        {{"--roostfrequency="}, "Bad arg for --roostfrequency\n"},
        {{"--erode", "much"}, "Bad arg for --erode\n"},
        {{"--detail=inf"}, "Bad arg for --detail\n"},
        {{"--lod-bias=nan"}, "Bad arg for --lod-bias\n"},
        {{"--lod-scale", "-NaN"}, "Bad arg for --lod-scale\n"},
        {{"--lock-fps=infinity"}, "Bad arg for --lock-fps\n"},
        {{"--erode=1e40"}, "Bad arg for --erode\n"},
        {{"--max-detail-distance=far"}, "Bad arg for --max-detail-distance\n"},
        {{"--fake-lag=soon"}, "Bad arg for --fake-lag\n"},
        {{"--fake-loss=some"}, "Bad arg for --fake-loss\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--chase-center=1,nan,2"}, "Bad arg for --chase-center\n"},
        {{"--connect"}, "Bad arg for --connect\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words[0]);
        parse_result r = parse(c.words);
        EXPECT_EQ(r.go_on, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
    }
}

TEST(Cmdline, NumberOptionsClampAndFallBack) {
    parse_result r = parse({"--texture-detail=9", "--roostfrequency", "5000", "--erode=-3", "--lod-scale=0",
                            "--lod-bias=-7.5", "--detail", "0.5x", "--lock-fps=-3", "--fake-loss=250"});
    ASSERT_EQ(r.go_on, 1) << r.err;
    // --texture-detail sets both the model and the ground detail, and 9 is cut to 4 in each.
    EXPECT_EQ(render_settings.model_texture_detail, 4);
    EXPECT_EQ(render_settings.ground_texture_detail, 4);
    EXPECT_EQ(render_settings.roost_frequency, 1000);
    EXPECT_EQ(render_settings.erode_rate, 0.0f);
    // Zero is raised to a tiny positive scale, while the negative bias below is kept as given.
    EXPECT_FLOAT_EQ(render_settings.lod_scale, 0.000001f);
    EXPECT_FLOAT_EQ(render_settings.lod_bias, -7.5f);
    EXPECT_FLOAT_EQ(render_settings.detail, 0.5f);  // "%f" reads the number in front
    EXPECT_EQ(main_options.lock_fps, 0.0f);
    EXPECT_EQ(app_options.fake_loss, 100);

    // The ground option comes after the general one and replaces only the ground half: -1 becomes
    // 0 and the model detail stays 2.
    r = parse({"--texture-detail", "2", "--ground-texture-detail=-1", "--fake-lag", "2500"});
    ASSERT_EQ(r.go_on, 1);
    EXPECT_EQ(render_settings.model_texture_detail, 2);
    EXPECT_EQ(render_settings.ground_texture_detail, 0);
    EXPECT_DOUBLE_EQ(net_client.fake_lag, 1.0);

    // Unreadable "%d" values without a message leave the setting; atoi gives 0.
    r = parse({"--width", "abc", "--rotate-lineup=x", "--depth", "abc", "--draw-ping=many"});
    ASSERT_EQ(r.go_on, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(config_window_width, 640);
    EXPECT_EQ(window_colour_depth, 0);
    EXPECT_EQ(app_options.draw_ping, 0);
}

TEST(Cmdline, ValuesFlagsAndFiles) {
    // A value option takes the next word whatever it looks like.
    parse_result r = parse({"--track", "--nosound"});
    ASSERT_EQ(r.go_on, 1);
    EXPECT_STREQ(current_track.folder, "--nosound");
    // Still 0, which shows that the word was used up as the track name and not read again as a
    // flag.
    EXPECT_EQ(main_options.nosound, 0);

    r = parse({"--track=rabbithill", "--nosound", "--hidden-hud", "--hidden-pause", "--warp", "--debug"});
    ASSERT_EQ(r.go_on, 1);
    EXPECT_STREQ(current_track.folder, "rabbithill");
    EXPECT_EQ(main_options.nosound, 1);
    // The hidden flags store 0 in a show setting, where the other flags here store 1.
    EXPECT_EQ(main_options.show_hud, 0);
    EXPECT_EQ(main_options.show_paused_caption, 0);
    EXPECT_EQ(main_options.warp, 1);
    EXPECT_EQ(debug_level, 1);

    // After "--" every word is a file, even one with a dash.
    r = parse({"--", "-x"});
    ASSERT_EQ(r.go_on, 1);
    EXPECT_STREQ(app_options.file_to_play, "-x");
    r = parse({"--nosound", "--", "--warp"});
    ASSERT_EQ(r.go_on, 1);
    EXPECT_STREQ(app_options.file_to_play, "--warp");
    EXPECT_EQ(main_options.warp, 0);
    // A closing "--" with nothing after it adds no file and keeps the one already taken.
    r = parse({"race.rvdemo", "--"});
    ASSERT_EQ(r.go_on, 1);
    EXPECT_STREQ(app_options.file_to_play, "race.rvdemo");

    r = parse({"--connect", "rutvane:race.example:9000", "--password", "s3cret", "--chase-center=1,-2,3.5"});
    ASSERT_EQ(r.go_on, 1);
    // The "rutvane:" in front is dropped, and host and port stay together as one string.
    EXPECT_STREQ(net_client.connect_target, "race.example:9000");
    EXPECT_STREQ(net_client.password, "s3cret");
    EXPECT_FLOAT_EQ(chase_centre[1], -2.0f);
    EXPECT_FLOAT_EQ(chase_centre[2], 3.5f);

    // The text options as the last word act as if not given.
    r = parse({"--nosound", "--track"});
    ASSERT_EQ(r.go_on, 1);
    EXPECT_STREQ(current_track.folder, "");

    // "--bikes" says so and the rest still counts; the later of two values wins.
    r = parse({"--bikes", "kx250", "--width=800", "--width", "1024"});
    ASSERT_EQ(r.go_on, 1);
    EXPECT_EQ(r.err, "--bikes doesn't do anything anymore\n");
    EXPECT_EQ(config_window_width, 1024);
}

TEST(Cmdline, MatchMovesTheCursor) {
    // Writable arrays, since the cursor takes char pointers and string literals are const.
    char w0[] = "--lock-fps", w1[] = "30", w2[] = "--fugly=1", w3[] = "--";
    char *words[] = {w0, w1, w2, w3};
    // Starts with 4 words left. --lock-fps and its value take two, --fugly=1 takes one, and "--"
    // takes the last.
    cmdline_cursor c = {4, words, 0};
    const char *value = nullptr;
    EXPECT_EQ(cmdline_match(&c, "--lock", &value), 0);  // a prefix alone is no match
    ASSERT_EQ(cmdline_match(&c, "--lock-fps", &value), 1);
    EXPECT_STREQ(value, "30");
    EXPECT_EQ(c.left, 2);
    // A null value pointer asks for a plain flag. The failed match leaves the cursor where it was,
    // so the next call can match the same word as an option with a value.
    EXPECT_EQ(cmdline_match(&c, "--fugly", nullptr), 0);  // a flag with "=" is no match
    ASSERT_EQ(cmdline_match(&c, "--fugly", &value), 1);
    EXPECT_STREQ(value, "1");
    // Returns 0 yet still moves: the "--" itself is consumed and the end mark is set.
    EXPECT_EQ(cmdline_match(&c, "--track", &value), 0);  // "--" ends the options
    EXPECT_EQ(c.end_of_options, 1);
    EXPECT_EQ(c.left, 0);
}

}  // namespace
