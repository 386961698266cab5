// Software composition of ground textures: cell resampling and its mip
// choice, decal rasterising (plain and span rounding, orientation), the order
// of tiles, decals and lighting, and the upload.
#include <gtest/gtest.h>

#include <cmath>

#include "compose_fixture.h"
#include "gfx/image.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "support/gl_context.h"
#include "terrain/compose.h"
#include "terrain/span.h"
#include "terrain/terrain.h"

using ground_test::ground;

namespace {

const uint8_t *texel(const terrain &t, int Q, int x, int y) { return t.scratch + ((size_t)y * Q + x) * 3; }

struct mmx_mode {
    int saved = mmx_enabled;
    explicit mmx_mode(int on) { mmx_enabled = on; }
    ~mmx_mode() { mmx_enabled = saved; }
};

TEST(Compose, FullTileReadsTheMipLevelWhoseStepIsAtMostOne) {
    // A 64 x 64-cell tile at Q = 256 gives every cell 4 x 4 texels; a 256^2
    // picture then comes from level 6 (4 x 4 texels), marked by its own colour.
    ground g(0, 256, false);
    uint8_t *pic = ground_test::solid_picture(256, 256, 10, 20, 30);
    size_t offset = 0;
    for (int l = 0, s = 256; l < 6; l++, s /= 2) offset += (size_t)s * s * 4;
    for (int i = 0; i < 16; i++) {
        uint8_t *p = pic + offset + 4 * i;
        p[0] = 201, p[1] = 99, p[2] = 7;
    }
    for (int i = 0; i < 3; i++) g.add_tile_picture(i, pic, 256, 256);
    g.pictures.resize(g.pictures.size() - 2);  // one picture, three uses
    g.set_shading(128);
    for (int on = 0; on < 2; on++) {
        mmx_mode m(on);
        soft_compose_texels(&g.t, 0, 0, 64);
        for (int y = 0; y < 256; y += 5)
            for (int x = 0; x < 256; x += 3) {
                // Lighting 128 leaves the picture as it is: exactly on the plain
                // path, within one on the span path.
                const uint8_t *p = texel(g.t, 256, x, y);
                ASSERT_NEAR(p[0], 201, on) << x << "," << y;
                ASSERT_NEAR(p[1], 99, on);
                ASSERT_NEAR(p[2], 7, on);
            }
    }
}

TEST(Compose, OneCellTextureSamplesTheMiddleSevenEighthsOfLevelZero) {
    ground g(0, 256, false);
    uint8_t *pic = ground_test::solid_picture(256, 256, 0, 0, 0);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            pic[(y * 256 + x) * 4] = (uint8_t)x;
            pic[(y * 256 + x) * 4 + 1] = (uint8_t)y;
        }
    g.add_tile_picture(0, pic, 256, 256);
    g.set_shading(128);
    mmx_mode m(0);
    soft_compose_texels(&g.t, 3, 5, 1);
    // Column c reads trunc((c + 0.5) * 0.875 + 16): the step is 0.875 * 256 / 256.
    for (int c : {0, 1, 100, 255}) {
        int want = (int)((c + 0.5) * 0.875 + 16.0);
        EXPECT_EQ(texel(g.t, 256, c, 0)[0], want) << c;
        EXPECT_EQ(texel(g.t, 256, 0, c)[1], want) << c;
    }
}

// A one-texel decal of the given colour and alpha drawn over a Q x Q
// destination filled with a background, through the decal rasteriser.
std::vector<uint8_t> draw_square_decal(uint8_t background, uint8_t value, uint8_t alpha, float step) {
    const int Q = 8;
    std::vector<uint8_t> dst(Q * Q * 3, background);
    uint8_t tex[4] = {value, value, value, alpha};
    float T[2] = {0, 0}, L[2] = {0, 8}, B[2] = {8, 8}, R[2] = {8, 0}, O[2] = {0, 0};
    float rs[2] = {step, 0}, cs[2] = {0, step};
    soft_draw_decal(dst.data(), Q, tex, 1, 1, T, L, B, R, O, rs, cs);
    return dst;
}

