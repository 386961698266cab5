// Offscreen renders of the sample track from the start straight in every
// texture mode, with and without the terrain shaders: they must agree, and
// the view is written out as a PNG to look at.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "gfx/glprobe.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "terrain/lod.h"
#include "terrain/span.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain/texcache.h"

namespace {

const int W = 320, H = 180;

// A camera: where it stands, how high above the ground, its heading from +x
// toward +z and how far it looks down, in degrees.
struct camera {
    float x, z, up, heading, pitch;
};
// On the start straight, 5 ft up, looking along +x and a little down.
const camera start_straight = {600.0f, 1500.0f, 5.0f, 0.0f, 14.04f};

void set_view(terrain *t, const camera &c = start_straight) {
    const float eye[3] = {c.x, terrain_height(t, c.x, c.z) + c.up, c.z};
    const float h = c.heading * (float)M_PI / 180.0f, p = c.pitch * (float)M_PI / 180.0f;
    const float dir[3] = {std::cos(p) * std::cos(h), -std::sin(p), std::cos(p) * std::sin(h)};
    for (int k = 0; k < 3; k++) t->camera_pos[k] = eye[k], t->view_dir[k] = dir[k];
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float half = 0.1f * std::tan(35.0f * (float)M_PI / 180.0f);
    glFrustum(-half, half, -half * H / W, half * H / W, 0.1, 3000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Tilt down, then turn the heading onto -z.
    glRotatef(c.pitch, 1, 0, 0);
    glRotatef(90.0f + c.heading, 0, 1, 0);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    const track_lighting_t &l = track_lighting;
    float pos[4] = {l.sun_direction[0], l.sun_direction[1], l.sun_direction[2], 0};
    float diffuse[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
    float ambient[4] = {l.ambient_colour[0], l.ambient_colour[1], l.ambient_colour[2], 1};
    float one[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, one);
    glFogf(GL_FOG_DENSITY, 0.0f);  // no fog: the programs read the fog state
}

std::vector<uint8_t> render(rvtest::gl_context &gl, int mode, int shaders) {
    render_settings.ground_texture_size = 64;
    render_settings.ground_texture_detail = 1;
    render_settings.ground_mipmaps = 1;
    render_settings.detail = 0.125f / 70.0f;
    render_settings.shader_terrain = shaders;
    track_lighting = default_track_lighting;
    track_lighting.dynamic_lighting = 1;
    terrain *t = &track_terrain;
    if (!terrain_load(t, "@rabbithill", mode)) return {};
    EXPECT_EQ(t->texture_mode, mode);
    EXPECT_EQ(t->normal_mapped, shaders);
    for (int frame = 0; frame < 120; frame++) {  // every clip slot composed
        set_view(t);
        terrain_update_textures(t);
    }
    set_view(t);
    glClearColor(0.2f, 0.6f, 0.8f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    terrain_draw(t);
    glFinish();
    std::vector<uint8_t> px = gl.read_pixels_rgb();
    EXPECT_GT(t->ground_triangles, 1000);
    terrain_free(t);
    return px;
}

// The generated data as the game data, a scratch home, and a context of the
// render's size (the process's only one).
struct Render : ::testing::Test {
    rvtest::temp_dir home;
    rvtest::gl_context *gl = nullptr;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        gl = new rvtest::gl_context(W, H);
        ASSERT_TRUE(gl->ok()) << gl->error;
    }
    void TearDown() override { delete gl; }
};

TEST_F(Render, EveryTextureModeShowsTheSameGround) {
    gl_probe();
    mmx_enabled = 1;
    std::vector<uint8_t> reference = render(*gl, 1, 0);
    ASSERT_FALSE(reference.empty());
    std::string png = std::string(RV_BINARY_DIR) + "/ground_start_straight.png";
    EXPECT_TRUE(gl->save_png(png));
    // The ground covers the lower half, and both the dirt of the course and
    // the grass beside it are in view.
    int sky = 0, dirt = 0, grass = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint8_t *p = &reference[(y * W + x) * 3];
            bool blue = p[0] == 51 && p[1] == 153 && p[2] == 204;
            if (y < H / 2) sky += blue;
            if (!blue && p[1] > p[0] + 20) grass++;
            if (!blue && p[0] > p[1] + 20) dirt++;
        }
    EXPECT_EQ(sky, 0);
    EXPECT_GT(dirt, W * H / 4);
    EXPECT_GT(grass, W * H / 50);
    ASSERT_TRUE(shaders_init());
    for (int mode : {2, 3})
        for (int shaders : {0, 1}) {
            std::vector<uint8_t> other = render(*gl, mode, shaders);
            ASSERT_EQ(other.size(), reference.size());
            double sum = 0;
            int far_off = 0;
            for (size_t i = 0; i < other.size(); i++) {
                int e = std::abs(other[i] - reference[i]);
                sum += e;
                far_off += e > 24;
            }
            // The programs light per pixel from the normal map: close to the
            // baked lighting, not equal.
            double mean = sum / other.size();
            EXPECT_LT(mean, shaders ? 12.0 : 3.0) << "mode " << mode << " shaders " << shaders;
            EXPECT_LT(far_off, (int)other.size() / 50) << "mode " << mode << " shaders " << shaders;
            gl->save_png(std::string(RV_BINARY_DIR) + "/ground_mode" + std::to_string(mode) +
                         (shaders ? "_shaders" : "") + ".png");
        }
    shader_programs_destroy();
}

int fans_seen;
void count_fan(const terrain *, const float *, int, int, int) { fans_seen++; }

// The vertex arrays gather the frame's fans by texture and leave out those
// beside the view; the single-vertex path draws every fan as it comes. Both
// must show the same ground, from views whose edges cut through many fans.
TEST_F(Render, VertexArraysDrawWhatSingleVerticesDraw) {
    gl_probe();
    mmx_enabled = 1;
    render_settings.ground_texture_size = 64;
    render_settings.ground_texture_detail = 1;
    render_settings.ground_mipmaps = 1;
    render_settings.detail = 0.125f / 70.0f;
    render_settings.shader_terrain = 0;
    track_lighting = default_track_lighting;
    terrain *t = &track_terrain;
    ASSERT_TRUE(terrain_load(t, "@rabbithill", 1));
    const camera cameras[] = {
        start_straight,
        {1000.0f, 1200.0f, 5.0f, 200.0f, 10.0f},  // on the hill, looking back across the field
        {700.0f, 900.0f, 60.0f, 45.0f, 70.0f},    // high, looking steeply down
        {40.0f, 40.0f, 8.0f, 225.0f, 5.0f},       // in a corner, facing out of the field
    };
    glClearColor(0.2f, 0.6f, 0.8f, 0);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    terrain_fan_hook = count_fan;
    for (const camera &c : cameras) {
        for (int frame = 0; frame < 120; frame++) {
            set_view(t, c);
            terrain_update_textures(t);
        }
        std::vector<uint8_t> picture[2];
        int triangles[2], fans[2];
        for (int immediate = 0; immediate < 2; immediate++) {
            render_settings.no_vertex_arrays = immediate;
            set_view(t, c);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            fans_seen = 0;
            terrain_draw(t);
            glFinish();
            picture[immediate] = gl->read_pixels_rgb();
            triangles[immediate] = t->ground_triangles;
            fans[immediate] = fans_seen;
        }
        render_settings.no_vertex_arrays = 0;
        const float where[3] = {c.x, c.z, c.heading};
        EXPECT_EQ(triangles[0], triangles[1]) << where[0] << " " << where[1] << " " << where[2];
        EXPECT_EQ(fans[0], fans[1]) << where[0] << " " << where[1] << " " << where[2];
        EXPECT_GT(fans[0], 20);
        rvtest::pixel_diff d = rvtest::compare_pixels(picture[0], picture[1], 4);
        EXPECT_FALSE(d.size_mismatch);
        EXPECT_LE(d.over_tolerance, 10u) << where[0] << " " << where[1] << " " << where[2] << " max " << d.max_delta;
    }
    terrain_fan_hook = nullptr;
    terrain_free(t);
}

}  // namespace
