// The configuration file: the default file's order, the round trip, each
// plain key into its own setting, the value rules and a write that fails
// half-way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/config.h"
#include "app/dispatch.h"
#include "core/settings.h"
#include "core/util.h"
#include "front/controls.h"
#include "front/front.h"
#include "front/widgets.h"
#include "net/net.h"
#include "race/demo.h"
#include "support/test_support.h"

namespace {

// Gives each test an empty user folder and an empty data folder, so a configuration file exists
// only once the test writes one. The settings themselves are globals of the process, which is why
// tests that depend on a starting value set it or rely on the defaults.
struct config_test : ::testing::Test {
    rvtest::temp_dir user, data;
    std::string home;
    // The variables are set before dispatch_init and before the configuration is read or written,
    // so that paths resolve inside the temporary folders. HOME is redirected too.
    void SetUp() override {
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("HOME", user.path.c_str(), 1);
        setenv("RV_HOME", data.path.c_str(), 1);
        setenv("DORL_LOGFILE", user.file("log.txt").c_str(), 1);
        home = user.path + "Rutvane/";
        dispatch_init();
    }
    std::string config_path() const { return home + "config"; }
    // A fatal failure in here returns from this helper only; the calling test carries on.
    void write_config(const std::string &text) const { ASSERT_TRUE(rvtest::write_file(config_path(), text)); }
    // Writes the live settings out and returns the file's raw bytes, so it replaces whatever file
    // a test put there before.
    std::string written() {
        config_write();
        return rvtest::read_file(config_path());
    }
};

// Splits at newlines without keeping them. A final newline adds no empty line, a last line lacking
// one is still returned, and empty lines in between are kept, so an index matches the line's place
// in the file.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

TEST_F(config_test, WithoutAFileTheWrittenDefaultsComeInTheirOrder) {
    config_read();  // nothing there: the defaults stay
    std::vector<std::string> lines = lines_of(written());
    const std::vector<std::string> first = {
        "xres=640",         "yres=480",  "draw_fps=0",   "draw_time=0",      "draw_ping=1",  "spy=0",
        "track=rabbithill", "record=No", "skill=Novice", "minutes=0.000000", "laps=5.000000"};
    // A fatal check, since the loops below index the first 11 lines and the 40 slot lines
    // directly.
    ASSERT_GT(lines.size(), first.size() + 40);
    for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(lines[i], first[i]) << i;
    for (int gate = 0; gate < 40; gate++) {
        // Gates 17 to 22 are filled, five robots around the human on 19; the other 34 are empty.
        const char *kind = gate == 19 ? "Human" : (gate >= 17 && gate <= 22) ? "Robot" : "Empty";
        char expected[32];
        snprintf(expected, sizeof expected, "slot%02d=%s", gate, kind);
        EXPECT_EQ(lines[first.size() + gate], expected);
    }
    // The first settings take indexes 0 to 10 and the slots 11 to 50, so 51 is the first line
    // after them.
    EXPECT_EQ(lines[51], "ghost_fade_distance=10.000000");
    EXPECT_EQ(lines[52], "time_trial_abort=Yes");
    // The setup keys follow, then the video mode and the servers.
    auto index_of = [&](const std::string &line) {
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i] == line) return (int)i;
        return -1;
    };
    int video = index_of("video_mode=Default Fullscreen");
    // A missing line gives -1 and fails here, before the offsets from it are used.
    ASSERT_GT(video, 53);
    EXPECT_EQ(lines[video + 1], "server_name=localhost");
    EXPECT_EQ(lines[video + 2], "server_name_hist00=");
    // The 16 recent servers, 00 to 15, take offsets 2 to 17, written even when empty; the next
    // setting therefore starts at offset 18.
    EXPECT_EQ(lines[video + 17], "server_name_hist15=");
    EXPECT_EQ(lines[video + 18], "ground_detail=70.000000");
    EXPECT_LT(index_of("fov=110.000000"), index_of("volume=10.000000"));
    EXPECT_EQ(index_of("render_texture=Software") + 1, index_of("use_shader=Yes"));
    // This key is understood when read but not written: its effect is folded into render_texture.
    EXPECT_EQ(index_of("use_fbo=Yes"), -1);
    EXPECT_EQ(index_of("demo_backups=0") + 1, index_of("throttle_key=(k)x"));
    const std::vector<std::string> bindings = {
        "throttle_key=(k)x",     "front_brake_key=(k)c", "rear_brake_key=(k)v",   "left_key=(k)left",
        "right_key=(k)right",    "clutch_key=(k)z",      "upshift_key=(k)up",     "downshift_key=(k)down",
        "dab_key=(k)right ctrl", "back_up_key=(k)b",     "lean_forward_key=(k)n", "lean_backward_key=(k)m",
        "pause_key=(k)pause",    "step_key=(k).",        "rewind_key=(k)\\",      "skip_key=(k)/",
        "prev_key=(k)[",         "next_key=(k)]",        "console_key=(k)t",      "screenshot_key=(k)s"};
    ASSERT_GE(lines.size(), bindings.size());
    // The 20 bindings are matched from the end of the file, so settings added before them do not
    // move the expectation.
    for (size_t i = 0; i < bindings.size(); i++) EXPECT_EQ(lines[lines.size() - bindings.size() + i], bindings[i]);
}

