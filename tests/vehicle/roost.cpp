// Roost and splash by ground material, the wheel-track ring and ruts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/util.h"
#include "gfx/scene.h"
#include "terrain/terrain.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/roost.h"
#include "vehicle/world.h"
#include "vehicle_fixture.h"

namespace {

struct spawned {
    float pos[3], vel[3];
    const roost_params *params;
};
std::vector<spawned> particles;

int record_particle(const float p[3], const float v[3], const roost_params *r) {
    particles.push_back({{p[0], p[1], p[2]}, {v[0], v[1], v[2]}, r});
    return 1;
}

struct roost_test : vtest::world_test {
    dBodyID body = nullptr;
    bike_wheel w{};
    void SetUp() override {
        vtest::world_test::SetUp();
        particles.clear();
        roost_spawn = record_particle;
        rng_seed(12345);
        race_clock.tick = 1000;
        body = dBodyCreate(ode_world);
        dBodySetPosition(body, 100, 1.0, 100);
        w.body = body;
        w.axle[0] = 1;
        w.ring_radius = 0.75f;
        w.tube_radius = 0.3333f;
        w.depth = 0.1f;
        w.contact_point[0] = 100;
        w.contact_point[1] = 0;
        w.contact_point[2] = 100;
        w.contact_normal[1] = 1;
    }
    roost_params &slot(int k) { return track_terrain.tile_roost[0][k]; }
    void roost_slot(int k, float count) {
        tile_default_roost(&slot(k));
        slot(k).kind = 1;
        slot(k).count = count;
        slot(k).slip_threshold = 4;
        slot(k).slow_angle = 0.2f;
        slot(k).fast_angle = 0.8f;
        slot(k).slow_speed = 5;
        slot(k).fast_speed = 40;
        slot(k).vscale = 1;
        slot(k).randomize = 0;
    }
    // A wheel moving forward (-z) and turning forward at omega (negative about
    // its axle); the contact point's velocity follows from both.
    void spin(float centre_speed, float omega) {
        dBodySetLinearVel(body, 0, 0, -centre_speed);
        dBodySetAngularVel(body, omega, 0, 0);
        dVector3 v;
        dBodyGetPointVel(body, w.contact_point[0], w.contact_point[1], w.contact_point[2], v);
        for (int k = 0; k < 3; k++) w.contact_velocity[k] = (float)v[k];
    }
};

}  // namespace

TEST_F(roost_test, BudgetFromFrequency) {
    // A frequency of 250 gives 2 or 3 particles per wheel and slot, 3 about
    // half the time; the slot count (10) never limits.
    bike *b = bike_create("yz125", 1, "1", nullptr, nullptr, nullptr, nullptr);
    roost_slot(0, 10);
    render_settings.roost_frequency = 250;
    b->rear_contact.depth = 0.1f;
    b->front_contact.depth = 0;
    dBodySetPosition(b->bodies[BODY_REAR_WHEEL], 100, 1, 100);
    for (float &c : b->rear_contact.contact_point) c = 100;
    b->rear_contact.contact_point[1] = 0;
    dBodySetLinearVel(b->bodies[BODY_REAR_WHEEL], 0, 0, -10);
    dBodySetAngularVel(b->bodies[BODY_REAR_WHEEL], 30, 0, 0);
    b->rear_contact.contact_velocity[2] = 20;
    int threes = 0, runs = 2000;
    for (int i = 0; i < runs; i++) {
        particles.clear();
        bike_emit_roost(b, 1);
        ASSERT_TRUE(particles.size() == 2 || particles.size() == 3) << particles.size();
        if (particles.size() == 3) threes++;
    }
    EXPECT_NEAR(threes / (double)runs, 0.5, 0.05);
    render_settings.roost_frequency = 0;
    particles.clear();
    bike_emit_roost(b, 1);
    EXPECT_TRUE(particles.empty());
    bike_destroy(b);
}

