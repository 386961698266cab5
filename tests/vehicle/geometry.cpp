// Geometric primitives: nearest ring point, plane helpers, and the sphere and
// torus depth tests against one triangle.
#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/geometry.h"

namespace {

geo_triangle flat_tri() { return geo_triangle{{{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}}; }

void expect_vec(const float *v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

float dist_to_ring(const float p[3], const float a[3], float R, const float x[3]) {
    float q[3];
    ring_closest_point(p, a, R, x, q);
    return std::sqrt((q[0] - x[0]) * (q[0] - x[0]) + (q[1] - x[1]) * (q[1] - x[1]) + (q[2] - x[2]) * (q[2] - x[2]));
}

}  // namespace

TEST(Geometry, RingClosestPoint) {
    float p[3] = {1, 2, 3}, a[3] = {1, 0, 0}, out[3];
    // Off the axis: the ring point in the direction of the perpendicular part.
    float x[3] = {5, 2, 3 + 10};
    ring_closest_point(p, a, 2, x, out);
    expect_vec(out, 1, 2, 5);
    // On the axis: (R,0,0) has no perpendicular part, (0,R,0) is used.
    float on_axis[3] = {4, 2, 3};
    ring_closest_point(p, a, 2, on_axis, out);
    expect_vec(out, 1, 4, 3);
    // A slanted, non-unit axis still gives a point on the ring.
    float a2[3] = {0, 2, 2};
    float x2[3] = {3, 7, -1};
    ring_closest_point(p, a2, 1.5f, x2, out);
    float r[3] = {out[0] - p[0], out[1] - p[1], out[2] - p[2]};
    EXPECT_NEAR(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 1.5f, 1e-5f);
    EXPECT_NEAR(r[1] * a2[1] + r[2] * a2[2], 0.0f, 1e-5f);
    // Degenerate inputs stay finite: a zero axis and a zero radius.
    float zero[3] = {0, 0, 0};
    ring_closest_point(p, zero, 1, x, out);
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
    ring_closest_point(p, a, 0, x, out);
    expect_vec(out, 1, 2, 3);
}

TEST(Geometry, PlaneHelpers) {
    float q[3] = {0, 1, 0}, d[3] = {0, 4, 0}, x[3] = {7, -2, 3};
    EXPECT_FLOAT_EQ(point_plane_distance(q, d, x), 3.0f);
    float zero[3] = {0, 0, 0};
    EXPECT_EQ(point_plane_distance(q, zero, x), 0.0f);

    float l[3] = {1, 5, 1}, dir[3] = {0, -2, 1}, m[3] = {0, 1, 0}, out[3];
    EXPECT_EQ(line_plane_intersect(l, dir, q, m, out), 1);
    expect_vec(out, 1, 1, 3);
    float parallel[3] = {1, 0, 1};
    EXPECT_EQ(line_plane_intersect(l, parallel, q, m, out), 0);
    expect_vec(out, 1, 5, 1);
}

TEST(Geometry, SphereAgainstFlatTriangle) {
    geo_triangle t = flat_tri();
    struct {
        float c[3];
        float depth, n[3], pt[3];
    } cases[] = {
        {{0.3f, 0.5f, 0.6f}, 0.5f, {0, 1, 0}, {0.3f, -0.5f, 0.6f}},     // inside the prism
        {{-0.3f, 0, -0.4f}, 0.5f, {-0.6f, 0, -0.8f}, {0.3f, 0, 0.4f}},  // nearest vertex T0
        {{0.3f, -3, 0.6f}, 4.0f, {0, 1, 0}, {0.3f, -4, 0.6f}},          // deep under, inside the outline
        {{-0.5f, 0, 0.5f}, 0.5f, {-1, 0, 0}, {0.5f, 0, 0.5f}},          // beside edge 0: foot on it
        {{0.3f, 2.5f, 0.6f}, -1.5f, {0, 1, 0}, {0.3f, 1.5f, 0.6f}},     // above: no contact
        // Outside edge 2 (the diagonal), but edge 0 is the first whose foot lies
        // on it: its foot (0, 0, 0.3) is used although the diagonal is nearer.
        {{0.7f, 0, 0.3f}, 0.3f, {1, 0, 0}, {-0.3f, 0, 0.3f}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.c[0] << "," << c.c[1] << "," << c.c[2]);
        float pt[3], n[3];
        EXPECT_NEAR(point_triangle_depth(c.c, 1.0f, &t, pt, n), c.depth, 1e-5f);
        expect_vec(n, c.n[0], c.n[1], c.n[2]);
        expect_vec(pt, c.pt[0], c.pt[1], c.pt[2]);
    }
}

TEST(Geometry, SphereDeepUnderTiltedTriangleOutsideOutline) {
    // A steep triangle: its prism leans, so a centre far below the plane can lie
    // inside the prism yet outside the vertical outline.
    geo_triangle t{{{0, 0, 0}, {0, 0, 1}, {1, 3, 1}}};
    // N = (-3, 1, 0): the plane y = 3x. Both centres are a triangle point moved
    // straight down the normal, so both lie inside the prism.
    const float nl = std::sqrt(10.0f), nx = -3 / nl, ny = 1 / nl;
    float pt[3], n[3];
    // From (0.5, 1.5, 0.7) by 2 ft: x 2.4 > z 0.7, outside the outline.
    float c[3] = {0.5f - 2 * nx, 1.5f - 2 * ny, 0.7f};
    EXPECT_EQ(point_triangle_depth(c, 0.2f, &t, pt, n), 0.0f);
    // From (0.2, 0.6, 0.9) by 0.5 ft: still inside the outline, depth r + 0.5.
    float c2[3] = {0.2f - 0.5f * nx, 0.6f - 0.5f * ny, 0.9f};
    EXPECT_NEAR(point_triangle_depth(c2, 0.2f, &t, pt, n), 0.7f, 1e-5f);
    expect_vec(n, nx, ny, 0);
}

TEST(Geometry, SphereCentreOnTheBoundaryStaysFinite) {
    geo_triangle t = flat_tri();
    float pt[3], n[3];
    float on_vertex[3] = {0, 0, 0};
    float d = point_triangle_depth(on_vertex, 0.5f, &t, pt, n);
    EXPECT_TRUE(std::isfinite(d));
    for (int i = 0; i < 3; i++) EXPECT_TRUE(std::isfinite(n[i]) && std::isfinite(pt[i]));
    geo_triangle degenerate{{{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}};
    EXPECT_EQ(point_triangle_depth(on_vertex, 0.5f, &degenerate, pt, n), 0.0f);
}

TEST(Geometry, TorusAgainstTriangle) {
    // A big flat triangle under the wheels.
    geo_triangle t{{{-10, 0, -10}, {-10, 0, 30}, {30, 0, -10}}};
    float a[3] = {1, 0, 0}, pt[3], n[3];
    const float R = 0.8333f, r = 0.3333f;
    // Upright, lowest point 0.1 above the ground.
    float p[3] = {0, R + 0.1f, 0};
    EXPECT_NEAR(torus_triangle_depth(p, a, R, r, &t, pt, n), 0.2333f, 1e-5f);
    expect_vec(n, 0, 1, 0);
    expect_vec(pt, 0, 0.1f - r, 0);
    // The ring cutting the plane: depth = how far the lowest point is under it, plus r.
    float p2[3] = {0, R - 0.05f, 0};
    EXPECT_NEAR(torus_triangle_depth(p2, a, R, r, &t, pt, n), 0.05f + r, 1e-5f);
    expect_vec(n, 0, 1, 0);
    expect_vec(pt, 0, -0.05f - r, 0);
    // The whole ring under the plane: 2R whatever the tube.
    float p3[3] = {1, -2, 1};
    for (float tube : {0.1f, 0.3333f, 2.0f}) {
        EXPECT_FLOAT_EQ(torus_triangle_depth(p3, a, R, tube, &t, pt, n), 2 * R);
        expect_vec(n, 0, 1, 0);
        expect_vec(pt, 1, -2 - R, 1);
    }
    // A tilted axis: the lowest point is still found.
    float tilt[3] = {std::cos(0.5f), std::sin(0.5f), 0};
    float p4[3] = {0, R * std::cos(0.5f) + 0.1f, 0};
    EXPECT_NEAR(torus_triangle_depth(p4, tilt, R, r, &t, pt, n), r - 0.1f, 1e-5f);
    // High above: no contact (depth at or below zero).
    float p5[3] = {0, 5, 0};
    EXPECT_LE(torus_triangle_depth(p5, a, R, r, &t, pt, n), 0.0f);
}

TEST(Geometry, TorusLyingFlatStaysFinite) {
    geo_triangle t{{{-10, 0, -10}, {-10, 0, 30}, {30, 0, -10}}};
    float up[3] = {0, 1, 0}, pt[3], n[3];
    float p[3] = {0, 0.2f, 0};
    float d = torus_triangle_depth(p, up, 0.8f, 0.3f, &t, pt, n);
    // The flat tube reaches 0.3 below its ring: 0.1 into the ground.
    EXPECT_NEAR(d, 0.1f, 1e-5f);
    expect_vec(n, 0, 1, 0);
    EXPECT_NEAR(pt[1], -0.1f, 1e-5f);
}

TEST(Geometry, TorusBesideTriangleEdgeAndCorner) {
    const float R = 0.8f, r = 0.3f;
    float a[3] = {1, 0, 0}, pt[3], n[3];
    geo_triangle t = flat_tri();  // x 0..1, z 0..1 below the diagonal x <= z
    // Wheel rolling in z, beside edge 1 (z = 1), lowest point 0.1 past it and 0.05 up.
    float p[3] = {0.5f, R + 0.05f, 1.1f};
    float full = torus_triangle_depth(p, a, R, r, &t, pt, n);
    float quick = torus_triangle_depth_quick(p, a, R, r, &t, pt, n);
    EXPECT_EQ(quick, 0.0f);
    // The ring's nearest approach to the edge line (z=1, y=0) in the plane x=0.5.
    float dz = 0.1f, dy = R + 0.05f;
    float expect_dist = std::sqrt(dz * dz + dy * dy) - R;
    full = torus_triangle_depth(p, a, R, r, &t, pt, n);
    EXPECT_NEAR(full, r - expect_dist, 2e-4f);
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f);
    EXPECT_GT(n[1], 0.0f);
    EXPECT_GT(n[2], 0.0f);  // pushes the wheel away from the edge
    EXPECT_NEAR(pt[2], 1.0f, 1e-4f);
    EXPECT_NEAR(pt[1], 0.0f, 1e-4f);
}

TEST(Geometry, HelperEdgeDistanceMatchesBruteForce) {
    // The Newton search on the quartic finds the edge point nearest the ring.
    struct {
        float p[3], a[3];
    } cases[] = {
        {{0.5f, 1.0f, 1.3f}, {1, 0, 0}},
        {{0.2f, 0.9f, 1.2f}, {0.8f, 0.0f, 0.6f}},
        {{1.6f, 0.7f, 0.4f}, {0.0f, 0.3f, 0.9539392f}},
        {{-0.4f, 0.5f, 0.5f}, {0.6f, 0.0f, 0.8f}},
    };
    geo_triangle t = flat_tri();
    float n[3] = {0, 1, 0};
    const float R = 0.8f;
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p[0] << "," << c.p[1] << "," << c.p[2]);
        float pt[3], nm[3];
        float d = torus_triangle_helper(c.p, c.a, R, 0.3f, &t, n, pt, nm);
        float best = 1e9f;
        for (int e = 0; e < 3; e++)
            for (int k = 0; k <= 20000; k++) {
                float s = k / 20000.0f, x[3];
                for (int i = 0; i < 3; i++) x[i] = t.v[e][i] + s * (t.v[(e + 1) % 3][i] - t.v[e][i]);
                best = std::fmin(best, dist_to_ring(c.p, c.a, R, x));
            }
        // The helper also measures corners against the filled disc, which can
        // only be nearer than the ring.
        EXPECT_LE(d, best + 1e-4f);
        EXPECT_GT(d, 0.0f);
    }
}

