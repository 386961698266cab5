// The ground across the edges of the texture cache's tiles, in every texture
// mode: a ground of one colour shows that colour over every tile edge of every
// level, and a patterned ground seen from above shows on each side of an edge
// exactly the texels of its own cache texture.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "compose_fixture.h"
#include "gfx/glprobe.h"
#include "gfx/image.h"
#include "support/gl_context.h"
#include "terrain/lighting.h"
#include "terrain/lod.h"
#include "terrain/span.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"

using ground_test::ground;

namespace {

// One context size for every case (the process keeps its first context).
const int W = 640, H = 384;
const uint8_t SKY[3] = {51, 153, 204};

// Lighting of 128 leaves the composed pictures as they are.
const uint8_t NEUTRAL_LIGHT = 128;

// A picture whose red follows a sine along its width and green one along its
// height, with a period of 112 of its 256 texels: the middle seven eighths
// that a cell shows hold two whole periods, so neighbouring cells join
// without a step and the ground is one smooth pattern. The blue tells the
// pictures apart.
uint8_t *wave_picture(uint8_t blue) {
    const int w = 256;
    uint8_t *p = static_cast<uint8_t *>(std::malloc(mip_chain_bytes(w, w, 4)));
    for (int y = 0; y < w; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *q = p + ((size_t)y * w + x) * 4;
            q[0] = (uint8_t)(128 + 60 * std::sin(2 * M_PI * (x + 0.5) / 112.0));
            q[1] = (uint8_t)(128 + 60 * std::sin(2 * M_PI * (y + 0.5) / 112.0));
            q[2] = blue;
            q[3] = 255;
        }
    mip_chain_rgba(p, w, w);
    return p;
}

void replace_picture(ground &g, int type, uint8_t *pixels) {
    if (g.t.tile_texture[type]) {
        GLuint id = (GLuint)g.t.tile_texture[type];
        glDeleteTextures(1, &id);
    }
    g.add_tile_picture(type, pixels, 256, 256);
}

// Flat ground lit evenly, in modes 2 and 3 with the shading pieces uploaded.
void light_evenly(ground &g) {
    g.set_shading(NEUTRAL_LIGHT);
    const int last = g.t.samples_per_side - 1;
    terrain_mark_dirty(&g.t, 0, 0, last, last);
    terrain_upload_shading(&g.t, 0);
}

std::set<int> levels_drawn;
void note_level(const terrain *, const float *, int, int, int texture_level) { levels_drawn.insert(texture_level); }

struct CacheEdges : ::testing::Test {
    rvtest::gl_context gl{W, H};
    void SetUp() override {
        ASSERT_TRUE(gl.ok()) << gl.error;
        gl_probe();
        mmx_enabled = 1;
        levels_drawn.clear();
        terrain_fan_hook = note_level;
    }
    void TearDown() override { terrain_fan_hook = nullptr; }
};

// A rider's view: 5 ft up, looking along the heading (degrees from +x toward
// +z) and a little down, over the whole context.
void chase_view(terrain *t, float x, float z, float heading) {
    const float pitch = 14.0f;
    const float eye[3] = {x, terrain_height(t, x, z) + 5.0f, z};
    const float h = heading * (float)M_PI / 180.0f, p = pitch * (float)M_PI / 180.0f;
    const float dir[3] = {std::cos(p) * std::cos(h), -std::sin(p), std::cos(p) * std::sin(h)};
    for (int k = 0; k < 3; k++) t->camera_pos[k] = eye[k], t->view_dir[k] = dir[k];
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float half = 0.1f * std::tan(35.0f * (float)M_PI / 180.0f);
    glFrustum(-half, half, -half * H / W, half * H / W, 0.1, 3000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(pitch, 1, 0, 0);
    glRotatef(90.0f + heading, 0, 1, 0);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
}

// Straight down from 20 ft over (cx, cz), a square of `side` feet on a
// square viewport of S pixels: pixel column i shows x = cx - side/2 + (i + 0.5)
// side / S, and row j (counted from the bottom) z = cz + side/2 - (j + 0.5)
// side / S.
const int S = 384;
void top_view(terrain *t, float cx, float cz, float side) {
    const float eye[3] = {cx, terrain_height(t, cx, cz) + 20.0f, cz};
    const float down[3] = {0, -1, 0};
    for (int k = 0; k < 3; k++) t->camera_pos[k] = eye[k], t->view_dir[k] = down[k];
    glViewport(0, 0, S, S);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-side / 2, side / 2, -side / 2, side / 2, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    // Eye x along world x, eye y along world -z, looking down world -y.
    const float m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, -cx, cz, -eye[1], 1};
    glLoadMatrixf(m);
}

template <class View>
std::vector<uint8_t> draw(rvtest::gl_context &gl, terrain *t, View view) {
    for (int frame = 0; frame < 200; frame++) {  // every clip slot composed
        view();
        terrain_update_textures(t);
    }
    view();
    glClearColor(SKY[0] / 255.0f, SKY[1] / 255.0f, SKY[2] / 255.0f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    terrain_draw(t);
    glFinish();
    return gl.read_pixels_rgb();
}

bool is_sky(const uint8_t *p) { return p[0] == SKY[0] && p[1] == SKY[1] && p[2] == SKY[2]; }

// One colour everywhere: the view from the ground crosses the tile edges of
// clip levels 1 to 5 (level 5's window holds this small field whole), near
// (magnified) and far (minified, through the mipmaps). Nothing at an edge may differ: no texel
// left black by the composition, no placeholder, no mip level averaged with
// something outside its tile, no lighting read from beside its area.
TEST_F(CacheEdges, OneColourGroundShowsNoEdge) {
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ground g(mode, 64, false);
        ASSERT_EQ(g.t.texture_mode, mode);
        const int cells = 1 << g.t.size_exponent;
        for (int i = 0; i < cells * cells; i++) g.t.tilemap[i] = 1;
        light_evenly(g);
        levels_drawn.clear();
        std::vector<uint8_t> px = draw(gl, &g.t, [&] { chase_view(&g.t, 201.0f, 151.0f, 20.0f); });
        EXPECT_TRUE(
            gl.save_png(rvtest::render_output_path("cache_edges_one_colour_mode" + std::to_string(mode) + ".png")));
        EXPECT_EQ(levels_drawn, (std::set<int>{1, 2, 3, 4, 5}));
        const uint8_t *colour = &px[((size_t)(H / 8) * W + W / 2) * 3];  // the ground just ahead
        ASSERT_FALSE(is_sky(colour));
        EXPECT_NEAR(colour[1], 140, 2);  // the picture's green, unchanged by the lighting
        int ground_pixels = 0, off = 0, worst = 0;
        for (int i = 0; i < W * H; i++) {
            const uint8_t *p = &px[(size_t)i * 3];
            if (is_sky(p)) continue;
            ground_pixels++;
            int d = 0;
            for (int k = 0; k < 3; k++) d = std::max(d, std::abs(p[k] - colour[k]));
            worst = std::max(worst, d);
            off += d > 2;
        }
        EXPECT_GT(ground_pixels, W * H / 2);
        EXPECT_EQ(off, 0) << "largest difference " << worst;
    }
}

// The colour that linear filtering gives at texture coordinate (u, v) of a
// Q x Q RGB texture clamped to its edge: beyond the outer texel centres the
// edge texels hold.
void filtered(const std::vector<uint8_t> &tex, int Q, double u, double v, double out[3]) {
    double x = u * Q - 0.5, y = v * Q - 0.5;
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
    double fx = x - x0, fy = y - y0;
    auto at = [&](int cx, int cy, int k) {
        cx = std::min(std::max(cx, 0), Q - 1);
        cy = std::min(std::max(cy, 0), Q - 1);
        return (double)tex[((size_t)cy * Q + cx) * 3 + k];
    };
    for (int k = 0; k < 3; k++)
        out[k] = (1 - fx) * (1 - fy) * at(x0, y0, k) + fx * (1 - fy) * at(x0 + 1, y0, k) +
                 (1 - fx) * fy * at(x0, y0 + 1, k) + fx * fy * at(x0 + 1, y0 + 1, k);
}

// Seen from above, four level-1 cache textures meet under the camera. Their
// cells alternate between two pictures of one smooth pattern, told apart by
// their blue, so neighbouring textures differ. Each texture must hold its own
// cells texel for texel, and each pixel must show its own texture at its own
// place, filtered only with that texture's texels. This pins what the ground
// looks like at a tile edge (the edge texels of both sides, each held for
// half a texel, then the step between them) and catches any shift of a
// window, of the texture coordinates or of the composed area across an edge.
TEST_F(CacheEdges, EachSideOfAnEdgeShowsItsOwnTexture) {
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ground g(mode, 64, false);
        ASSERT_EQ(g.t.texture_mode, mode);
        replace_picture(g, 1, wave_picture(40));
        replace_picture(g, 2, wave_picture(90));
        const int n = g.t.size_exponent, cells = 1 << n;
        // A checker of cells inside each level-1 texture, turned over from
        // one texture to the next.
        auto type_of = [](int x, int z) { return (((x + z) ^ ((x >> 1) + (z >> 1))) & 1) ? 2 : 1; };
        for (int z = 0; z < cells; z++)
            for (int x = 0; x < cells; x++) g.t.tilemap[(z << n) + x] = (uint8_t)type_of(x, z);
        light_evenly(g);
        // A level-1 texture covers 2 x 2 cells, 8 ft a side; 256 ft is one
        // of its edges both across and down. 12 ft at 384 pixels: 4 pixels a
        // texel.
        const float cx = 256.5f, cz = 256.5f, side = 12.0f;
        const float tile_feet = 4 * g.t.spacing;  // 2 cells of 2 samples
        std::vector<uint8_t> px = draw(gl, &g.t, [&] { top_view(&g.t, cx, cz, side); });
        const int ox = terrain_clip_origin(&g.t, 1, g.t.camera_cell[0]);
        const int oz = terrain_clip_origin(&g.t, 1, g.t.camera_cell[1]);
        std::vector<uint8_t> textures[4][4];
        int off = 0, edge_pixels = 0;
        double worst = 0;
        for (int j = 0; j < S; j++)
            for (int i = 0; i < S; i++) {
                const double x = cx - side / 2 + (i + 0.5) * side / S, z = cz + side / 2 - (j + 0.5) * side / S;
                const int tx = (int)std::floor(x / tile_feet), tz = (int)std::floor(z / tile_feet);
                const int c = tx - ox, r = tz - oz;
                if (textures[r][c].empty()) {
                    ASSERT_TRUE(c >= 1 && c <= 2 && r >= 1 && r <= 2) << r << " " << c;
                    ASSERT_EQ(g.t.clip_ready[1][r][c], 1);
                    textures[r][c] = ground_test::read_texture(g.t.clip_textures[1][r][c], 64);
                }
                double want[3];
                filtered(textures[r][c], 64, x / tile_feet - tx, z / tile_feet - tz, want);
                const uint8_t *p = &px[((size_t)j * W + i) * 3];
                double d = 0;
                for (int k = 0; k < 3; k++) d = std::max(d, std::fabs(p[k] - want[k]));
                worst = std::max(worst, d);
                off += d > 3.0;
                // Within a texel of the edges at 256 ft.
                edge_pixels += std::fabs(x - 256.0) < side / 96 || std::fabs(z - 256.0) < side / 96;
            }
        EXPECT_GT(edge_pixels, 4 * S);
        // Each texture holds its own four cells, 32 texels a side, exactly:
        // the blue of the cell's picture in every texel.
        for (int r = 1; r <= 2; r++)
            for (int c = 1; c <= 2; c++) {
                ASSERT_FALSE(textures[r][c].empty());
                int wrong = 0;
                for (int y = 0; y < 64; y++)
                    for (int x = 0; x < 64; x++) {
                        int cell_x = 2 * (ox + c) + x / 32, cell_z = 2 * (oz + r) + y / 32;
                        int blue = type_of(cell_x, cell_z) == 1 ? 40 : 90;
                        wrong += std::abs(textures[r][c][((size_t)y * 64 + x) * 3 + 2] - blue) > 2;
                    }
                EXPECT_EQ(wrong, 0) << "texture " << r << " " << c;
            }
        EXPECT_EQ(off, 0) << "largest difference " << worst;
        // Diagonal neighbours alike, side neighbours not.
        EXPECT_EQ(textures[1][1], textures[2][2]);
        EXPECT_NE(textures[1][1], textures[1][2]);
        EXPECT_EQ(textures[1][2], textures[2][1]);
    }
}

}  // namespace
