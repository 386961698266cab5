// Whole-bike collisions: terrain with the grip factor and the upside-down
// crash, track objects, and bike against bike with the grace counter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "vehicle/bike.h"
#include "vehicle/collide.h"
#include "vehicle/course.h"
#include "vehicle/crash.h"
#include "vehicle/shape.h"
#include "vehicle/sphere_collide.h"
#include "vehicle/world.h"
#include "vehicle_fixture.h"

namespace {

// Handed over as the turn of a set whose spheres are already in world coordinates, so that nothing
// rotates them a second time.
const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A statue's set: spheres already in world coordinates (no master).
struct fixed_object {
    // Owns the storage that s.spheres points into. A copied fixed_object would still point at the
    // original's vector, so the tests build each one in place and keep it alive through the call.
    std::vector<shape_sphere> spheres;
    shape s{};
    // The sphere goes in before data() is taken, since a later push_back could move the storage.
    // The bounding radius equals the sphere's own, which holds only while callers pass the
    // sphere's centre as the set's position.
    fixed_object(float x, float y, float z, float r) {
        spheres.push_back(shape_sphere{{x, y, z}, r, 1, 2500, 250});
        s.count = 1;
        s.spheres = spheres.data();
        s.bounding_radius = r;
    }
};

// Joints of other types on the body are passed over, so the count tells whether a collision bound
// this part by contacts.
int contact_joints(dBodyID body) {
    int n = 0;
    for (int i = 0; i < dBodyGetNumJoints(body); i++)
        if (dJointGetType(dBodyGetJoint(body, i)) == dJointTypeContact) n++;
    return n;
}

void move_body(dBodyID body, double dx, double dy, double dz) {
    const dReal *p = dBodyGetPosition(body);
    dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
}

// Only the position is taken over; the body keeps its own rotation and velocity, and its joints
// are not consulted.
void put_body(dBodyID body, const dReal *at) { dBodySetPosition(body, at[0], at[1], at[2]); }

// Bike a exists in every test, while b and c stay null until a test makes them. Tests usually keep
// the second bike well away and bring a single body back, so that a reported contact can be traced
// to that part.
struct collide_test : vtest::world_test {
    bike *a = nullptr, *b = nullptr, *c = nullptr;
    void SetUp() override {
        vtest::world_test::SetUp();
        for (int &k : knockout_table) k = 0;
        // A known tick, which the front wheel test reads back from last_bike_contact_tick.
        race_clock.tick = 500;
        a = bike_create("yz125", 1, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(a->rider_shape && a->frame_shape && a->front_wheel_shape);
    }
    void TearDown() override {
        // Bikes go before the base class takes the world down. A test that destroys one itself
        // must null the pointer, or it would be destroyed twice here.
        for (bike *k : {a, b, c})
            if (k) bike_destroy(k);
        vtest::world_test::TearDown();
    }
    // The caller must store the result in b or c for TearDown to release it.
    bike *another(float x) {
        bike *k = bike_create("yz125", 2, "2", nullptr, nullptr, nullptr, nullptr);
        bike_translate(k, x, 0, 0);
        return k;
    }
    // Forward is -z, so a positive v drives the frame ahead. The other bodies keep their
    // velocities.
    void frame_speed(bike *k, float v) { dBodySetLinearVel(k->bodies[BODY_FRAME], 0, 0, -v); }
};

}  // namespace

// With arcade physics the expected factors fall in a straight line from 1 upright to 0.625 at a
// lean of pi/4, then stay there: a lean of 0.3 gives 1 - 0.375 * 0.3 / 0.7854 = 0.85676. The sign
// of the lean makes no difference, and without arcade physics the factor stays 1.
TEST_F(collide_test, GripFactorByLean) {
    struct {
        int arcade;
        double lean, grip;
    } cases[] = {{0, 0.8, 1}, {1, 0, 1}, {1, 0.3, 0.85676}, {1, -0.3, 0.85676}, {1, 0.8, 0.625}, {1, 1.4, 0.625}};
    for (auto &k : cases) {
        bike_set_arcade_physics(a, k.arcade);
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, k.lean);
        dBodySetRotation(a->bodies[BODY_FRAME], r);
        EXPECT_NEAR(bike_grip_factor(a), k.grip, 1e-4) << k.arcade << " " << k.lean;
    }
    // Pointing straight up: a defined, finite factor.
    dMatrix3 r;
    // The last case left arcade physics on, so this pose goes through the lean calculation and not
    // the plain factor of 1.
    dRFromAxisAndAngle(r, 1, 0, 0, M_PI / 2);
    dBodySetRotation(a->bodies[BODY_FRAME], r);
    EXPECT_TRUE(std::isfinite(bike_grip_factor(a)));
}

