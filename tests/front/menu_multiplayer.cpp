// The Multiplayer page: the server history walked with Page Up and Page
// Down, Connect keeping the history, Request Restart offline, and against
// the test race server on loopback Connect reaching the rider table,
// Request Restart sending its datagram and Disconnect leaving.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/settings.h"
#include "core/util.h"
#include "front/menu.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/font.h"
#include "gfx/png.h"
#include "gfx/scene.h"
#include "net/net.h"
#include "net/net_fixture.h"
#include "net/protocol.h"
#include "platform/window.h"
#include "race/race_state.h"
#include "support/gl_context.h"
#include "support/test_support.h"

namespace {

// Drives the Multiplayer page by calling its key handler directly, with no SDL events in between.
// The handler works on shared globals: the recent server list, the position in it, the text field,
// the menu state and the net client. Each test therefore starts from the fixture's cleared values
// and checks those globals after a key. The offline tests stop at the connection request left in
// the net client; the others let a loopback server answer while ticks run.
const int enter_code = 0x101c, page_up_code = 0x1149, page_down_code = 0x1151;

struct multiplayer_test : nettest::session {
    void SetUp() override {
        session::SetUp();
        if (HasFatalFailure()) return;
        // key() passes these same codes, so a press matches whatever the table held before;
        // teardown sets them back to 0.
        key_codes[KEY_ENTER] = enter_code;
        key_codes[KEY_PAGE_UP] = page_up_code;
        key_codes[KEY_PAGE_DOWN] = page_down_code;
        std::memset(recent_servers, 0, sizeof recent_servers);
        // -1 means no entry is being shown, so the first Page Up goes to slot 0, the newest.
        server_history_position = -1;
        text_field_set(&server_text_field, "");
        open_page(3);
    }
    void TearDown() override {
        for (int k : {KEY_ENTER, KEY_PAGE_UP, KEY_PAGE_DOWN}) key_codes[k] = 0;
        menu_state.page = PAGE_NONE;
        session::TearDown();
    }
    // Item 1 is Connect or Disconnect, 2 is Request Restart, and 3 takes typed text and the
    // history keys.
    static void open_page(int item) {
        menu_state.page = PAGE_MULTIPLAYER;
        menu_state.selected = item;
    }
    // Fills from slot 0, newest first, and leaves later slots as they were; clear the list before
    // writing a shorter one.
    static void history(std::initializer_list<const char *> entries) {
        int i = 0;
        for (const char *e : entries) std::snprintf(recent_servers[i++], RECENT_SERVER_BYTES, "%s", e);
    }
    static void key(int code) { menu_multiplayer_key(code); }
    // Returned as a std::string so that EXPECT_EQ compares characters, not pointers.
    static std::string text() { return server_text_field.text; }
    // Connect (or Disconnect) pressed on the page.
    static void press_connect() {
        // A connect closes the page and sets the selection to 0, so the page is opened again
        // before each press.
        open_page(1);
        key(enter_code);
    }
    static int rows() {
        static int slots[RIDER_SLOTS];
        return rider_table_slots(slots);
    }
};

}  // namespace

TEST_F(multiplayer_test, PageUpAndPageDownWalkTheHistory) {
    history({"alpha", "beta", "gamma"});
    text_field_set(&server_text_field, "typed");
    // Page up over three entries stops at the third.
    struct step {
        int code;
        int position;
        const char *text;
    } up_and_down[] = {
        {page_up_code, 0, "alpha"},   {page_up_code, 1, "beta"},     {page_up_code, 2, "gamma"},
        {page_up_code, 2, "gamma"},   {page_up_code, 2, "gamma"},    {page_down_code, 1, "beta"},
        {page_down_code, 0, "alpha"}, {page_down_code, -1, "alpha"}, {page_down_code, -1, "alpha"},
    };
    // Page Down from slot 0 moves the position to -1 but leaves "alpha" in the field; neither
    // "typed" nor an empty text comes back.
    for (const step &s : up_and_down) {
        key(s.code);
        EXPECT_EQ(server_history_position, s.position) << s.text;
        EXPECT_EQ(text(), s.text);
        EXPECT_EQ(menu_state.page, PAGE_MULTIPLAYER);
    }
    // Other keys go to the field.
    key('x');
    // The caret is still at 0 after the walk, so the letter goes in front.
    EXPECT_EQ(text(), "xalpha");
}

