// A wheel against the terrain: friction and rolling-resistance curves, the
// contact's stiffness and friction direction, the contact search over the
// grid triangles, the probe, and a lone wheel resting on its tyre.
#include "vehicle_fixture.h"

#include <cstring>

#include "terrain/terrain.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"
#include "vehicle/geometry.h"
#include "vehicle/ground_triangles.h"
#include "vehicle/wheel.h"
#include "vehicle/world.h"

namespace {

struct WheelTest : vtest::world_test {
    bike_wheel w{};
    void SetUp() override {
        world_test::SetUp();
        w.body = dBodyCreate(ode_world);
        dMass m;
        dMassSetSphereTotal(&m, 0.5, 0.8);
        dBodySetMass(w.body, &m);
        w.axle[0] = 1;
        w.ring_radius = 0.8333f;
        w.tube_radius = 0.3333f;
        terrain &t = track_terrain;
        friction_point f[TILE_CURVE_POINTS] = {{1.0f, 10}, {1.0f, 40}};
        roll_point r[TILE_CURVE_POINTS] = {{4, 8, 1}};
        for (int k = 0; k < TILE_CURVE_POINTS; k++) {
            t.tile_friction[0][k] = f[k];
            t.tile_roll_resist[0][k] = r[k];
        }
    }
    void place(float x, float y, float z) { dBodySetPosition(w.body, x, y, z); }
    float height_under() const { return w.ring_radius + w.tube_radius; }
};

}  // namespace

TEST(WheelCurves, FrictionLinearInSquaredSpeed) {
    friction_point c[TILE_CURVE_POINTS] = {{1.0f, 10}, {0.5f, 20}};
    struct {
        float speed, mu;
    } cases[] = {{0, 1.0f}, {9.9f, 1.0f}, {15, 0.791667f}, {20, 0.5f}, {50, 0.5f}};
    for (auto &k : cases) EXPECT_NEAR(wheel_curve_friction(c, k.speed * k.speed), k.mu, 1e-5f) << k.speed;

    // A full curve of eight points: beyond the last key its value holds.
    friction_point full[TILE_CURVE_POINTS];
    for (int i = 0; i < TILE_CURVE_POINTS; i++) full[i] = {1.0f - 0.1f * i, 5.0f * (i + 1)};
    EXPECT_NEAR(wheel_curve_friction(full, 1e6f), 0.3f, 1e-6f);
    // Repeated and falling keys and a speed that is not a number never give NaN.
    friction_point odd[TILE_CURVE_POINTS] = {{1.0f, 10}, {0.2f, 10}, {0.7f, 5}, {0.4f, 30}};
    for (float q : {0.0f, 99.0f, 100.0f, 101.0f, 500.0f, 1e9f, NAN})
        EXPECT_TRUE(std::isfinite(wheel_curve_friction(odd, q)));
}

TEST(WheelCurves, RollingResistanceLinearInSpeed) {
    roll_point c[TILE_CURVE_POINTS] = {{2, 4, 10}, {6, 12, 20}};
    struct {
        float w, a, b;
    } cases[] = {{5, 2, 4}, {15, 4, 8}, {20, 6, 12}, {99, 6, 12}};
    for (auto &k : cases) {
        float a, b;
        wheel_curve_roll(c, k.w, &a, &b);
        EXPECT_FLOAT_EQ(a, k.a) << k.w;
        EXPECT_FLOAT_EQ(b, k.b) << k.w;
    }
}

TEST(WheelCurves, StiffnessFromDepth) {
    struct {
        float depth, kp, kd;
    } cases[] = {{0.5f * 0.3333f, 4000, 487.5f}, {0.3333f, 25000, 2500}, {2.0f, 25000, 2500}, {1e-6f, 1000, 200}};
    for (auto &k : cases) {
        float kp, kd;
        wheel_stiffness(wheel_depth_ratio(k.depth, 0.3333f), &kp, &kd);
        EXPECT_NEAR(kp, k.kp, 0.05f) << k.depth;
        EXPECT_NEAR(kd, k.kd, 0.005f) << k.depth;
    }
}