TEST(Geometry, TorusCuttingThePlaneBesideAnEdge) {
    // The ring dips 0.1 below the plane just past edge 1 (z = 1): the line from
    // the centre toward the lowest point meets the plane outside the triangle,
    // and edge 1 passes through the ring's disc. The tube is taken to reach
    // just short of its full radius, pushing up and away from the edge.
    const float R = 0.8f, r = 0.3f;
    float a[3] = {1, 0, 0}, pt[3], n[3];
    geo_triangle t = flat_tri();
    float p[3] = {0.5f, R - 0.1f, 1.2f};
    float d = torus_triangle_depth(p, a, R, r, &t, pt, n);
    EXPECT_FLOAT_EQ(d, r - 9.5367431640625e-07f);
    float l = std::sqrt(0.7f * 0.7f + 0.2f * 0.2f);
    expect_vec(n, 0, 0.7f / l, 0.2f / l);
    // The quick test takes the same path here.
    float pq[3], nq[3];
    EXPECT_FLOAT_EQ(torus_triangle_depth_quick(p, a, R, r, &t, pq, nq), d);
    // The point lies a tube radius inside the ring point nearest the edge crossing.
    float y[3] = {0.5f, 0, 1}, q[3];
    ring_closest_point(p, a, R, y, q);
    expect_vec(pt, q[0] - r * n[0], q[1] - r * n[1], q[2] - r * n[2]);
}
