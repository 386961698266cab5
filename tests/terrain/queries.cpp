// Height, normal, matrix and disc-average queries on in-memory terrains.
#include <gtest/gtest.h>

#include <cmath>

#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

struct flat_terrain : ::testing::Test {
    terrain t{};
    void SetUp() override { ASSERT_EQ(terrain_create_flat(&t, 7, 2.0f, 5.0f), 1); }
    void TearDown() override { terrain_free(&t); }
    float &h(int X, int Z) { return t.heights[Z * t.samples_per_side + X]; }
};

TEST_F(flat_terrain, geometry_and_bad_parameters) {
    EXPECT_EQ(t.samples_per_side, 257);
    EXPECT_FLOAT_EQ(t.extent, 512.0f);
    EXPECT_FLOAT_EQ(t.tile_cell, 4.0f);
    EXPECT_FLOAT_EQ(terrain_height(&t, 100.3f, 77.7f), 5.0f);
    terrain bad{};
    EXPECT_EQ(terrain_create_flat(&bad, 12, 2.0f, 0.0f), 0);
    EXPECT_EQ(terrain_create_flat(&bad, 7, 0.0f, 0.0f), 0);
    EXPECT_EQ(terrain_create_flat(&bad, 7, -1.0f, 0.0f), 0);
    EXPECT_EQ(bad.heights, nullptr);
}

// Raising one corner of a cell tells which diagonal splits it.
TEST_F(flat_terrain, diagonal_follows_cell_parity) {
    struct probe {
        int cell_x, cell_z;    // the cell
        int raise_x, raise_z;  // the sample raised
        float in_x, in_z;      // a point whose triangle holds that sample
        float out_x, out_z;    // a point in the other triangle
    } cases[] = {
        // both even: diagonal (X, Z)-(X+1, Z+1); (X+1, Z) only in the upper-right triangle
        {10, 20, 11, 20, 0.75f, 0.25f, 0.25f, 0.75f},
        // both odd: same diagonal
        {11, 21, 12, 21, 0.75f, 0.25f, 0.25f, 0.75f},
        // mixed: diagonal (X+1, Z)-(X, Z+1); (X, Z) only in the lower-left triangle
        {10, 21, 10, 21, 0.25f, 0.25f, 0.75f, 0.75f},
        {11, 20, 11, 20, 0.25f, 0.25f, 0.75f, 0.75f},
    };
    float s = t.spacing;
    for (const probe &p : cases) {
        h(p.raise_x, p.raise_z) = 9.0f;
        EXPECT_GT(terrain_height(&t, (p.cell_x + p.in_x) * s, (p.cell_z + p.in_z) * s), 5.0f)
            << "cell " << p.cell_x << "," << p.cell_z;
        EXPECT_FLOAT_EQ(terrain_height(&t, (p.cell_x + p.out_x) * s, (p.cell_z + p.out_z) * s), 5.0f)
            << "cell " << p.cell_x << "," << p.cell_z;
        h(p.raise_x, p.raise_z) = 5.0f;
    }
}

TEST_F(flat_terrain, plane_through_three_samples_and_shared_diagonal) {
    float s = t.spacing;
    // An even cell with distinct corners: the point (0.75, 0.25) lies in the
    // triangle (X+1, Z), (X, Z), (X+1, Z+1).
    h(10, 20) = 1.0f;
    h(11, 20) = 3.0f;
    h(10, 21) = 7.0f;
    h(11, 21) = 2.0f;
    EXPECT_NEAR(terrain_height(&t, 10.75f * s, 20.25f * s), 3.0f + 0.25f * (1.0f - 3.0f) + 0.25f * (2.0f - 3.0f), 1e-5);
    // On the diagonal both triangles agree: midway between (10,20) and (11,21).
    float mid = terrain_height(&t, 10.5f * s, 20.5f * s);
    EXPECT_NEAR(mid, 1.5f, 1e-5);
    EXPECT_NEAR(terrain_height(&t, 10.5f * s + 1e-4f, 20.5f * s - 1e-4f), mid, 1e-3);
    EXPECT_NEAR(terrain_height(&t, 10.5f * s - 1e-4f, 20.5f * s + 1e-4f), mid, 1e-3);
}