TEST(WheelCurves, FrictionDirection) {
    float up[3] = {0, 1, 0}, axle[3] = {1, 0, 0}, d[3];
    // Sliding forward (-z): across the slide.
    float slide[3] = {0, 0, -3};
    ASSERT_EQ(wheel_friction_direction(up, slide, axle, d), 1);
    EXPECT_NEAR(d[0], -1, 1e-6f);
    // Rolling without slip (contact point below 1/32 ft/s): normal x axle,
    // which lies along the rolling direction.
    float still[3] = {0.02f, 0, 0.02f};
    ASSERT_EQ(wheel_friction_direction(up, still, axle, d), 1);
    EXPECT_NEAR(d[2], -1, 1e-6f);
    EXPECT_NEAR(d[0], 0, 1e-6f);
    // A wheel lying flat and still: no direction, a plain contact.
    float zero[3] = {0, 0, 0};
    EXPECT_EQ(wheel_friction_direction(up, zero, up, d), 0);
}

TEST(WheelCurves, NormalFixUp) {
    struct {
        float in[3], out[3];
    } cases[] = {
        {{0.6f, -0.8f, 0}, {1, 0, 0}},    // downward, long horizontal part: horizontal
        {{0.02f, -1, 0.02f}, {0, 1, 0}},  // horizontal part under 1/32: straight up
        {{0, 2, 0}, {0, 1, 0}},           // upward ones are only normalised
        {{NAN, 1, 0}, {0, 1, 0}},         // a broken normal becomes up
    };
    for (auto &c : cases) {
        float n[3] = {c.in[0], c.in[1], c.in[2]};
        wheel_fix_normal(n);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(n[i], c.out[i], 1e-6f) << c.in[0] << "," << c.in[1];
    }
}

TEST_F(WheelTest, TileTypeClampsToTheBorder) {
    terrain &t = track_terrain;
    int side = 1 << t.size_exponent;
    t.tilemap[0] = 3;
    t.tilemap[side - 1] = 4;
    t.tilemap[(side - 1) * side] = 5;
    EXPECT_EQ(wheel_tile_type(&t, -100, -100), 3);
    EXPECT_EQ(wheel_tile_type(&t, 1e6f, -3), 4);
    EXPECT_EQ(wheel_tile_type(&t, 2, 1e9f), 5);
    EXPECT_EQ(wheel_tile_type(&t, NAN, NAN), 3);
}

TEST_F(WheelTest, ContactOnFlatAndSlopedGround) {
    place(100.5f, height_under() - 0.1f, 60.3f);
    float p[3], n[3], d;
    ASSERT_EQ(wheel_terrain_contact(&track_terrain, &w, p, n, &d), 1);
    EXPECT_NEAR(d, 0.1f, 1e-4f);
    EXPECT_NEAR(n[1], 1, 1e-6f);
    EXPECT_NEAR(p[1], -0.1f, 1e-4f);

    // A plane rising 1 in 4 along z (about 14 degrees).
    terrain &t = track_terrain;
    int c = t.samples_per_side;
    for (int z = 0; z < c; z++)
        for (int x = 0; x < c; x++) t.heights[z * c + x] = 0.25f * z * t.spacing;
    float zc = 60.3f, ground = 0.25f * zc;
    float cosa = 1 / std::sqrt(1 + 0.0625f);
    // Upright wheel whose tube dips 0.05 below the slope along its normal.
    float lift = (w.ring_radius + w.tube_radius - 0.05f) / cosa;
    place(100.5f, ground + lift, zc);
    ASSERT_EQ(wheel_terrain_contact(&t, &w, p, n, &d), 1);
    EXPECT_NEAR(n[1], cosa, 1e-4f);
    EXPECT_NEAR(n[2], -0.25f * cosa, 1e-4f);
    EXPECT_NEAR(d, 0.05f, 2e-3f);

    float pp[3] = {9, 9, 9}, pn[3] = {9, 9, 9}, pd = 9;
    ASSERT_EQ(wheel_terrain_probe(&t, &w, pp, pn, &pd), 1);
    EXPECT_GT(pd, 0.0f);
    EXPECT_NEAR(pn[1], cosa, 1e-4f);
}

TEST_F(WheelTest, InTheAirNothingHappens) {
    place(100, 5, 100);
    w.depth = 0.2f;
    w.contact_point[0] = 7;
    w.feedback.f1[1] = 123;
    EXPECT_EQ(wheel_collide_terrain(&track_terrain, &w, 1), 0);
    EXPECT_EQ(w.depth, 0.0f);
    EXPECT_EQ(w.contact_point[0], 7.0f);
    EXPECT_EQ(w.feedback.f1[1], 123.0);
    EXPECT_EQ(dBodyGetNumJoints(w.body), 0);
    const dReal *f = dBodyGetForce(w.body);
    EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 0.0);
    float p[3] = {1, 2, 3}, n[3] = {4, 5, 6}, d = 7;
    EXPECT_EQ(wheel_terrain_probe(&track_terrain, &w, p, n, &d), 0);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(d, 7.0f);
}

