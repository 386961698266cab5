// Crashes, ruts and roost with the whole bike running: every tick the bike's
// terrain collision (tyres and part sets), the statue when there is one, the
// world step and the bike step, every body checked finite every tick.
#include <algorithm>
#include <functional>
#include <vector>

#include "core/util.h"
#include "front/particles.h"
#include "gfx/scene.h"
#include "sanity_harness.h"
#include "terrain/terrain.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/collide.h"
#include "vehicle/course.h"
#include "vehicle/crash.h"
#include "vehicle/roost.h"
#include "vehicle/setup.h"
#include "vehicle/shape.h"
#include "vehicle/sphere_collide.h"
#include "vehicle/vehicle_fixture.h"
#include "vehicle/world.h"

namespace {

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct crash_ride : sanity::ride {
    // A statue of one sphere, fixed in the world, when radius > 0.
    shape_sphere statue_sphere{{0, 0, 0}, 0, 1, 2500, 250};
    shape statue{};
    int statue_bits = 0;               // part bits of the last tick's statue contact
    int first_statue_bits = 0;         // and of the first tick it touched anything
    int crash_tick = -1;               // the race tick at whose bike step the crash started
    std::function<void()> after_step;  // runs between the world step and the bike step

    void SetUp() override {
        ride::SetUp();
        for (int &k : knockout_table) k = 0;
    }
    void place_statue(float x, float y, float z, float radius) {
        statue_sphere.centre[0] = x;
        statue_sphere.centre[1] = y;
        statue_sphere.centre[2] = z;
        statue_sphere.radius = radius;
        statue.count = 1;
        statue.spheres = &statue_sphere;
        statue.bounding_radius = radius;
    }
    void full_tick() {
        int was = b->crash_timer;
        bike_collide_terrain(b);
        if (statue.count) {
            statue_bits = bike_collide_object(b, &statue, nullptr, statue_sphere.centre, identity);
            if (statue_bits && !first_statue_bits) first_statue_bits = statue_bits;
        }
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
        race_clock.tick++;
        if (after_step) after_step();
        bike_step(b);
        ticks++;
        if (was <= 0 && b->crash_timer > 0 && crash_tick < 0) crash_tick = race_clock.tick;
        for (dBodyID body : b->bodies)
            if (!vtest::body_finite(body)) bad_ticks++;
    }
    void full_run(double seconds) {
        int n = (int)std::lround(seconds * 128);
        for (int i = 0; i < n && bad_ticks == 0; i++) full_tick();
    }
    bool crashed() const { return b->crash_timer > 0; }
    bool rider_attached() const {
        dJointID j = b->joints[JOINT_RIDER];
        return dJointGetBody(j, 0) == b->bodies[BODY_RIDER] && dJointGetBody(j, 1) == b->bodies[BODY_FRAME];
    }
    // Every body of the bike moving at v, the wheels rolling to match the
    // forward part of it; the rider's velocity ring is left as it is.
    void move_whole_bike(const double v[3]) {
        for (dBodyID body : b->bodies) {
            dBodySetLinearVel(body, v[0], v[1], v[2]);
            dBodySetAngularVel(body, 0, 0, 0);
        }
        dVector3 f;
        dBodyVectorToWorld(frame(), 0, 0, -1, f);
        double forward = v[0] * f[0] + v[1] * f[1] + v[2] * f[2];
        for (bike_wheel *w : {&b->front_contact, &b->rear_contact}) {
            dVector3 ax;
            dBodyVectorToWorld(w->body, 1, 0, 0, ax);
            double spin = -forward / (w->ring_radius + w->tube_radius * 0.7);
            dBodySetAngularVel(w->body, ax[0] * spin, ax[1] * spin, ax[2] * spin);
        }
    }
    // Lets a spawned bike settle on its tyres with the rider seated.
    void settle() {
        full_run(1.5);
        ASSERT_EQ(bad_ticks, 0);
        ASSERT_FALSE(crashed());
    }
};

}  // namespace

