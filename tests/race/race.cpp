// The race set-up and tick on the sample track: grid requests settle into
// slot kinds and the viewed slot, bikes stand on the ground at the track's
// grid places, the track loads once and reloads only when it must, a held
// throttle rides the local bike through the gate once it has dropped and the
// robot rides off beside it, and unloading frees the track.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/util.h"
#include "front/front.h"
#include "front/widgets.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "net/net.h"
#include "platform/array.h"
#include "platform/log.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/standings.h"
#include "race/track.h"
#include "race_fixture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/collide.h"
#include "vehicle/course.h"
#include "vehicle/vehicle_fixture.h"
#include "vehicle/world.h"

using racetest::race_world;

namespace {

struct settle_case {
    const char *what;
    std::initializer_list<int> grid;
    int kinds[4];  // -1 for an empty slot
    int viewed;
};

}  // namespace

TEST_F(race_world, GridRequestsSettleIntoSlotKindsAndTheViewedSlot) {
    const settle_case cases[] = {
        {"a second Human is dropped", {1, 1, 2}, {SLOT_LOCAL, -1, SLOT_ROBOT, -1}, 0},
        {"the Human may stand behind robots", {0, 2, 1, 4}, {-1, SLOT_ROBOT, SLOT_LOCAL, SLOT_ROBOT}, 2},
        {"start-up's lone robot", {2}, {SLOT_ROBOT, -1, -1, -1}, 0},
        // No entry at all: slot 0 gets a robot; the view stays where it was.
        {"no entry at all", {}, {SLOT_ROBOT, -1, -1, -1}, 0},
        {"the first of several robots", {0, 0, 3, 4}, {-1, -1, SLOT_ROBOT, SLOT_ROBOT}, 2},
    };
    int generation = -1;
    for (const settle_case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(reset(c.grid), 1);
        // The first reset loads the track; the later ones keep it.
        if (generation < 0) generation = texture_generation;
        EXPECT_EQ(texture_generation, generation);
        for (int s = 0; s < 4; s++) {
            if (c.kinds[s] < 0) {
                EXPECT_EQ(rider_slot_table[s].bike, nullptr) << s;
                continue;
            }
            ASSERT_NE(rider_slot_table[s].bike, nullptr) << s;
            EXPECT_EQ(rider_slot_table[s].kind, c.kinds[s]) << s;
        }
        for (int s = 4; s < RIDER_SLOTS; s++) EXPECT_EQ(rider_slot_table[s].bike, nullptr) << s;
        EXPECT_EQ(viewed_slot, c.viewed);
        ASSERT_TRUE(all_finite());
    }
    EXPECT_EQ(vtest::console_count("MB texture memory used"), 5);
}

TEST_F(race_world, BikesStandOnTheGroundAtTheLowestFreeHeightOfTheirSpots) {
    ASSERT_EQ(reset({1, 2, 2}), 1);
    // The track's grid places, each bike facing along its place's heading.
    ASSERT_GE(start_gate_count, 3);
    for (int s = 0; s < 3; s++) {
        SCOPED_TRACE(s);
        bike *b = rider_slot_table[s].bike;
        const start_gate &g = start_gates[s];
        dVector3 f;
        forward_of(s, f);
        EXPECT_NEAR(f[0], -std::sin(g.heading), 1e-5);
        EXPECT_NEAR(f[2], -std::cos(g.heading), 1e-5);
        // The frame sits behind the bike's origin, which stands 0.625 ft behind the place.
        double back = (frame_pos(s)[0] - g.position[0]) * -f[0] + (frame_pos(s)[2] - g.position[2]) * -f[2];
        EXPECT_GT(back, 0.625);
        EXPECT_LT(back, 6.0);
        // Clear of the ground, but a quarter foot lower it would touch.
        EXPECT_EQ(bike_collide_terrain(b), 0);
        bike_translate(b, 0, -0.25f, 0);
        EXPECT_NE(bike_collide_terrain(b), 0);
        dJointGroupEmpty(contact_group);
        bike_translate(b, 0, 0.25f, 0);
        double ground = terrain_height(&track_terrain, (float)frame_pos(s)[0], (float)frame_pos(s)[2]);
        EXPECT_GT(frame_pos(s)[1], ground);
        EXPECT_LT(frame_pos(s)[1], ground + 6);
    }
}