TEST_F(WheelTest, BrokenStateMakesNoContact) {
    place(NAN, 0, 0);
    EXPECT_EQ(wheel_collide_terrain(&track_terrain, &w, 1), 0);
    EXPECT_EQ(dBodyGetNumJoints(w.body), 0);
}

TEST_F(WheelTest, RollingResistanceFadesBelowOneFootPerSecond) {
    // Drag a + (b - a) m with curve (a 4, b 8): measured at the same depth for
    // ground speeds of 0.5, 1 and 3 ft/s.
    float fx[3];
    float speeds[3] = {0.5f, 1.0f, 3.0f};
    for (int k = 0; k < 3; k++) {
        dBodySetForce(w.body, 0, 0, 0);
        place(100, height_under() - 0.5f * w.tube_radius, 100);
        dBodySetLinearVel(w.body, speeds[k], 0, 0);
        ASSERT_EQ(wheel_collide_terrain(&track_terrain, &w, 1), 1);
        fx[k] = (float)dBodyGetForce(w.body)[0];
        dJointGroupEmpty(contact_group);
    }
    EXPECT_NEAR(fx[1], -6.0f, 1e-3f);  // m = 0.5: D = 6, speed 1
    EXPECT_NEAR(fx[0], 0.5f * fx[1], 1e-4f);
    EXPECT_NEAR(fx[2], fx[1], 1e-4f);  // a unit direction above 1 ft/s
    EXPECT_EQ(dBodyGetForce(w.body)[1], 0.0);
}

TEST_F(WheelTest, LoneWheelSettlesAtItsPredictedDepth) {
    // Mass 0.5 slug: 16 lbf carried by (24000 (d/r)^3 + 1000) d.
    dMass m;
    dBodyGetMass(w.body, &m);
    double load = m.mass * 32;
    double lo = 0, hi = w.tube_radius;
    for (int i = 0; i < 60; i++) {
        double d = 0.5 * (lo + hi), q = d / w.tube_radius;
        ((24000 * q * q * q + 1000) * d < load ? lo : hi) = d;
    }
    place(200, height_under(), 200);
    for (int i = 0; i < 128 * 8; i++) {
        wheel_collide_terrain(&track_terrain, &w, 1);
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
        ASSERT_TRUE(vtest::body_finite(w.body));
    }
    EXPECT_NEAR(height_under() - dBodyGetPosition(w.body)[1], lo, 1e-3);
    EXPECT_NEAR(w.feedback.f1[1], load, 0.02 * load);
    EXPECT_NEAR(dBodyGetPosition(w.body)[0], 200, 1e-3);
}