TEST_F(config_test, WriteReadWriteIsByteIdentical) {
    // A file that changes something of every kind.
    write_config(
        "xres=800\r\nyres=600\nspy=1\ntrack=flats\nskill=Expert\nminutes=12.5\nslot03=Robot (2 stroke)\n"
        "video_mode=Windowed\nserver_name=race.example = 2\nserver_name_hist02=host:1234\n"
        "fov=90.25\nfirst_person_height=0.33\nrigid_camera=Yes\nrender_texture=Shaders/Copy\nname=Ann Rider\n"
        "stability=55\nthrottle_key=(0.062500,0.937500)joystick-a-y\nleft_key=(-0.062500,-0.937500)Joystick1 axis 0\n"
        "pause_key=(k)Keypad Enter\nmessage_lines=7\n");
    config_read();
    EXPECT_EQ(config_window_width, 800);
    EXPECT_EQ(spy_mode, 1);
    // Only the first "=" separates key and value; later ones and the spaces around them belong to
    // the value.
    EXPECT_STREQ(server_text_field.text, "race.example = 2");
    EXPECT_STREQ(recent_servers[2], "host:1234");
    EXPECT_STREQ(control_bindings[BIND_THROTTLE].axis_name, "joystick-a-y");
    // A binding is either a key or an axis, so reading an axis has to clear the default key's
    // name.
    EXPECT_EQ(control_bindings[BIND_THROTTLE].key_name, nullptr);
    // The range may run downwards: -0.0625 to -0.9375 is the negative half of an axis, and its
    // ends must not be swapped into ascending order.
    EXPECT_FLOAT_EQ(control_bindings[BIND_LEFT].range_high, -0.9375f);
    std::string once = written();
    EXPECT_NE(once.find("throttle_key=(0.062500,0.937500)joystick-a-y\n"), std::string::npos);
    EXPECT_NE(once.find("left_key=(-0.062500,-0.937500)Joystick1 axis 0\n"), std::string::npos);
    EXPECT_NE(once.find("first_person_height=0.330000\n"), std::string::npos);
    EXPECT_NE(once.find("name=Ann Rider\n"), std::string::npos);
    config_read();
    std::string twice = written();
    // The comparison is between two written files, not with the hand-made input, whose line ends,
    // key order and number format differ. 90.25, for one, is first normalised to six decimals.
    EXPECT_EQ(once, twice);
}

