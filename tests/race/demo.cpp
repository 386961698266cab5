// Demo files: the recorder's header and records with their length chain,
// backups and the pending name; the reader's header rules, record types,
// the older formats, broken files that must end reading or fail to open,
// and a demo opened on its own clock or onto a running race.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "core/settings.h"
#include "core/util.h"
#include "demo_fixture.h"
#include "front/engine_sound.h"
#include "front/widgets.h"
#include "net/identity.h"
#include "race/demo.h"
#include "race/history.h"
#include "race/race.h"
#include "race/race_state.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/packed_state.h"
#include "vehicle/setup.h"
#include "vehicle/vehicle_fixture.h"

using racetest::demo_bytes;
using racetest::demo_world;
using racetest::u32_at;

namespace {

// The header lines of a demo's text, up to the end of its riders.
std::vector<std::string> lines_of(const std::string &text, int count) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while ((int)lines.size() < count && std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The header of a hand-written demo of one rider.
const char ONE_RIDER_HEADER[] = "RV06 1 0 3 100\nrabbithill\nkx125||||\n7\nA\n\n";

// A race of the player alone, and the player's state as a demo holds it.
void race_alone(uint8_t state[PACKED_STATE_BYTES]) {
    int grid[RIDER_SLOTS];
    demo_world::grid_of(grid, {GRID_HUMAN});
    ASSERT_EQ(race_reset({.slot_list = grid, .laps = 1}), 1);
    bike_pack_state(rider_slot_table[0].bike, state);
}

}  // namespace

TEST_F(demo_world, ARecordedRaceHasItsRidersInTheHeaderAndChainedRecords) {
    std::snprintf(setup_number_field.text, sizeof setup_number_field.text, "42");
    int grid[RIDER_SLOTS];
    grid_of(grid, {GRID_HUMAN, GRID_ROBOT, GRID_ROBOT, GRID_ROBOT});
    ASSERT_EQ(race_reset({.slot_list = grid, .record_demo = 1, .laps = 3}), 1);
    ASSERT_EQ(demo_recording, 1);
    while (race_clock.tick < 8) race_tick();
    demo_record_text("%s%n chat");
    while (race_clock.tick < 16) race_tick();
    demo_record_stop();
    std::string file = rvtest::read_file(demo_path("default.rvdemo"));
    auto lines = lines_of(file, 2 + 4 * 4);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "RV06 4 0 3 " + std::to_string(race_clock.start_tick));
    EXPECT_EQ(lines[1], "rabbithill");
    for (int r = 0; r < 4; r++) {
        bike *b = rider_slot_table[r].bike;
        EXPECT_EQ(lines[2 + 4 * r].substr(0, lines[2 + 4 * r].find('|')), bike_model_name(b)) << r;
        EXPECT_EQ(lines[3 + 4 * r], bike_number(b)) << r;
        EXPECT_EQ(lines[4 + 4 * r], rider_identity_table[r].name) << r;
        EXPECT_EQ(lines[5 + 4 * r], "") << r;
    }
    EXPECT_EQ(lines[3], "42");
    // Records: the reset's at tick 0 (one state each), the chat line at tick
    // 8, then at tick 16 four states a rider, 4 ticks apart.
    size_t at = 0;
    for (const auto &l : lines) at += l.size() + 1;
    ASSERT_GE(file.size(), at + 9 + 176);
    EXPECT_EQ(u32_at(file, at), 176u);
    EXPECT_EQ(u32_at(file, at + 4), 0u);
    EXPECT_EQ(file[at + 8], 1);
    at += 9 + 176;
    const std::string chat = "%s%n chat";
    EXPECT_EQ(u32_at(file, at), (uint32_t)chat.size() ^ 176u);
    EXPECT_EQ(u32_at(file, at + 4), 8u);
    EXPECT_EQ(file[at + 8], 2);
    EXPECT_EQ(file.substr(at + 9, chat.size()), chat);
    at += 9 + chat.size();
    ASSERT_EQ(file.size(), at + 9 + 704);
    EXPECT_EQ(u32_at(file, at), 704u ^ (uint32_t)chat.size());
    EXPECT_EQ(u32_at(file, at + 4), 16u);
    for (int e = 0; e < 16; e++) {
        size_t entry = at + 9 + 44 * e;
        EXPECT_EQ((int)(uint8_t)file[entry], e / 4) << e;
        EXPECT_EQ(u32_at(file, entry + 1), (uint32_t)(4 + 4 * (e % 4))) << e;
    }
    // Empty chat lines make no record.
    size_t size = file.size();
    ASSERT_EQ(race_reset({.slot_list = grid, .record_demo = 1, .laps = 3}), 1);
    demo_record_text("");
    demo_record_stop();
    file = rvtest::read_file(demo_path("default.rvdemo"));
    EXPECT_LT(file.size(), size);
    size_t header = 0;
    for (const auto &l : lines_of(file, 18)) header += l.size() + 1;
    EXPECT_EQ(file.size(), header + 9 + 176);  // the reset's record alone
}