TEST_F(WheelTest, SearchFindsTheDeepestTriangleOnRoughGround) {
    // Rough ground and wheels in many poses: the search must agree with the
    // torus test run over every triangle of the cells under the wheel, split
    // along alternating diagonals.
    terrain &t = track_terrain;
    int c = t.samples_per_side;
    for (int z = 0; z < c; z++)
        for (int x = 0; x < c; x++)
            t.heights[z * c + x] = 0.8f * std::sin(x * 0.9f) * std::cos(z * 0.7f) + 0.3f * ((x * 7 + z * 13) % 5);
    const float s = t.spacing;
    auto vertex = [&](int x, int z, float *v) {
        int cx = x < 0 ? 0 : (x > c - 1 ? c - 1 : x), cz = z < 0 ? 0 : (z > c - 1 ? c - 1 : z);
        v[0] = x * s;
        v[1] = t.heights[cz * c + cx];
        v[2] = z * s;
    };
    unsigned seed = 12345;
    auto rnd = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xffff) / 65535.0f;
    };
    int contacts = 0;
    for (int n = 0; n < 400; n++) {
        float px = 20 + 40 * rnd(), pz = 20 + 40 * rnd();
        float ground = terrain_height(&t, px, pz);
        place(px, ground + 0.5f + 1.2f * rnd(), pz);
        dMatrix3 r;
        dRFromEulerAngles(r, 0.6f * (rnd() - 0.5f), 6.3f * rnd(), 1.2f * (rnd() - 0.5f));
        dBodySetRotation(w.body, r);
        float p[3], nn[3], d = 0;
        int got = wheel_terrain_contact(&t, &w, p, nn, &d);

        dVector3 ax;
        dBodyVectorToWorld(w.body, 1, 0, 0, ax);
        float P[3] = {px, (float)dBodyGetPosition(w.body)[1], pz}, A[3] = {(float)ax[0], (float)ax[1], (float)ax[2]};
        float e = w.ring_radius + w.tube_radius, best = 0;
        for (int z = (int)std::floor((pz - e) / s); z < (int)std::ceil((pz + e) / s); z++)
            for (int x = (int)std::floor((px - e) / s); x < (int)std::ceil((px + e) / s); x++) {
                int f = (x % 2 == z % 2);
                geo_triangle tri[2];
                vertex(x, z, tri[0].v[0]);
                vertex(x, z + 1, tri[0].v[1]);
                vertex(x + 1, z + f, tri[0].v[2]);
                vertex(x + 1, z + 1, tri[1].v[0]);
                vertex(x + 1, z, tri[1].v[1]);
                vertex(x, z + 1 - f, tri[1].v[2]);
                for (auto &tr : tri) {
                    float tp[3], tn[3];
                    best = std::fmax(best, torus_triangle_depth(P, A, w.ring_radius, w.tube_radius, &tr, tp, tn));
                }
            }
        ASSERT_EQ(got, best > 0 ? 1 : 0) << n;
        if (got) {
            EXPECT_FLOAT_EQ(d, best) << n;
            EXPECT_NEAR(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2], 1.0f, 1e-5f);
            contacts++;
        }
    }
    EXPECT_GT(contacts, 100);
    EXPECT_LT(contacts, 400);
}

TEST_F(WheelTest, SearchPassesOverOnlyTrianglesThatCannotWin) {
    // The search leaves out triangles and edges that cannot be deeper than the
    // deepest found so far. Over several grounds and many poses (resting at
    // every depth, leaning, on cell edges and corners) its contact must be
    // the very one the full torus test over every triangle of the cells
    // finds, in grid order, to the last bit.
    terrain &t = track_terrain;
    const int c = t.samples_per_side;
    const float s = t.spacing;
    struct ground {
        const char *name;
        float (*height)(int x, int z, float s);
    } grounds[] = {
        {"flat", [](int, int, float) { return 3.0f; }},
        {"rough", [](int x, int z,
                     float) { return 0.8f * std::sin(x * 0.9f) * std::cos(z * 0.7f) + 0.3f * ((x * 7 + z * 13) % 5); }},
        {"gentle hills",
         [](int x, int z, float s) { return 2.0f * std::sin(x * s * 0.05f) + 1.5f * std::cos(z * s * 0.07f); }},
        {"steep bank", [](int x, int z, float s) { return 0.9f * x * s + 0.1f * std::sin(z * 1.3f); }},
    };
    unsigned seed = 777;
    auto rnd = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xffff) / 65535.0f;
    };
    for (const ground &g : grounds) {
        for (int z = 0; z < c; z++)
            for (int x = 0; x < c; x++) t.heights[z * c + x] = g.height(x, z, s);
        int contacts = 0;
        for (int n = 0; n < 600; n++) {
            float px = 20 + 40 * rnd(), pz = 20 + 40 * rnd();
            // One pose in three on a grid line, one in six on a grid corner.
            if (n % 3 == 0) px = s * std::round(px / s);
            if (n % 6 == 0) pz = s * std::round(pz / s);
            float lean = (n % 4 == 0) ? 0.0f : 1.4f * (rnd() - 0.5f);
            dMatrix3 rot;
            dRFromEulerAngles(rot, 0.3f * (rnd() - 0.5f), 6.3f * rnd(), lean);
            dBodySetRotation(w.body, rot);
            float ground_y = terrain_height(&t, px, pz);
            place(px, ground_y + height_under() - 1.5f * w.tube_radius * rnd(), pz);

            float p[3] = {}, nn[3] = {}, d = 0;
            int got = wheel_terrain_contact(&t, &w, p, nn, &d);

            const dReal *pos = dBodyGetPosition(w.body);
            dVector3 ax;
            dBodyVectorToWorld(w.body, w.axle[0], w.axle[1], w.axle[2], ax);
            float P[3] = {(float)pos[0], (float)pos[1], (float)pos[2]};
            float A[3] = {(float)ax[0], (float)ax[1], (float)ax[2]};
            float e = w.ring_radius + w.tube_radius, best = 0, bp[3] = {}, bn[3] = {0, 1, 0};
            for (int z = (int)std::floor((P[2] - e) * t.inv_spacing); z < (int)std::ceil((P[2] + e) * t.inv_spacing);
                 z++)
                for (int x = (int)std::floor((P[0] - e) * t.inv_spacing);
                     x < (int)std::ceil((P[0] + e) * t.inv_spacing); x++) {
                    geo_triangle tri[2];
                    ground_cell_triangles(&t, x, z, tri);
                    for (auto &tr : tri) {
                        float tp[3], tn[3];
                        float td = torus_triangle_depth(P, A, w.ring_radius, w.tube_radius, &tr, tp, tn);
                        if (td > best) {
                            best = td;
                            std::memcpy(bp, tp, sizeof bp);
                            std::memcpy(bn, tn, sizeof bn);
                        }
                    }
                }
            ASSERT_EQ(got, best > 0 ? 1 : 0) << g.name << " pose " << n;
            if (!got) continue;
            contacts++;
            wheel_fix_normal(bn);
            EXPECT_EQ(std::memcmp(&d, &best, sizeof d), 0) << g.name << " pose " << n << ": " << d << " " << best;
            EXPECT_EQ(std::memcmp(p, bp, sizeof p), 0) << g.name << " pose " << n;
            EXPECT_EQ(std::memcmp(nn, bn, sizeof nn), 0) << g.name << " pose " << n;
        }
        // Most poses dip into the ground, a few clear it.
        EXPECT_GT(contacts, 300) << g.name;
    }
}