TEST_F(flat_terrain, beyond_the_edge_takes_the_border) {
    int c = t.samples_per_side;
    for (int Z = 0; Z < c; Z++) {
        h(0, Z) = 1.0f + Z * 0.01f;
        h(c - 1, Z) = 20.0f + Z * 0.01f;
    }
    float z = 101.0f;  // between rows 50 and 51
    float left = terrain_height(&t, 0.0f, z), right = terrain_height(&t, t.extent, z);
    EXPECT_FLOAT_EQ(terrain_height(&t, -10.0f, z), left);
    EXPECT_FLOAT_EQ(terrain_height(&t, -1000.0f, z), left);
    EXPECT_FLOAT_EQ(terrain_height(&t, t.extent + 10.0f, z), right);
    EXPECT_NEAR(left, 1.0f + 50.5f * 0.01f, 1e-5);  // interpolated along the border
    EXPECT_FLOAT_EQ(terrain_height(&t, 33.0f, -50.0f), terrain_height(&t, 33.0f, 0.0f));
}

TEST_F(flat_terrain, normals) {
    float n[3];
    terrain_surface_normal(&t, 33.3f, 44.4f, n);
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], 4.0f);  // s^2
    EXPECT_FLOAT_EQ(n[2], 0.0f);
    // A plane rising 0.5 ft per ft in x and 0.25 in z: s^2 * (-0.5, 1, -0.25)
    // on every triangle, either parity, and beyond the edge on the border plane.
    int c = t.samples_per_side;
    for (int Z = 0; Z < c; Z++)
        for (int X = 0; X < c; X++) h(X, Z) = 0.5f * X * t.spacing + 0.25f * Z * t.spacing;
    const float points[][2] = {{10.1f, 20.3f}, {21.9f, 20.2f}, {22.5f, 23.9f}, {100.0f, 3.0f}};
    for (auto &p : points) {
        terrain_surface_normal(&t, p[0], p[1], n);
        EXPECT_NEAR(n[0], -2.0f, 1e-3);
        EXPECT_FLOAT_EQ(n[1], 4.0f);
        EXPECT_NEAR(n[2], -1.0f, 1e-3);
    }
    // On and beyond the edges the heights are the border's, so the slope
    // across the edge is 0, but the normal keeps its y of s^2.
    const float e = t.extent;
    struct edge {
        float x, z, nx, nz;
    } edges[] = {
        {-10.0f, 33.0f, 0.0f, -1.0f},     {e + 10.0f, 33.0f, 0.0f, -1.0f}, {e, 33.0f, 0.0f, -1.0f},
        {33.0f, -10.0f, -2.0f, 0.0f},     {33.0f, e + 0.5f, -2.0f, 0.0f},  {-5.0f, -5.0f, 0.0f, 0.0f},
        {e + 3.0f, e + 3.0f, 0.0f, 0.0f},
    };
    for (const edge &p : edges) {
        terrain_surface_normal(&t, p.x, p.z, n);
        EXPECT_NEAR(n[0], p.nx, 1e-3) << p.x << "," << p.z;
        EXPECT_FLOAT_EQ(n[1], 4.0f) << p.x << "," << p.z;
        EXPECT_NEAR(n[2], p.nz, 1e-3) << p.x << "," << p.z;
    }
}