TEST_F(demo_world, BackupsRotateAndAPendingNameIsUsedOnce) {
    int grid[RIDER_SLOTS];
    grid_of(grid, {GRID_HUMAN});
    auto race = [&](int laps) {
        ASSERT_EQ(race_reset({.slot_list = grid, .record_demo = 1, .laps = laps}), 1);
        demo_record_stop();
    };
    auto laps_of = [&](const std::string &name) {
        std::string text = rvtest::read_file(demo_path(name));
        int riders = -1, length = -1, laps = -1;
        std::sscanf(text.c_str(), "RV06 %d %d %d", &riders, &length, &laps);
        return laps;
    };
    demo_backups = 3;
    for (int laps = 1; laps <= 4; laps++) race(laps);
    EXPECT_EQ(laps_of("default.rvdemo"), 4);
    EXPECT_EQ(laps_of("default00.rvdemo"), 3);
    EXPECT_EQ(laps_of("default01.rvdemo"), 2);
    EXPECT_EQ(laps_of("default02.rvdemo"), 1);
    EXPECT_FALSE(rvtest::file_exists(demo_path("default03.rvdemo")));
    demo_backups = 0;
    race(5);
    EXPECT_EQ(laps_of("default.rvdemo"), 5);
    EXPECT_EQ(laps_of("default00.rvdemo"), 3);  // untouched without backups

    // The name is taken once, with the suffix added.
    console_clear();
    EXPECT_EQ(demo_set_save_name("mine"), 1);
    EXPECT_EQ(vtest::console_count("Demo name updated"), 1);
    race(6);
    EXPECT_EQ(laps_of("mine.rvdemo"), 6);
    EXPECT_FALSE(rvtest::file_exists(demo_path("default.rvdemo")));
    race(7);
    EXPECT_EQ(laps_of("default.rvdemo"), 7);
    EXPECT_EQ(laps_of("mine.rvdemo"), 6);
    // Names that could reach another file are refused.
    for (const char *bad : {"", "../config", "a/b", "a\\b", "..", "x..y"}) {
        EXPECT_EQ(demo_set_save_name(bad), 0) << bad;
    }
    EXPECT_EQ(demo_recorder.pending_name[0], 0);
    EXPECT_EQ(demo_set_save_name("kept.rvdemo"), 1);
    EXPECT_STREQ(demo_recorder.pending_name, "kept.rvdemo");
}