TEST_F(multiplayer_test, PageUpOnTheNewestEntrysTextShowsTheOneBefore) {
    history({"alpha", "beta"});
    text_field_set(&server_text_field, "alpha");
    // At the end of "alpha"; "beta" has four letters, so the caret has to come down from 5 to 4.
    server_text_field.caret = 5;
    key(page_up_code);
    // From -1 straight to 1: slot 0 equals the text already shown, so stopping there would look as
    // if the key did nothing.
    EXPECT_EQ(server_history_position, 1);
    EXPECT_EQ(text(), "beta");
    EXPECT_EQ(server_text_field.caret, 4);  // kept within the shorter text
    // A history of one entry equal to the text: nothing further to show.
    std::memset(recent_servers, 0, sizeof recent_servers);
    // Only slot 0 is written; without the clear above, "beta" would remain in slot 1 and be shown
    // next.
    history({"solo"});
    server_history_position = -1;
    text_field_set(&server_text_field, "solo");
    key(page_up_code);
    EXPECT_EQ(server_history_position, 0);
    EXPECT_EQ(text(), "solo");
    // An empty history: nothing at all.
    std::memset(recent_servers, 0, sizeof recent_servers);
    server_history_position = -1;
    text_field_set(&server_text_field, "mine");
    key(page_up_code);
    EXPECT_EQ(server_history_position, -1);
    EXPECT_EQ(text(), "mine");
}

TEST_F(multiplayer_test, ConnectKeepsOneEntryPerServerAndPushesTheOldestOut) {
    for (int i = 0; i < RECENT_SERVERS; i++) std::snprintf(recent_servers[i], RECENT_SERVER_BYTES, "host%02d", i);
    // Any position but -1 will do, so that the reset by Connect can be seen.
    server_history_position = 3;
    text_field_set(&server_text_field, "fresh:19801");
    press_connect();
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    EXPECT_EQ(menu_state.selected, 0);
    EXPECT_EQ(server_history_position, -1);
    EXPECT_STREQ(recent_servers[0], "fresh:19801");
    EXPECT_STREQ(recent_servers[1], "host00");
    EXPECT_STREQ(recent_servers[15], "host14");  // host15 dropped
    ASSERT_NE(net_client.connect_target, nullptr);
    EXPECT_STREQ(net_client.connect_target, "fresh:19801");
    // The same server again: still one entry.
    press_connect();
    EXPECT_STREQ(recent_servers[0], "fresh:19801");
    // A duplicate entry would have pushed "host00" down to slot 2.
    EXPECT_STREQ(recent_servers[1], "host00");
    // An empty text goes into no history.
    text_field_set(&server_text_field, "");
    press_connect();
    EXPECT_STREQ(recent_servers[0], "fresh:19801");
    // No tick has run in this test, so the request is still pending; it is withdrawn before
    // teardown.
    net_client.connect_target = nullptr;
}

TEST_F(multiplayer_test, RequestRestartOfflineOnlyClosesTheMenu) {
    // Emptied first, so the empty console below shows that the press printed nothing.
    console_clear();
    open_page(2);
    key(enter_code);
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    EXPECT_EQ(menu_state.selected, 0);
    EXPECT_EQ(net_client.connect_target, nullptr);
    EXPECT_EQ(rvtest::console_text(), "");
    EXPECT_EQ(rows(), 0);
}