TEST_F(collide_test, UpsideDownRiderOnTheGround) {
    // The third row is the one that crashes; the others each block it. Speed must exceed 5, since
    // exactly 5 passes, and a negative grace counter or a crash timer already running prevents a
    // new crash.
    struct {
        bool upside_down;
        float speed, grace;
        int timer;
        bool crash;
    } cases[] = {
        {false, 40, 0, 0, false},    {true, 5.0f, 0, 0, false}, {true, 5.01f, 0, 0, true},
        {true, 5.01f, -1, 0, false}, {true, 30, 0, 300, false},
    };
    for (auto &k : cases) {
        bike_reset(a);
        bike_translate(a, 100, 40, 100);  // the bike well clear of the ground
        dBodyID rider = a->bodies[BODY_RIDER];
        const dReal *p = dBodyGetPosition(rider);
        dBodySetPosition(rider, p[0], 0.5, p[2]);  // the rider's set in the ground
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, k.upside_down ? M_PI : 0);
        dBodySetRotation(rider, r);
        dBodySetLinearVel(rider, k.speed, 0, 0);
        a->grace_counter = k.grace;
        a->crash_timer = k.timer;
        // Compared as a difference, so crashes counted in earlier cases don't matter.
        int before = a->crash_count;
        EXPECT_TRUE(bike_collide_terrain(a));
        EXPECT_EQ(a->crash_count - before, k.crash ? 1 : 0) << k.upside_down << " " << k.speed;
        EXPECT_EQ(a->stall_flag, 1);  // the rider is a part that stalls the run
        // No world step runs here, so contacts left in the group would carry over into the next
        // case.
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(collide_test, StallFlagFromPartsNotFrame) {
    struct {
        int body;
        int stall;
    } cases[] = {{BODY_SWINGARM, 1}, {BODY_FORK_LOWER, 1}, {BODY_FRAME, 0}};
    for (auto &k : cases) {
        bike_reset(a);
        bike_translate(a, 100, 40, 100);
        // Nothing touches at this height, which shows that the contact found below comes from the
        // one lowered body.
        EXPECT_FALSE(bike_collide_terrain(a));
        const dReal *p = dBodyGetPosition(a->bodies[k.body]);
        dBodySetPosition(a->bodies[k.body], p[0], 0.2, p[2]);
        EXPECT_TRUE(bike_collide_terrain(a));
        EXPECT_EQ(a->stall_flag, k.stall) << k.body;
        EXPECT_GT(contact_joints(a->bodies[k.body]), 0);
        EXPECT_EQ(a->crash_timer, 0);
        dJointGroupEmpty(contact_group);
    }
}

TEST_F(collide_test, RiderIntoAStatue) {
    // What counts is the rider's speed relative to the statue's body, and it must exceed 20: 30
    // against 12 leaves 18 and no crash. The sphere stands on the +x side, yet -21 crashes too, so
    // moving away from it is no exemption.
    struct {
        float rider_speed, statue_body_speed;
        bool crash;
    } cases[] = {{20, 0, false}, {21, 0, true}, {30, 12, false}, {-21, 0, true}};
    for (auto &k : cases) {
        bike_reset(a);
        const dReal *rp = dBodyGetPosition(a->bodies[BODY_RIDER]);
        // The near side of the sphere lies 1.5 - 1 = 0.5 ft from the rider's body centre, close
        // enough for the sets to overlap.
        fixed_object st((float)rp[0] + 1.5f, (float)rp[1], (float)rp[2], 1.0f);
        dBodySetLinearVel(a->bodies[BODY_RIDER], k.rider_speed, 0, 0);
        dBodyID object = nullptr;
        if (k.statue_body_speed != 0) {
            object = dBodyCreate(ode_world);
            dBodySetLinearVel(object, k.statue_body_speed, 0, 0);
        }
        const float pos[3] = {st.spheres[0].centre[0], st.spheres[0].centre[1], st.spheres[0].centre[2]};
        int bits = bike_collide_object(a, &st.s, object, pos, identity);
        EXPECT_TRUE(bits & PART_RIDER);
        EXPECT_EQ(a->crash_timer > 0, k.crash) << k.rider_speed;
        // The statue is fixed: the rider's contacts bind the rider alone.
        dBodyID rider = a->bodies[BODY_RIDER];
        for (int i = 0; i < dBodyGetNumJoints(rider); i++) {
            dJointID j = dBodyGetJoint(rider, i);
            // A null body in an ODE joint stands for the fixed world. Cases with a moving statue
            // body are left out, because their contacts may name both bodies.
            if (dJointGetType(j) != dJointTypeContact || object) continue;
            EXPECT_TRUE(dJointGetBody(j, 0) == nullptr || dJointGetBody(j, 1) == nullptr);
        }
        dJointGroupEmpty(contact_group);
        if (object) dBodyDestroy(object);
    }
}

// Both bikes point the same way, so 12 and 8 are forward speeds. The faster one gets the grace of
// 192, while both are stamped with the tick of the contact.
TEST_F(collide_test, HeadOnFrontWheelsRaiseOnlyTheFasterBike) {
    b = another(50);
    // B's front wheel on A's front wheel.
    put_body(b->bodies[BODY_FRONT_WHEEL], dBodyGetPosition(a->bodies[BODY_FRONT_WHEEL]));
    move_body(b->bodies[BODY_FRONT_WHEEL], 0, 0, -0.5);
    frame_speed(a, 12);
    frame_speed(b, 8);
    // The returned bits name parts of the second bike, here b.
    int hit = bike_collide_bike(a, b, 0);
    EXPECT_TRUE(hit & PART_FRONT_WHEEL);
    EXPECT_EQ(a->grace_counter, 192);
    EXPECT_EQ(b->grace_counter, 0);
    EXPECT_EQ(a->last_bike_contact_tick, 500);
    EXPECT_EQ(b->last_bike_contact_tick, 500);
    EXPECT_GT(contact_joints(b->bodies[BODY_FRONT_WHEEL]), 0);
}

TEST_F(collide_test, FrontIntoLowerForkIsAHit) {
    // A must do at least 10 and b at least 5, both limits included, and b must not be in a crash.
    // The third row shows that b's own speed counts: the gap of 5.1 is larger than in the first
    // row, yet no grace is given.
    struct {
        float va, vb;
        int b_crash;
        float a_grace;
    } cases[] = {{10, 5, 0, 256}, {9.9f, 5, 0, 0}, {10, 4.9f, 0, 0}, {10, 5, 100, 0}};
    for (auto &k : cases) {
        b = another(50);
        // Only B's lower fork on A's front wheel.
        put_body(b->bodies[BODY_FORK_LOWER], dBodyGetPosition(a->bodies[BODY_FRONT_WHEEL]));
        move_body(b->bodies[BODY_FORK_LOWER], 0, 0, -0.6);
        frame_speed(a, k.va);
        frame_speed(b, k.vb);
        b->crash_timer = k.b_crash;
        a->grace_counter = 0;
        // A nonzero marker, so that the contact clearing it shows even in the cases that give no
        // grace.
        a->recent_line_ids[2] = 9;
        int hit = bike_collide_bike(a, b, 0);
        EXPECT_EQ(hit & ~PART_FORK_LOWER, 0) << hit;
        EXPECT_TRUE(hit & PART_FORK_LOWER);
        EXPECT_EQ(a->grace_counter, k.a_grace) << k.va << " " << k.vb;
        EXPECT_EQ(b->grace_counter, 0);
        EXPECT_EQ(a->recent_line_ids[2], 0);
        dJointGroupEmpty(contact_group);
        bike_destroy(b);
        b = nullptr;
        // The clock stays at 500 through all the cases. Left at that stamp, a's next contact would
        // count as its second in the same tick and be handled by forces instead of joints.
        a->last_bike_contact_tick = -1;
    }
}

// A is already bound to b by contact joints when c arrives, so c is pushed by forces alone and
// gets no joints.
TEST_F(collide_test, SecondContactOfATickActsByForces) {
    b = another(50);
    c = another(100);
    dWorldSetGravity(ode_world, 0, 0, 0);
    // A's frame in B's frame, then C's frame in A's frame in the same tick.
    put_body(b->bodies[BODY_FRAME], dBodyGetPosition(a->bodies[BODY_FRAME]));
    move_body(b->bodies[BODY_FRAME], 0.3, 0, 0);
    ASSERT_TRUE(bike_collide_bike(a, b, 0));
    EXPECT_GT(contact_joints(b->bodies[BODY_FRAME]), 0);
    put_body(c->bodies[BODY_FRAME], dBodyGetPosition(a->bodies[BODY_FRAME]));
    move_body(c->bodies[BODY_FRAME], -0.3, 0, 0);
    // Cleared so that the force read afterwards comes from the collision alone.
    for (dBodyID body : c->bodies) dBodySetForce(body, 0, 0, 0);
    ASSERT_TRUE(bike_collide_bike(c, a, 0));
    for (dBodyID body : c->bodies) EXPECT_EQ(contact_joints(body), 0);
    const dReal *f = dBodyGetForce(c->bodies[BODY_FRAME]);
    double mag = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    EXPECT_GT(mag, 0);
    // The force may reach at most 1000 for each pair of spheres: sets of 3 and 4 spheres would
    // make 12 pairs and a limit of 12000. The small extra allows for rounding.
    int pairs = c->frame_shape->count * a->frame_shape->count;
    EXPECT_LE(mag, 1000.0 * pairs + 1e-3);
    // Joints on one side and forces on the other act in the same step, with the frames deep inside
    // each other; the bodies must still come out finite.
    dWorldStep(ode_world, sim_dt);
    for (bike *k : {a, b, c})
        for (dBodyID body : k->bodies) EXPECT_TRUE(vtest::body_finite(body));
}

TEST_F(collide_test, RemoteFlagOnlyTestsTheFront) {
    b = another(50);
    // A's frame on B's front wheel, online: reported, but no joint and no force.
    put_body(b->bodies[BODY_FRONT_WHEEL], dBodyGetPosition(a->bodies[BODY_FRAME]));
    // Any force found after the call must then have come from it, which allows the exact
    // comparison with zero.
    for (dBodyID body : b->bodies) dBodySetForce(body, 0, 0, 0);
    int hit = bike_collide_bike(a, b, 1);
    EXPECT_TRUE(hit & PART_FRONT_WHEEL);
    EXPECT_EQ(contact_joints(b->bodies[BODY_FRONT_WHEEL]), 0);
    const dReal *f = dBodyGetForce(b->bodies[BODY_FRONT_WHEEL]);
    EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 0);
}

