// Relighting after height edits: exactly the touched samples and the cache
// textures that read them, at tile edges and the terrain's borders; the
// shading pieces and their upload order.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compose_fixture.h"
#include "support/gl_context.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"

using ground_test::ground;

namespace {

TEST(Lighting, BrushRelightsOnlyTheTouchedSamplesAndTheirNeighbours) {
    struct {
        float x, z, radius;
    } cases[] = {{100.3f, 60.7f, 3.0f}, {0.0f, 0.0f, 5.0f}, {512.0f, 512.0f, 4.0f}, {-3.0f, 200.0f, 7.0f}};
    for (const auto &c : cases) {
        ground g(0, 64, true);
        terrain_cache_create(&g.t);
        std::memset(g.t.shading, 0, (size_t)g.t.samples_per_side * g.t.samples_per_side * 3);  // marks stale lighting
        std::vector<float> before(g.t.heights, g.t.heights + (size_t)g.t.samples_per_side * g.t.samples_per_side);
        int edits = g.t.edit_count;
        terrain_brush(&g.t, c.x, c.z, c.radius, 2.0f);
        EXPECT_EQ(g.t.edit_count, edits + 1);
        // Relit: the rectangle around the changed samples widened by one, cut
        // at the terrain's border; nothing else.
        const int n = g.t.samples_per_side;
        int x0 = n, z0 = n, x1 = -1, z1 = -1;
        for (int Z = 0; Z < n; Z++)
            for (int X = 0; X < n; X++)
                if (g.t.heights[Z * n + X] != before[Z * n + X])
                    x0 = std::min(x0, X), z0 = std::min(z0, Z), x1 = std::max(x1, X), z1 = std::max(z1, Z);
        ASSERT_GE(x1, 0);
        x0 = std::max(x0 - 1, 0), z0 = std::max(z0 - 1, 0), x1 = std::min(x1 + 1, n - 1), z1 = std::min(z1 + 1, n - 1);
        for (int Z = 0; Z < n; Z++)
            for (int X = 0; X < n; X++) {
                bool relit = g.t.shading[(Z * n + X) * 3] != 0;
                ASSERT_EQ(relit, X >= x0 && X <= x1 && Z >= z0 && Z <= z1)
                    << "brush at " << c.x << "," << c.z << " sample " << X << "," << Z;
            }
    }
}

TEST(Lighting, MarkingReachesEveryTileThatReadsTheSample) {
    // Full tiles read samples 128a..128a + 128: sample 128 is in tiles 0 and 1.
    struct {
        int x0, z0, x1, z1;
        std::vector<int> tiles;
    } cases[] = {{128, 10, 128, 10, {0, 1}}, {127, 10, 127, 10, {0}}, {129, 10, 129, 10, {1}},
                 {256, 256, 256, 256, {3}},  {0, 0, 0, 0, {0}},       {120, 120, 130, 130, {0, 1, 2, 3}}};
    for (const auto &c : cases) {
        ground g(0, 64, false);
        terrain_cache_create(&g.t);
        for (int i = 0; i < 4; i++) g.t.full_tile_stamps[i] = 0;
        g.t.frame_stamp = 9;
        terrain_mark_dirty(&g.t, c.x0, c.z0, c.x1, c.z1);
        std::vector<int> marked;
        for (int i = 0; i < 4; i++)
            if (g.t.full_tile_stamps[i] == 9) marked.push_back(i);
        EXPECT_EQ(marked, c.tiles) << c.x0 << "," << c.z0 << "-" << c.x1 << "," << c.z1;
    }
}

TEST(Lighting, ShadingPiecesUploadInCursorOrderAndCarryTheEdit) {
    rvtest::gl_context gl(64, 64);
    ASSERT_TRUE(gl.ok()) << gl.error;
    ground g(2, 64, true);
    EXPECT_EQ(g.t.shading_pieces_per_side, 1);  // n = 7
    EXPECT_FLOAT_EQ(g.t.shading_texel_scale, 1.0f / 512);
    g.t.camera_pos[0] = g.t.camera_pos[2] = 100;
    for (int k = 0; k < 100; k++) terrain_update_textures(&g.t);
    EXPECT_EQ(g.t.shading_upload_cursor, 0);
    terrain_upload_shading(&g.t, 1);  // nothing dirty: every piece examined once
    EXPECT_EQ(g.t.shading_upload_cursor, 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(g.t.full_tile_stamps[i], 0);
    g.t.frame_stamp = 3;
    terrain_brush(&g.t, 60.0f, 60.0f, 4.0f, 3.0f);  // samples near 30, 30
    EXPECT_EQ(g.t.full_tile_stamps[0], 0);          // waits for the piece
    EXPECT_EQ(g.t.shading_piece_dirty[0], 1);
    terrain_upload_shading(&g.t, 1);
    EXPECT_EQ(g.t.shading_piece_dirty[0], 0);
    EXPECT_EQ(g.t.full_tile_stamps[0], 3);
    EXPECT_EQ(g.t.full_tile_stamps[1], 0);  // not reading those samples
    // The piece holds the new lighting: texel (64 + X, 64 + Z) is sample (X, Z).
    std::vector<uint8_t> piece = ground_test::read_texture(g.t.shading_piece_textures[0], 512);
    const int c = g.t.samples_per_side;
    for (int X : {28, 30, 32})
        EXPECT_EQ(piece[((size_t)(64 + 30) * 512 + 64 + X) * 3], g.t.shading[((size_t)30 * c + X) * 3]) << X;
}

}  // namespace