TEST_F(demo_world, TheHeaderSetsTheClockAndBrokenHeadersFailToOpen) {
    demo_file_to_play = "@demos/h.rvdemo";
    put_demo("h.rvdemo", "RV06 1 5000 2 1500\nrabbithill\nkx125|@a.png||@c.png|\n7\nAnna\nmore\n\n");
    race_clock = {};
    ASSERT_EQ(demo_playback_open(DEMO_OWN_CLOCK), 1);
    EXPECT_EQ(race_clock.start_tick, 1500);
    EXPECT_EQ(race_clock.race_length, 5000);
    EXPECT_EQ(race_clock.extra_laps, 2);
    EXPECT_STREQ(demo_player.track, "rabbithill");
    EXPECT_EQ(demo_player.rider_count, 1);
    EXPECT_STREQ(demo_riders[0].bike_id, "kx125");
    EXPECT_STREQ(demo_riders[0].riding_gear, "@a.png");
    EXPECT_EQ(demo_riders[0].bike_graphics, nullptr);
    EXPECT_STREQ(demo_riders[0].wheel_graphics, "@c.png");
    EXPECT_STREQ(demo_riders[0].number, "7");
    EXPECT_STREQ(demo_riders[0].name, "Anna");
    demo_playback_close();
    // Missing start tick and laps: 14 s and 0.
    put_demo("h.rvdemo", "RV05 0 300\nflats\n");
    ASSERT_EQ(demo_playback_open(DEMO_OWN_CLOCK), 1);
    EXPECT_EQ(race_clock.start_tick, 1792);
    EXPECT_EQ(race_clock.extra_laps, 0);
    demo_playback_close();
    // Names that would reach outside the data are dropped.
    put_demo("h.rvdemo", "RV06 1 0 1\nrabbithill\n../../x|/etc/passwd|@../y.png|tex.png|@ok.png\n1234\nB\n\n");
    ASSERT_EQ(demo_playback_open(DEMO_OWN_CLOCK), 1);
    EXPECT_EQ(demo_riders[0].bike_id, nullptr);
    EXPECT_EQ(demo_riders[0].riding_gear, nullptr);
    EXPECT_EQ(demo_riders[0].bike_graphics, nullptr);
    EXPECT_EQ(demo_riders[0].wheel_graphics, nullptr);
    EXPECT_STREQ(demo_riders[0].helmet, "@ok.png");
    EXPECT_STREQ(demo_riders[0].number, "123");
    demo_playback_close();

    struct broken {
        const char *what, *text;
    } cases[] = {
        {"empty file", ""},
        {"not a demo", "hello\nrabbithill\n"},
        {"two numbers only", "RV06 1\nrabbithill\n"},
        {"version 3", "RV03 0 0 1\nrabbithill\n"},
        {"version 7", "RV07 0 0 1\nrabbithill\n"},
        {"negative riders", "RV06 -1 0 1\nrabbithill\n"},
        {"161 riders", "RV06 161 0 1\nrabbithill\n"},
        {"no track line", "RV06 0 0 1\n"},
        {"track without newline", "RV06 0 0 1\nrabbithill"},
        {"ends inside the rider lines", "RV06 2 0 1\nrabbithill\nkx125||||\n7\nA\n\nkx125||||\n8\n"},
        {"rider without its empty line", "RV06 1 0 1\nrabbithill\nkx125||||\n7\nA\n"},
        {"format 5 ends at the number", "RV05 1 0 1\nrabbithill\nkx125||||\n"},
        {"first line too long", nullptr},
    };
    for (const broken &c : cases) {
        std::string text = c.text ? c.text : "RV06 0 0 1 " + std::string(2000, '1') + "\nrabbithill\n";
        put_demo("h.rvdemo", text);
        EXPECT_EQ(demo_playback_open(DEMO_OWN_CLOCK), 0) << c.what;
        EXPECT_EQ(demo_player.rider_count, 0) << c.what;
        EXPECT_EQ(demo_player.file, nullptr) << c.what;
        EXPECT_EQ(demo_playing, 0) << c.what;
        EXPECT_EQ(demo_riders[0].bike_id, nullptr) << c.what;
    }
    demo_file_to_play = "@demos/none.rvdemo";
    EXPECT_EQ(demo_playback_open(DEMO_OWN_CLOCK), 0);
}

TEST_F(demo_world, RecordsOfOtherTypesAndSizesAreSkippedAndChatIsShownAsText) {
    uint8_t state[PACKED_STATE_BYTES];
    race_alone(state);
    ASSERT_FALSE(HasFatalFailure());
    demo_bytes d;
    d.header(ONE_RIDER_HEADER);
    d.record(1, 0, demo_bytes::entry(0, 0, state));
    d.record(1, 4, std::string(45, '\x01'));   // not a multiple of 44
    d.record(7, 8, std::string(100, '\x07'));  // an unknown type
    d.record(2, 12, "%s%s%n%x chat");          // printed as it is
    d.record(1, 16, demo_bytes::entry(0, 16, state) + demo_bytes::entry(200, 16, state));
    put_demo("t.rvdemo", d.bytes);
    console_clear();
    ASSERT_TRUE(play("t.rvdemo"));
    ASSERT_EQ(rider_slot_table[0].kind, SLOT_REMOTE);
    EXPECT_EQ(race_clock.tick, 0);
    // The reset read every record (all within 64 ticks).
    EXPECT_EQ(state_history_newest_tick(0), 16);
    EXPECT_EQ(vtest::console_count("%s%s%n%x chat"), 1);
    EXPECT_EQ(demo_player.next_tick, 16);
    EXPECT_EQ(demo_player.records_offset, (int64_t)d.bytes.size());
}

TEST_F(demo_world, TruncatedAndAbsurdRecordsEndReadingWithoutHarm) {
    uint8_t state[PACKED_STATE_BYTES] = {};
    std::string head = ONE_RIDER_HEADER;
    demo_bytes good;
    good.header(head).record(1, 0, demo_bytes::entry(0, 0, state)).record(1, 16, demo_bytes::entry(0, 16, state));
    std::vector<std::string> files = {
        good.bytes.substr(0, good.bytes.size() - 10),                                 // the last entry cut short
        good.bytes.substr(0, head.size() + 6),                                        // inside a record header
        head + std::string("\xff\xff\xff\x7f\x10\0\0\0\x01", 9) + "abc",              // 2 GB of states promised
        head + std::string("\xff\xff\xff\xff\x10\0\0\0\x02", 9) + "abc",              // 4 GB of chat promised
        head + std::string("\x2c\0\0\0\x10\0\0\0\x01", 9) + std::string(44, '\xff'),  // index 255
    };
    for (size_t i = 0; i < files.size(); i++) {
        put_demo("b.rvdemo", files[i]);
        ASSERT_TRUE(play("b.rvdemo")) << i;
        for (int k = 0; k < 200; k++) race_tick();
        EXPECT_TRUE(all_finite()) << i;
        demo_seek(-1.0f);
        demo_seek(1.0f);
        EXPECT_TRUE(all_finite()) << i;
    }
}