TEST_F(collide_test, MissingSetsAreSkipped) {
    b = another(50);
    put_body(b->bodies[BODY_FRAME], dBodyGetPosition(a->bodies[BODY_FRAME]));
    std::free(a->frame_shape);
    // Nulled after the free, both to stand for a missing set and to keep the bike's destruction
    // from freeing it again.
    a->frame_shape = nullptr;
    std::free(b->frame_shape);
    b->frame_shape = nullptr;
    std::free(a->rider_shape);
    a->rider_shape = nullptr;
    int hit = bike_collide_bike(a, b, 0);
    EXPECT_EQ(hit & PART_FRAME, 0);
    bike_reset(a);
    bike_translate(a, 100, 40, 100);
    // Low enough for a rider's set to meet the ground, so the false result shows that the missing
    // set was skipped.
    dBodySetPosition(a->bodies[BODY_RIDER], 100, 0.3, 100);
    EXPECT_FALSE(bike_collide_terrain(a));
    fixed_object st(100, 0.3f, 100, 2);
    EXPECT_EQ(bike_collide_object(a, &st.s, nullptr, st.spheres[0].centre, identity) & PART_RIDER, 0);
}

// A set the bike's reach rules out touches none of its parts, in any pose of
// the bike; sets close enough to touch are never ruled out.
TEST_F(collide_test, ASetOutOfReachTouchesNoPart) {
    // A fixed seed gives the same sequence on every run. The product wraps, as unsigned arithmetic
    // may, and the 16 bits above the lowest 8 become a fraction from 0 up to just under 1: 0x8000
    // gives 0.5, so next(0.1, 2.0) returns 1.05.
    unsigned v = 777;
    auto next = [&v](float lo, float hi) {
        v = v * 1103515245u + 12345u;
        return lo + (hi - lo) * (float)((v >> 8) & 0xffff) / 65536.0f;
    };
    bike_translate(a, 200, 3, 200);
    int touched = 0, ruled_out = 0;
    for (int pose = 0; pose < 8; pose++) {
        // Lean the bike and move its parts about its frame a little.
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, next(-1.2f, 1.2f));
        dBodySetRotation(a->bodies[BODY_FRAME], R);
        // The shifts add up from pose to pose, as the bike isn't reset, so the parts can drift
        // further apart than 0.3 ft. The lean is set afresh each time.
        for (dBodyID body : a->bodies) move_body(body, next(-0.3f, 0.3f), next(-0.3f, 0.3f), next(-0.3f, 0.3f));
        // Taken after the parts have moved, and good for all the sets of this pose because nothing
        // moves the bike in the inner loop.
        const float reach = bike_reach(a);
        const dReal *f = dBodyGetPosition(a->bodies[BODY_FRAME]);
        for (int i = 0; i < 1500; i++) {
            float r = next(0.1f, 2.0f);
            fixed_object o((float)f[0] + next(-8, 8), (float)f[1] + next(-6, 6), (float)f[2] + next(-8, 8), r);
            int bits = bike_collide_shapes(a, &o.s, nullptr, o.spheres[0].centre, identity, PAIR_TEST, 0);
            // The rule runs one way: a set ruled out must touch nothing, but one within reach may
            // still miss every part.
            if (!bike_within_reach(a, reach, o.spheres[0].centre, r)) {
                ruled_out++;
                ASSERT_EQ(bits, 0) << "pose " << pose << " set " << i;
            }
            touched += bits != 0;
        }
    }
    // Of the 12000 sets tried, enough must fall on each side, or the check in the loop could pass
    // without having tested anything.
    EXPECT_GT(touched, 500);
    EXPECT_GT(ruled_out, 2000);
}