TEST_F(flat_terrain, aligned_matrix) {
    float m[9];
    // Flat ground: a turn about the vertical by the heading, forward (sin, 0, cos).
    const float headings[] = {0.0f, 0.7f, -2.0f, 3.0f};
    for (float a : headings) {
        terrain_aligned_matrix_on(&t, m, 50.0f, 50.0f, a);
        EXPECT_NEAR(m[2], std::sin(a), 1e-5);
        EXPECT_NEAR(m[5], 0.0f, 1e-5);
        EXPECT_NEAR(m[8], std::cos(a), 1e-5);
        EXPECT_NEAR(m[1], 0.0f, 1e-5);
        EXPECT_NEAR(m[4], 1.0f, 1e-5);
        EXPECT_NEAR(m[0], std::cos(a), 1e-5);
        EXPECT_NEAR(m[6], -std::sin(a), 1e-5);
    }
    // A slope of 1 in x: heading 3.25 is the identity, -7 keeps up vertical,
    // an ordinary heading tilts up to (-1, 1, 0)/sqrt(2).
    int c = t.samples_per_side;
    for (int Z = 0; Z < c; Z++)
        for (int X = 0; X < c; X++) h(X, Z) = X * t.spacing;
    terrain_aligned_matrix_on(&t, m, 50.0f, 50.0f, 3.25f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(m[i], identity[i]);
    terrain_aligned_matrix_on(&t, m, 50.0f, 50.0f, -7.0f);
    EXPECT_NEAR(m[4], 1.0f, 1e-5);
    EXPECT_NEAR(m[2], std::sin(-7.0f), 1e-5);
    EXPECT_NEAR(m[8], std::cos(-7.0f), 1e-5);
    terrain_aligned_matrix_on(&t, m, 50.0f, 50.0f, 0.0f);
    EXPECT_NEAR(m[1], -std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(m[4], std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(m[7], 0.0f, 1e-5);
    // Orthonormal columns.
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            float dot = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
            EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5);
        }
}

TEST_F(flat_terrain, disc_average) {
    float s = t.spacing;
    h(10, 20) = 1.0f;
    h(11, 20) = 2.0f;
    h(10, 21) = 3.0f;
    h(11, 21) = 10.0f;
    // Radius 0 at a grid point: that sample; at a cell's centre: its four corners' mean.
    EXPECT_FLOAT_EQ(terrain_height_disc_average(&t, 10 * s, 20 * s, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(terrain_height_disc_average(&t, 10.5f * s, 20.5f * s, 0.0f), 4.0f);
    // Radius s/2 at a grid point: the sample itself weighs 1, the four
    // neighbours at distance s weigh 1/2, the diagonals 1.5 - sqrt(2).
    h(11, 20) = 5.0f;
    h(10, 21) = 5.0f;
    h(11, 21) = 5.0f;
    h(10, 20) = 13.0f;
    const float diagonal = 1.5f - std::sqrt(2.0f);
    EXPECT_NEAR(terrain_height_disc_average(&t, 10 * s, 20 * s, 0.5f * s), 5.0f + 8.0f / (3.0f + 4.0f * diagonal),
                1e-4);
    h(10, 20) = 5.0f;
    // A negative radius leaves nothing to weigh: the clamped sample at the floor.
    EXPECT_FLOAT_EQ(terrain_height_disc_average(&t, 11 * s, 21 * s, -3.0f * s), 5.0f);
    EXPECT_FLOAT_EQ(terrain_height_disc_average(&t, -100.0f, -100.0f, -1.0f), 5.0f);
    // A wide disc on flat ground stays flat, also across the border.
    EXPECT_FLOAT_EQ(terrain_height_disc_average(&t, 200.0f, 200.0f, 30.0f), 5.0f);
    EXPECT_FLOAT_EQ(terrain_height_disc_average(&t, -5.0f, 3.0f, 12.0f), 5.0f);
}

TEST_F(flat_terrain, tile_under_a_point) {
    int side = 1 << t.size_exponent;
    t.tilemap[3 * side + 7] = 1;
    t.tilemap[0] = 2;
    t.tilemap[side * side - 1] = 3;
    EXPECT_EQ(terrain_tile_at(&t, 7 * 4.0f + 1.0f, 3 * 4.0f + 3.9f), 1);
    EXPECT_EQ(terrain_tile_at(&t, -50.0f, -50.0f), 2);
    EXPECT_EQ(terrain_tile_at(&t, 9999.0f, 9999.0f), 3);
}

}  // namespace
