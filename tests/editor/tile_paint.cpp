// Tile-map painting on a small in-memory terrain: the painted tiles and the
// corner transitions of their eight neighbours, repainting, the map's edges,
// the edit lock, and the random spread of a material's variants.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/util.h"
#include "editor/editor.h"
#include "editor/editor_fixture.h"
#include "editor/tile_paint.h"
#include "support/test_support.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

constexpr int A = 0, B = 1;      // the two plain materials
constexpr int FIRST_MIXED = 2;   // ids 2..15: A/B transitions, corner masks 1..14 (a set bit shows B)
constexpr int B_VARIANT_1 = 16;  // variants of B (added only where a test asks for them)
constexpr int B_VARIANT_2 = 17;

int32_t plain(int id) { return (id << 16) | (id << 8); }
int mixed(int mask) { return FIRST_MIXED + mask - 1; }

// n = 4: 16 x 16 tiles of 4 ft (33 samples 2 ft apart); tile (x, z) has its
// centre at world ((2x + 1) * 2, (2z + 1) * 2).
struct tile_paint_test : ::testing::Test {
    rvtest::temp_dir home;
    terrain t{};
    static constexpr int SIDE = 16;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        console_clear();
        std::snprintf(current_track.folder, sizeof current_track.folder, "tiletest");
        ASSERT_EQ(terrain_create_flat(&t, 4, 2.0f, 10.0f), 1);
        set_tiles(0);
        editor_tile_slider.value = B;
        editor_random_seed(1);
    }
    void TearDown() override {
        editor_close();
        terrain_free(&t);
    }
    // A and B, their fourteen transitions, and that many extra variants of B.
    void set_tiles(int b_variants) {
        t.tile_count = FIRST_MIXED + 14 + b_variants;
        t.tile_transition[A] = plain(A);
        t.tile_transition[B] = plain(B);
        for (int mask = 1; mask < 15; mask++) t.tile_transition[mixed(mask)] = (A << 16) | (B << 8) | mask;
        for (int v = 0; v < b_variants; v++) t.tile_transition[B_VARIANT_1 + v] = plain(B);
    }
    void open() { editor_open(&t); }
    uint8_t &tile(int x, int z) { return t.tilemap[z * SIDE + x]; }
    static float centre(int i) { return (2 * i + 1) * 2.0f; }
    std::vector<uint8_t> map() const { return std::vector<uint8_t>(t.tilemap, t.tilemap + SIDE * SIDE); }
    // The tiles that differ from a, by (x, z).
    std::map<std::pair<int, int>, int> changes(const std::vector<uint8_t> &a) const {
        std::map<std::pair<int, int>, int> out;
        for (int z = 0; z < SIDE; z++)
            for (int x = 0; x < SIDE; x++)
                if (t.tilemap[z * SIDE + x] != a[z * SIDE + x]) out[{x, z}] = t.tilemap[z * SIDE + x];
        return out;
    }
};

TEST_F(tile_paint_test, one_painted_tile_gives_each_neighbour_the_new_material_at_the_shared_corners) {
    open();
    std::vector<uint8_t> before = map();
    editor_tilemap_paint_stroke(centre(5), centre(5), centre(5), centre(5), 0.5f);
    // Corner bits: 8 top left, 4 top right, 2 bottom left, 1 bottom right.
    std::map<std::pair<int, int>, int> expected = {{{5, 5}, B},        {{4, 4}, mixed(1)},  {{5, 4}, mixed(3)},
                                                   {{6, 4}, mixed(2)}, {{4, 5}, mixed(5)},  {{6, 5}, mixed(10)},
                                                   {{4, 6}, mixed(4)}, {{5, 6}, mixed(12)}, {{6, 6}, mixed(8)}};
    EXPECT_EQ(changes(before), expected);
    EXPECT_EQ(t.heights_edited, 1);
}

TEST_F(tile_paint_test, a_second_tile_keeps_the_corners_the_first_one_gave) {
    open();
    editor_tilemap_paint_stroke(centre(5), centre(5), centre(5), centre(5), 0.5f);
    editor_tilemap_paint_stroke(centre(7), centre(5), centre(7), centre(5), 0.5f);
    // Between them every corner is B: the plain tile (the lowest id that fits).
    EXPECT_EQ(tile(6, 5), B);
    EXPECT_EQ(tile(6, 4), mixed(3));   // bottom left from the first, bottom right from the second
    EXPECT_EQ(tile(6, 6), mixed(12));  // top two
    EXPECT_EQ(tile(8, 5), mixed(10));
    EXPECT_EQ(tile(4, 5), mixed(5));
}