TEST_F(roost_test, CountFollowsTheSlotsFraction) {
    // count 1.3 gives 1 or 2 particles, 2 with probability 0.3.
    roost_slot(0, 1.3f);
    spin(10, -30);
    int total = 0, runs = 4000;
    for (int i = 0; i < runs; i++) {
        particles.clear();
        emit_wheel_roost(&w, 1, 10, 6.2831855f);
        total += (int)particles.size();
    }
    EXPECT_NEAR(total / (double)runs, 1.3, 0.03);
}

TEST_F(roost_test, FirstSlotEmptyMeansNothingAndSlotsStopAtTheFirstEmpty) {
    roost_slot(1, 5);  // a later slot set, the first empty
    spin(10, -30);
    emit_wheel_roost(&w, 1, 10, 6.2831855f);
    EXPECT_TRUE(particles.empty());
    roost_slot(0, 2);
    slot(1).kind = 0;
    roost_slot(2, 5);
    emit_wheel_roost(&w, 1, 10, 6.2831855f);
    EXPECT_EQ(particles.size(), 2u);
    // No ground contact: nothing.
    particles.clear();
    w.depth = 0;
    emit_wheel_roost(&w, 1, 10, 6.2831855f);
    EXPECT_TRUE(particles.empty());
}

TEST_F(roost_test, ThrowAngleBySkidAndSpin) {
    // Angle of each particle around the axle from the contact point, toward
    // the rear (+z) and up.
    // the contact point lies 1 ft under the centre. One particle a call, so
    // none is spread along its path.
    auto max_angle = [&]() {
        float best = 0;
        for (auto &p : particles) {
            float y = p.pos[1] - 1.0f, z = p.pos[2] - 100;
            best = std::max(best, std::atan2(z, -y));
        }
        return best;
    };
    auto throw_many = [&](float cap) {
        particles.clear();
        for (int i = 0; i < 300; i++) emit_wheel_roost(&w, 1, 1, cap);
    };
    roost_slot(0, 1);
    // Skidding: the wheel moves forward and the contact point with it.
    dBodySetLinearVel(body, 0, 0, -20);
    dBodySetAngularVel(body, 0, 0, 0);
    w.contact_velocity[2] = -20;
    throw_many(6.2831855f);
    ASSERT_EQ(particles.size(), 300u);
    EXPECT_LE(max_angle(), 0.049087387f + 1e-3f);
    EXPECT_GT(max_angle(), 0.04f);
    // Full spin (|omega| beyond the fast speed): up to the fast angle, and
    // toward the rear.
    spin(5, -60);
    throw_many(6.2831855f);
    EXPECT_LE(max_angle(), 0.8f + 1e-3f);
    EXPECT_GT(max_angle(), 0.7f);
    for (auto &p : particles) EXPECT_GE(p.pos[2] - 100, -1e-3f);
    // The front wheel's cap.
    throw_many(0.3926991f);
    EXPECT_LE(max_angle(), 0.3926991f + 1e-3f);
    // Below the slip threshold: no roost.
    particles.clear();
    dBodySetLinearVel(body, 0, 0, -20);
    w.contact_velocity[0] = w.contact_velocity[1] = 0;
    w.contact_velocity[2] = 3.9f;
    throw_many(6.2831855f);
    EXPECT_TRUE(particles.empty());
}

