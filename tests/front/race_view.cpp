// The race drawn on real Mesa after a real race reset on the sample track:
// the sky's faces in order, posed riders on textured bikes inside the
// region their bodies project to, hands and feet at the grips and pegs, a
// fading rider blended by its alpha, the sun's flare hidden by a statue and
// shown over the sky, statue and bike passes counted through a layer that
// passes every call on to OpenGL, and the trackside view with its overlay.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "front/front.h"
#include "front/gl_calls.h"
#include "gfx/glprobe.h"
#include "gfx/model.h"
#include "gfx/png.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "race/race_fixture.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "terrain/texcache.h"
#include "vehicle/bike.h"

namespace {

const int W = 320, H = 240;

struct RaceView : racetest::race_world {
    void SetUp() override {
        race_world::SetUp();
        gl_window_close(app_window);
        app_window = gl_window_open("race view", W, H, 24, 0, 24, 0, 0);
        ASSERT_NE(app_window, nullptr);
        gl_probe();
        render_settings.ground_texture_size = 64;
        render_settings.ground_texture_detail = 1;
        render_settings.detail = 0.125f / 70.0f;
        render_settings.lod_scale = 1;
        track_lighting = default_track_lighting;
        ASSERT_EQ(reset({1}), 1);
        app_terrain = &track_terrain;
        for (int i = 0; i < 64; i++) race_tick();
        set_projection((float)W, (float)H, 70);
    }
    void TearDown() override {
        if (render_settings.shaders_enabled) shader_programs_destroy();
        render_settings.shaders_enabled = 0;
        app_terrain = nullptr;
        race_world::TearDown();
    }
    bike *local() const { return rider_slot_table[0].bike; }
    void frame_point(const float p[3], float out[3]) const {
        dVector3 w;
        dBodyGetRelPointPos(bike_frame_body(local()), p[0], p[1], p[2], w);
        for (int i = 0; i < 3; i++) out[i] = (float)w[i];
    }
    std::vector<uint8_t> read_rgb() const {
        std::vector<uint8_t> px((size_t)W * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    void save(const std::string &name) const {
        std::vector<uint8_t> px = read_rgb();
        write_png_rgb8(rvtest::render_output_path(name).c_str(), px.data(), W, H);
    }
    // Looks at a point from an offset.
    void look(const float at[3], float dx, float dy, float dz, float o[3][3], float eye[3]) const {
        eye[0] = at[0] + dx, eye[1] = at[1] + dy, eye[2] = at[2] + dz;
        float back[3] = {dx, dy, dz};
        float l = std::sqrt(dx * dx + dy * dy + dz * dz);
        for (float &c : back) c /= l;
        float right[3] = {back[2], 0, -back[0]};
        l = std::sqrt(right[0] * right[0] + right[2] * right[2]);
        for (float &c : right) c /= l;
        const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                             back[0] * right[1] - back[1] * right[0]};
        for (int i = 0; i < 3; i++) o[0][i] = right[i], o[1][i] = up[i], o[2][i] = back[i];
    }
};

TEST_F(RaceView, DebugSide) {
    const dReal *p = dBodyGetPosition(bike_frame_body(local()));
    const float at[3] = {(float)p[0], (float)p[1] + 1, (float)p[2]};
    float o[3][3], eye[3];
    look(at, 9, 2, 0.01f, o, eye);
    render_world_view(eye, o, 70, -1);
    for (int i = 0; i < 60; i++) terrain_update_textures(&track_terrain);
    render_world_view(eye, o, 70, -1);
    save("debug_side_fixed.png");
    {
        mesh_part *m = local()->body_model;
        printf("body bones %d verts %d lod %p\n", m->bone_count, m->vertex_count, (void*)m->next_lod);
        for (int i = 0; i < 3; i++) printf("v%d %f %f %f\n", i, m->positions[3*i], m->positions[3*i+1], m->positions[3*i+2]);
        printf("at %f %f %f\n", at[0], at[1], at[2]);
        rider_pose_input in; rider_pose_input_from_bike(local(), &in); rider_pose pose; pose_rider(&in, &pose);
        for (int k = 0; k < 9; k++) printf("bone %d %f %f %f  r0 %f %f %f\n", k, pose.positions[k][0], pose.positions[k][1], pose.positions[k][2], pose.rotations[k][0], pose.rotations[k][1], pose.rotations[k][2]);
        float hp[3], hr[9]; rider_upper_body_frame(local(), hp, hr);
        printf("head %f %f %f rot %f %f %f / %f %f %f / %f %f %f\n", hp[0], hp[1], hp[2], hr[0], hr[1], hr[2], hr[3], hr[4], hr[5], hr[6], hr[7], hr[8]);
        mesh_part *lv = model_choose_lod(m, in.rider.position);
        printf("lod %p base %p weights %p shaders %d\n", (void*)lv, (void*)m, (void*)m->bone_weights, render_settings.shaders_enabled);
        model_draw_skinned(m, eye, in.rider.position, in.rider.rotation, local()->info.rider_pose, &pose.positions[0][0], &pose.rotations[0][0], 9);
        printf("after v0 %f %f %f\n", m->positions[0], m->positions[1], m->positions[2]);
        const dReal *rr = dBodyGetPosition(local()->bodies[BODY_RIDER]); printf("rider %f %f %f\n", rr[0], rr[1], rr[2]);
    }
    render_settings.no_vertex_arrays = 1;
    render_world_view(eye, o, 70, -1);
    save("debug_side_fixed_immediate.png");
    render_settings.no_vertex_arrays = 0;
    ASSERT_TRUE(shaders_init());
    render_settings.shaders_enabled = 1;
    render_world_view(eye, o, 70, -1);
    save("debug_side_shaders.png");
}

}  // namespace