TEST_F(tile_paint_test, repainting_the_same_material_changes_no_neighbour) {
    set_tiles(1);
    open();
    editor_tilemap_paint_stroke(centre(5), centre(5), centre(5), centre(5), 0.5f);
    // Neighbours that already show B at the shared corners, one of them a variant.
    tile(6, 5) = B_VARIANT_1;
    tile(5, 4) = B;
    tile(4, 4) = mixed(7);  // B at top right, bottom left and bottom right
    std::vector<uint8_t> before = map();
    for (int k = 0; k < 8; k++) editor_tilemap_paint_stroke(centre(5), centre(5), centre(5), centre(5), 0.5f);
    std::map<std::pair<int, int>, int> changed = changes(before);
    changed.erase({5, 5});  // the painted tile itself may take the other variant
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(tile(5, 5) == B || tile(5, 5) == B_VARIANT_1);
}

TEST_F(tile_paint_test, strokes_on_the_edges_paint_the_border_tiles_and_write_nothing_outside) {
    open();
    // Down the last column, at the map's far edge (x = 64 ft).
    editor_tilemap_paint_stroke(64.0f, 0.0f, 64.0f, 64.0f, 2.5f);
    for (int z = 0; z < SIDE; z++) {
        EXPECT_EQ(tile(SIDE - 1, z), B) << z;
        EXPECT_EQ(tile(SIDE - 2, z), mixed(5)) << z;  // B on its right-hand corners
        // A neighbour past the edge would land in the next row's first tile.
        EXPECT_EQ(tile(0, z), A) << z;
    }
    // Along the first row (z = 0) from its left end: tiles 0..9 lie within
    // the radius (tile 10's centre is 2.83 ft from the stroke's end).
    editor_tilemap_paint_stroke(0.0f, 0.0f, 40.0f, 0.0f, 2.5f);
    for (int x = 0; x < 10; x++) {
        EXPECT_EQ(tile(x, 0), B) << x;
        EXPECT_EQ(tile(x, 1), mixed(12)) << x;
    }
    EXPECT_EQ(tile(10, 0), mixed(10));
    // Tile (0, 0)'s neighbour below and to the left would land in the first
    // row's last tile, painted B by the first stroke.
    EXPECT_EQ(tile(SIDE - 1, 0), B);
}

TEST_F(tile_paint_test, a_zero_length_stroke_paints_the_centres_within_the_radius_inclusive) {
    open();
    std::vector<uint8_t> before = map();
    // From tile (4, 4)'s centre the four side neighbours' centres lie at
    // exactly 4 ft, the diagonal ones at 5.66 ft.
    editor_tilemap_paint_stroke(centre(4), centre(4), centre(4), centre(4), 4.0f);
    std::map<std::pair<int, int>, int> changed = changes(before);
    for (auto [x, z] : std::vector<std::pair<int, int>>{{4, 4}, {3, 4}, {5, 4}, {4, 3}, {4, 5}})
        EXPECT_EQ(changed[std::make_pair(x, z)], B) << x << "," << z;
    EXPECT_EQ(tile(3, 3), mixed(7));  // B at three corners: between the plus's arms
    EXPECT_EQ(tile(5, 5), mixed(14));
    EXPECT_EQ(tile(2, 4), mixed(5));
}

TEST_F(tile_paint_test, the_edit_lock_keeps_the_map_and_the_edited_flag) {
    open();
    t.edits_locked = 1;
    std::vector<uint8_t> before = map();
    editor_tilemap_paint_stroke(0.0f, 0.0f, 64.0f, 64.0f, 10.0f);
    EXPECT_TRUE(changes(before).empty());
    EXPECT_EQ(t.heights_edited, 0);
}

TEST_F(tile_paint_test, corner_fix_table) {
    set_tiles(0);
    // A set whose A/B transition for mask 6 is missing.
    t.tile_transition[mixed(6)] = plain(A);
    struct row {
        int present, type, flags, expected;
    } rows[] = {
        {A, B, 10, mixed(10)},          // a plain neighbour takes B at the named corners
        {mixed(8), B, 1, mixed(9)},     // the corners not named keep their types
        {mixed(10), B, 10, mixed(10)},  // already B there: unchanged
        {mixed(2), B, 4, mixed(2)},     // no tile for mask 6: unchanged
        {mixed(15 - 1), A, 15, A},      // every corner named: the plain tile
        {B, A, 5, mixed(10)},           // A at the right-hand corners leaves B on the left
    };
    open();
    for (const row &r : rows) {
        tile(3, 3) = (uint8_t)r.present;
        tilemap_fix_corners(&t, 3, 3, r.type, r.flags);
        EXPECT_EQ(tile(3, 3), r.expected) << r.present << " " << r.type << " " << r.flags;
    }
    // Outside the map: read clamped, never written.
    std::vector<uint8_t> before = map();
    tilemap_fix_corners(&t, -1, 3, B, 15);
    tilemap_fix_corners(&t, SIDE, 3, B, 15);
    tilemap_fix_corners(&t, 3, SIDE, B, 15);
    EXPECT_TRUE(changes(before).empty());
}

