// Spheres and sphere sets against the terrain, each other and wheels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/geometry.h"
#include "vehicle/ground_triangles.h"
#include "vehicle/shape.h"
#include "vehicle/sphere_collide.h"
#include "vehicle/wheel.h"
#include "vehicle/world.h"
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

namespace {

// A rough grid: steep, uneven slopes, so that the highest corner of a cell
// is far from the ground under most points of it.
void make_rough(terrain *t) {
    int c = t->samples_per_side;
    for (int z = 0; z < c; z++)
        for (int x = 0; x < c; x++) t->heights[z * c + x] = (float)((x * 7919 + z * 104729) % 23) * 0.35f;
}

// The deepest contact over every triangle of the sphere's cells, each
// triangle asked: what point_terrain_contact must find.
int every_triangle_contact(const terrain *t, const float X[3], float r, float point[3], float normal[3], float *depth) {
    float s = t->spacing, best = 0, bp[3] = {}, bn[3] = {0, 1, 0};
    int x0 = (int)std::floor((X[0] - r) / s), x1 = (int)std::ceil((X[0] + r) / s);
    int z0 = (int)std::floor((X[2] - r) / s), z1 = (int)std::ceil((X[2] + r) / s);
    for (int z = z0; z < z1; z++)
        for (int x = x0; x < x1; x++) {
            geo_triangle tri[2];
            ground_cell_triangles(t, x, z, tri);
            for (const geo_triangle &g : tri) {
                float p[3], n[3];
                float d = point_triangle_depth(X, r, &g, p, n);
                if (d > best) {
                    best = d;
                    std::copy(p, p + 3, bp);
                    std::copy(n, n + 3, bn);
                }
            }
        }
    if (!(best > 0)) return 0;
    wheel_fix_normal(bn);
    std::copy(bp, bp + 3, point);
    std::copy(bn, bn + 3, normal);
    *depth = best;
    return 1;
}

// Deterministic numbers in [lo, hi).
struct sequence {
    unsigned v = 12345;
    float next(float lo, float hi) {
        v = v * 1103515245u + 12345u;
        return lo + (hi - lo) * (float)((v >> 8) & 0xffff) / 65536.0f;
    }
};

}  // namespace

// The ground test passes over spheres and triangles that cannot be reached;
// over rough ground, near the edge and from below, it finds exactly the
// contact that asking every triangle finds.
TEST_F(sphere_test, GroundContactIsTheDeepestOfEveryTriangle) {
    make_rough(&track_terrain);
    sequence q;
    int touching = 0, clear = 0;
    for (int i = 0; i < 4000; i++) {
        float r = q.next(0.05f, 1.5f);
        // Inside the grid, and across its edge where the border samples repeat.
        float X[3] = {q.next(-4, 60), 0, q.next(-4, 60)};
        if (i % 2) X[0] = q.next(500, 516);
        X[1] = terrain_height(&track_terrain, X[0], X[2]) + q.next(-2.5f * r, 9.0f * r);
        float p[3] = {}, n[3] = {}, d = 0, ep[3] = {}, en[3] = {}, ed = 0;
        int got = point_terrain_contact(&track_terrain, X, r, p, n, &d);
        int want = every_triangle_contact(&track_terrain, X, r, ep, en, &ed);
        ASSERT_EQ(got, want) << "sphere " << i << " at " << X[0] << " " << X[1] << " " << X[2] << " r " << r;
        if (!want) {
            clear++;
            continue;
        }
        touching++;
        EXPECT_EQ(d, ed);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(p[k], ep[k]);
            EXPECT_EQ(n[k], en[k]);
        }
    }
    // Both kinds were asked in numbers.
    EXPECT_GT(touching, 400);
    EXPECT_GT(clear, 400);
}

// A set above the ground as a whole, and one with a single low sphere: the
// set reports exactly what its spheres report one by one.
TEST_F(sphere_test, SetOnRoughGroundTouchesWhenAnySphereDoes) {
    make_rough(&track_terrain);
    test_set set(
        {sphere(0, 0, 0, 0.5f), sphere(1.5f, 0.5f, 0, 0.4f), sphere(-1, 2, 0.5f, 0.8f), sphere(0, 3, 0, 0.3f)});
    sequence q;
    int touched_sets = 0;
    for (int i = 0; i < 1000; i++) {
        float p[3] = {q.next(8, 100), 0, q.next(8, 100)};
        p[1] = terrain_height(&track_terrain, p[0], p[2]) + q.next(-1, 8);
        float a = q.next(0, 6.28f), c = std::cos(a), s = std::sin(a);
        const float m[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
        int got = shape_collide_terrain(&set.copy, nullptr, p, m, &track_terrain);
        int want = 0;
        for (const shape_sphere &sp : set.world_spheres) {
            float cp[3], cn[3], cd;
            want |= every_triangle_contact(&track_terrain, sp.centre, sp.radius, cp, cn, &cd);
        }
        ASSERT_EQ(got, want) << "set " << i;
        touched_sets += got;
    }
    EXPECT_GT(touched_sets, 100);
    EXPECT_LT(touched_sets, 900);
}

// Two sets side by side in every turn: the pair test reports an overlap
// exactly when some sphere of one overlaps some sphere of the other.
TEST_F(sphere_test, SetPairOverlapsExactlyWhenTwoOfItsSpheresDo) {
    test_set a({sphere(0, 0, 0, 0.5f), sphere(2, 0, 0, 0.3f), sphere(0, 1.5f, 0.5f, 0.6f)});
    test_set b({sphere(0, 0, 0, 0.4f), sphere(0, 0, 1.8f, 0.5f), sphere(-1, 1, 0, 0.2f), sphere(0, 2.5f, 0, 0.7f)});
    sequence q;
    int overlaps = 0;
    for (int i = 0; i < 3000; i++) {
        const float pa[3] = {100, 10, 100}, pb[3] = {100 + q.next(-4, 4), 10 + q.next(-4, 4), 100 + q.next(-4, 4)};
        float u = q.next(0, 6.28f), v = q.next(0, 6.28f);
        const float ma[9] = {std::cos(u), -std::sin(u), 0, std::sin(u), std::cos(u), 0, 0, 0, 1};
        const float mb[9] = {std::cos(v), 0, std::sin(v), 0, 1, 0, -std::sin(v), 0, std::cos(v)};
        int got = shape_pair_collide(&a.copy, nullptr, pa, ma, &b.copy, nullptr, pb, mb, PAIR_TEST);
        // A pair whose bounding spheres miss is not placed: its spheres are not asked then.
        float D[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        float reach = a.copy.bounding_radius + b.copy.bounding_radius;
        if (!(D[0] * D[0] + D[1] * D[1] + D[2] * D[2] < reach * reach)) continue;
        int want = 0;
        for (const shape_sphere &x : a.world_spheres)
            for (const shape_sphere &y : b.world_spheres)
                want |= sphere_pair_collide(&x, nullptr, &y, nullptr, PAIR_TEST, nullptr);
        ASSERT_EQ(got, want) << "pair " << i;
        overlaps += got;
    }
    EXPECT_GT(overlaps, 200);
}
