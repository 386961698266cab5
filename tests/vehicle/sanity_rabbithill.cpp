// The sample track's ground: a bike stands, then rides over rabbithill's
// fields and slopes with every body finite every tick.
#include "sanity_harness.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"
#include "vehicle/wheel.h"

using sanity::ride;

struct rabbithill : ride {
    void SetUp() override {
        ride::SetUp();
        terrain_free(&track_terrain);
        ASSERT_EQ(terrain_load(&track_terrain, "@rabbithill", 0), 1);
    }
};

TEST_F(rabbithill, GroundMaterialsGiveGrip) {
    const terrain &t = track_terrain;
    ASSERT_GE(t.tile_count, 1);
    for (int i = 0; i < t.tile_count; i++) {
        EXPECT_GT(t.tile_friction[i][0].value, 0.0f) << i;
        EXPECT_TRUE(std::isfinite(wheel_curve_friction(t.tile_friction[i], 400.0f))) << i;
    }
}

TEST_F(rabbithill, StandsAndRides) {
    spawn("yz125", 1000, 1950);
    run(3);
    ASSERT_EQ(bad_ticks, 0);
    double p0[3] = {frame_pos()[0], frame_pos()[1], frame_pos()[2]};
    run(3);
    ASSERT_EQ(bad_ticks, 0);
    double dx = frame_pos()[0] - p0[0], dz = frame_pos()[2] - p0[2];
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 0.5);

    // Ride up the track toward the hill at (1000, 1200).
    bike_set_dab_when_stopped(b, 0);
    int touching = 0, samples = 0;
    double lowest = 1e9;
    for (int i = 0; i < 20 * 128 && bad_ticks == 0; i++) {
        ride_at(35, 1.0 / 128);
        if (b->front_contact.depth > 0 || b->rear_contact.depth > 0) touching++;
        samples++;
        const dReal *p = frame_pos();
        lowest = std::fmin(lowest, p[1] - terrain_height(&track_terrain, (float)p[0], (float)p[2]));
    }
    ASSERT_EQ(bad_ticks, 0);
    EXPECT_GT(touching, samples * 3 / 4);
    EXPECT_GT(lowest, 0.5);  // the frame never sank to the ground
    double dx2 = frame_pos()[0] - p0[0], dz2 = frame_pos()[2] - p0[2];
    EXPECT_GT(std::sqrt(dx2 * dx2 + dz2 * dz2), 200);
}