TEST_F(config_test, EachPlainKeyComesBackIntoItsOwnSetting) {
    // Every key with the setting it names, listed here apart from the
    // reader's own table: one key at a time is moved off its reset value,
    // the file written, every setting reset and the file read back; then
    // that setting alone holds the moved value.
    struct row {
        // Exactly one of the four pointers is set in a row, and it decides how the value is moved
        // and compared.
        const char *key;
        int *number = nullptr;
        choice_widget *choice = nullptr;
        slider_widget *slider = nullptr;
        text_field_widget *field = nullptr;
    };
    auto n = [](const char *key, int *v) { return row{key, v}; };
    auto c = [](const char *key, choice_widget *v) { return row{key, nullptr, v}; };
    auto s = [](const char *key, slider_widget *v) { return row{key, nullptr, nullptr, v}; };
    const row rows[] = {
        n("xres", &config_window_width),
        n("yres", &config_window_height),
        n("draw_fps", &app_options.draw_fps),
        n("draw_time", &app_options.draw_time),
        n("draw_ping", &app_options.draw_ping),
        n("spy", &spy_mode),
        c("record", &record_demo_choice),
        c("skill", &robot_skill_choice),
        s("minutes", &minutes_slider),
        s("laps", &laps_slider),
        s("ghost_fade_distance", &ghost_fade_distance_slider),
        c("time_trial_abort", &time_trial_abort_choice),
        c("video_mode", &video_mode_choice),
        row{"server_name", nullptr, nullptr, nullptr, &server_text_field},
        s("ground_detail", &ground_detail_slider),
        s("ground_texture_detail", &ground_texture_levels_slider),
        c("ground_texture_dim", &ground_texture_resolution_choice),
        c("ground_mipmaps", &ground_mipmaps_choice),
        c("texture_compress", &texture_compress_choice),
        c("render_texture", &terrain_method_choice),
        c("use_shader", &use_shaders_choice),
        s("roost_density", &roost_density_slider),
        c("lens_flare", &lens_flares_choice),
        c("reflections", &reflections_choice),
        c("hide_rider", &hide_rider_choice),
        c("rigid_camera", &rigid_camera_choice),
        s("model_detail", &model_detail_slider),
        s("model_texture_detail", &model_texture_detail_slider),
        s("fov", &fov_slider),
        s("first_person_height", &first_person_height_slider),
        s("first_person_angle", &first_person_angle_slider),
        s("third_person_height", &third_person_height_slider),
        s("third_person_distance", &third_person_distance_slider),
        s("volume", &volume_slider),
        s("comp_volume", &competitor_volume_slider),
        c("playback_mode", &playback_mode_choice),
        n("billboard_optimize_lookahead", &billboard_optimize_lookahead),
        n("message_lines", &message_lines),
        n("demo_backups", &demo_backups),
    };
    // Reset: the smallest value, the first option, one text; moved: the
    // largest value, the last option, another text.
    auto put = [](const row &r, bool moved) {
        // The two numbers must differ, and both must be accepted by the reader for each integer
        // key, or a row could not tell moved from reset.
        if (r.number) *r.number = moved ? 37 : 3;
        if (r.choice) r.choice->selected = moved ? r.choice->option_count - 1 : 0;
        if (r.slider) r.slider->value = moved ? r.slider->maximum : r.slider->minimum;
        if (r.field)
            std::snprintf(r.field->text, sizeof r.field->text, "%s", moved ? "moved.example" : "reset.example");
    };
    auto holds = [](const row &r, bool moved) {
        if (r.number) return *r.number == (moved ? 37 : 3);
        if (r.choice) return r.choice->selected == (moved ? r.choice->option_count - 1 : 0);
        // An exact comparison, so a slider's limits have to survive being written with six
        // decimals.
        if (r.slider) return r.slider->value == (moved ? r.slider->maximum : r.slider->minimum);
        return std::string(r.field->text) == (moved ? "moved.example" : "reset.example");
    };
    for (const row &m : rows) {
        // The read at the end of the previous round left that round's setting moved, so all are
        // reset before the next one is.
        for (const row &r : rows) put(r, false);
        put(m, true);
        config_write();
        // Resetting after the write means a moved value can only have come back through the file.
        for (const row &r : rows) put(r, false);
        config_read();
        for (const row &r : rows)
            EXPECT_TRUE(holds(r, &r == &m)) << r.key << " after writing and reading " << m.key << " moved";
    }
}