TEST_F(tile_paint_test, a_long_stroke_spreads_every_variant_and_repeats_with_the_same_seed) {
    set_tiles(2);
    open();
    editor_tile_slider.value = B + 0.75;  // truncated to B
    editor_random_seed(7);
    editor_tilemap_paint_stroke(0.0f, 32.0f, 64.0f, 32.0f, 20.0f);
    std::map<int, int> counts;
    for (uint8_t v : map()) counts[v]++;
    EXPECT_GT(counts[B], 10);
    EXPECT_GT(counts[B_VARIANT_1], 10);
    EXPECT_GT(counts[B_VARIANT_2], 10);
    EXPECT_EQ(counts[mixed(1)], 0);  // the painted band spans the map's width
    std::vector<uint8_t> first = map();

    std::memset(t.tilemap, A, SIDE * SIDE);
    editor_random_seed(7);
    editor_tilemap_paint_stroke(0.0f, 32.0f, 64.0f, 32.0f, 20.0f);
    EXPECT_EQ(map(), first);

    // With a single extra variant the stroke still spreads both ids.
    set_tiles(1);
    std::memset(t.tilemap, A, SIDE * SIDE);
    editor_tilemap_paint_stroke(0.0f, 32.0f, 64.0f, 32.0f, 20.0f);
    counts.clear();
    for (uint8_t v : map()) counts[v]++;
    EXPECT_GT(counts[B], 10);
    EXPECT_GT(counts[B_VARIANT_1], 10);

    // Without variants every painted tile is the chosen one.
    set_tiles(0);
    std::memset(t.tilemap, A, SIDE * SIDE);
    editor_tilemap_paint_stroke(0.0f, 32.0f, 64.0f, 32.0f, 20.0f);
    for (uint8_t v : map()) EXPECT_TRUE(v == A || v == B || (v >= FIRST_MIXED && v < FIRST_MIXED + 14));
    EXPECT_EQ(tile(8, 8), B);
}

}  // namespace

// ---- The sample tracks' tile set ----

namespace {

enum { DIRT, LOAM, GRASS, SAND };

struct sample_tiles : edittest::editor_track_world {
    static int code_id(int32_t code) {
        for (int id = 0; id < track_terrain.tile_count; id++)
            if (track_terrain.tile_transition[id] == code) return id;
        return -1;
    }
    // Pairs of tiles side by side (or one above the other) whose shared
    // corners show different materials.
    static int corner_mismatches() {
        const terrain &t = track_terrain;
        int side = 1 << t.size_exponent, bad = 0;
        auto corners = [&](int x, int z, int c[4]) {
            tile_code_corners(t.tile_transition[t.tilemap[z * side + x]], c);
        };
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++) {
                int a[4], b[4];
                corners(x, z, a);
                if (x + 1 < side) {
                    corners(x + 1, z, b);
                    bad += a[1] != b[0] || a[3] != b[2];
                }
                if (z + 1 < side) {
                    corners(x, z + 1, b);
                    bad += a[2] != b[0] || a[3] != b[1];
                }
            }
        return bad;
    }
};

TEST_F(sample_tiles, both_tracks_have_variants_and_every_mixed_corner_of_neighbouring_materials) {
    for (const char *track : {"flats", "rabbithill"}) {
        ASSERT_EQ(load(track), 1) << track;
        const terrain &t = track_terrain;
        std::map<int, int> variants;
        for (int id = 0; id < t.tile_count; id++)
            if ((t.tile_transition[id] & 15) == 0 &&
                (t.tile_transition[id] >> 8 & 255) == (t.tile_transition[id] >> 16))
                variants[t.tile_transition[id] >> 8 & 255]++;
        EXPECT_EQ(variants[DIRT], 3) << track;
        EXPECT_EQ(variants[GRASS], 2) << track;
        EXPECT_EQ(editor_tile_slider.maximum, 3) << track;  // the four plain materials
        const int pairs[][2] = {{DIRT, GRASS}, {LOAM, GRASS}, {SAND, GRASS}, {LOAM, DIRT}, {SAND, DIRT}};
        for (const auto &p : pairs)
            for (int mask = 1; mask < 15; mask++)
                EXPECT_GE(code_id((p[0] << 16) | (p[1] << 8) | mask), 0)
                    << track << " " << p[0] << "/" << p[1] << " " << mask;
    }
}

TEST_F(sample_tiles, a_dirt_stroke_across_the_grass_of_flats_blends_at_every_corner) {
    ASSERT_EQ(load("flats"), 1);
    ASSERT_EQ(corner_mismatches(), 0);
    editor_tile_slider.value = DIRT;
    editor_random_seed(3);
    editor_tilemap_paint_stroke(80, 80, 200, 80, 8);  // on the grass inside the field's bank
    EXPECT_EQ(corner_mismatches(), 0);
    std::map<int, int> painted;
    int side = 1 << track_terrain.size_exponent;
    for (int x = 20; x < 50; x++) painted[track_terrain.tilemap[20 * side + x]]++;  // the band's middle row
    EXPECT_EQ(painted.size(), 3u);
    for (auto [id, count] : painted) EXPECT_EQ(track_terrain.tile_transition[id], track_terrain.tile_transition[DIRT]);
}

}  // namespace