// The rider's speed against the frame: a push of the rider alone just under
// 31 ft/s leaves it seated for good, just over starts the crash at once.
TEST_F(crash_ride, RiderAgainstFrameThreshold) {
    struct {
        double push;
        double dir[3];
        bool crash;
    } cases[] = {{30.5, {1, 0, 0}, false}, {31.5, {1, 0, 0}, true},       {30.5, {0, 0, 1}, false},
                 {31.5, {0, 0, 1}, true},  {30.5, {0, 0.6, -0.8}, false}, {31.5, {0, 0.6, -0.8}, true}};
    for (auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.push << " along " << k.dir[0] << "," << k.dir[1] << "," << k.dir[2]);
        spawn("yz125", 256, 256);
        crash_tick = -1;
        settle();
        int push_tick = race_clock.tick + 1;
        after_step = [&] {
            if (race_clock.tick != push_tick) return;
            dBodyID r = b->bodies[BODY_RIDER];
            const dReal *v = dBodyGetLinearVel(r);
            dBodySetLinearVel(r, v[0] + k.push * k.dir[0], v[1] + k.push * k.dir[1], v[2] + k.push * k.dir[2]);
        };
        full_run(2);
        after_step = nullptr;
        ASSERT_EQ(bad_ticks, 0);
        if (k.crash) {
            EXPECT_EQ(crash_tick, push_tick);
        } else {
            EXPECT_EQ(crash_tick, -1);
            EXPECT_TRUE(rider_attached());
        }
        bike_destroy(b);
        b = nullptr;
    }
}

// The rider's mean acceleration over four ticks: the whole bike losing just
// under 43 ft/s within one to four ticks (1376 ft/s^2 with gravity) stays up,
// just over crashes. The rider's own bobbing on its coupling is worth some
// 25 ft/s^2, hence 1 ft/s either side.
TEST_F(crash_ride, WholeBikeImpactWithinAFewTicks) {
    struct {
        double change;
        int over_ticks;
        bool crash;
    } cases[] = {{42, 1, false}, {44, 1, true}, {42, 2, false}, {44, 2, true}, {42, 4, false}, {44, 4, true}};
    for (auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.change << " ft/s over " << k.over_ticks << " ticks");
        spawn("yz125", 256, 400);
        crash_tick = -1;
        settle();
        // Coasting out of gear: neither the engine nor the brakes slow it.
        b->clutch = 0;
        launch(50);
        full_run(0.5);
        ASSERT_FALSE(crashed());
        int first = race_clock.tick + 1;
        after_step = [&] {
            int i = race_clock.tick - first;
            if (i < 0 || i >= k.over_ticks) return;
            dVector3 f;
            dBodyVectorToWorld(frame(), 0, 0, -1, f);
            const dReal *v = dBodyGetLinearVel(frame());
            double slow = k.change / k.over_ticks;
            double nv[3] = {v[0] - f[0] * slow, v[1], v[2] - f[2] * slow};
            move_whole_bike(nv);
        };
        full_run(1);
        after_step = nullptr;
        ASSERT_EQ(bad_ticks, 0);
        if (k.crash) {
            EXPECT_GE(crash_tick, first);
            EXPECT_LE(crash_tick, first + k.over_ticks + 3);
        } else {
            EXPECT_EQ(crash_tick, -1);
        }
        bike_destroy(b);
        b = nullptr;
    }
}