TEST_F(roost_test, SplashWithoutSlipAlternatesSides) {
    roost_slot(0, 6);
    slot(0).kind = 2;
    dBodySetLinearVel(body, 0, 0, -12);
    dBodySetAngularVel(body, 16, 0, 0);
    for (float &c : w.contact_velocity) c = 0;  // rolling: no slip at all
    emit_wheel_roost(&w, 1, 6, 6.2831855f);
    ASSERT_EQ(particles.size(), 6u);
    for (size_t i = 0; i < particles.size(); i++) {
        // Sheets thrown up and to one side or the other, alternating with (tick ^ i).
        EXPECT_GE(particles[i].vel[1], 0);
        float side = particles[i].vel[0];
        bool odd = ((race_clock.tick ^ (int)i) & 1) != 0;
        if (std::fabs(side) > 1e-4f) {
            EXPECT_EQ(side > 0, odd) << i;
        }
    }
    // A still wheel splashes without NaN.
    particles.clear();
    dBodySetLinearVel(body, 0, 0, 0);
    emit_wheel_roost(&w, 1, 6, 6.2831855f);
    for (auto &p : particles)
        for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(p.vel[k]) && std::isfinite(p.pos[k]));
}

TEST_F(roost_test, RemoteRiderProbesItsWheel) {
    roost_slot(0, 2);
    dBodySetPosition(body, 50, 0.75f + 0.3333f - 0.1f, 50);
    spin(10, -30);
    w.depth = 0;
    emit_wheel_roost(&w, 0, 5, 6.2831855f);
    EXPECT_NEAR(w.depth, 0.1f, 1e-3f);
    EXPECT_NEAR(w.contact_point[0], 50, 1e-3f);
    EXPECT_EQ(particles.size(), 2u);
    dBodySetPosition(body, 50, 5, 50);
    emit_wheel_roost(&w, 0, 5, 6.2831855f);
    EXPECT_EQ(w.depth, 0);
}

namespace {

struct rut_test : vtest::world_test {
    bike *b = nullptr;
    void SetUp() override {
        vtest::world_test::SetUp();
        b = bike_create("yz125", 1, "1", nullptr, nullptr, nullptr, nullptr);
        erosion_params &e = track_terrain.tile_erosion[0];
        e = {1, 50, 400, 0.5f, 6, 1, 2, 10};
        render_settings.erode_rate = 50;
    }
    void TearDown() override {
        bike_destroy(b);
        vtest::world_test::TearDown();
    }
    void touch(bike_wheel &w, float x, float z, float fx, float fz, float speed) {
        w.depth = 0.1f;
        w.contact_point[0] = x;
        w.contact_point[1] = 0;
        w.contact_point[2] = z;
        w.feedback.f1[0] = fx;
        w.feedback.f1[2] = fz;
        dBodySetLinearVel(w.body, 0, 0, -speed);
    }
    double height_sum() {
        double s = 0;
        int c = track_terrain.samples_per_side;
        for (int i = 0; i < c * c; i++) s += track_terrain.heights[i];
        return s;
    }
};

}  // namespace

TEST_F(rut_test, RingKeepsStrongSamplesFadedBySpeed) {
    int &write = b->wheel_track_index[0];
    struct {
        float fx, fz, speed;
        bool kept;
        float stored_fx;
    } cases[] = {
        {300, 0, 20, true, 300},  // fast: full force
        {300, 0, 6, true, 150},   // halfway between off (2) and on (10) speed
        {80, 0, 6, false, 40},    // faded below erode_lower: overwritten next time
        {300, 0, 1, false, 0},    // below the off speed
    };
    for (auto &c : cases) {
        int before = write;
        touch(b->rear_contact, 30, 30, c.fx, c.fz, c.speed);
        record_wheel_track(b, &b->rear_contact);
        EXPECT_EQ(write != before, c.kept) << c.fx << " " << c.speed;
        EXPECT_NEAR(b->wheel_track_ring[before][2], c.stored_fx, 1e-3f);
    }
    // In the air nothing is written; a full ring drops new samples.
    b->rear_contact.depth = 0;
    int before = write;
    record_wheel_track(b, &b->rear_contact);
    EXPECT_EQ(write, before);
    b->wheel_track_index[1] = (write + 1) % WHEEL_TRACK_ENTRIES;
    touch(b->rear_contact, 30, 30, 300, 0, 20);
    record_wheel_track(b, &b->rear_contact);
    EXPECT_EQ(write, before);
}