TEST_F(demo_world, FormatsFourAndFiveGiveOneStateARiderATick) {
    for (int version : {4, 5}) {
        SCOPED_TRACE(version);
        int size = packed_state_size(version);
        std::string text = "RV0" + std::to_string(version) + " 2 0 3 100\nrabbithill\nkx125||||\n7\nkx125||||\n8\n";
        // 20 ticks of states: rider r at tick k holds bytes k + 10 r.
        for (int k = 0; k < 20; k++)
            for (int r = 0; r < 2; r++) text += std::string(size, (char)(k + 10 * r + 1));
        put_demo("old.rvdemo", text);
        ASSERT_TRUE(play("old.rvdemo"));
        ASSERT_NE(rider_slot_table[1].bike, nullptr);
        EXPECT_EQ(demo_state_version(), version == 4 ? 4 : 5);
        // The reset read 9 ticks ahead, from the tick it started at.
        EXPECT_EQ(state_history_newest_tick(0), 8);
        const slot_history &h = state_history[1];
        EXPECT_EQ(h.states[h.head][0], 8 + 10 + 1);
        EXPECT_EQ(h.states[h.head][size - 1], 8 + 10 + 1);
        if (size < PACKED_STATE_BYTES) {
            EXPECT_EQ(h.states[h.head][size], 0);
        }
        EXPECT_EQ(engine_sounds[1].gain, 1.0f);
        // Past the end the riders fall silent.
        for (int k = 0; k < 30; k++) race_tick();
        EXPECT_EQ(engine_sounds[1].gain, 0.0f);
        EXPECT_EQ(state_history_newest_tick(1), 19);
        // A format-4 state is never blended.
        uint8_t a[PACKED_STATE_BYTES] = {}, b[PACKED_STATE_BYTES], out[PACKED_STATE_BYTES];
        std::memset(b, 0x80, sizeof b);
        interpolate_packed_state(out, a, b, 0.5f);
        EXPECT_EQ(out[0] == 0, version == 4);
        // Rewinding seeks to the states of the tick before the target.
        race_clock.tick = 20;
        demo_seek(-0.0625f);  // 8 ticks back: t = 11
        EXPECT_EQ(race_clock.tick, 12);
        EXPECT_EQ(state_history_newest_tick(0), 19);
        int older, newer;
        ASSERT_TRUE(state_history_bracket(0, 11, &older, &newer));
        EXPECT_EQ(state_history[0].states[state_history[0].head][0], 19 + 1);
        demo_playback_close();
    }
}

TEST_F(demo_world, ADemoOpenedOntoATickPutsItsFirstStateThereAndLeavesTheClock) {
    uint8_t state[PACKED_STATE_BYTES];
    race_alone(state);
    ASSERT_FALSE(HasFatalFailure());
    // As the recorder writes them: a record after the states it holds.
    demo_bytes d;
    d.header(ONE_RIDER_HEADER);
    d.record(1, 20, demo_bytes::entry(0, 16, state) + demo_bytes::entry(0, 18, state));
    d.record(1, 24, demo_bytes::entry(0, 24, state));
    put_demo("o.rvdemo", d.bytes);
    demo_file_to_play = "@demos/o.rvdemo";
    struct row {
        const char *what;
        int first_state_tick;
        int clock_after;               // the race clock once the states are read
        std::vector<int> state_ticks;  // where the three states went
    };
    const row rows[] = {
        {"on its own clock", DEMO_OWN_CLOCK, 20, {16, 18, 24}},
        {"onto a running race", 5000, 4990, {5000, 5002, 5008}},
    };
    for (const row &r : rows) {
        race_clock.tick = 4990;
        state_history_clear(0);
        ASSERT_EQ(demo_playback_open(r.first_state_tick), 1) << r.what;
        demo_riders[0].slot = 0;
        demo_playback_tick();
        EXPECT_EQ(race_clock.tick, r.clock_after) << r.what;
        std::vector<int> ticks;
        for (int t : state_history[0].ticks)
            if (t != HISTORY_EMPTY_TICK) ticks.push_back(t);
        std::sort(ticks.begin(), ticks.end());
        EXPECT_EQ(ticks, r.state_ticks) << r.what;
        demo_playback_close();
    }
}