TEST(WheelGeometry, FlooredTorusTestKeepsEveryContactDeeperThanItsFloor) {
    // Against single triangles of many shapes: wherever the full test finds a
    // contact deeper than the floor, the floored test gives the same depth,
    // point and normal to the last bit; elsewhere it reports nothing deeper.
    unsigned seed = 4242;
    auto rnd = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (float)((seed >> 8) & 0xffff) / 65535.0f;
    };
    const float R = 0.8333f, r = 0.3333f;
    int deeper = 0, passed_over = 0;
    for (int n = 0; n < 20000; n++) {
        float cx = 200 * rnd(), cz = 200 * rnd(), size = 0.5f + 3 * rnd();
        geo_triangle tri;
        float corner[3][2] = {{0, 0}, {0, 1}, {1, (n & 1) ? 1.0f : 0.0f}};
        for (int k = 0; k < 3; k++) {
            tri.v[k][0] = cx + size * corner[k][0];
            tri.v[k][1] = 10 + 1.5f * (rnd() - 0.5f);
            tri.v[k][2] = cz + size * corner[k][1];
        }
        float p[3] = {cx + size * (1.6f * rnd() - 0.3f), 10 + R + r - 1.2f * rnd(), cz + size * (1.6f * rnd() - 0.3f)};
        float yaw = 6.3f * rnd(), lean = 1.6f * (rnd() - 0.5f);
        float a[3] = {std::cos(yaw) * std::cos(lean), std::sin(lean), std::sin(yaw) * std::cos(lean)};
        float fp[3], fn[3];
        float full = torus_triangle_depth(p, a, R, r, &tri, fp, fn);
        float floors[] = {0.0f, 0.5f * r * rnd(), full > 0 ? full * (0.9f + 0.2f * rnd()) : r * rnd()};
        for (float floor : floors) {
            float gp[3], gn[3];
            float got = torus_triangle_depth_above(p, a, R, r, &tri, floor, gp, gn);
            if (full > floor) {
                deeper++;
                ASSERT_EQ(std::memcmp(&got, &full, sizeof got), 0) << n << " floor " << floor;
                ASSERT_EQ(std::memcmp(gp, fp, sizeof gp), 0) << n;
                ASSERT_EQ(std::memcmp(gn, fn, sizeof gn), 0) << n;
            } else {
                passed_over++;
                ASSERT_FALSE(got > floor) << n << " floor " << floor << ": " << got << " full " << full;
            }
        }
    }
    EXPECT_GT(deeper, 1000);
    EXPECT_GT(passed_over, 1000);
}