TEST_F(multiplayer_test, DisconnectWhileStillContactingResetsAtOnce) {
    rvtest::race_server_options o;
    // A server that never answers holds the client in NET_CONTACTING.
    o.silent = true;
    connect(o);
    tick();
    ASSERT_TRUE(net_online());
    ASSERT_EQ(net_client.state, NET_CONTACTING);
    EXPECT_EQ(rows(), 0);
    press_connect();
    // Checked with no tick after the press: the reset happens inside the key handler, unlike
    // leaving a race, which passes through NET_LEAVING.
    EXPECT_FALSE(net_online());
    EXPECT_EQ(net_client.connect_target, nullptr);
    EXPECT_EQ(menu_state.page, PAGE_MULTIPLAYER);
    EXPECT_NE(rvtest::console_text().find("Disconnected"), std::string::npos);
}

TEST_F(multiplayer_test, OnLoopbackConnectReachesTheRiderTableRestartIsAskedAndDisconnectLeaves) {
    rvtest::race_server_options o;
    track_digest(o.track, o.track_hash);  // the server races the track we have
    // Opened here and not through connect(), so that the connection comes from the page's own
    // button.
    ASSERT_TRUE(server.open(o));
    std::snprintf(target, sizeof target, "127.0.0.1:%d", server.port);
    text_field_set(&server_text_field, target);
    press_connect();
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    EXPECT_STREQ(recent_servers[0], target);
    ASSERT_TRUE(reach_racing());
    ASSERT_TRUE(run_until([&] { return rows() == 3; }));
    int slots[RIDER_SLOTS];
    ASSERT_EQ(rider_table_slots(slots), 3);
    EXPECT_EQ(std::vector<int>(slots, slots + 3), (std::vector<int>{0, 1, 2}));

    // The page drawn with its table (a picture for looking at).
    gl_window_close(app_window);
    const int w = 640, h = 480;
    app_window = gl_window_open("multiplayer", w, h, 24, 0, 16, 0, 0);
    ASSERT_NE(app_window, nullptr);
    // Textures belong to their OpenGL context, so the fonts are loaded again for the new window.
    fonts_load();
    drawable_width = w;
    drawable_height = h;
    set_projection((float)w, (float)h, 110);
    open_page(0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_menu();
    glFinish();
    EXPECT_STREQ(connect_button.label, "Disconnect");
    std::vector<uint8_t> px((size_t)w * h * 3);
    // Rows are packed without padding to fit px; the default alignment of 4 would pad any width
    // whose row bytes are not a multiple of 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    EXPECT_TRUE(write_png_rgb8(rvtest::render_output_path("multiplayer.png").c_str(), px.data(), w, h));

    // Request Restart: the datagram goes out and the menu closes.
    console_clear();
    open_page(2);
    key(enter_code);
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    EXPECT_NE(rvtest::console_text().find("Requesting restart"), std::string::npos);
    tick();
    ASSERT_EQ(server.count_of(MSG_RESTART_REQUEST), 1);
    // The datagram is one type byte and three 32-bit values at offsets 1, 5 and 9: 1 + 3 * 4 = 13
    // bytes.
    for (const auto &d : server.received)
        if (d.bytes.size() == 13 && d.bytes[0] == MSG_RESTART_REQUEST) {
            EXPECT_EQ(rvtest::server_get32(d.bytes, 1), (uint32_t)net_client.own_slot);
            EXPECT_EQ(rvtest::server_get32(d.bytes, 5), net_client.client_id);
            EXPECT_EQ(rvtest::server_get32(d.bytes, 9), 1u);
        }

    // Disconnect: leaving, the page stays; a second press changes nothing.
    press_connect();
    EXPECT_EQ(net_client.state, NET_LEAVING);
    EXPECT_EQ(menu_state.page, PAGE_MULTIPLAYER);
    press_connect();
    EXPECT_EQ(net_client.state, NET_LEAVING);
    // The table is already empty while leaving, before the client goes offline.
    EXPECT_EQ(rows(), 0);
    // Leaving a race takes further ticks; only then is the server asked whether it saw the client
    // go.
    ASSERT_TRUE(run_until([] { return !net_online(); }));
    EXPECT_TRUE(server.left);
}
