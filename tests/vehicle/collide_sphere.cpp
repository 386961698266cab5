// Spheres and sphere sets against the terrain, each other and wheels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "vehicle/bike.h"
#include "vehicle/contact.h"
#include "vehicle/sphere_collide.h"
#include "vehicle_fixture.h"

namespace {

// A sphere set in memory: a master in body coordinates and the working copy
// the collision code rewrites.
struct test_set {
    shape master{}, copy{};
    std::vector<shape_sphere> body_spheres, world_spheres;
    explicit test_set(std::vector<shape_sphere> spheres) : body_spheres(spheres), world_spheres(spheres) {
        float bound = 0;
        for (auto &s : spheres)
            bound = std::max(
                bound, std::sqrt(s.centre[0] * s.centre[0] + s.centre[1] * s.centre[1] + s.centre[2] * s.centre[2]) +
                           s.radius);
        master.count = copy.count = (int)spheres.size();
        master.spheres = body_spheres.data();
        copy.spheres = world_spheres.data();
        copy.master = &master;
        master.bounding_radius = copy.bounding_radius = bound;
    }
};

shape_sphere sphere(float x, float y, float z, float r, float mu = 1, float kp = 2500, float kd = 250) {
    return shape_sphere{{x, y, z}, r, mu, kp, kd};
}

int contact_joints(dBodyID body) {
    int n = 0;
    for (int i = 0; i < dBodyGetNumJoints(body); i++)
        if (dJointGetType(dBodyGetJoint(body, i)) == dJointTypeContact) n++;
    return n;
}

dBodyID sphere_body(float mass, float radius, float x, float y, float z) {
    dBodyID b = dBodyCreate(ode_world);
    dMass m;
    dMassSetSphereTotal(&m, mass, radius);
    dBodySetMass(b, &m);
    dBodySetPosition(b, x, y, z);
    return b;
}

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct sphere_test : vtest::world_test {};

}  // namespace

TEST_F(sphere_test, SphereOnFlatGroundAndBeyondTheEdge) {
    float p[3], n[3], d;
    const float inside[3] = {10.3f, 0.5f, 20.6f};
    ASSERT_TRUE(point_terrain_contact(&track_terrain, inside, 1, p, n, &d));
    EXPECT_NEAR(d, 0.5f, 1e-6f);
    EXPECT_NEAR(n[1], 1, 1e-6f);
    EXPECT_NEAR(p[0], 10.3f, 1e-5f);
    EXPECT_NEAR(p[1], -0.5f, 1e-6f);
    EXPECT_NEAR(p[2], 20.6f, 1e-5f);

    const float above[3] = {10, 1.0f, 10};  // exactly touching is no contact
    p[0] = 99;
    EXPECT_FALSE(point_terrain_contact(&track_terrain, above, 1, p, n, &d));
    EXPECT_EQ(p[0], 99);

    // Beyond the grid the ground continues at the border height.
    for (float &h : std::span(track_terrain.heights, 129 * 129)) h = 3;
    const float outside[3] = {-30, 3.25f, 600};
    ASSERT_TRUE(point_terrain_contact(&track_terrain, outside, 0.5f, p, n, &d));
    EXPECT_NEAR(d, 0.25f, 1e-5f);
    EXPECT_NEAR(n[1], 1, 1e-6f);
}

TEST_F(sphere_test, SphereOverTwoTrianglesTakesTheDeeper) {
    // A ridge: the sample at (3, 3) is raised, so the triangles around it tilt.
    track_terrain.heights[3 * 129 + 3] = 2;
    const float c[3] = {3 * 4 + 1.0f, 1.5f, 3 * 4 + 0.5f};
    float p[3], n[3], d;
    ASSERT_TRUE(point_terrain_contact(&track_terrain, c, 1.2f, p, n, &d));
    // Flat ground alone would not reach the sphere (1.5 up, radius 1.2): the
    // contact is the deepest of the tilted triangles around the raised sample.
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    EXPECT_NEAR(len, 1, 1e-5f);
    EXPECT_GT(n[1], 0);
    EXPECT_LT(n[1], 0.99f);  // tilted: the ridge's slope won over the flat triangles
    EXPECT_GT(d, 0);
    // The sphere's one joint comes from that triangle only.
    test_set set({sphere(0, 0, 0, 1.2f)});
    dBodyID body = sphere_body(1, 1, c[0], c[1], c[2]);
    ASSERT_TRUE(shape_collide_terrain(&set.copy, body, c, identity, &track_terrain));
    EXPECT_EQ(contact_joints(body), 1);
}

