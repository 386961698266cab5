// The console against the test race server on loopback: a scripted session
// typed line by line through the input line (chat, a file offered, a setup
// written and read, a demo named while recording, track info and toggles).
#include <gtest/gtest.h>

#include <string>

#include "core/roots.h"
#include "core/settings.h"
#include "core/util.h"
#include "core/vfs.h"
#include "front/camera.h"
#include "front/console.h"
#include "front/hud.h"
#include "front/widgets.h"
#include "net/net.h"
#include "net/net_fixture.h"
#include "platform/array.h"
#include "race/demo.h"
#include "race/track_cameras.h"
#include "support/test_support.h"

namespace {

int console_has(const char *text) { return rvtest::console_text().find(text) != std::string::npos; }

struct console_session : nettest::session {
    void SetUp() override {
        session::SetUp();
        if (HasFatalFailure()) return;
        console_reset();
        key_codes[KEY_ENTER] = 0x101c;
        if (camera_keyframes.elem_size == 0) {
            ASSERT_TRUE(growable_array_init(&camera_keyframes, (int)sizeof(camera_keyframe)));
        }
        camera_keyframes.count = 0;
    }
    void TearDown() override {
        key_codes[KEY_ENTER] = 0;
        session::TearDown();
    }
    static std::string in_home(const std::string &relative) { return std::string(data_root_get(0)) + relative; }
    // One line typed into the field and Enter; the field afterwards.
    std::string enter(const std::string &line) {
        text_field_set(&console_field, line.c_str());
        console_input_key(key_codes[KEY_ENTER]);
        return console_field.text;
    }
};

}  // namespace

TEST_F(console_session, AScriptedSessionReachesTheServerAndWritesItsFiles) {
    ASSERT_TRUE(rvtest::write_file(in_home("outgoing/lap.txt"), "a lap of data\n"));
    vfs_free_index();
    connect();
    ASSERT_TRUE(reach_racing());

    // Chat: the field holds 119 characters, the payload goes whole.
    std::string chat(119, 'c');
    EXPECT_EQ(enter(chat), "");
    ASSERT_TRUE(run_until([&] { return !server.chats.empty(); }));
    EXPECT_EQ(server.chats[0], chat);
    // A longer line handed to the console directly is cut to the payload size.
    game_clock += 3;
    EXPECT_EQ(console_line(std::string(600, 'd').c_str()), 1);
    ASSERT_TRUE(run_until([&] { return server.chats.size() >= 2; }));
    EXPECT_EQ(server.chats[1], std::string(466, 'd'));

    // A file offered: the server answers, the parts and the name follow.
    EXPECT_EQ(enter("/sendfile lap.txt"), "");
    EXPECT_TRUE(console_has("Sending file"));
    ASSERT_TRUE(run_until([&] { return !server.file_name.empty(); }, 4000));
    EXPECT_EQ(server.file_name, "lap.txt");
    EXPECT_EQ(std::string(server.file_bytes.begin(), server.file_bytes.end()), "a lap of data\n");

    // A setup written and read back; the identity goes out again.
    EXPECT_EQ(enter("/writesetup session"), "");
    EXPECT_TRUE(console_has("Setup written"));
    EXPECT_TRUE(rvtest::file_exists(in_home("setups/session")));
    net_client.identity_changed = 0;
    EXPECT_EQ(enter("/readsetup session"), "");
    EXPECT_TRUE(console_has("Setup updated"));
    EXPECT_EQ(net_client.identity_changed, 1);

    // A demo named while recording.
    demo_recording = 1;
    EXPECT_EQ(enter("/namedemo online"), "");
    EXPECT_STREQ(demo_recorder.pending_name, "online.rvdemo");
    demo_recording = 0;

    // Track info, a toggle and a keyframe.
    EXPECT_EQ(enter("/savetrackinfo"), "");
    EXPECT_TRUE(console_has("Track info saved to rabbithill.trackinfo"));
    EXPECT_NE(rvtest::read_file(in_home("rabbithill.trackinfo")).find("dir=rabbithill\n"), std::string::npos);
    EXPECT_EQ(enter("/togglefps"), "");
    EXPECT_TRUE(console_has("FPS display ON"));
    EXPECT_EQ(enter("/addkey"), "");
    EXPECT_EQ(enter("/listkeys"), "");
    EXPECT_TRUE(console_has("pos = { "));
    EXPECT_EQ(console_history.count, 10);
    overlay_options.draw_fps = 0;
}