TEST_F(race_world, GridSpotsComeFromTheTracksStartingGateWhenItHasOne) {
    // Ten gates across a line at z = 1300, facing -x (heading pi/2).
    std::string text = "startinggate:\n";
    for (int g = 0; g < 10; g++)
        text += "[" + std::to_string(1000) + " 0 " + std::to_string(1300 + 5 * g) + "] 1.5707963\n";
    text += "checkpoints:\n";
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/rabbithill/timing_gates"), text));
    int grid[RIDER_SLOTS];
    grid_of(grid, {1});
    grid[3] = 2;
    grid[13] = 2;
    ASSERT_EQ(race_reset({.slot_list = grid, .laps = 1000}), 1);
    ASSERT_NE(rider_slot_table[13].bike, nullptr);
    // Slot 13 stands in the second row behind gate 3: 10 ft further back.
    EXPECT_NEAR(frame_pos(13)[0] - frame_pos(3)[0], 10.0, 1e-3);
    EXPECT_NEAR(frame_pos(13)[2] - frame_pos(3)[2], 0.0, 1e-3);
    EXPECT_NEAR(frame_pos(3)[2] - frame_pos(0)[2], 15.0, 1e-3);
    dVector3 f;
    forward_of(0, f);
    EXPECT_NEAR(f[0], -1, 1e-5);
}

TEST_F(race_world, AfterTheDropTheThrottleRidesTheLocalBikeAndTheRobotRidesToo) {
    ASSERT_EQ(reset({1, 2}), 1);
    // Before the drop the gate stands in front of the grid; wait until it has fallen.
    while (race_clock.tick <= race_clock.start_tick + 16) race_tick();
    ASSERT_TRUE(all_finite());
    for (int g = 0; g < start_gate_count; g++) EXPECT_EQ(start_gates[g].drop, 0.0f) << g;
    double start[2][3];
    for (int s = 0; s < 2; s++)
        for (int k = 0; k < 3; k++) start[s][k] = frame_pos(s)[k];
    bike *b = rider_slot_table[0].bike;
    float idle = bike_engine_rpm(b);
    int before = race_clock.tick;
    for (int i = 0; i < 6 * 128; i++) {
        bike_set_throttle(b, 1);
        bike_set_clutch(b, 1);
        race_tick();
        ASSERT_TRUE(all_finite()) << i;
    }
    EXPECT_EQ(race_clock.tick, before + 6 * 128);
    EXPECT_GT(bike_engine_rpm(b), idle + 1000);
    dVector3 f;
    forward_of(0, f);
    double moved = (frame_pos(0)[0] - start[0][0]) * f[0] + (frame_pos(0)[2] - start[0][2]) * f[2];
    EXPECT_GT(moved, 20.0);
    // Up the start straight through its first gate.
    EXPECT_GE(race_gates_passed(b), 1);
    // The robot launched at the drop and rides its line up the straight.
    double robot_moved = (frame_pos(1)[0] - start[1][0]) * f[0] + (frame_pos(1)[2] - start[1][2]) * f[2];
    EXPECT_GT(robot_moved, 20.0);
    EXPECT_GE(race_gates_passed(rider_slot_table[1].bike), 1);
}

// The race's records agree after every tick of a short race of robots, past
// the drop and through the first gates.
TEST_F(race_world, TheRaceRecordsAgreeThroughAShortRace) {
    ASSERT_EQ(reset({2, 3, 4}), 1);
    ASSERT_EQ(race_validate(), 1);
    while (race_clock.tick <= race_clock.start_tick + 6 * 128) {
        race_tick();
        ASSERT_EQ(race_validate(), 1) << "tick " << race_clock.tick;
    }
    for (int s = 0; s < 3; s++) EXPECT_GE(race_gates_passed(rider_slot_table[s].bike), 1) << s;
}