// Upside down: the rider's set meeting the ground while the rider's up axis
// points down, faster than 5 ft/s, crashes on that tick; slower, or on its
// side with the rider's up axis still above the horizon, it does not.
TEST_F(crash_ride, UpsideDownOnTheGround) {
    struct {
        double roll_degrees;
        double speed;
        bool crash;
        bool lies_still;  // no crash later either
    } cases[] = {{180, 4.9, false, true},
                 {180, 5.1, true, false},
                 {120, 5.1, true, false},
                 {120, 4.9, false, false},
                 {75, 12, false, false}};
    for (auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.roll_degrees << " degrees at " << k.speed << " ft/s");
        b = bike_create("yz125", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_reset(b);
        setup_apply_to_bike(b);
        bike_set_arcade_physics(b, 0);
        crash_tick = -1;
        // Rolled about the frame's forward axis, then lowered until the
        // rider's set touches the ground.
        const dReal *c = dBodyGetPosition(frame());
        double cx = c[0], cy = c[1], cz = c[2];
        bike_translate(b, (float)-cx, (float)-cy, (float)-cz);
        bike_rotate(b, 0, 0, 1, (float)(k.roll_degrees * M_PI / 180));
        bike_translate(b, 256, 12, 256);
        auto rider_touches = [&] {
            float p[3], m[9];
            body_pose(b->bodies[BODY_RIDER], p, m);
            return shape_collide_terrain(b->rider_shape, nullptr, p, m, &track_terrain) != 0;
        };
        ASSERT_TRUE(b->rider_shape);
        for (int i = 0; i < 2000 && !rider_touches(); i++) bike_translate(b, 0, -0.01f, 0);
        ASSERT_TRUE(rider_touches());
        double v[3] = {0, 0, -k.speed};
        for (dBodyID body : b->bodies) {
            dBodySetLinearVel(body, v[0], v[1], v[2]);
            dBodySetAngularVel(body, 0, 0, 0);
        }
        for (auto &slot : b->rider_velocity_ring)
            for (int i = 0; i < 3; i++) slot[i] = (float)v[i];
        int first = race_clock.tick + 1;
        full_run(0.5);
        ASSERT_EQ(bad_ticks, 0);
        if (k.crash)
            EXPECT_EQ(crash_tick, first);
        else if (k.lies_still)
            EXPECT_EQ(crash_tick, -1);
        else  // it may fall over and crash on the way, not at the touch
            EXPECT_NE(crash_tick, first);
        bike_destroy(b);
        b = nullptr;
    }
}

// A rider riding into a statue at head height: just over 20 ft/s crashes on
// the tick of the first touch, just under the rider stays on.
TEST_F(crash_ride, IntoAStatue) {
    struct {
        double speed;
        bool crash;
    } cases[] = {{19.6, false}, {20.4, true}, {15, false}, {30, true}};
    for (auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.speed << " ft/s");
        spawn("yz125", 256, 400);
        crash_tick = -1;
        first_statue_bits = 0;
        statue.count = 0;
        settle();
        // Riding, the rider sits further back than standing: let it take up
        // its riding place first, then set the speed again.
        b->clutch = 0;  // no engine braking on the way
        launch(k.speed);
        full_run(1);
        dVector3 f;
        dBodyVectorToWorld(frame(), 0, 0, -1, f);
        double v[3] = {f[0] * k.speed, f[1] * k.speed, f[2] * k.speed};
        move_whole_bike(v);
        // A ball at head height 0.2 ft ahead of the rider's set (whose
        // working spheres the last collision placed in the world).
        const shape *rs = b->rider_shape;
        ASSERT_TRUE(rs);
        float top = -1e9f, front = 1e9f, x = 0;
        for (int i = 0; i < rs->count; i++) {
            const shape_sphere &q = rs->spheres[i];
            top = std::max(top, q.centre[1] + q.radius);
            if (q.centre[2] - q.radius < front) front = q.centre[2] - q.radius, x = q.centre[0];
        }
        place_statue(x, top, front - 0.2f - 0.8f, 0.8f);
        // A soft ball (a bale): the rider's head is stopped gently enough
        // for the impact test to stay quiet, so only the statue's own
        // trigger decides.
        statue_sphere.kp = 150;
        statue_sphere.kd = 15;
        int touch = -1;
        double touch_speed = 0;
        for (int i = 0; i < 256 && bad_ticks == 0 && touch < 0; i++) {
            const dReal *v = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
            double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            full_tick();
            if (statue_bits) touch = race_clock.tick, touch_speed = speed;
        }
        ASSERT_GE(touch, 0);
        EXPECT_EQ(first_statue_bits, PART_RIDER);
        EXPECT_NEAR(touch_speed, k.speed, 0.2);
        full_run(1);
        ASSERT_EQ(bad_ticks, 0);
        if (k.crash)
            EXPECT_EQ(crash_tick, touch);
        else
            EXPECT_EQ(crash_tick, -1) << "touch at " << touch;
        bike_destroy(b);
        b = nullptr;
    }
}