TEST(Compose, DecalBlendRoundingOfPlainAndSpanPaths) {
    struct {
        uint8_t background, value, alpha;
        float step;  // >= 1 nearest, < 1 bilinear
        int mmx;
        uint8_t expected;
    } cases[] = {
        {255, 0, 128, 1.0f, 0, 127},  {255, 0, 128, 1.0f, 1, 127},  // (0*128 + 255*127) / 255
        {0, 255, 128, 1.0f, 0, 128},  {0, 255, 128, 1.0f, 1, 128},
        {255, 0, 128, 0.5f, 0, 127},  {255, 0, 128, 0.5f, 1, 127},  // magnified: bilinear
        {40, 200, 255, 0.5f, 0, 200}, {40, 200, 255, 0.5f, 1, 200},
        {40, 200, 0, 1.0f, 0, 40},    {40, 200, 0, 0.5f, 1, 40},
        {100, 200, 64, 1.0f, 0, 125}, {100, 200, 64, 1.0f, 1, 125},  // (200*64 + 100*191) / 255 = 125
    };
    for (const auto &c : cases) {
        mmx_mode m(c.mmx);
        std::vector<uint8_t> d = draw_square_decal(c.background, c.value, c.alpha, c.step);
        for (size_t i = 0; i < d.size(); i++)
            ASSERT_EQ(d[i], c.expected) << "bg " << int(c.background) << " value " << int(c.value) << " alpha "
                                        << int(c.alpha) << " step " << c.step << " mmx " << c.mmx << " at " << i;
    }
}

TEST(Compose, DecalRasterCoversItsRectangleOnly) {
    // An 8 x 8 destination, a square from (2, 2) to (6, 6): exactly the 16 texels
    // whose centres lie inside are drawn.
    const int Q = 8;
    std::vector<uint8_t> dst(Q * Q * 3, 0);
    uint8_t tex[4] = {255, 255, 255, 255};
    float T[2] = {2, 2}, L[2] = {2, 6}, B[2] = {6, 6}, R[2] = {6, 2}, O[2] = {2, 2}, rs[2] = {1, 0}, cs[2] = {0, 1};
    soft_draw_decal(dst.data(), Q, tex, 1, 1, T, L, B, R, O, rs, cs);
    for (int y = 0; y < Q; y++)
        for (int x = 0; x < Q; x++)
            EXPECT_EQ(dst[(y * Q + x) * 3], (x >= 2 && x < 6 && y >= 2 && y < 6) ? 255 : 0) << x << "," << y;
}

TEST(Compose, DecalAtNinetyDegreesRunsUpTheRowsAndAlongTheColumns) {
    ground g(0, 64, false);
    g.set_shading(128);
    for (int i = 0; i < 3; i++) g.t.tile_texels[i] = nullptr;  // black cells
    // 4 x 4 decal: red grows with its u, green with its v.
    uint8_t *pic = ground_test::solid_picture(4, 4, 0, 0, 0);
    for (int v = 0; v < 4; v++)
        for (int u = 0; u < 4; u++) {
            pic[(v * 4 + u) * 4] = (uint8_t)(40 + 60 * u);
            pic[(v * 4 + u) * 4 + 1] = (uint8_t)(40 + 60 * v);
        }
    // Area: cells 0..15 (64 ft); a 32 ft decal in its middle, sine 1.
    g.add_decal(32.0f, 32.0f, (float)(M_PI / 2), 32.0f, 1.0f, pic, 4, 4);
    g.t.decals_drawn = 0;
    mmx_mode m(0);
    soft_compose_texels(&g.t, 0, 0, 16);
    EXPECT_EQ(g.t.decals_drawn, 16 * 16 + 1);
    const uint8_t *upper = texel(g.t, 64, 32, 20), *lower = texel(g.t, 64, 32, 44);
    const uint8_t *west = texel(g.t, 64, 20, 32), *east = texel(g.t, 64, 44, 32);
    EXPECT_GT(upper[0], lower[0]);  // u toward smaller rows
    EXPECT_NEAR(upper[1], lower[1], 1);
    EXPECT_GT(east[1], west[1]);  // v toward larger columns
    EXPECT_NEAR(east[0], west[0], 1);
    EXPECT_EQ(texel(g.t, 64, 5, 5)[0], 0);  // outside the decal: the black cells
}