TEST_F(race_world, TheTrackReloadsOnlyWhenItMust) {
    ASSERT_EQ(reset({1}), 1);
    int generation = texture_generation, models = model_generation;
    EXPECT_EQ(track_loaded, 1);
    EXPECT_STREQ(current_track.folder, "rabbithill");
    // The same folder again: kept, even with the heights edited offline.
    track_terrain.heights_edited = 1;
    ASSERT_EQ(reset({1}), 1);
    EXPECT_EQ(texture_generation, generation);
    EXPECT_EQ(track_terrain.heights_edited, 1);
    // "forcereload" reloads it once.
    track_reload_pending = 1;
    ASSERT_EQ(reset({1}), 1);
    EXPECT_EQ(texture_generation, generation + 1);
    EXPECT_EQ(model_generation, models + 1);
    EXPECT_EQ(track_reload_pending, 0);
    EXPECT_EQ(track_terrain.heights_edited, 0);
    ASSERT_EQ(reset({1}), 1);
    EXPECT_EQ(texture_generation, generation + 1);
    ASSERT_NE(rider_slot_table[0].bike, nullptr);
    EXPECT_GT(statues.count, 0);
    EXPECT_GT(checkpoint_count, 0);
    track_unload();
    EXPECT_EQ(track_loaded, 0);
    EXPECT_EQ(track_terrain.heights, nullptr);
    EXPECT_EQ(loaded_track.display_name[0], 0);
    EXPECT_EQ(statues.count, 0);
    EXPECT_EQ(billboards.count, 0);
    EXPECT_EQ(checkpoint_count, 0);
    EXPECT_EQ(start_gate_count, 0);
    // The riders belong to the race, not to the track.
    EXPECT_NE(rider_slot_table[0].bike, nullptr);
}

TEST_F(race_world, ATrackThatCannotLoadLeavesNoRiders) {
    ASSERT_EQ(reset({1, 2}), 1);
    track_choice.selected = 1;  // a folder without terrain files
    EXPECT_EQ(reset({1, 2}), 0);
    EXPECT_EQ(track_loaded, 0);
    EXPECT_EQ(current_track.folder[0], 0);
    for (auto &slot : rider_slot_table) EXPECT_EQ(slot.bike, nullptr);
    // A tick without riders does nothing but count.
    race_tick();
    // Back on a good track the race sets up again.
    track_choice.selected = 0;
    EXPECT_EQ(reset({1, 2}), 1);
    EXPECT_NE(rider_slot_table[1].bike, nullptr);
}

namespace {

std::vector<std::string> captions;
void record_caption(const char *caption) { captions.push_back(caption); }

}  // namespace

TEST_F(race_world, AResetLogsAndCaptionsItsStepsInOrderAndLeavesARaceReady) {
    ASSERT_EQ(reset({1, 2, 0, 4}), 1);
    captions.clear();
    void (*shown)(const char *) = reset_loading_screen;
    reset_loading_screen = record_caption;
    console_clear();
    race_clock.tick = 0;
    ASSERT_EQ(reset({0, 2, 1, 3}), 1);
    reset_loading_screen = shown;
    const std::vector<std::string> expected = {"Resetting...", "Remembering lines...", "Cleaning up...",
                                               "Analyzing lines...", "Loading bikes..."};
    EXPECT_EQ(captions, expected);
    std::string log = rvtest::read_file(home.path + "lastlog.txt");
    size_t dealloc = log.find("Deallocating bikes"), done = log.find("Finished deallocating bikes");
    ASSERT_NE(dealloc, std::string::npos) << log;
    EXPECT_LT(dealloc, done);
    EXPECT_EQ(vtest::console_count("MB texture memory used"), 1);
    // The roster shuffle takes 79 numbers of the generator seeded with the
    // tick, the drop the 80th.
    std::mt19937 mt(0);
    for (int i = 0; i < 79; i++) mt();
    int expected_start = (int)((13.0 + 2.0 * (double)(mt() & 0x7fffffffu) / 2147483648.0) * 128);
    EXPECT_EQ(race_clock.start_tick, expected_start);
    EXPECT_GE(race_clock.start_tick, 1664);
    EXPECT_LE(race_clock.start_tick, 1919);
    EXPECT_EQ(race_clock.tick, 0);
    EXPECT_EQ(race_clock.start_board_tick, 640);
    EXPECT_EQ(race_clock.total_laps, 1000);
    EXPECT_EQ(race_clock.half_way_lap, 500);
    EXPECT_EQ(race_state.time_trial, 0);
    EXPECT_EQ(race_state.results_final, 0);
    // Every rider has its standings entry, in slot order at the start.
    ASSERT_EQ(race_state.live_count, 3);
    EXPECT_EQ(race_state.live_standings[0].slot, 1);
    EXPECT_EQ(race_state.live_standings[1].slot, 2);
    EXPECT_EQ(race_state.live_standings[2].slot, 3);
    EXPECT_EQ(viewed_slot, 2);
    EXPECT_EQ(rider_slot_table[2].kind, SLOT_LOCAL);
    EXPECT_EQ(rider_slot_table[0].bike, nullptr);
    // The gate stands raised.
    for (int g = 0; g < start_gate_count; g++) EXPECT_EQ(start_gates[g].drop, 1.0f);
}

