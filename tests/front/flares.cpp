// The flare visibility test over plain values: the view pyramid (nothing
// behind the eye), the pixel, the colour threshold's two sides, the
// linearised depth, the depth rule of directional and point flares and the
// fade toward the screen's edges.
#include <gtest/gtest.h>

#include "front/flares.h"

namespace {

const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // looking along -z

TEST(FlareTest, OnlySourcesInsideTheViewPyramidCount) {
    struct {
        float v[3];
        bool inside;
        float sx, sy;
    } cases[] = {
        {{0, 0, -10}, true, 0, 0},     {{5, 2, -10}, true, 0.5f, 0.2f}, {{13.5f, 0, -10}, false, 0, 0},
        {{0, 7.6f, -10}, false, 0, 0}, {{0, 0, 10}, false, 0, 0},       {{0.1f, 0, 5}, false, 0, 0},
    };
    for (const auto &c : cases) {
        float sx = -9, sy = -9, cz = 0;
        EXPECT_EQ(flare_in_view(c.v, identity, 1.3333f, 0.75f, &sx, &sy, &cz), c.inside ? 1 : 0) << c.v[0];
        if (!c.inside) continue;
        EXPECT_FLOAT_EQ(sx, c.sx);
        EXPECT_FLOAT_EQ(sy, c.sy);
        EXPECT_FLOAT_EQ(cz, c.v[2]);
    }
    int px, py;
    EXPECT_EQ(flare_pixel(0, 0, 1, 0.75f, 320, 240, &px, &py), 1);
    EXPECT_EQ(px, 160);
    EXPECT_EQ(py, 120);
    EXPECT_EQ(flare_pixel(1, 0, 1, 0.75f, 320, 240, &px, &py), 0);  // on the right edge: column 320
    EXPECT_EQ(flare_pixel(-1, -0.75f, 1, 0.75f, 320, 240, &px, &py), 1);
    EXPECT_EQ(px, 0);
}

TEST(FlareTest, BrightnessAndDepth) {
    const unsigned char bright[3] = {224, 224, 224}, short_of_red[3] = {223, 255, 255};
    EXPECT_EQ(flare_colour_bright(bright), 1);
    EXPECT_EQ(flare_colour_bright(short_of_red), 0);
    EXPECT_NEAR(flare_linear_depth(0, 0.25f, 5000), 0, 1e-6);
    EXPECT_NEAR(flare_linear_depth(1, 0.25f, 5000), 1, 1e-5);
    // A depth-buffer value half-way is very near in linear terms.
    EXPECT_LT(flare_linear_depth(0.5f, 0.25f, 5000), 0.001f);
    // The sun needs 0.4 of the depth range clear.
    EXPECT_EQ(flare_depth_visible(1, 0.39f, -1), 0);
    EXPECT_EQ(flare_depth_visible(1, 0.4f, -1), 1);
    // A point light 1000.25 ft ahead expects 0.20001 of the range.
    EXPECT_EQ(flare_depth_visible(0, 0.2f, -1000.25f), 0);
    EXPECT_EQ(flare_depth_visible(0, 0.2001f, -1000.25f), 1);
    EXPECT_EQ(flare_depth_visible(0, 0.0f, -0.1f), 1);  // nearer than the near plane: expected depth 0
}

TEST(FlareTest, FadesNearTheEdges) {
    const float hx = 1, hy = 0.75f;
    EXPECT_FLOAT_EQ(flare_edge_fade(0, 0, hx, hy), 1);
    // 1/64 of the half-height from the top of a 4:3 view: half visible.
    EXPECT_NEAR(flare_edge_fade(0, hy - hy / 64, hx, hy), 0.5f, 1e-5);
    EXPECT_NEAR(flare_edge_fade(-hx + hy / 64, 0, hx, hy), 0.5f, 1e-5);
    EXPECT_NEAR(flare_edge_fade(hx, 0, hx, hy), 0, 1e-6);
    EXPECT_NEAR(flare_edge_fade(hx - hy / 128, hy - hy / 64, hx, hy), 0.25f, 1e-5);  // the smaller of the two
}

}  // namespace