TEST_F(config_test, ValuesThatDoNotFitLeaveTheSettingAlone) {
    // Finite numbers out of range are clamped, so fov 500 becomes 170 and 5 becomes 10, while
    // text, NaN and infinities leave 110 standing. Text after a valid number is ignored. Option
    // names must match exactly, including case and trailing spaces. Lines apply in file order: the
    // later laps wins, and use_fbo alters a render_texture read before it but is overridden by one
    // that follows.
    struct {
        const char *line;
        const char *expected;  // the line written back
    } cases[] = {
        {"fov=500", "fov=170.000000"},
        {"fov=5", "fov=10.000000"},
        {"fov=abc", "fov=110.000000"},
        {"fov=nan", "fov=110.000000"},
        {"fov=inf", "fov=110.000000"},
        {"fov=-inf", "fov=110.000000"},
        {"fov=95.5 degrees", "fov=95.500000"},
        {"skill=expert", "skill=Novice"},
        {"skill=Expert ", "skill=Novice"},
        {"xres=wide", "xres=640"},
        {"xres=1024x", "xres=1024"},
        {"laps=7\nlaps=9", "laps=9.000000"},
        {"render_texture=Software\nuse_fbo=maybe", "render_texture=Hardware/Direct"},
        {"render_texture=Shaders/Direct\nuse_fbo=No", "render_texture=Hardware/Copy"},
        {"use_fbo=No\nrender_texture=Shaders/Direct", "render_texture=Shaders/Direct"},
        {"ground_texture_distance=3", "ground_detail=70.000000"},
        {"roost_density=1000000", "roost_density=1000.000000"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Reading changes only what the file names, so the settings touched by earlier cases are
        // put back first.
        fov_slider.value = 110;
        robot_skill_choice.selected = 0;
        config_window_width = 640;
        laps_slider.value = 5;
        terrain_method_choice.selected = 0;
        write_config(std::string(c.line) + "\n");
        config_read();
        // Newlines on both sides make this match a whole line, and the one put in front lets the
        // file's first line match too. Without them "xres=1024" would also be found in
        // "xres=10240".
        EXPECT_NE(("\n" + written()).find(std::string("\n") + c.expected + "\n"), std::string::npos);
    }
}

TEST_F(config_test, RecentServersOfTheFieldsLengthAreKeptLongerOnesIgnored) {
    // 127 characters and the terminator fill a 128-byte entry, so 128 characters is the shortest
    // name that no longer fits.
    std::string ok(127, 'a'), too_long(128, 'b');
    write_config("server_name_hist03=" + ok + "\nserver_name_hist04=" + too_long + "\nserver_name_hist16=x\n");
    config_read();
    EXPECT_EQ(std::string(recent_servers[3]), ok);
    // A name too long for the list is dropped whole, not cut: a shortened host name would be a
    // different server.
    EXPECT_EQ(recent_servers[4][0], 0);
    // A server field keeps its first 127 characters.
    write_config("server_name=" + std::string(200, 'c') + "\n");
    config_read();
    // Unlike the recent list, the text field cuts its value: of 200 characters the first 127 stay.
    EXPECT_EQ(std::string(server_text_field.text), std::string(127, 'c'));
}

TEST_F(config_test, TheRestOfAnOverlongLineIsNotASecondLine) {
    // The tail after the reader's 1023 bytes would read as "fov=20".
    std::string line = "server_name_hist01=" + std::string(1023 - 19, 'x') + "fov=20\n";
    // The key and its "=" are 19 bytes, so the filler ends exactly at byte 1023 and "fov=20"
    // begins the next chunk. The line after it shows that reading resumes at the following
    // newline.
    write_config(line + "laps=7\n");
    config_read();
    EXPECT_DOUBLE_EQ(fov_slider.value, 110);
    EXPECT_DOUBLE_EQ(laps_slider.value, 7);
}

TEST_F(config_test, AFailedWriteKeepsTheOldFile) {
    write_config("xres=1234\n");
    config_read();
    const std::string old = rvtest::read_file(config_path());
    // The new file lands on a device that refuses every byte.
    ASSERT_EQ(symlink("/dev/full", (home + "config.new").c_str()), 0);
    // Changes a setting so that the new contents would differ from the old file; otherwise an
    // overwrite could go unnoticed.
    config_window_width = 99;
    // The new contents go to config.new and take the old file's place only once complete. Buffered
    // output may not meet the full device until it is flushed or closed, so a failure that late
    // has to count as well.
    config_write();
    EXPECT_EQ(rvtest::read_file(config_path()), old);
    EXPECT_FALSE(rvtest::file_exists(home + "config.new"));
    // The next write goes through and leaves no file beside it.
    config_write();
    // The failed write left the setting in memory alone, so 99 reaches the file now. It also shows
    // that the link to the device was removed, since a write through it would fail again.
    EXPECT_NE(rvtest::read_file(config_path()).find("xres=99\n"), std::string::npos);
    EXPECT_FALSE(rvtest::file_exists(home + "config.new"));
}

TEST_F(config_test, BindingValuesParseInEveryForm) {
    // The "(k)" prefix is optional and leading spaces are skipped. A range that is not closed or
    // not numeric is no error: the whole text becomes a key name, as with "(1,2". An empty name
    // after the prefix gives an empty string, not null. Keys get the range 0 to 1.
    struct {
        const char *text;
        const char *key;   // null: not a key binding
        const char *axis;  // null: not an axis binding
        float low, high;
    } cases[] = {
        {"(k)x", "x", nullptr, 0, 1},
        {"x", "x", nullptr, 0, 1},
        {"  (k)z", "z", nullptr, 0, 1},
        {"(k)right ctrl", "right ctrl", nullptr, 0, 1},
        {"(0.062500,0.937500)joystick-a-x", nullptr, "joystick-a-x", 0.0625f, 0.9375f},
        {"(-1,1)Joystick1 axis 2", nullptr, "Joystick1 axis 2", -1, 1},
        {"(1,2", "(1,2", nullptr, 0, 1},
        {"(a,b)axis", "(a,b)axis", nullptr, 0, 1},
        {"(k)", "", nullptr, 0, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        control_binding b{};
        // A nonzero code stands in for an earlier binding; parsing must reset it to 0 so that it
        // cannot remain beside the new name.
        b.key_code = 77;
        // Parsing reports success for these malformed ranges too, because they fall back to key
        // names.
        EXPECT_EQ(control_binding_parse(&b, c.text), 1);
        EXPECT_EQ(b.key_code, 0);
        if (c.key) {
            EXPECT_STREQ(b.key_name, c.key);
        } else {
            EXPECT_EQ(b.key_name, nullptr);
        }
        if (c.axis) {
            EXPECT_STREQ(b.axis_name, c.axis);
        } else {
            EXPECT_EQ(b.axis_name, nullptr);
        }
        EXPECT_FLOAT_EQ(b.range_low, c.low);
        EXPECT_FLOAT_EQ(b.range_high, c.high);
    }
}

TEST_F(config_test, AFileThatDoesNotParseIsNamedAndKeptAsConfigBad) {
    const struct {
        // Blank lines, carriage returns and a known key with an unusable value do not count as
        // problems. A line without "=" or with an unknown key does, and the message gives its
        // number counted from 1.
        const char *text;
        const char *problem;  // in the console line; null: the file reads as ours
    } cases[] = {
        {"xres=800\nyres=600\n", nullptr},
        {"xres=800\r\n\r\n  \nfov=abc\n", nullptr},
        {"xres=800\nthis is not a setting\nyres=600\n", "line 2 is not key=value"},
        {"xres=800\nwobble=3\n", "line 2 has the unknown key \"wobble\""},
        {"\x1f\x8b\x08\x00\x01\x02\xff\xfe", "line 1 is not key=value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A copy kept by the previous case would satisfy or spoil the checks below, so it goes
        // first; the console is emptied for the same reason.
        std::remove((home + "config.bad").c_str());
        console_clear();
        write_config(c.text);
        testing::internal::CaptureStderr();
        config_read();
        std::string err = testing::internal::GetCapturedStderr();
        config_window_width = 1111;
        // The write comes before the checks on config.bad, so they hold whether the old file is
        // set aside on reading or on writing. Either way a bad file must not stop the new one from
        // being saved.
        config_write();
        EXPECT_NE(rvtest::read_file(config_path()).find("xres=1111\n"), std::string::npos);
        if (!c.problem) {
            EXPECT_EQ(err, "");
            EXPECT_FALSE(rvtest::file_exists(home + "config.bad"));
            continue;
        }
        std::string line = "Config file \"" + config_path() + "\": " + c.problem + "; it is kept as config.bad\n";
        EXPECT_EQ(err, line);
        EXPECT_EQ(std::string(console.lines[0]), line);
        // One message per read: the second console line stays empty.
        EXPECT_EQ(std::string(console.lines[1]), "");
        // The kept copy has to match the original byte for byte, so that hand-made edits can be
        // recovered from it.
        EXPECT_EQ(rvtest::read_file(home + "config.bad"), c.text);
        // The next run reads the file it wrote without a word.
        testing::internal::CaptureStderr();
        config_read();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(config_test, AnUnreadableFileIsNamedAndKeptAsConfigBad) {
    // A link to itself: there, but no file can be opened through it.
    write_config("");
    // The name has to be free first, because symlink fails when its path already exists.
    std::remove(config_path().c_str());
    // The relative target is looked up in the link's own folder, so the link leads back to itself
    // and opening it fails with ELOOP. That error has to be told apart from a missing file, which
    // is read silently as defaults.
    ASSERT_EQ(symlink("config", config_path().c_str()), 0);
    console_clear();
    testing::internal::CaptureStderr();
    config_read();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Config file \"" + config_path() + "\": " + std::strerror(ELOOP) + "; it is kept as config.bad\n");
    EXPECT_EQ(std::string(console.lines[0]), err);
    config_write();
    struct stat kept;
    // This needs lstat. The kept link still says "config", which by now is an ordinary file in the
    // same folder, so stat would follow it and report that file instead of the link.
    ASSERT_EQ(lstat((home + "config.bad").c_str(), &kept), 0);
    EXPECT_TRUE(S_ISLNK(kept.st_mode));
    // The settings now lie in a readable file under the old name, which could not be if the write
    // had gone through the looping link.
    EXPECT_NE(rvtest::read_file(config_path()).find("xres="), std::string::npos);
}
