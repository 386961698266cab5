// The start board, the lap board and the flaggers: the file's records and
// gate limits, the start board's stages and slide, the lap board's stages
// for races of 3 and 4 laps, and flaggers waving for riders in trouble
// unless they are remote riders whose states went stale.
#include <gtest/gtest.h>

#include "gfx/texture.h"
#include "net/net.h"
#include "platform/array.h"
#include "race/flaggers.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/race_state.h"
#include "terrain/terrain.h"
#include "track_fixture.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

using racetest::track_world;

namespace {

// The start board's line gives both ends of its slide, z 100 and z 130, its travel time of 2 s and
// a texture for each of five stages; the lap board's gives one place and four textures. Flagger
// lines go after these two.
const char *const boards =
    "[100 6 100] [100 6 130] 2.0 4.0 1.5 @boards/start0.png @boards/start1.png @boards/start2.png "
    "@boards/start3.png @boards/start4.png\n"
    "[120 8 100] 4.0 1.5 @boards/lap0.png @boards/lap1.png @boards/lap2.png @boards/lap3.png\n";

}  // namespace

TEST_F(track_world, FlaggersWatchGatesWithinTheTracksCheckpoints) {
    // With 10 checkpoints, gate 999 becomes the last one, 9, and -5 becomes -1, the value for no
    // gate. The third flagger has an x for a gate number and is left out, hence a count of 2.
    put("flats", "flaggers",
        std::string(boards) +
            "[140 0 100] 6 0.5 999 -5 1 -1 @flagger/flag0.png @flagger/wave.seq\n"
            "[150 0 100] 6 0.5 0 2 3 4 @flagger/flag0.png @flagger/wave.seq\n"
            "[160 0 100] 6 0.5 0 x 3 4 @flagger/flag0.png @flagger/wave.seq\n");
    ASSERT_EQ(load("flats"), 1);
    ASSERT_EQ(checkpoint_count, 10);
    // Billboards are numbered as they are added: 2000 are there already, then come the start
    // board, the lap board and the two flaggers, 2002 and 2003.
    ASSERT_EQ(start_board.billboard, 2000);
    ASSERT_EQ(lap_board.billboard, 2001);
    EXPECT_FLOAT_EQ(start_board.travel_time, 2.0f);
    for (uint32_t t : start_board.textures) EXPECT_NE(t, 0u);
    EXPECT_STREQ(texture_get_name(start_board.textures[4]), "@boards/start4.png");
    EXPECT_STREQ(texture_get_name(lap_board.textures[3]), "@boards/lap3.png");
    ASSERT_EQ(flaggers.count, 2);
    const flagger *f = growable_array_at<flagger>(&flaggers, 0);
    const int watched[4] = {9, -1, 1, -1};
    for (int k = 0; k < 4; k++) EXPECT_EQ(f->watched_gates[k], watched[k]) << k;
    EXPECT_EQ(f->billboard, 2002);
    EXPECT_NE(f->waving_texture, 0u);
    EXPECT_NE(f->waving_texture, f->calm_texture);
    // The boards and flaggers come before the file's billboards.
    EXPECT_EQ(first_file_billboard, 2004);
}

TEST_F(track_world, TheStartBoardCountsDownThenSlidesAway) {
    // With a start of 5 s the stages change at 5.1, 5.4 and 6 s. From 6 s the fraction is (t - 6)
    // / travel, held at 1: at 7 s with a travel of 2 it is 0.5. Stage 4 comes when the fraction
    // reaches 1, so a travel of 0 or less goes from stage 2 straight to it.
    struct {
        float t, travel;
        int stage;
        float fraction;
    } cases[] = {
        {0, 2, 0, 0},     {5.05f, 2, 0, 0}, {5.1f, 2, 1, 0}, {5.39f, 2, 1, 0}, {5.4f, 2, 2, 0},
        {5.99f, 2, 2, 0}, {6, 2, 3, 0},     {7, 2, 3, 0.5f}, {8, 2, 4, 1},     {20, 2, 4, 1},
        {5.99f, 0, 2, 0}, {6, 0, 4, 1},     {6, -1, 4, 1},
    };
    for (const auto &c : cases) {
        float f = -1;
        EXPECT_EQ(start_board_stage(c.t, 5, c.travel, &f), c.stage) << c.t << " travel " << c.travel;
        EXPECT_FLOAT_EQ(f, c.fraction) << c.t << " travel " << c.travel;
    }
    // On the track: the board's place follows the slide.
    put("flats", "flaggers", boards);
    ASSERT_EQ(load("flats"), 1);
    race_clock.start_board_tick = START_BOARD_TICK;
    // Ticks are 1/128 s, so this is 7 s: half the slide is done and z is 100 + 0.5 * 30 = 115. The
    // record's height of 6 is above the ground at that place, so the base height changes as the
    // board moves.
    race_clock.tick = 7 * 128;
    update_boards_and_flaggers();
    const billboard *b = growable_array_at<billboard>(&billboards, start_board.billboard);
    EXPECT_FLOAT_EQ(b->z, 115);
    EXPECT_FLOAT_EQ(b->base_height, 6 + terrain_height(&track_terrain, 100, 115));
    EXPECT_EQ(b->texture, start_board.textures[3]);
    race_clock.tick = 9 * 128;
    update_boards_and_flaggers();
    EXPECT_FLOAT_EQ(b->z, 130);
    EXPECT_EQ(b->texture, start_board.textures[4]);
    race_clock.tick = 0;
}