// Dropped from 2 ft onto its wheels, standing or riding, level or landing on
// one wheel, a bike never crashes; from high enough it does.
TEST_F(crash_ride, TwoFootDropNeverCrashes) {
    struct {
        const char *model;
        double speed;
        double pitch_degrees;
    } cases[] = {{"yz125", 0, 0},        {"yz125", 30, 0},        {"yz125", 20, 12}, {"yz125", 20, -12},
                 {"450sxf(2013)", 0, 0}, {"450sxf(2013)", 40, 0}, {"rs50yz", 10, 0}};
    for (auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.model << " at " << k.speed << " ft/s, pitch " << k.pitch_degrees);
        spawn(k.model, 256, 420, (float)k.pitch_degrees);
        crash_tick = -1;
        // spawn leaves the lower tyre touching; 2 ft of clear air under it.
        bike_translate(b, 0, 2.2f, 0);
        if (k.speed > 0) launch(k.speed);
        full_run(3);
        ASSERT_EQ(bad_ticks, 0);
        EXPECT_EQ(crash_tick, -1);
        bike_destroy(b);
        b = nullptr;
    }
    spawn("yz125", 256, 256);
    crash_tick = -1;
    bike_translate(b, 0, 60, 0);
    full_run(4);
    ASSERT_EQ(bad_ticks, 0);
    EXPECT_GT(crash_tick, 0);
}

// A rider who falls off a standing bike lies for the crash time plus the
// knockout, the timer held only on the ticks the rider moves at 2 ft/s or
// more, and is then back on the seat; the bike rides on without a new crash.
TEST_F(crash_ride, BackOnTheBikeAtCrashTimePlusKnockout) {
    for (int knockout : {0, 100}) {
        SCOPED_TRACE(testing::Message() << "knockout " << knockout);
        spawn("yz125", 256, 256);
        crash_tick = -1;
        settle();
        auto seat_offset = [&] {
            const dReal *rp = dBodyGetPosition(b->bodies[BODY_RIDER]);
            dVector3 local;
            dBodyGetPosRelPoint(frame(), rp[0], rp[1], rp[2], local);
            return std::vector<double>{local[0], local[1], local[2]};
        };
        std::vector<double> seated = seat_offset();
        b->crash_count = 3;
        knockout_table[3] = knockout;
        crash_start(b);
        ASSERT_EQ(b->crash_timer, 512 + knockout);
        int start = race_clock.tick, held = 0, back = -1;
        after_step = [&] {
            if (b->crash_timer <= 0) return;
            const dReal *v = dBodyGetLinearVel(b->bodies[BODY_RIDER]);
            if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] >= 4) held++;
        };
        for (int i = 0; i < 4000 && bad_ticks == 0 && back < 0; i++) {
            full_tick();
            if (b->crash_timer == 0)
                back = race_clock.tick;
            else
                ASSERT_FALSE(rider_attached());
        }
        after_step = nullptr;
        ASSERT_EQ(bad_ticks, 0);
        ASSERT_GT(back, 0);
        EXPECT_EQ(back, start + 512 + knockout + held);
        // It falls for a moment; the pull-back draws it in slower than it
        // would need to hold the timer.
        EXPECT_LT(held, 128);
        EXPECT_TRUE(rider_attached());
        EXPECT_EQ(b->crash_count, 4);
        crash_tick = -1;
        full_run(2);
        ASSERT_EQ(bad_ticks, 0);
        EXPECT_EQ(crash_tick, -1);
        // And sits where it sat before the fall.
        std::vector<double> now = seat_offset();
        for (int k = 0; k < 3; k++) EXPECT_NEAR(now[k], seated[k], 0.05);
        bike_destroy(b);
        b = nullptr;
    }
}

