// A race on the sample track in-process: the sample data as the second
// search root, a physics world like the program's, an offscreen window with
// its OpenGL context (the terrain's textures need one) and the track list
// that start-up would have found.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>

#include "front/widgets.h"
#include "gfx/scene.h"
#include "platform/window.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/track.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/setup.h"
#include "vehicle/vehicle_fixture.h"

namespace racetest {

// The sample data's tracks, as the data checks walk them.
inline const char *const sample_tracks[] = {"rabbithill", "flats"};

// Below this friction at the lowest sliding speed a tile is grass.
constexpr float GRASS_FRICTION_BELOW = 0.82f;
// Whether the loaded track's tile under (x, z) is grass.
inline bool on_grass(float x, float z) {
    return track_terrain.tile_friction[terrain_tile_at(&track_terrain, x, z)][0].value < GRASS_FRICTION_BELOW;
}

struct race_world : vtest::world_test {
    char folder_a[32] = "rabbithill", folder_b[32] = "nosuch";
    char desc_a[32] = "Rabbit Hill", desc_b[32] = "No Such Track";
    char *folders[2] = {folder_a, folder_b};
    char *descriptions[2] = {desc_a, desc_b};
    int window_width = 64, window_height = 48;  // a fixture that draws may ask for more
    int window_depth_bits = 16;

    void SetUp() override {
        world_test::SetUp();
        terrain_free(&track_terrain);
        app_window = gl_window_open("race", window_width, window_height, 24, 0, window_depth_bits, 0, 0);
        ASSERT_NE(app_window, nullptr);
        track_list_use(folders, descriptions, 2);
        for (auto &slot : rider_slot_table) slot = {nullptr, SLOT_REMOTE};
        setup_reset_refusals();
        setup_apply_stability(100);
    }
    void TearDown() override {
        for (auto &slot : rider_slot_table)
            if (slot.bike) {
                bike_destroy(slot.bike);
                slot.bike = nullptr;
            }
        if (track_loaded) track_unload();
        track_list_use(nullptr, nullptr, 0);
        if (app_window) gl_window_close(app_window);
        app_window = nullptr;
        world_test::TearDown();
    }

    // A two-lap race of one robot reset from tick 0 on the named track at a
    // robot skill: the track, its gates and that skill's lines loaded, as the
    // data checks walk them.
    int reset_data_race(const char *track, int skill = 0) {
        int grid[RIDER_SLOTS] = {GRID_ROBOT_NUMBER + 40};
        return reset_data_race(track, grid, skill);
    }
    // The same two-lap race with the given grid.
    int reset_data_race(const char *track, int grid[RIDER_SLOTS], int skill = 0) {
        std::snprintf(folder_a, sizeof folder_a, "%s", track);
        race_clock.tick = 0;
        return race_reset({.slot_list = grid, .laps = 2, .skill = skill});
    }

    // A grid of the given leading entries, the rest empty.
    static void grid_of(int grid[RIDER_SLOTS], std::initializer_list<int> entries) {
        std::memset(grid, 0, sizeof(int) * RIDER_SLOTS);
        int i = 0;
        for (int e : entries) grid[i++] = e;
    }
    int reset(std::initializer_list<int> entries) {
        int grid[RIDER_SLOTS];
        grid_of(grid, entries);
        return race_reset({.slot_list = grid, .laps = 1000});
    }

    static const dReal *frame_pos(int slot) { return dBodyGetPosition(bike_frame_body(rider_slot_table[slot].bike)); }
    // The frame's forward (-z) axis in the world.
    static void forward_of(int slot, dVector3 f) {
        dBodyVectorToWorld(bike_frame_body(rider_slot_table[slot].bike), 0, 0, -1, f);
    }
    static bool all_finite() {
        for (auto &slot : rider_slot_table)
            if (slot.bike)
                for (dBodyID body : slot.bike->bodies)
                    if (!vtest::body_finite(body)) return false;
        return true;
    }
};

}  // namespace racetest