TEST_F(rut_test, DigMovesSoilBehindTheBikeOnly) {
    // The bike at its rest place near the origin; samples 40 ft away.
    b->front_contact.depth = b->rear_contact.depth = 0;
    for (int i = 0; i < 6; i++) {
        touch(b->rear_contact, 80 + 4.0f * i, 80, 400, 0, 20);  // drive force along +x
        record_wheel_track(b, &b->rear_contact);
    }
    b->rear_contact.depth = 0;
    double before = height_sum();
    bike_dig_ruts(b);
    EXPECT_EQ(b->wheel_track_index[1], 4);  // at most four a tick
    // Soil is taken at the sample and put down 0.5 ft back (against the
    // force); a whole number of grid spacings apart would conserve exactly,
    // here the brush's weights differ a little between the two points.
    EXPECT_NEAR(height_sum(), before, 0.02 * 4 * 50.0 / 2048 * 20);
    float lo = 0, hi = 0;
    for (float x = 70; x <= 100; x += 0.25f) {
        lo = std::min(lo, terrain_height(&track_terrain, x, 80));
        hi = std::max(hi, terrain_height(&track_terrain, x, 80));
    }
    EXPECT_LT(lo, -1e-3f);  // a rut
    EXPECT_GT(hi, 1e-3f);   // and the soil pushed out of it
    EXPECT_EQ(terrain_height(&track_terrain, 80, 120), 0);
    bike_dig_ruts(b);
    EXPECT_EQ(b->wheel_track_index[1], 6);
    // A sample within 10 ft of the frame waits.
    const dReal *fp = dBodyGetPosition(b->bodies[BODY_FRAME]);
    touch(b->rear_contact, (float)fp[0] + 3, (float)fp[2], 400, 0, 20);
    record_wheel_track(b, &b->rear_contact);
    bike_dig_ruts(b);
    EXPECT_EQ(b->wheel_track_index[1], 7 - 1);
}

TEST_F(rut_test, HeightSumConservedOnGridAlignedPush) {
    // displacement 4 ft = one spacing: the two brush calls have equal weights.
    track_terrain.tile_erosion[0].displacement = 4;
    b->front_contact.depth = 0;
    touch(b->rear_contact, 200, 200, 400, 0, 20);
    record_wheel_track(b, &b->rear_contact);
    b->rear_contact.depth = 0;
    double before = height_sum();
    bike_dig_ruts(b);
    EXPECT_EQ(b->wheel_track_index[1], 1);
    EXPECT_NEAR(height_sum(), before, 1e-4);
    EXPECT_LT(terrain_height(&track_terrain, 200, 200), -1e-3f);
    EXPECT_GT(terrain_height(&track_terrain, 196, 200), 1e-3f);
}

TEST_F(rut_test, NoErosionNoSteepPush) {
    b->front_contact.depth = 0;
    // Erode setting 0: nothing recorded, nothing dug.
    render_settings.erode_rate = 0;
    touch(b->rear_contact, 200, 200, 400, 0, 20);
    bike_dig_ruts(b);
    EXPECT_EQ(b->wheel_track_index[0], 0);
    // A push-out point higher than g * max_slope above the sample: dropped.
    render_settings.erode_rate = 50;
    int c = track_terrain.samples_per_side;
    for (int z = 0; z < c; z++)
        for (int x = 0; x < 50; x++) track_terrain.heights[z * c + x] = 5;  // a wall west of x = 196
    touch(b->rear_contact, 198, 200, 400, 0, 20);
    record_wheel_track(b, &b->rear_contact);
    b->rear_contact.depth = 0;
    double before = height_sum();
    bike_dig_ruts(b);
    EXPECT_EQ(b->wheel_track_index[1], 1);  // taken from the ring
    EXPECT_EQ(height_sum(), before);        // but not dug
}
