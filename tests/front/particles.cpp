// The dirt particle pool: spawning until the pool is exhausted, flight on a
// parabola slowed by drag, landing only while falling, growth and fading,
// the reset, and a track with fewer billboards than particles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "front/particles.h"
#include "platform/array.h"
#include "race/objects.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain/tiletype.h"

namespace {

struct Particles : ::testing::Test {
    roost_params roost = {};
    void SetUp() override {
        ASSERT_TRUE(terrain_create_flat(&track_terrain, 6, 4, 0));  // flat at height 0
        make_billboards(PARTICLE_BILLBOARDS + 3);
    }
    void make_billboards(int n) {
        growable_array_free(&billboards);
        ASSERT_TRUE(growable_array_init(&billboards, sizeof(billboard)));
        billboard blank = {};
        blank.aspect = 1;
        for (int i = 0; i < n; i++) ASSERT_TRUE(growable_array_append(&billboards, &blank));
        roost.kind = 1;
        roost.texture = 9;
        roost.size = 0.25f;
        roost.grow = 4;
        roost.r = 120, roost.g = 90, roost.b = 60, roost.a = 255;
        particles_reset();
    }
    void TearDown() override {
        particles_reset();
        growable_array_free(&billboards);
        terrain_free(&track_terrain);
    }
    billboard &bb(int i) { return *growable_array_at<billboard>(&billboards, i); }
};

TEST_F(Particles, ThePoolHoldsTwoThousand) {
    const float p[3] = {10, 1, 10}, v[3] = {0, 5, 0};
    for (int i = 0; i < PARTICLE_POOL_SIZE; i++) ASSERT_EQ(spawn_particle(p, v, &roost), 1) << i;
    EXPECT_EQ(particles_active_count(), PARTICLE_POOL_SIZE);
    const billboard before = bb(0);
    EXPECT_EQ(spawn_particle(p, v, &roost), 0);
    EXPECT_EQ(particles_active_count(), PARTICLE_POOL_SIZE);
    EXPECT_EQ(bb(0).texture, before.texture);
    // Each took its own billboard: a square of the roost's size in its start colour.
    EXPECT_EQ(bb(1999).texture, 9u);
    EXPECT_FLOAT_EQ(bb(1999).height, 0.25f);
    EXPECT_FLOAT_EQ(bb(1999).aspect, 1.0f);
    EXPECT_EQ(bb(1999).tint[0], 120);
    EXPECT_EQ(bb(PARTICLE_BILLBOARDS).texture, 0u);  // the track's own billboards are not the pool's
}

TEST_F(Particles, FlyOnAParabolaSlowedByDrag) {
    const float dt = 1.0f / 128;
    for (float drag : {0.0f, 2.0f}) {
        SCOPED_TRACE(drag);
        particles_reset();
        roost.drag = drag;
        const float p[3] = {100, 1, 100}, v[3] = {8, 32, 0};
        ASSERT_EQ(spawn_particle(p, v, &roost), 1);
        particle *q = active_particles;
        update_particles();
        EXPECT_FLOAT_EQ(q->position[1], 1 + 32 * dt);
        EXPECT_FLOAT_EQ(q->velocity[1], drag == 0 ? 31.75f : 31.25f);
        // The discrete flight, step by step.
        double y = 1 + 32 * dt, vy = q->velocity[1], x = 100 + 8 * dt, vx = 8 - 8 * dt * drag;
        for (int i = 0; i < 100; i++) {
            update_particles();
            y += vy * dt;
            x += vx * dt;
            vy -= vy * dt * drag + 32 * dt;
            vx -= vx * dt * drag;
        }
        EXPECT_NEAR(q->position[1], y, 1e-3);
        EXPECT_NEAR(q->position[0], x, 1e-3);
        if (drag == 0) {
            EXPECT_NEAR(q->position[0], 100 + 8 * 101 * dt, 1e-3);
        }
        // The billboard follows, grows and stands on the particle.
        EXPECT_FLOAT_EQ(bb(q->billboard).base_height, q->position[1]);
        EXPECT_NEAR(bb(q->billboard).height, 0.25f + 101 * dt * 4, 1e-4);
    }
}

TEST_F(Particles, OnlyAFallingParticleLands) {
    const float p[3] = {100, -3, 100}, v[3] = {0, 16, 0};  // thrown up from below the ground
    ASSERT_EQ(spawn_particle(p, v, &roost), 1);
    particle *q = active_particles;
    for (int i = 0; i < 60; i++) update_particles();  // rising all the while, still under the surface at first
    EXPECT_EQ(particles_active_count(), 1);
    EXPECT_GT(q->velocity[1], 0);
    int ticks = 60;
    while (particles_active_count() == 1 && ticks < 1000) {
        update_particles();
        ticks++;
    }
    EXPECT_EQ(particles_active_count(), 0);
    EXPECT_LT(q->position[1], 0.0f);
    EXPECT_LT(q->velocity[1], 0.0f);
    EXPECT_EQ(bb(q->billboard).texture, 0u);
    EXPECT_EQ(free_particles, q);  // back on the free list's head
}

TEST_F(Particles, AFadedParticleIsNotDrawnYetFliesOn) {
    roost.fade_a = -100;
    const float p[3] = {100, 1, 100}, v[3] = {0, 30, 0};
    ASSERT_EQ(spawn_particle(p, v, &roost), 1);
    particle *q = active_particles;
    for (int i = 0; i < 3; i++) update_particles();
    EXPECT_EQ(bb(q->billboard).tint[3], 0);  // 255 - 300, held at 0
    EXPECT_EQ(particles_active_count(), 1);
    roost.fade_r = 100;
    update_particles();
    EXPECT_EQ(bb(q->billboard).tint[0], 220);
    update_particles();
    EXPECT_EQ(bb(q->billboard).tint[0], 255);  // held at 255
}

TEST_F(Particles, AResetHidesEveryParticle) {
    const float p[3] = {100, 1, 100}, v[3] = {0, 30, 0};
    for (int i = 0; i < 50; i++) spawn_particle(p, v, &roost);
    particles_reset();
    EXPECT_EQ(particles_active_count(), 0);
    for (int i = 0; i < PARTICLE_BILLBOARDS; i++) ASSERT_EQ(bb(i).texture, 0u) << i;
    ASSERT_EQ(spawn_particle(p, v, &roost), 1);
    EXPECT_EQ(active_particles, &particle_pool[0]);
    EXPECT_EQ(active_particles->billboard, 0);
}

TEST_F(Particles, NoParticleIsThrownPastTheTracksBillboards) {
    make_billboards(10);
    const float p[3] = {100, 1, 100}, v[3] = {0, 30, 0};
    for (int i = 0; i < 10; i++) ASSERT_EQ(spawn_particle(p, v, &roost), 1);
    EXPECT_EQ(spawn_particle(p, v, &roost), 0);
    EXPECT_EQ(particles_active_count(), 10);
    // None at all without a track.
    growable_array_free(&billboards);
    particles_reset();
    EXPECT_EQ(spawn_particle(p, v, &roost), 0);
    EXPECT_EQ(spawn_particle(p, v, nullptr), 0);
}

}  // namespace