TEST_F(track_world, TheLapBoardShowsTheLeadersLap) {
    put("flats", "flaggers", boards);
    ASSERT_EQ(load("flats"), 1);
    // flats: 3 first-lap entries, 8 per lap; the leader's laps count from gates + 1.
    ASSERT_EQ(gate_sequence.first_lap_count, 3);
    ASSERT_EQ(gate_sequence.lap_count, 8);
    // Laps are counted over gates + 1 entries: 10 gives 11 = 3 + 8, two laps. Stage 3 is for all
    // laps done, 2 for one lap left, 1 for half way reached, and the later stage wins: two laps of
    // 3 with half way at 2 show stage 2, not 1.
    struct {
        int total, half, gates, stage;
    } cases[] = {
        {4, 2, 0, 0},  {4, 2, 2, 0}, {4, 2, 10, 1}, {4, 2, 18, 2}, {4, 2, 26, 3},
        {4, 2, 40, 3}, {3, 2, 2, 0}, {3, 2, 10, 2}, {3, 2, 18, 3},
    };
    for (const auto &c : cases) {
        race_clock.total_laps = c.total;
        race_clock.half_way_lap = c.half;
        EXPECT_EQ(lap_board_stage(c.gates), c.stage) << c.total << " laps, " << c.gates << " gates";
        race_state.live_standings[0] = {0, c.gates, 0};
        race_state.live_count = 1;
        update_boards_and_flaggers();
        EXPECT_EQ(growable_array_at<billboard>(&billboards, lap_board.billboard)->texture, lap_board.textures[c.stage]);
    }
    race_state.live_count = 0;
}

TEST_F(track_world, FlaggersWaveForRidersInTroubleButNotForStaleRemotes) {
    put("flats", "flaggers",
        std::string(boards) + "[140 0 100] 6 0.5 0 -1 -1 -1 @flagger/flag0.png @flagger/wave.seq\n");
    ASSERT_EQ(load("flats"), 1);
    ASSERT_EQ(flaggers.count, 1);
    const flagger *f = growable_array_at<flagger>(&flaggers, 0);
    const billboard *shown = growable_array_at<billboard>(&billboards, f->billboard);
    bike *b = bike_create("kx125", 5, "5", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    rider_slot_table[5] = {b, SLOT_REMOTE};
    race_state.live_standings[0] = {5, 0, 0};
    race_state.live_count = 1;
    race_clock.tick = 1000;
    // A remote rider's mishap stops counting once its newest state is 128 ticks, one second, old.
    // Age matters only online and for a slot other than our own: the offline mishap and the own
    // slot have a newest tick of 0, 1000 ticks old, and still get a waved flag.
    struct {
        const char *what;
        int online, stall, newest, own, waving;
    } cases[] = {
        {"offline, a mishap", 0, 1, 0, 160, 1},
        {"offline, riding fine", 0, 0, 0, 160, 0},
        {"online, a current remote", 1, 1, 1000 - 127, 160, 1},
        {"online, a stale remote", 1, 1, 1000 - 128, 160, 0},
        {"online, the own slot", 1, 1, 0, 5, 1},
    };
    // The expected results alternate between waving and calm, so each update has to change what
    // the last one left, in the gate's flag and in the flagger's texture.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        net_client.socket = c.online ? 7 : -1;
        net_client.own_slot = c.own;
        net_rider_timing[5].newest_tick = (uint32_t)c.newest;
        b->stall_flag = c.stall;
        update_boards_and_flaggers();
        EXPECT_EQ(checkpoints[0].flagged, c.waving);
        EXPECT_EQ(shown->texture, c.waving ? f->waving_texture : f->calm_texture);
    }
    net_client.socket = -1;
    net_client.own_slot = 160;
    race_state.live_count = 0;
    race_clock.tick = 0;
}
