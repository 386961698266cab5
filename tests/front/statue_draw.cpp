// Statue drawing: culling by distance at low model detail, facing statues
// turned toward a far viewer and kept when it comes near, and on real Mesa
// the passes: no pass without a texture, texture binds only on change, maps
// on units 1 and 2 and program switches only with shader programs, counted
// by a layer that passes every call on to OpenGL.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "front/gl_calls.h"
#include "front/statue_draw.h"
#include "front/widgets.h"
#include "gfx/glprobe.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "race/objects.h"
#include "support/gl_context.h"
#include "support/test_support.h"

namespace {

TEST(StatueCulling, ByDistanceOnlyAtLowDetail) {
    EXPECT_EQ(statue_culled(2001, 10), 1);
    EXPECT_EQ(statue_culled(1999, 10), 0);
    EXPECT_EQ(statue_culled(501, 5), 1);
    EXPECT_EQ(statue_culled(499, 5), 0);
    EXPECT_EQ(statue_culled(1e6f, 50), 0);
    EXPECT_EQ(statue_culled(1e6f, 10.5f), 0);
}

TEST(StatueFacing, TurnsTowardAFarViewerOnly) {
    EXPECT_EQ(statue_faces_viewer(256, 257, 0, 1), 1);
    EXPECT_EQ(statue_faces_viewer(256, 255, 0, 1), 0);
    EXPECT_EQ(statue_faces_viewer(0, 1e6f, 0, 1), 0);     // not a facing statue
    EXPECT_EQ(statue_faces_viewer(256, 200, 0, 2), 1);    // the scale brings it nearer
    EXPECT_EQ(statue_faces_viewer(256, 200, 100, 1), 1);  // so does the bias
    const float at[3] = {10, 0, 10}, eye[3] = {13, 50, 14};
    float o[9];
    statue_facing_orientation(at, eye, o);
    // Columns: x level, y up, z horizontally toward the eye.
    EXPECT_FLOAT_EQ(o[2], 0.6f);
    EXPECT_FLOAT_EQ(o[5], 0.0f);
    EXPECT_FLOAT_EQ(o[8], 0.8f);
    EXPECT_FLOAT_EQ(o[4], 1.0f);
    EXPECT_FLOAT_EQ(o[0] * o[2] + o[6] * o[8], 0.0f);
}

// The counting layer: every bind and unit change goes on to OpenGL.
struct counts {
    int unit = 0;
    int binds[3] = {0, 0, 0};
} counted;
void counting_bind(unsigned target, unsigned texture) {
    counted.binds[counted.unit]++;
    glBindTexture(target, texture);
}
void counting_active(unsigned unit) {
    counted.unit = (int)(unit - GL_TEXTURE0_ARB);
    if (gl_ext_procs.glActiveTextureARB) gl_ext_procs.glActiveTextureARB(unit);
}

struct StatuePasses : ::testing::Test {
    rvtest::temp_dir home;
    rvtest::gl_context *gl = nullptr;
    front_gl_calls real = front_gl;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        gl = new rvtest::gl_context(64, 64);
        ASSERT_TRUE(gl->ok()) << gl->error;
        gl_probe();
        render_settings.shaders_enabled = 0;
        render_settings.reflections = 1;
        render_settings.lod_scale = 1;
        ASSERT_TRUE(growable_array_init(&statues, sizeof(statue)));
        front_gl.bind_texture = counting_bind;
        front_gl.active_texture = counting_active;
        counted = counts();
    }
    void TearDown() override {
        front_gl = real;
        growable_array_free(&statues);
        if (render_settings.shaders_enabled) shader_programs_destroy();
        render_settings.shaders_enabled = 0;
        delete gl;
    }
    statue &add(const char *model, const char *texture, const char *normal = nullptr, const char *specular = nullptr) {
        statue s = {};
        s.model = model ? model_load(model) : nullptr;
        s.texture = texture ? texture_load(texture) : 0;
        s.normal_map = normal ? texture_load(normal) : 0;
        s.specular_map = specular ? texture_load(specular) : 0;
        s.x = 0, s.base_height = 0, s.z = -20;
        s.orientation[0] = s.orientation[4] = s.orientation[8] = 1;
        if (!growable_array_append(&statues, &s)) std::abort();
        return *growable_array_at<statue>(&statues, statues.count - 1);
    }
};

TEST_F(StatuePasses, WithoutShadersNoMapsAndNoPrograms) {
    statue &bale = add("@statues/haybale.dm", "@statues/haybale.png");
    add("@statues/haybale.dm", "@statues/haybale.png");
    add("@statues/barrel.dm", "@statues/barrel.png", "@statues/barrel_norm.png", "@statues/barrel_spec.png");
    add("@statues/haybale.dm", nullptr);  // no texture: drawn in neither pass
    ASSERT_NE(bale.model, nullptr);
    ASSERT_NE(bale.texture, 0u);
    const float eye[3] = {0, 2, 0};
    const int switches = shader_switch_count;
    const int triangles_before = render_stats.triangles;
    draw_statues(eye);
    EXPECT_EQ(shader_switch_count, switches);
    EXPECT_EQ(counted.binds[1], 0);
    EXPECT_EQ(counted.binds[2], 0);
    // Lit pass: hay bale once for both bales, then the barrel; reflections: the environment texture.
    EXPECT_EQ(counted.binds[0], 3);
    // Two bales and the barrel's drum of 12 triangles each lit, then the barrel's reflective band.
    EXPECT_EQ(render_stats.triangles - triangles_before, 12 + 12 + 12 + 12);
}

TEST_F(StatuePasses, WithShadersMapsGoOnTheirUnits) {
    ASSERT_TRUE(shaders_init());
    render_settings.shaders_enabled = 1;
    add("@statues/haybale.dm", "@statues/haybale.png");
    add("@statues/barrel.dm", "@statues/barrel.png", "@statues/barrel_norm.png", "@statues/barrel_spec.png");
    add("@statues/barrel.dm", nullptr, "@statues/barrel_norm.png");  // skipped
    const float eye[3] = {0, 2, 0};
    draw_statues(eye);
    // The barrel's normal and specular maps bound once each in the lit pass,
    // unbound after it; the normal map again for its reflection, unbound after.
    EXPECT_EQ(counted.binds[1], 4);
    EXPECT_EQ(counted.binds[2], 2);
    EXPECT_EQ(shader_current_slot(), SHADER_FIXED);
}

TEST_F(StatuePasses, CulledAndFacingStatues) {
    statue &far = add("@statues/banner.dm", "@statues/banner.png");
    far.z = -2001;
    far.facing_distance = 256;
    const float eye[3] = {0, 0, 0};
    model_detail_slider.value = 10;
    int before = render_stats.triangles;
    draw_statues(eye);
    EXPECT_EQ(render_stats.triangles, before);
    model_detail_slider.value = 50;
    draw_statues(eye);
    EXPECT_GT(render_stats.triangles, before);
    // Faced toward the far eye at the origin: z axis toward +z.
    EXPECT_NEAR(far.orientation[8], 1, 1e-6);
    // The eye comes near, off to the side: the banner keeps that direction.
    const float near_eye[3] = {100, 0, -2001};
    draw_statues(near_eye);
    EXPECT_NEAR(far.orientation[8], 1, 1e-6);
    const float far_side[3] = {600, 0, -2001};
    draw_statues(far_side);
    EXPECT_NEAR(far.orientation[2], 1, 1e-6);  // now toward +x
}

}  // namespace