TEST_F(sphere_test, SetWithoutBodyOnlyTestsButPlacesItsCentres) {
    test_set set({sphere(0, 0, -2, 0.5f), sphere(1, 0, 0, 0.5f)});
    // A quarter turn about y: body x goes to world -z, body -z goes to world -x.
    const float rot[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    const float pos[3] = {100, 0.25f, 100};
    dBodyID body = sphere_body(1, 1, 100, 0.25f, 100);
    EXPECT_TRUE(shape_collide_terrain(&set.copy, nullptr, pos, rot, &track_terrain));
    EXPECT_EQ(contact_joints(body), 0);
    EXPECT_NEAR(set.copy.spheres[0].centre[0], 98, 1e-5f);
    EXPECT_NEAR(set.copy.spheres[0].centre[2], 100, 1e-5f);
    EXPECT_NEAR(set.copy.spheres[1].centre[0], 100, 1e-5f);
    EXPECT_NEAR(set.copy.spheres[1].centre[2], 99, 1e-5f);
    // With the body: one joint per touching sphere; a set in the air touches nothing.
    EXPECT_TRUE(shape_collide_terrain(&set.copy, body, pos, rot, &track_terrain));
    EXPECT_EQ(contact_joints(body), 2);
    const float high[3] = {100, 5, 100};
    EXPECT_FALSE(shape_collide_terrain(&set.copy, body, high, rot, &track_terrain));
    EXPECT_EQ(contact_joints(body), 2);
}

TEST_F(sphere_test, GroundUsesItsOwnSpringNotTheSpheres) {
    // A 1-slug ball on a sphere of kp 25000 settles where 2500 lbf/ft carry
    // its 32 lbf: 0.0128 ft deep (25000 would give a tenth of that).
    test_set set({sphere(0, 0, 0, 1, 1, 25000, 2500)});
    dBodyID body = sphere_body(1, 1, 50, 1, 50);
    for (int tick = 0; tick < 1280; tick++) {
        float p[3], m[9];
        body_pose(body, p, m);
        shape_collide_terrain(&set.copy, body, p, m, &track_terrain);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
        ASSERT_TRUE(vtest::body_finite(body));
    }
    EXPECT_NEAR(1 - dBodyGetPosition(body)[1], 0.0128, 0.0005);
}

TEST_F(sphere_test, DirectionalSphereFriction) {
    // Friction along the direction across (mu) and along it (mu2): a ball
    // sliding along x with direction x slows by mu2 g; along z by mu g; with
    // the direction parallel to the normal, mu alone acts both ways.
    struct {
        float dir[3];
        float vx, vz;
        double decel;
    } cases[] = {
        {{1, 0, 0}, 20, 0, 0.25 * 32},
        {{1, 0, 0}, 0, 20, 1.0 * 32},
        {{0, 1, 0}, 20, 0, 1.0 * 32},
    };
    for (auto &c : cases) {
        dBodyID body = sphere_body(1, 1, 60, 0.95f, 60);
        dBodySetLinearVel(body, c.vx, 0, c.vz);
        dBodySetAngularVel(body, 0, 0, 0);
        dMass m;
        dBodyGetMass(body, &m);
        dMassAdjust(&m, 1);
        double v0 = 20, v1 = 0;
        for (int tick = 0; tick < 32; tick++) {
            const dReal *p = dBodyGetPosition(body);
            float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
            EXPECT_TRUE(sphere_collide_terrain_dir(&track_terrain, centre, 1, 1, 0.25f, c.dir, body));
            dBodySetAngularVel(body, 0, 0, 0);  // slide, do not roll
            dWorldStep(ode_world, sim_dt);
            dJointGroupEmpty(contact_group);
        }
        const dReal *v = dBodyGetLinearVel(body);
        v1 = std::hypot(v[0], v[2]);
        EXPECT_NEAR((v0 - v1) / (32 * sim_dt), c.decel, 0.15 * c.decel) << c.dir[0] << c.dir[1] << c.vx;
        dBodyDestroy(body);
    }
    // No contact: no joint and 0.
    dBodyID body = sphere_body(1, 1, 60, 5, 60);
    const float centre[3] = {60, 5, 60}, dir[3] = {1, 0, 0};
    EXPECT_FALSE(sphere_collide_terrain_dir(&track_terrain, centre, 1, 1, 0.25f, dir, body));
    EXPECT_EQ(contact_joints(body), 0);
}

TEST_F(sphere_test, SpherePairGeometry) {
    shape_sphere a = sphere(0, 0, 0, 1), b = sphere(1.5f, 0, 0, 1);
    dBodyID ba = sphere_body(1, 1, 0, 0, 0);
    bike_wheel rec{};
    rec.feedback.f1[0] = 7;
    dBodySetLinearVel(ba, 0, 3, 0);
    EXPECT_TRUE(sphere_pair_collide(&a, ba, &b, nullptr, PAIR_TEST, &rec));
    EXPECT_NEAR(rec.depth, 0.5f, 1e-6f);
    EXPECT_NEAR(rec.contact_point[0], 0.75f, 1e-6f);
    EXPECT_NEAR(rec.contact_normal[0], 1, 1e-6f);
    EXPECT_NEAR(rec.contact_velocity[1], 3, 1e-6f);
    EXPECT_EQ(rec.feedback.f1[0], 0);
    EXPECT_EQ(contact_joints(ba), 0);

    shape_sphere touching = sphere(2, 0, 0, 1);
    EXPECT_FALSE(sphere_pair_collide(&a, ba, &touching, nullptr, PAIR_JOINT, nullptr));

    // No bodies: overlapping, and nothing else (the record stays as it was).
    bike_wheel untouched{};
    untouched.depth = -5;
    EXPECT_TRUE(sphere_pair_collide(&a, nullptr, &b, nullptr, PAIR_JOINT, &untouched));
    EXPECT_EQ(untouched.depth, -5);
}

TEST_F(sphere_test, CoincidentCentresStayFinite) {
    shape_sphere a = sphere(5, 5, 5, 1), b = sphere(5, 5, 5, 0.5f);
    dBodyID ba = sphere_body(1, 1, 5, 5, 5), bb = sphere_body(1, 0.5f, 5, 5, 5);
    dWorldSetGravity(ode_world, 0, 0, 0);
    bike_wheel rec{};
    for (int mode : {PAIR_JOINT, PAIR_FORCE}) {
        ASSERT_TRUE(sphere_pair_collide(&a, ba, &b, bb, mode, &rec));
        for (float c : rec.contact_normal) EXPECT_TRUE(std::isfinite(c));
        EXPECT_NEAR(rec.depth, 1.5f, 1e-6f);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
        EXPECT_TRUE(vtest::body_finite(ba));
        EXPECT_TRUE(vtest::body_finite(bb));
    }
}

TEST_F(sphere_test, ForcePairIsDampedSpringClamped) {
    dWorldSetGravity(ode_world, 0, 0, 0);
    shape_sphere a = sphere(0, 0, 0, 1), b = sphere(1.9f, 0, 0, 1);
    struct {
        float va, vb;
        double force;
    } cases[] = {
        {0, 0, 0.1 * 2500},             // spring alone: 250 lbf
        {1, -1, 2 * 250 + 0.1 * 2500},  // closing at 2 ft/s: 750 lbf
        {10, -10, 1000},                // 5250 clamped
        {-10, 10, -1000},               // parting fast: pulled, clamped
    };
    for (auto &c : cases) {
        dBodyID ba = sphere_body(1, 1, 0, 0, 0), bb = sphere_body(1, 1, 1.9f, 0, 0);
        dBodySetLinearVel(ba, c.va, 0, 0);
        dBodySetLinearVel(bb, c.vb, 0, 0);
        ASSERT_TRUE(sphere_pair_collide(&a, ba, &b, bb, PAIR_FORCE, nullptr));
        EXPECT_NEAR(dBodyGetForce(bb)[0], c.force, 1e-2) << c.va;
        EXPECT_NEAR(dBodyGetForce(ba)[0], -c.force, 1e-2) << c.va;
        EXPECT_EQ(contact_joints(ba) + contact_joints(bb), 0);
        dBodyDestroy(ba);
        dBodyDestroy(bb);
    }
    // An idle body takes no force; the other still does.
    dBodyID ba = sphere_body(1, 1, 0, 0, 0), bb = sphere_body(1, 1, 1.9f, 0, 0);
    dBodyDisable(ba);
    sphere_pair_collide(&a, ba, &b, bb, PAIR_FORCE, nullptr);
    EXPECT_EQ(dBodyGetForce(ba)[0], 0);
    EXPECT_NEAR(dBodyGetForce(bb)[0], 250, 1e-2);
}

TEST_F(sphere_test, JointAgainstStatuePushesTheBodyAlone) {
    dWorldSetGravity(ode_world, 0, 0, 0);
    // The statue's sphere is A (no body), the part's is B: the part is bound
    // alone and pushed along A -> B.
    shape_sphere statue = sphere(0, 0, 0, 2), part = sphere(2.5f, 0, 0, 1);
    dBodyID body = sphere_body(1, 1, 2.5f, 0, 0);
    ASSERT_TRUE(sphere_pair_collide(&statue, nullptr, &part, body, PAIR_JOINT, nullptr));
    ASSERT_EQ(contact_joints(body), 1);
    dJointID j = dBodyGetJoint(body, 0);
    EXPECT_EQ(dJointGetBody(j, 0), body);
    EXPECT_EQ(dJointGetBody(j, 1), nullptr);
    dWorldStep(ode_world, sim_dt);
    dJointGroupEmpty(contact_group);
    EXPECT_GT(dBodyGetLinearVel(body)[0], 0);
    // The other way round, the body on A: pushed against the normal.
    dBodyID other = sphere_body(1, 1, -2.5f, 0, 0);
    shape_sphere left = sphere(-2.5f, 0, 0, 1);
    ASSERT_TRUE(sphere_pair_collide(&left, other, &statue, nullptr, PAIR_JOINT, nullptr));
    EXPECT_EQ(dJointGetBody(dBodyGetJoint(other, 0), 1), other);
    dWorldStep(ode_world, sim_dt);
    EXPECT_LT(dBodyGetLinearVel(other)[0], 0);
}

TEST_F(sphere_test, SetPairBoundingTestAndEveryPair) {
    test_set a({sphere(0, 0, 0, 1), sphere(0, 0, -1.5f, 1)});
    test_set b({sphere(0, 0, 0, 1), sphere(0.5f, 0, 0, 0.2f)});
    dBodyID ba = sphere_body(1, 1, 0, 0, 0), bb = sphere_body(1, 1, 1.5f, 0, 0);
    const float pa[3] = {0, 0, 0}, pb_far[3] = {10, 0, 0}, pb[3] = {1.5f, 0, 0};
    a.copy.spheres[0].centre[0] = 77;  // a marker the bounding test must not overwrite
    EXPECT_FALSE(shape_pair_collide(&a.copy, ba, pa, identity, &b.copy, bb, pb_far, identity, PAIR_JOINT));
    EXPECT_EQ(a.copy.spheres[0].centre[0], 77);
    ASSERT_TRUE(shape_pair_collide(&a.copy, ba, pa, identity, &b.copy, bb, pb, identity, PAIR_JOINT));
    EXPECT_EQ(a.copy.spheres[0].centre[0], 0);
    // (0,0,0)r1 meets (1.5,0,0)r1 and (2,0,0)r0.2 is out of reach; (0,0,-1.5)r1
    // reaches (1.5,0,0)r1 only at 2.12 > 2: one joint.
    EXPECT_EQ(contact_joints(bb), 1);
    EXPECT_FALSE(shape_pair_collide(nullptr, ba, pa, identity, &b.copy, bb, pb, identity, PAIR_JOINT));
}

TEST_F(sphere_test, WheelAgainstSet) {
    dBodyID wb = sphere_body(0.5f, 1, 0, 3, 0);
    bike_wheel w{};
    w.body = wb;
    w.axle[0] = 1;
    w.ring_radius = 0.8333f;
    w.tube_radius = 0.3333f;
    // Two spheres under the tyre: the lower one barely touches, the other is
    // deeper; the wheel in the air takes the deeper one.
    float bottom = 3 - 0.8333f - 0.3333f;
    test_set set({sphere(0, bottom - 0.5f + 0.05f, 0.3f, 0.5f), sphere(0, bottom - 0.5f + 0.2f, 0, 0.5f)});
    const float origin[3] = {0, 0, 0};
    ASSERT_TRUE(shape_wheel_collide(&set.copy, nullptr, origin, identity, &w, PAIR_TEST));
    EXPECT_NEAR(w.depth, 0.2f, 1e-4f);
    EXPECT_NEAR(w.contact_normal[1], -1, 1e-4f);            // from the ring toward the set
    EXPECT_NEAR(w.contact_point[1], bottom + 0.1f, 1e-4f);  // the middle of the overlap
    EXPECT_EQ(contact_joints(wb), 0);

    // A wheel that touched the ground this tick keeps its ground contact.
    w.depth = 0.01f;
    w.contact_normal[1] = 1;
    ASSERT_TRUE(shape_wheel_collide(&set.copy, nullptr, origin, identity, &w, PAIR_JOINT));
    EXPECT_EQ(w.depth, 0.01f);
    EXPECT_EQ(w.contact_normal[1], 1);
    EXPECT_EQ(contact_joints(wb), 2);  // but both spheres still push on it

    // Out of reach: 0 and the set's centres untouched.
    const float far[3] = {0, -10, 0};
    set.copy.spheres[0].centre[0] = 55;
    EXPECT_FALSE(shape_wheel_collide(&set.copy, nullptr, far, identity, &w, PAIR_JOINT));
    EXPECT_EQ(set.copy.spheres[0].centre[0], 55);
}

TEST_F(sphere_test, FlatWheelAgainstSphereOnItsAxis) {
    // A wheel lying flat with a sphere right on its axis: the ring's nearest
    // point falls back to a fixed direction and nothing turns into NaN.
    dBodyID wb = sphere_body(0.5f, 1, 0, 1, 0);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, M_PI / 2);  // axle now along world y
    dBodySetRotation(wb, r);
    bike_wheel w{};
    w.body = wb;
    w.axle[0] = 1;
    w.ring_radius = 0.8333f;
    w.tube_radius = 0.3333f;
    test_set set({sphere(0, 1, 0, 0.9f)});
    const float origin[3] = {0, 0, 0};
    ASSERT_TRUE(shape_wheel_collide(&set.copy, nullptr, origin, identity, &w, PAIR_JOINT));
    for (float c : w.contact_normal) EXPECT_TRUE(std::isfinite(c));
    for (float c : w.contact_point) EXPECT_TRUE(std::isfinite(c));
    dWorldStep(ode_world, sim_dt);
    EXPECT_TRUE(vtest::body_finite(wb));
}
