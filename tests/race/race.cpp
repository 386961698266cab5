// The race set-up and tick on the sample track: grid requests settle into
// slot kinds and the viewed slot, bikes stand on the ground at the track's
// grid places, the track loads once and reloads when edited, a held throttle
// rides the local bike forward while the others stand, and unloading frees
// the track.
#include <gtest/gtest.h>

#include "app/view.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "race_fixture.h"
#include "vehicle/collide.h"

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
        // Without a Human the first occupied entry is viewed.
        {"a lone robot", {2}, {SLOT_ROBOT, -1, -1, -1}, 0},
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
    for (int g = 0; g < 10; g++) text += "[" + std::to_string(1000) + " 0 " + std::to_string(1300 + 5 * g) + "] 1.5707963\n";
    text += "checkpoints:\n";
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/rabbithill/timing_gates"), text));
    int grid[RIDER_SLOTS];
    grid_of(grid, {1});
    grid[3] = 2;
    grid[13] = 2;
    ASSERT_EQ(race_reset(grid, 0, 0, 0, 1000, 0), 1);
    ASSERT_NE(rider_slot_table[13].bike, nullptr);
    // Slot 13 stands in the second row behind gate 3: 10 ft further back.
    EXPECT_NEAR(frame_pos(13)[0] - frame_pos(3)[0], 10.0, 1e-3);
    EXPECT_NEAR(frame_pos(13)[2] - frame_pos(3)[2], 0.0, 1e-3);
    EXPECT_NEAR(frame_pos(3)[2] - frame_pos(0)[2], 15.0, 1e-3);
    dVector3 f;
    forward_of(0, f);
    EXPECT_NEAR(f[0], -1, 1e-5);
}

TEST_F(race_world, TheThrottleRidesTheLocalBikeWhileRobotsStand) {
    ASSERT_EQ(reset({1, 2}), 1);
    // Let the bikes settle on their suspension.
    for (int i = 0; i < 128; i++) race_tick();
    ASSERT_TRUE(all_finite());
    EXPECT_EQ(race_clock.tick, 128);
    double start[2][3];
    for (int s = 0; s < 2; s++)
        for (int k = 0; k < 3; k++) start[s][k] = frame_pos(s)[k];
    bike *b = rider_slot_table[0].bike;
    float idle = bike_engine_rpm(b);
    for (int i = 0; i < 3 * 128; i++) {
        bike_set_throttle(b, 1);
        bike_set_clutch(b, 1);
        race_tick();
        ASSERT_TRUE(all_finite()) << i;
    }
    EXPECT_EQ(race_clock.tick, 4 * 128);
    EXPECT_GT(bike_engine_rpm(b), idle + 1000);
    dVector3 f;
    forward_of(0, f);
    double moved = (frame_pos(0)[0] - start[0][0]) * f[0] + (frame_pos(0)[2] - start[0][2]) * f[2];
    EXPECT_GT(moved, 20.0);
    // Before the gate drops the robot holds its bike on its spot.
    double dx = frame_pos(1)[0] - start[1][0], dz = frame_pos(1)[2] - start[1][2];
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 1.0);
}

TEST_F(race_world, AnEditedTrackReloadsAndUnloadingFreesTheTrack) {
    ASSERT_EQ(reset({1}), 1);
    int generation = texture_generation, models = model_generation;
    EXPECT_EQ(track_loaded, 1);
    EXPECT_STREQ(current_track.folder, "rabbithill");
    track_terrain.heights_edited = 1;
    ASSERT_EQ(reset({1}), 1);
    EXPECT_EQ(texture_generation, generation + 1);
    EXPECT_EQ(model_generation, models + 1);
    EXPECT_EQ(track_terrain.heights_edited, 0);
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
