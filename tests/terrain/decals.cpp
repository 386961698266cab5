// The decal grid: add, remove, shift and area queries.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/array.h"
#include "terrain/decal.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

struct decal_grid_test : ::testing::Test {
    terrain t{};
    void SetUp() override {
        ASSERT_EQ(terrain_create_flat(&t, 7, 2.0f, 0.0f), 1);  // extent 512: grid cells of 64 ft
        ASSERT_EQ(decal_storage_create(&t), 1);
    }
    void TearDown() override { terrain_free(&t); }
    int add(float x, float z, float size, float aspect = 1.0f, float angle = 0.0f) {
        decal d{};
        d.x = x;
        d.z = z;
        d.size = size;
        d.aspect = aspect;
        d.angle = angle;
        d.sine = std::sin(angle);
        d.cosine = std::cos(angle);
        EXPECT_TRUE(growable_array_append(&t.decals, &d));
        return t.decals.count - 1;
    }
    std::vector<int> cell(int col, int row) {
        const growable_array &a = t.decal_grid[row][col];
        const int32_t *p = static_cast<const int32_t *>(a.items);
        return std::vector<int>(p, p + a.count);
    }
    std::vector<int> query(float x0, float z0, float x1, float z1) {
        const growable_array *a = decal_query(&t, x0, z0, x1, z1);
        const int32_t *p = static_cast<const int32_t *>(a->items);
        return std::vector<int>(p, p + a->count);
    }
};

TEST_F(decal_grid_test, footprint_of_a_turned_decal) {
    decal d{};
    d.size = 10;
    d.aspect = 3;
    d.angle = 1.5707964f;
    d.sine = std::sin(d.angle);
    d.cosine = std::cos(d.angle);
    float hx, hz;
    decal_footprint(&d, &hx, &hz);
    EXPECT_NEAR(hx, 5.0f, 1e-4);
    EXPECT_NEAR(hz, 15.0f, 1e-4);
}

TEST_F(decal_grid_test, cells_stay_sorted_and_remove_closes_the_gap) {
    for (int i = 0; i < 10; i++) add(100, 100, 4);  // all in cell (1, 1)
    decal_index_add(&t, 5);
    decal_index_add(&t, 2);
    decal_index_add(&t, 9);
    decal_index_add(&t, 2);  // twice: listed once
    EXPECT_EQ(cell(1, 1), (std::vector<int>{2, 5, 9}));
    decal_index_remove(&t, 5);
    EXPECT_EQ(cell(1, 1), (std::vector<int>{2, 9}));
    decal_index_remove(&t, 7);  // not listed: nothing changes
    EXPECT_EQ(cell(1, 1), (std::vector<int>{2, 9}));
    EXPECT_TRUE(cell(0, 0).empty());
}

TEST_F(decal_grid_test, footprint_spans_cells_and_clamps_at_the_edge) {
    int across = add(128, 30, 10);                  // x 123..133 crosses the line at 128: cells 1 and 2
    int corner = add(510, 510, 40);                 // beyond the far corner: clamped into cell (7, 7)
    int outside = add(-30, 200, 8);                 // left of the terrain: column 0
    int turned = add(200, 192, 10, 3, 1.5707964f);  // z 177..207: rows 2 and 3
    for (int i : {across, corner, outside, turned}) decal_index_add(&t, i);
    EXPECT_EQ(cell(1, 0), (std::vector<int>{across}));
    EXPECT_EQ(cell(2, 0), (std::vector<int>{across}));
    EXPECT_EQ(cell(7, 7), (std::vector<int>{corner}));
    EXPECT_EQ(cell(0, 3), (std::vector<int>{outside}));
    EXPECT_EQ(cell(3, 2), (std::vector<int>{turned}));
    EXPECT_EQ(cell(3, 3), (std::vector<int>{turned}));
    EXPECT_TRUE(cell(3, 4).empty());
}

TEST_F(decal_grid_test, shift_renumbers_behind_a_deletion) {
    for (int i = 0; i < 8; i++) add(100, 100, 4);
    for (int i : {1, 2, 3, 4, 7}) decal_index_add(&t, i);
    decal_index_remove(&t, 3);
    decal_index_shift(&t, 3, -1);
    EXPECT_EQ(cell(1, 1), (std::vector<int>{1, 2, 3, 6}));
    decal_index_shift(&t, 2, +1);
    EXPECT_EQ(cell(1, 1), (std::vector<int>{1, 3, 4, 7}));
}

TEST_F(decal_grid_test, queries_merge_cells_without_duplicates) {
    int a = add(128, 100, 10);  // cells (1,1) and (2,1)
    int b = add(100, 100, 4);   // cell (1,1)
    int c = add(300, 300, 4);   // cell (4,4)
    int d = add(150, 100, 4);   // cell (2,1)
    for (int i : {a, b, c, d}) decal_index_add(&t, i);
    // One cell: its own list.
    EXPECT_EQ(decal_query(&t, 70, 70, 120, 120), &t.decal_grid[1][1]);
    EXPECT_EQ(query(70, 70, 120, 120), (std::vector<int>{a, b}));
    // Two cells that both list a: a once, in order.
    EXPECT_EQ(query(70, 70, 150, 120), (std::vector<int>{a, b, d}));
    // The whole field, and a rectangle beyond it (clamped).
    EXPECT_EQ(query(0, 0, 512, 512), (std::vector<int>{a, b, c, d}));
    EXPECT_EQ(query(-100, -100, 2000, 2000), (std::vector<int>{a, b, c, d}));
    EXPECT_TRUE(query(400, 0, 500, 60).empty());
}

TEST_F(decal_grid_test, many_decals_in_one_cell_grow_it) {
    for (int i = 0; i < 100; i++) add(10, 10, 1);
    for (int i = 99; i >= 0; i--) decal_index_add(&t, i);
    std::vector<int> got = cell(0, 0);
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; i++) EXPECT_EQ(got[i], i);
}

TEST(decal_grid_absent, a_terrain_without_decals_answers_empty) {
    terrain t{};
    ASSERT_EQ(terrain_create_flat(&t, 7, 2.0f, 0.0f), 1);
    EXPECT_EQ(decal_query(&t, 0, 0, 512, 512)->count, 0);
    decal_index_add(&t, 0);  // ignored
    decal_index_shift(&t, 0, 1);
    terrain_free(&t);
}

TEST_F(decal_grid_test, adding_marks_the_full_tiles_under_it_dirty) {
    // A terrain with its cache stamps, as a load leaves them (n = 7: 2 x 2 tiles).
    t.full_tiles_per_side = 2;
    t.full_tile_stamps = static_cast<int *>(std::calloc(4, sizeof(int)));
    t.frame_stamp = 42;
    int i = add(300, 100, 4);  // samples 149..151 x 49..51: tile (row 0, column 1)
    decal_index_add(&t, i);
    EXPECT_EQ(t.full_tile_stamps[0], 0);
    EXPECT_EQ(t.full_tile_stamps[1], 42);
    EXPECT_EQ(t.full_tile_stamps[2], 0);
    t.frame_stamp = 50;
    decal_index_remove(&t, i);
    EXPECT_EQ(t.full_tile_stamps[1], 42);  // already dirty: the older stamp stays
}

}  // namespace