// A rider thrown at speed by a statue slides, lies, and is back on the bike
// wherever the bike has got to; nothing turns non-finite on the way.
TEST_F(crash_ride, ThrownRiderComesBack) {
    spawn("450sxf(2013)", 256, 440);
    settle();
    const dReal *rp = dBodyGetPosition(b->bodies[BODY_RIDER]);
    place_statue((float)rp[0], (float)rp[1] + 2.4f, (float)rp[2] - 8, 1.0f);
    launch(45);
    full_run(1);
    ASSERT_EQ(bad_ticks, 0);
    ASSERT_GT(crash_tick, 0);
    for (int i = 0; i < 30 * 128 && bad_ticks == 0 && b->crash_timer > 0; i++) full_tick();
    ASSERT_EQ(bad_ticks, 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_TRUE(rider_attached());
    full_run(2);
    EXPECT_EQ(bad_ticks, 0);
}

namespace {

double height_sum() {
    double s = 0;
    int c = track_terrain.samples_per_side;
    for (int i = 0; i < c * c; i++) s += track_terrain.heights[i];
    return s;
}

double soil_removed(const std::vector<float> &before) {
    double s = 0;
    for (size_t i = 0; i < before.size(); i++) s += std::max(0.0, (double)before[i] - track_terrain.heights[i]);
    return s;
}

}  // namespace

// Riding hard across dirt with erosion on digs ruts behind the bike; the
// soil is moved, not made: with a brush wide against the grid the height sum
// stays put to a small part of the soil moved. A locked track is not changed.
TEST_F(crash_ride, RutsMoveSoilWithoutMakingIt) {
    render_settings.erode_rate = 100;
    erosion_params &e = track_terrain.tile_erosion[0];
    tile_default_erosion(&e);
    e.radius = 16;
    e.depth = 4;
    for (int locked : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "locked " << locked);
        track_terrain.edits_locked = locked;
        spawn("450sxf(2013)", 256, 480);
        settle();
        std::vector<float> before(
            track_terrain.heights,
            track_terrain.heights + (size_t)track_terrain.samples_per_side * track_terrain.samples_per_side);
        double sum0 = height_sum();
        after_step = [&] { bike_dig_ruts(b); };
        int n = 4 * 128;
        for (int i = 0; i < n && bad_ticks == 0; i++) {
            b->throttle = 1;
            full_tick();
        }
        after_step = nullptr;
        ASSERT_EQ(bad_ticks, 0);
        double moved = soil_removed(before);
        if (locked) {
            EXPECT_EQ(moved, 0);
            EXPECT_EQ(height_sum(), sum0);
        } else {
            EXPECT_GT(moved, 1.0);
            EXPECT_LT(std::fabs(height_sum() - sum0), 0.01 * moved);
            // A rut along the way, and nothing dug ahead of the bike.
            float x = (float)frame_pos()[0], z = (float)frame_pos()[2];
            float lowest = 0;
            for (float zz = z + 20; zz < 470; zz += 1) lowest = std::min(lowest, terrain_height(&track_terrain, x, zz));
            EXPECT_LT(lowest, -0.01f);
            EXPECT_EQ(terrain_height(&track_terrain, x, z - 8), 0.0f);
        }
        bike_destroy(b);
        b = nullptr;
        for (size_t i = 0; i < before.size(); i++) track_terrain.heights[i] = 0;
        dJointGroupEmpty(contact_group);
    }
    track_terrain.edits_locked = 0;
    render_settings.erode_rate = 0;
}

namespace {

struct throw_record {
    float pos[3];
    const roost_params *params;
};
std::vector<throw_record> thrown;
int record_throw(const float p[3], const float *, const roost_params *r) {
    thrown.push_back({{p[0], p[1], p[2]}, r});
    return 1;
}

// Particles of one tick per wheel and slot.
struct tick_counts {
    int n[2][TILE_ROOST_SLOTS] = {};
    bool touching[2] = {};
    bool slipping[2] = {};
};

}  // namespace