TEST(Compose, TilesThenDecalsThenLighting) {
    // Lighting at a quarter (64 of 128) halves everything, the decal included:
    // it was drawn before the lighting, over the tile.
    ground g(0, 64, false);
    g.set_shading(64);
    g.add_decal(32.0f, 32.0f, 0.0f, 16.0f, 1.0f, ground_test::solid_picture(8, 8, 240, 20, 20, 255), 8, 8);
    for (int on = 0; on < 2; on++) {
        mmx_mode m(on);
        soft_compose_texels(&g.t, 0, 0, 16);  // all cells of type 0: (150, 110, 70)
        const uint8_t *middle = texel(g.t, 64, 32, 32), *corner = texel(g.t, 64, 2, 2);
        EXPECT_NEAR(middle[0], 120, 1) << on;
        EXPECT_NEAR(middle[1], 10, 1);
        EXPECT_NEAR(corner[0], 75, 1);
        EXPECT_NEAR(corner[1], 55, 1);
        EXPECT_NEAR(corner[2], 35, 1);
    }
}

TEST(Compose, LightingIsTwiceTheStoredValue) {
    struct {
        uint8_t tile, light;
        int mmx;
        uint8_t expected;
    } cases[] = {{100, 128, 0, 100}, {100, 128, 1, 100}, {100, 255, 0, 199}, {100, 255, 1, 200},
                 {200, 255, 0, 255}, {200, 255, 1, 255}, {100, 0, 0, 0},     {150, 64, 0, 75}};
    for (const auto &c : cases) {
        ground g(0, 64, false);
        g.set_shading(c.light);
        uint8_t *pic = ground_test::solid_picture(16, 16, c.tile, c.tile, c.tile);
        for (int i = 0; i < 3; i++) g.add_tile_picture(i, pic, 16, 16);
        g.pictures.resize(g.pictures.size() - 2);
        mmx_mode m(c.mmx);
        soft_compose_texels(&g.t, 64, 64, 64);  // the far corner: the footprint stays inside
        for (int y = 0; y < 64; y += 7)
            for (int x = 0; x < 64; x += 7)
                ASSERT_EQ(texel(g.t, 64, x, y)[1], c.expected)
                    << int(c.tile) << " lit " << int(c.light) << " mmx " << c.mmx;
    }
}

TEST(Compose, PlainAndSpanPathsAgreeClosely) {
    ground a(0, 64, true, true);
    soft_compose_texels(&a.t, 32, 32, 32);
    std::vector<uint8_t> plain;
    {
        mmx_mode m(0);
        soft_compose_texels(&a.t, 32, 32, 32);
        plain.assign(a.t.scratch, a.t.scratch + 64 * 64 * 3);
    }
    mmx_mode m(1);
    soft_compose_texels(&a.t, 32, 32, 32);
    int worst = 0;
    for (size_t i = 0; i < plain.size(); i++) worst = std::max(worst, std::abs(plain[i] - a.t.scratch[i]));
    EXPECT_LE(worst, 3);
}

TEST(Compose, UploadReplacesLevelZeroAndTheChainOnlyWithMipmaps) {
    rvtest::gl_context gl(64, 64);
    ASSERT_TRUE(gl.ok()) << gl.error;
    for (int mipmaps = 0; mipmaps < 2; mipmaps++) {
        ground g(0, 32, false);
        g.set_shading(128);
        render_settings.ground_mipmaps = mipmaps;
        std::vector<uint8_t> grey(mip_chain_bytes(32, 32, 3), 9);
        uint32_t tex = texture_create(grey.data(), 32, 32, 3);
        soft_compose_tile(&g.t, tex, 0, 0, 8);
        std::vector<uint8_t> level0 = ground_test::read_texture(tex, 32, 0),
                             level1 = ground_test::read_texture(tex, 32, 1);
        EXPECT_EQ(level0[0], 150);
        EXPECT_EQ(level1[0], mipmaps ? 150 : 9) << mipmaps;
        EXPECT_EQ(ground_test::read_texture(tex, 32, 5)[0], mipmaps ? 150 : 9);
        GLuint id = tex;
        glDeleteTextures(1, &id);
    }
}

}  // namespace
