// The blade rig and the terrain shaping operations.
#include <gtest/gtest.h>

#include <cmath>

#include "terrain/terrain.h"
#include "terrain/tiletype.h"
#include "vehicle/blade.h"
#include "vehicle/world.h"
#include "vehicle_fixture.h"

namespace {

struct blade_test : vtest::world_test {
    int c() { return track_terrain.samples_per_side; }
    float &h(int x, int z) { return track_terrain.heights[z * c() + x]; }
    double sum() {
        double s = 0;
        for (int i = 0; i < c() * c(); i++) s += track_terrain.heights[i];
        return s;
    }
};

}  // namespace

TEST_F(blade_test, SoilThatFitsStaysOnTheFirstVertex) {
    const float dir[3] = {1, 0, 1};
    terrain_spread_soil(&track_terrain, 10, 10, dir, 2.0f, 0);  // 2 ft on a 4 ft spacing: slope 1/2
    EXPECT_EQ(h(10, 10), 2.0f);
    EXPECT_NEAR(sum(), 2.0, 1e-6);
}

TEST_F(blade_test, SoilSpillsDownTheLowerNeighbour) {
    const float dir[3] = {1, 0, 1};
    terrain_spread_soil(&track_terrain, 10, 10, dir, 5.0f, 0);
    // The first vertex keeps half a spacing (2 ft), the next lower one takes
    // the rest; nothing is lost inside the grid.
    EXPECT_EQ(h(10, 10), 2.0f);
    EXPECT_NEAR(sum(), 5.0, 1e-5);
    // Skipping the first vertex puts everything further on.
    float before = h(30, 30);
    terrain_spread_soil(&track_terrain, 30, 30, dir, 1.0f, 1);
    EXPECT_EQ(h(30, 30), before);
    EXPECT_NEAR(sum(), 6.0, 1e-5);
}

TEST_F(blade_test, WalkOffTheGridSpendsWithoutWriting) {
    const float dir[3] = {1, 0, 1};
    int last = c() - 1;
    terrain_spread_soil(&track_terrain, last, last, dir, 7.0f, 0);
    // 2 ft stays on the corner; the rest is spent on clamped heights beyond it.
    EXPECT_EQ(h(last, last), 2.0f);
    EXPECT_NEAR(sum(), 2.0, 1e-5);
}

TEST_F(blade_test, CutFillSmoothAndTheEditLock) {
    blade_vehicle *v = blade_vehicle_create();
    ASSERT_TRUE(v);
    blade_vehicle_translate(v, 200, 0, 200);
    float p0[3], p1[3];
    blade_vehicle_blade_segment(v, p0, p1);
    // Forward is -z; the blade 7 ft ahead of the base, 12/sqrt(1.25) long.
    EXPECT_NEAR(std::hypot(p1[0] - p0[0], p1[2] - p0[2]), 12 / std::sqrt(1.25), 1e-4);
    EXPECT_LT(p0[2], 200);
    struct {
        int mode;
        int locked;
        bool lowers;
    } cases[] = {{BLADE_CUT, 0, true}, {BLADE_CUT_PUSH, 0, true}, {BLADE_CUT, 1, false}};
    for (auto &k : cases) {
        ASSERT_TRUE(terrain_create_flat(&track_terrain, 6, 4, 0));
        // blade height -1: the blade reaches down into the ground
        v->blade_height = -1;
        blade_vehicle_set_mode(v, k.mode);
        track_terrain.edits_locked = k.locked;
        int edits = track_terrain.edit_count;
        blade_vehicle_shape_terrain(v);
        dJointGroupEmpty(contact_group);
        float lo = 0;
        for (int i = 0; i < c() * c(); i++) lo = std::min(lo, track_terrain.heights[i]);
        EXPECT_EQ(lo < 0, k.lowers) << k.mode << " " << k.locked;
        EXPECT_EQ(track_terrain.edit_count, edits + 1);
        if (k.mode == BLADE_CUT_PUSH) {
            float hi = 0;
            for (int i = 0; i < c() * c(); i++) hi = std::max(hi, track_terrain.heights[i]);
            EXPECT_GT(hi, 0);  // the cut soil is pushed aside
        }
    }
    // Smoothing a spike.
    ASSERT_TRUE(terrain_create_flat(&track_terrain, 6, 4, 0));
    blade_vehicle_set_mode(v, BLADE_SMOOTH);
    v->blade_height = 0;
    blade_vehicle_translate(v, 0, 0, 3);  // the blade's middle on the vertex (50, 49)
    blade_vehicle_blade_segment(v, p0, p1);
    int mx = (int)std::lround((p0[0] + p1[0]) / 2 / 4), mz = (int)std::lround((p0[2] + p1[2]) / 2 / 4);
    h(mx, mz) = 441;
    blade_vehicle_shape_terrain(v);
    EXPECT_LT(h(mx, mz), 441);
    blade_vehicle_destroy(v);
}