// Roost from a bike pulling away hard and then skidding to a stop: the particles of
// each slot per tick are the slot's count rounded down or up at its fraction,
// within the frequency's budget; the rolling front wheel throws only splash.
TEST_F(crash_ride, RoostCountsFollowTheMaterial) {
    roost_params *slots = track_terrain.tile_roost[0];
    for (int k = 0; k < TILE_ROOST_SLOTS; k++) tile_default_roost(&slots[k]), slots[k].kind = 0;
    slots[0].kind = 1;
    slots[0].count = 2.4f;
    slots[0].slip_threshold = 2;
    slots[1].kind = 2;
    slots[1].count = 0.5f;
    roost_spawn = record_throw;
    rng_seed(99);
    struct {
        int frequency;
        double mean_kind1, mean_splash;
        int lo, hi;
    } cases[] = {{1000, 2.4, 0.5, 2, 3}, {250, 2.2, 0.5, 2, 3}, {150, 1.5, 0.5, 1, 2}};
    for (auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "frequency " << k.frequency);
        render_settings.roost_frequency = k.frequency;
        spawn("yz125", 256, 480);
        settle();
        std::vector<tick_counts> log;
        for (int i = 0; i < 5 * 128 && bad_ticks == 0; i++) {
            // Pulling away, then skidding on the rear brake.
            b->throttle = i < 3 * 128 ? 1.0f : 0.0f;
            b->rear_brake_control = i < 3 * 128 ? 0.0f : 1.0f;
            thrown.clear();
            tick_counts t;
            bike_wheel *w[2] = {&b->front_contact, &b->rear_contact};
            bike_collide_terrain(b);
            for (int j = 0; j < 2; j++) {
                t.touching[j] = w[j]->depth > 0;
                const float *cv = w[j]->contact_velocity;
                t.slipping[j] = cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2] >= 4;
            }
            bike_emit_roost(b, 1);
            for (auto &p : thrown) {
                float d[2];
                for (int j = 0; j < 2; j++) {
                    float dx = p.pos[0] - w[j]->contact_point[0], dz = p.pos[2] - w[j]->contact_point[2];
                    d[j] = dx * dx + dz * dz;
                }
                t.n[d[1] < d[0] ? 1 : 0][p.params - slots]++;
            }
            log.push_back(t);
            dWorldStep(ode_world, sim_dt);
            dJointGroupEmpty(contact_group);
            race_clock.tick++;
            bike_step(b);
            for (dBodyID body : b->bodies)
                if (!vtest::body_finite(body)) bad_ticks++;
        }
        ASSERT_EQ(bad_ticks, 0);
        for (int j = 0; j < 2; j++) {
            double s1 = 0, s2 = 0;
            int n1 = 0, n2 = 0;
            for (auto &t : log) {
                if (!t.touching[j]) {
                    EXPECT_EQ(t.n[j][0] + t.n[j][1], 0);
                    continue;
                }
                n2++;
                s2 += t.n[j][1];
                EXPECT_LE(t.n[j][1], 1);
                if (t.slipping[j]) {
                    n1++;
                    s1 += t.n[j][0];
                    EXPECT_GE(t.n[j][0], k.lo);
                    EXPECT_LE(t.n[j][0], k.hi);
                } else {
                    EXPECT_EQ(t.n[j][0], 0);
                }
            }
            ASSERT_GT(n2, 400);
            EXPECT_NEAR(s2 / n2, k.mean_splash, 4 * std::sqrt(0.25 / n2));
            if (j == 1) {
                ASSERT_GT(n1, 100);  // the driven wheel spins
                EXPECT_NEAR(s1 / n1, k.mean_kind1, 4 * std::sqrt(0.25 / n1));
            } else {
                EXPECT_LT(n1, n2 / 10);  // the rolling wheel hardly slips
            }
        }
        bike_destroy(b);
        b = nullptr;
    }
    roost_spawn = spawn_particle;
}