TEST_F(race_world, WithoutASlotListTheHumanRidesATimeTrialAlone) {
    ASSERT_EQ(reset({2, 2, 2}), 1);
    ASSERT_EQ(race_reset({.laps = 1000}), 1);
    EXPECT_EQ(race_state.time_trial, 1);
    EXPECT_EQ(race_clock.tick, 38400);
    EXPECT_EQ(race_state.time_trial_best, 0);
    EXPECT_EQ(race_state.time_trial_last, 0);
    ASSERT_NE(rider_slot_table[0].bike, nullptr);
    EXPECT_EQ(rider_slot_table[0].kind, SLOT_LOCAL);
    for (int s = 1; s < RIDER_SLOTS; s++) EXPECT_EQ(rider_slot_table[s].bike, nullptr) << s;
    EXPECT_EQ(viewed_slot, 0);
    EXPECT_EQ(race_state.live_count, 1);
}

TEST_F(race_world, AFailedLoadStillEndsTheLogsFlushingMode) {
    track_choice.selected = 1;
    EXPECT_EQ(reset({1}), 0);
    EXPECT_EQ(race_state.live_count, 0);
    // Flushing is off again: a new message waits in the buffer.
    log_printf("after the failed reset\n");
    EXPECT_EQ(rvtest::read_file(home.path + "lastlog.txt").find("after the failed reset"), std::string::npos);
    log_printf(
        "\x13"
        "FLUSH");
    log_printf("flushed\n");
    EXPECT_NE(rvtest::read_file(home.path + "lastlog.txt").find("flushed"), std::string::npos);
}

TEST_F(race_world, AServerTrackThatWasNotDiscoveredKeepsTheLoadedTrack) {
    ASSERT_EQ(reset({1}), 1);
    int generation = texture_generation;
    const char *saved = net_client.track_name;
    for (const char *name : {"../../etc", "nosuchfolder", ""}) {
        SCOPED_TRACE(name);
        net_client.track_name = name;
        std::memset(net_slot_list, 0, sizeof net_slot_list);
        net_slot_list[0] = 1;
        ASSERT_EQ(race_reset({.slot_list = net_slot_list, .laps = 3}), 1);
        EXPECT_STREQ(current_track.folder, "rabbithill");
        EXPECT_EQ(texture_generation, generation);
        EXPECT_NE(rvtest::read_file(home.path + "lastlog.txt").find("is not an installed track"), std::string::npos);
    }
    // Raced online, the track can't be edited.
    EXPECT_EQ(track_terrain.edits_locked, 1);
    net_client.track_name = saved;
    // Without a loaded track such a name loads nothing.
    track_unload();
    net_client.track_name = "../../etc";
    EXPECT_EQ(race_reset({.slot_list = net_slot_list, .laps = 3}), 0);
    net_client.track_name = saved;
}