TEST_F(blade_test, BladeHeightFollowsTravelAndRate) {
    blade_vehicle *v = blade_vehicle_create();
    dBodySetLinearVel(blade_vehicle_chassis_body(v), 0, 0, -20);
    // A target of 0 leaves the height alone; only a rate moves it.
    blade_vehicle_set_blade_target(v, 0);
    v->blade_height = 0.3f;
    blade_vehicle_update_blade(v);
    EXPECT_EQ(v->blade_height, 0.0f);  // passing the target (0) snaps to it
    v->blade_height = 0.3f;
    v->blade_target = 0.3f;
    blade_vehicle_update_blade(v);
    EXPECT_EQ(v->blade_height, 0.3f);
    // Standing still, a rate moves the height by rate x dt a step, clamped to
    // -1..1; a target it passes snaps it back first.
    dBodySetLinearVel(blade_vehicle_chassis_body(v), 0, 0, 0);
    blade_vehicle_set_blade_rate(v, 64);
    blade_vehicle_update_blade(v);
    EXPECT_FLOAT_EQ(v->blade_height, 0.8f);
    blade_vehicle_update_blade(v);
    EXPECT_FLOAT_EQ(v->blade_height, 0.8f);
    blade_vehicle_set_blade_target(v, 1);
    for (int i = 0; i < 4; i++) blade_vehicle_update_blade(v);
    EXPECT_EQ(v->blade_height, 1.0f);
    blade_vehicle_set_blade_target(v, -1);
    blade_vehicle_set_blade_rate(v, -64);
    for (int i = 0; i < 8; i++) blade_vehicle_update_blade(v);
    EXPECT_EQ(v->blade_height, -1.0f);
    // Driving turns the wheels and keeps everything finite.
    blade_vehicle_reset(v);
    blade_vehicle_translate(v, 200, 1, 200);
    blade_vehicle_drive(v, 4);
    for (int i = 0; i < 256; i++) {
        blade_vehicle_shape_terrain(v);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
    }
    for (dBodyID b : v->bodies) ASSERT_TRUE(vtest::body_finite(b));
    blade_vehicle_destroy(v);
}

TEST_F(blade_test, PaintingMendsNeighbourCorners) {
    // Types: 0 and 1 plain, 2 = transition 0/1 with corner mask 1.
    track_terrain.tile_count = 3;
    for (int i = 0; i < 3; i++) tile_type_set_defaults(&track_terrain, i);
    track_terrain.tile_transition[2] = 0 * 65536 + 1 * 256 + 1;
    int side = 1 << track_terrain.size_exponent;
    for (int i = 0; i < side * side; i++) track_terrain.tilemap[i] = 0;
    terrain_paint_material(&track_terrain, 5, 5, 1);
    EXPECT_EQ(track_terrain.tilemap[5 * side + 5], 1);
    EXPECT_EQ(track_terrain.tilemap[4 * side + 4], 2);  // the row before, left: mask 1
    EXPECT_EQ(track_terrain.tilemap[4 * side + 5], 0);  // no type matches mask 3: unchanged
    terrain_paint_material(&track_terrain, -1, 5, 1);   // outside: nothing
}
