// Models: reading DM1, DM2 and headerless files (parts, materials, turned
// texture coordinates, bone weights, tangents), rejected files, levels of
// detail and their choice by distance, the cache, the mesh2 export, the two
// drawing passes and skinning on the processor and by shader.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "gfx/glprobe.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "platform/array.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "vehicle/bike_info.h"

namespace {

using rvtest::console_text;
using rvtest::count_of;

// A GL context, a data root of fixtures and a private home.
struct model_fixture : ::testing::Test {
    rvtest::temp_dir home, data;
    rvtest::gl_context *gl = nullptr;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("RV_HOME", data.path.c_str(), 1);
        gl = new rvtest::gl_context(128, 128);
        ASSERT_TRUE(gl->ok()) << gl->error;
        gl_probe();
        render_settings.shaders_enabled = 0;
        render_settings.lod_bias = 0;
        render_settings.lod_scale = 1;
        render_settings.no_vertex_arrays = 0;
        render_settings.reflections = 1;
        render_stats = {};
    }
    void TearDown() override { delete gl; }
    void file(const std::string &relative, const std::string &text) {
        ASSERT_TRUE(rvtest::write_file(data.file(relative), text));
    }
};

// One triangle's worth of vertices, with v = 0.25 in the file.
const char *three_vertices =
    "0 0 0 0 0 1 0 0.25\n"
    "1 0 0 0 0 1 1 0.25\n"
    "0 1 0 0 0 1 0 1\n";

TEST_F(model_fixture, dm1_parts_keep_their_materials_and_turn_v) {
    file("m/three.dm", std::string("DM1\n") + "16 0.5 0.1 0.2 0.3 3 1\n" + three_vertices + "0 1 2\n" +
                           "-1 0.5 1 0.5 0.25 3 1\n" + three_vertices + "0 1 2\n" + "-2 0.7 0.9 0.8 0.7 3 1\n" +
                           three_vertices + "2 1 0\n");
    mesh_part *m = model_read_file("@m/three.dm");
    ASSERT_NE(m, nullptr);
    mesh_part *parts[3] = {m, m->next_part, m->next_part ? m->next_part->next_part : nullptr};
    ASSERT_NE(parts[2], nullptr);
    EXPECT_EQ(parts[2]->next_part, nullptr);
    struct expected_part {
        float material;
        float colour[4];
        int environment;
        bool display_list;
    } expected[3] = {
        {16, {0.1f, 0.2f, 0.3f, 1}, 1, true},    // lit: strength 1; the first part ORs the flags
        {-1, {1, 0.5f, 0.25f, 0.5f}, 1, false},  // environment: the file's strength
        {-2, {0.9f, 0.8f, 0.7f, 0.7f}, 0, false},
    };
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(parts[i]->material, expected[i].material);
        for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(parts[i]->colour[k], expected[i].colour[k]);
        EXPECT_EQ(parts[i]->environment, expected[i].environment);
        EXPECT_EQ(parts[i]->display_list != 0, expected[i].display_list);
        EXPECT_EQ(parts[i]->vertex_count, 3);
        EXPECT_EQ(parts[i]->triangle_count, 1);
        EXPECT_EQ(parts[i]->bone_count, 0);
        EXPECT_EQ(parts[i]->bone_weights, nullptr);
        EXPECT_FLOAT_EQ(parts[i]->texcoords[1], 0.75f);
        EXPECT_FLOAT_EQ(parts[i]->texcoords[5], 0.0f);
        EXPECT_STREQ(parts[i]->name, "@m/three.dm");
    }
    EXPECT_EQ(parts[2]->triangles[0], 2);
    model_free(m);
}

TEST_F(model_fixture, dm2_keeps_four_influences_per_vertex) {
    // Five bones; each vertex lists one weight per bone.
    const std::string v = "0 0 0 0 0 1 0 0 ";
    file("m/skin.dm", "DM2 5 rider_skeleton\n0 1 1 1 1 4 2\n" + v +
                          "0.5 0.3 0.2 0.1 0.05\n" +  // a fifth weight replaces the smallest slot
                          v + "0 0 0 0 0\n" +         // no weight at all
                          v + "0 0 1 0 0\n" + v + "0.5 0.3 0.2 0.1 0.05\n" +  // the warning comes once per part
                          "0 1 2 1 2 3\n");
    mesh_part *m = model_read_file("@m/skin.dm");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->bone_count, 5);
    EXPECT_EQ(m->display_list, 0u);  // skinned on the processor: no list without shaders
    struct expected_vertex {
        float w[4];
        int b[4];
    } expected[3] = {
        {{0.5f / 1.05f, 0.3f / 1.05f, 0.2f / 1.05f, 0.05f / 1.05f}, {0, 1, 2, 4}},
        {{0.25f, 0.25f, 0.25f, 0.25f}, {0, 0, 0, 0}},
        {{1, 0, 0, 0}, {2, 0, 0, 0}},
    };
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(m->bone_weights[4 * i + k], expected[i].w[k], 1e-6) << i << "," << k;
            EXPECT_EQ(m->bone_indices[4 * i + k], expected[i].b[k]) << i << "," << k;
        }
    EXPECT_EQ(count_of(console_text(), "Warning: vertex with more than 4 bone influences in '@m/skin.dm'"), 1);
    // The bind pose sits behind the working copy.
    EXPECT_EQ(std::memcmp(m->positions, m->positions + 12, sizeof(float) * 12), 0);
    EXPECT_EQ(std::memcmp(m->tangents, m->tangents + 12, sizeof(float) * 12), 0);
    model_free(m);
}

TEST_F(model_fixture, headerless_mesh_is_one_lit_white_part) {
    file("m/old.dm", std::string("3 1\n") + three_vertices + "0 1 2\n");
    mesh_part *m = model_read_file("@m/old.dm");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->next_part, nullptr);
    EXPECT_FLOAT_EQ(m->material, 32);
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(m->colour[k], 1);
    EXPECT_NE(m->display_list, 0u);
    EXPECT_FLOAT_EQ(m->texcoords[1], 0.75f);
    model_free(m);
}

TEST_F(model_fixture, bad_files_and_parts_are_refused) {
    const std::string good = std::string("16 1 1 1 1 3 1\n") + three_vertices + "0 1 2\n";
    struct bad_case {
        const char *what;
        std::string text;
        int parts;            // parts kept (0: no model)
        const char *message;  // console text expected, or null
    } cases[] = {
        {"another version", "DM3\n" + good, 0, nullptr},
        {"headerless with a bad value", std::string("3 1\n0 0 0 0 0 1 0 x\n"), 0, nullptr},
        {"too many bones", "DM2 11 s\n" + good, 0, "has 11 bones"},
        {"negative bones", "DM2 -3 s\n" + good, 0, "has -3 bones"},
        {"first part with an index out of range", std::string("DM1\n16 1 1 1 1 3 1\n") + three_vertices + "0 1 3\n", 0,
         "malformed part 0"},
        {"a huge vertex count", "DM1\n16 1 1 1 1 99999999 1\n0 0 0\n", 0, "malformed part 0"},
        {"a negative triangle count", "DM1\n16 1 1 1 1 3 -1\n", 0, "malformed part 0"},
        {"second part malformed", "DM1\n" + good + "16 1 1 1 1 3 1\n" + three_vertices + "0 -1 2\n", 1,
         "malformed part 1"},
        {"second part cut short", "DM1\n" + good + "16 1 1 1 1 3 1\n0 0 0", 1, nullptr},
        {"no part at all", "DM1\n", 0, nullptr},
        // Counts within the caps that the rest of the file can't hold: the
        // part ends the model before anything is allocated for it.
        {"the largest counts without their data", "DM1\n16 1 1 1 1 1048576 2097152\n", 0, nullptr},
        {"a second part longer than the file", "DM1\n" + good + "16 1 1 1 1 1000 1\n" + three_vertices, 1, nullptr},
    };
    int index = 0;
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.what);
        console_clear();
        const std::string name = "m/bad" + std::to_string(index++) + ".dm";
        file(name, c.text);
        mesh_part *m = model_read_file(("@" + name).c_str());
        int parts = 0;
        for (mesh_part *p = m; p; p = p->next_part) parts++;
        EXPECT_EQ(parts, c.parts);
        if (c.message) {
            EXPECT_NE(console_text().find(c.message), std::string::npos) << console_text();
        }
        model_free(m);
    }
    EXPECT_EQ(model_read_file("@m/missing.dm"), nullptr);
}

TEST_F(model_fixture, tangents_follow_u_and_degenerate_coordinates_the_longer_edge) {
    file("m/tan.dm",
         "DM1\n"
         "0 1 1 1 1 3 1\n"
         "0 0 0 0 0 1 0 1\n2 0 0 0 0 1 1 1\n0 2 0 0 0 1 0 0\n0 1 2\n"  // u along +x
         "0 1 1 1 1 3 1\n"  // the same with v the other way: the handedness rule turns the tangent
         "0 0 0 0 0 1 0 0\n2 0 0 0 0 1 1 0\n0 2 0 0 0 1 0 1\n0 1 2\n"
         "0 1 1 1 1 3 1\n"
         "0 0 0 0 0 1 0.5 0.5\n1 0 0 0 0 1 0.5 0.5\n0 3 0 0 0 1 0.5 0.5\n0 1 2\n"  // e2 longer: +y
         "0 1 1 1 1 3 1\n"
         "0 0 0 0 0 1 0.5 0.5\n0 0 0 0 0 1 0.5 0.5\n0 0 0 0 0 1 0.5 0.5\n0 1 2\n");  // no edges: +x
    mesh_part *m = model_read_file("@m/tan.dm");
    ASSERT_NE(m, nullptr);
    const float expected[4][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    int i = 0;
    for (mesh_part *p = m; p; p = p->next_part, i++)
        for (int v = 0; v < 3; v++)
            for (int k = 0; k < 3; k++) EXPECT_NEAR(p->tangents[3 * v + k], expected[i][k], 1e-5) << i << " " << v;
    EXPECT_EQ(i, 4);
    model_free(m);
}

TEST_F(model_fixture, levels_of_detail_are_found_sorted_and_chosen_by_distance) {
    const std::string part = std::string("16 1 1 1 1 3 1\n") + three_vertices + "0 1 2\n";
    file("lod/x.dm", "DM1\n" + part);
    file("lod/x_lod5.dm", "DM1\n" + part + part);
    file("lod/x_lod3.dm", "DM1\n" + part + part + part);
    file("lod/x_lodinf.dm", "DM1\n" + part);  // not a number
    file("lod/x_lod.dm", "DM1\n" + part);     // no number
    mesh_part *m = model_load("@lod/x.dm");
    ASSERT_NE(m, nullptr);
    std::vector<float> distances;
    for (mesh_part *l = m->next_lod; l; l = l->next_lod) distances.push_back(l->lod_distance);
    EXPECT_EQ(distances, (std::vector<float>{8, 32}));
    mesh_part *level8 = m->next_lod, *level32 = level8 ? level8->next_lod : nullptr;
    ASSERT_NE(level32, nullptr);
    EXPECT_STREQ(level8->name, "@lod/x_lod3.dm");

    struct choice_case {
        float distance, bias, scale;
        mesh_part *expected;
    } cases[] = {
        {5, 0, 1, m},          {8, 0, 1, level8},   {10, 0, 1, level8},
        {40, 0, 1, level32},   {5, 10, 1, level8},  // a distance at or below the bias always selects the level
        {20, 0, 0.5f, level8}, {20, 0, 2, level32}, {0, 40, 1, level32},
    };
    const float position[3] = {3, 1, -2};
    for (const choice_case &c : cases) {
        render_settings.lod_bias = c.bias;
        render_settings.lod_scale = c.scale;
        view_camera.position[0] = position[0] + c.distance;
        view_camera.position[1] = position[1];
        view_camera.position[2] = position[2];
        EXPECT_EQ(model_choose_lod(m, position), c.expected)
            << "distance " << c.distance << " bias " << c.bias << " scale " << c.scale;
    }
    // All three axes count: 40 ft away as (0, 24, -32).
    render_settings.lod_bias = 0;
    render_settings.lod_scale = 1;
    view_camera.position[0] = position[0];
    view_camera.position[1] = position[1] + 24;
    view_camera.position[2] = position[2] - 32;
    EXPECT_EQ(model_choose_lod(m, position), level32);
    // Not a data name: read as a path, without levels of detail.
    mesh_part *plain = model_load(data.file("lod/x.dm").c_str());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->next_lod, nullptr);
}

TEST_F(model_fixture, names_from_outside_must_be_plain_data_names) {
    file("x/statue.dm", std::string("DM1\n16 1 1 1 1 3 1\n") + three_vertices + "0 1 2\n");
    EXPECT_NE(model_load_external("@x/statue.dm"), nullptr);
    const std::string path = data.file("x/statue.dm");
    for (const char *name : {path.c_str(), "@../x/statue.dm", "@x/../x/statue.dm", "!@x/statue.dm"}) {
        console_clear();
        EXPECT_EQ(model_load_external(name), nullptr) << name;
        EXPECT_NE(console_text().find("Refusing model name"), std::string::npos) << name;
    }
    EXPECT_EQ(model_cache.count, 1);
}

TEST_F(model_fixture, cache_shares_models_and_purges_old_generations) {
    const std::string text = std::string("DM1\n16 1 1 1 1 3 1\n") + three_vertices + "0 1 2\n";
    file("c/a.dm", text);
    file("c/b.dm", text);
    file("c/c.dm", text);
    mesh_part *a = model_load("@c/a.dm"), *b = model_load("@c/b.dm");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(model_load("@c/a.dm"), a);
    EXPECT_EQ(model_load("@C/A.dm"), a);
    EXPECT_EQ(count_of(console_text(), "Warning: case mismatch on '@C/A.dm'"), 1);
    model_generation = 1;
    mesh_part *c = model_load("@c/c.dm");
    EXPECT_EQ(model_load("@c/a.dm"), a);  // a start-up model asked for again takes the generation
    EXPECT_EQ(a->generation, 1);
    model_generation = 2;
    model_purge_unused();  // a and c (generation 1) go; b (generation 0) stays
    ASSERT_EQ(model_cache.count, 1);
    EXPECT_EQ(*growable_array_at<mesh_part *>(&model_cache, 0), b);
    (void)c;
}

TEST_F(model_fixture, mesh2_export_is_exact) {
    file("p/tri.dm", std::string("DM1\n16 1 1 1 1 3 1\n") + three_vertices + "0 1 2\n");
    mesh_part *m = model_read_file("@p/tri.dm");
    ASSERT_NE(m, nullptr);
    const std::string out = home.file("tri.pov");
    data_stream *s = stream_open(out.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    model_write_pov_mesh2(m, s);
    stream_close(s);
    EXPECT_EQ(rvtest::read_file(out),
              "mesh2 {\n"
              "\tvertex_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n"
              "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
              "\tnormal_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n"
              "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
              "\tuv_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.750000>,\n\t\t<1.000000,0.750000>,\n\t\t<0.000000,0.000000>\n\t}\n"
              "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
              "}\n");
    model_free(m);
}

TEST_F(model_fixture, lit_pass_stops_at_environment_parts_which_the_other_pass_draws) {
    // Parts of 3, 6 and 9 vertices: lit (shininess 0.05), environment, lit.
    std::string six = std::string(three_vertices) + three_vertices, nine = six + three_vertices;
    file("d/lel.dm", std::string("DM1\n") + "0.05 1 1 1 1 3 1\n" + three_vertices + "0 1 2\n" + "-1 1 1 1 1 6 2\n" +
                         six + "0 1 2 3 4 5\n" + "16 1 1 1 1 9 3\n" + nine + "0 1 2 3 4 5 6 7 8\n");
    mesh_part *m = model_load("@d/lel.dm");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(model_has_envmap(m), 1);
    render_settings.reflections = 0;
    EXPECT_EQ(model_has_envmap(m), 0);
    const float eye[3] = {0, 0, 5}, at[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    model_draw(m, eye, at, identity);
    EXPECT_EQ(render_stats.vertices, 3);
    EXPECT_EQ(render_stats.triangles, 1);
    float shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_FLOAT_EQ(shininess, 0.125f);
    render_stats = {};
    model_draw_env(m, eye, at, identity, 1);
    EXPECT_EQ(render_stats.vertices, 6);
    EXPECT_EQ(render_stats.triangles, 2);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(model_fixture, unlit_parts_restore_the_track_lighting) {
    file("d/unlit.dm", std::string("DM1\n") + "-2 0.6 0.3 0.4 0.5 3 1\n" + three_vertices + "0 1 2\n" +
                           "20 1 0.7 0.8 0.9 3 1\n" + three_vertices + "0 1 2\n");
    mesh_part *m = model_load("@d/unlit.dm");
    ASSERT_NE(m, nullptr);
    track_lighting.global_ambient_colour[0] = 0.1f, track_lighting.global_ambient_colour[1] = 0.2f;
    track_lighting.global_ambient_colour[2] = 0.3f;
    track_lighting.ambient_colour[0] = 0.4f, track_lighting.ambient_colour[1] = 0.5f;
    track_lighting.ambient_colour[2] = 0.6f;
    const float eye[3] = {0, 0, 5}, at[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float black[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
    model_draw(m, eye, at, identity);
    struct state_case {
        const char *what;
        GLenum light, name;
        float expected[4];
    } cases[] = {
        {"scene ambient", 0, GL_LIGHT_MODEL_AMBIENT, {0.1f, 0.2f, 0.3f, 1}},
        {"light ambient", GL_LIGHT0, GL_AMBIENT, {0.4f, 0.5f, 0.6f, 1}},
        {"material diffuse", 1, GL_DIFFUSE, {1, 1, 1, 1}},
        {"specular of the lit part", 1, GL_SPECULAR, {0.7f, 0.8f, 0.9f, 1}},
    };
    for (const state_case &c : cases) {
        float got[4] = {-1, -1, -1, -1};
        if (c.light == 0)
            glGetFloatv(c.name, got);
        else if (c.light == 1)
            glGetMaterialfv(GL_FRONT, c.name, got);
        else
            glGetLightfv(c.light, c.name, got);
        for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(got[k], c.expected[k]) << c.what << " " << k;
    }
    EXPECT_EQ(render_stats.vertices, 6);  // both parts drawn
}

TEST_F(model_fixture, processor_environment_coordinates_are_angular) {
    // One vertex with a normal along +z seen from straight in front: the
    // reflection points back at the viewer.
    file("e/one.dm", "DM1\n-1 1 1 1 1 1 0\n0 0 0 0 0 1 0 0\n");
    mesh_part *m = model_read_file("@e/one.dm");
    ASSERT_NE(m, nullptr);
    struct env_case {
        const char *what;
        float eye[3];
        float orientation[9];
        float u, v;
    } cases[] = {
        // Model turned so that its +z faces world +y: straight up, the centre.
        {"up", {0, 10, 0}, {1, 0, 0, 0, 0, 1, 0, -1, 0}, 0.5f, 0.5f},
        // Unturned, seen along -z: the reflection is +z on the horizon, radius 0.25.
        {"horizon", {0, 0, 10}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.5f, 0.75f},
    };
    const float at[3] = {0, 0, 0};
    for (const env_case &c : cases) {
        mesh_env_texcoords(m, c.eye, at, c.orientation);
        EXPECT_NEAR(m->texcoords[0], c.u, 1e-5) << c.what;
        EXPECT_NEAR(m->texcoords[1], c.v, 1e-5) << c.what;
    }
    model_free(m);
}

TEST_F(model_fixture, processor_skinning_moves_bind_pose_by_the_bones) {
    // Bone 2 only, weight 1: the vertex at (2, 0, 0) with centre (1, 0, 0).
    file("s/one.dm",
         "DM2 3 s\n0 1 1 1 1 3 1\n"
         "2 0 0 1 0 0 0 0 0 0 1\n"
         "2 1 0 1 0 0 0 0 0 0 1\n"
         "2 0 1 1 0 0 0 0 0 0 1\n0 1 2\n");
    mesh_part *m = model_read_file("@s/one.dm");
    ASSERT_NE(m, nullptr);
    float centres[9] = {0, 0, 0, 0, 0, 0, 1, 0, 0}, moves[9] = {0, 0, 0, 0, 0, 0, 1, 2, 0};
    float rotations[27] = {};
    for (int b = 0; b < 3; b++) rotations[9 * b] = rotations[9 * b + 4] = rotations[9 * b + 8] = 1;
    std::vector<float> before(m->positions, m->positions + 9);

    render_settings.shaders_enabled = 1;  // with shaders the program skins: arrays untouched
    mesh_skin(m, centres, moves, rotations, 3);
    EXPECT_EQ(std::vector<float>(m->positions, m->positions + 9), before);
    render_settings.shaders_enabled = 0;
    mesh_skin(m, centres, moves, rotations, 2);  // another bone count: untouched
    EXPECT_EQ(std::vector<float>(m->positions, m->positions + 9), before);

    mesh_skin(m, centres, moves, rotations, 3);
    for (int v = 0; v < 3; v++) {
        EXPECT_FLOAT_EQ(m->positions[3 * v] - before[3 * v], 0);
        EXPECT_FLOAT_EQ(m->positions[3 * v + 1] - before[3 * v + 1], 2);
        EXPECT_FLOAT_EQ(m->positions[3 * v + 2] - before[3 * v + 2], 0);
    }
    // A quarter turn about z (first column (0, 1, 0)) turns the normal (1, 0, 0) to (0, 1, 0).
    const float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    std::memcpy(rotations + 18, turn, sizeof turn);
    mesh_skin(m, centres, moves, rotations, 3);
    EXPECT_NEAR(m->normals[0], 0, 1e-6);
    EXPECT_NEAR(m->normals[1], 1, 1e-6);
    // (2, 0, 0) - centre = (1, 0, 0), turned to (0, 1, 0), plus (1, 2, 0).
    EXPECT_NEAR(m->positions[0], 1, 1e-6);
    EXPECT_NEAR(m->positions[1], 3, 1e-6);
    model_free(m);
}

// ---- Drawn checks against the generated models -------------------------------------

struct drawn_fixture : ::testing::Test {
    rvtest::temp_dir home;
    rvtest::gl_context *gl = nullptr;
    GLuint white_texture = 0;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        gl = new rvtest::gl_context(160, 160);
        ASSERT_TRUE(gl->ok()) << gl->error;
        gl_probe();
        render_settings.shaders_enabled = 0;
        render_settings.lod_bias = 0;
        render_settings.lod_scale = 1;
        render_settings.reflections = 1;
        view_camera.position[0] = view_camera.position[1] = view_camera.position[2] = 0;
    }
    void TearDown() override { delete gl; }

    void begin(float eye_distance) {
        glViewport(0, 0, gl->width, gl->height);
        glClearColor(0.2f, 0.3f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Light in eye space, from the upper left front.
        const float light[4] = {-0.4f, 0.6f, 0.7f, 0}, ambient[4] = {0.2f, 0.2f, 0.2f, 1};
        const float diffuse[4] = {0.55f, 0.55f, 0.5f, 1}, specular[4] = {1, 1, 1, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        const float white[4] = {1, 1, 1, 1};
        glMaterialfv(GL_FRONT, GL_AMBIENT, white);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
        glFogf(GL_FOG_DENSITY, 0);
        // A white texture: the programs and the fixed pipeline both modulate by it.
        if (!white_texture) {
            const uint8_t texel[4] = {255, 255, 255, 255};
            glGenTextures(1, &white_texture);
            glBindTexture(GL_TEXTURE_2D, white_texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glBindTexture(GL_TEXTURE_2D, white_texture);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glTranslatef(0, 0, -eye_distance);
    }
};

// The rider's nine bones bent: forearms and shins turned a quarter about z,
// the rest in their rest place, everything moved by (0.2, 0.1, 0).
void bent_bones(float centres[27], float moves[27], float rotations[81]) {
    const float *rest = bike_info_at(0)->rider_pose;
    for (int b = 0; b < 9; b++) {
        for (int k = 0; k < 3; k++) centres[3 * b + k] = rest[3 * b + k];
        moves[3 * b] = rest[3 * b] + 0.2f, moves[3 * b + 1] = rest[3 * b + 1] + 0.1f,
                  moves[3 * b + 2] = rest[3 * b + 2];
        float *r = rotations + 9 * b;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const float c = std::cos(0.6f), s = std::sin(0.6f);
        const float turn[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
        std::memcpy(r, b == 0 || b == 1 || b == 4 || b == 5 ? turn : identity, sizeof identity);
    }
}

TEST_F(drawn_fixture, processor_and_shader_skinning_draw_the_same_rider) {
    ASSERT_EQ(shaders_init(), 1);
    mesh_part *body = model_load("@rider_body.dm");
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->bone_count, 9);
    float centres[27], moves[27], rotations[81];
    bent_bones(centres, moves, rotations);
    const float eye[3] = {0, 0, 0}, at[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    // Unbent, for comparison: the bind pose as loaded.
    begin(9);
    render_settings.shaders_enabled = 1;
    shader_use(SHADER_LIT);
    model_draw(body, eye, at, identity);
    const std::vector<uint8_t> unbent = gl->read_pixels_rgb();
    // The shader skins the bind pose ...
    begin(9);
    shader_use(SHADER_LIT);
    model_draw_skinned(body, eye, at, identity, centres, moves, rotations, 9);
    const std::vector<uint8_t> by_shader = gl->read_pixels_rgb();
    gl->save_png(rvtest::render_output_path("rider_shader_skinned.png"));
    // ... and the processor skins it, then the same program draws the arrays as they stand.
    begin(9);
    render_settings.shaders_enabled = 0;
    for (mesh_part *p = body; p; p = p->next_part) mesh_skin(p, centres, moves, rotations, 9);
    render_settings.shaders_enabled = 1;
    model_draw(body, eye, at, identity);
    shader_use(0);
    const std::vector<uint8_t> by_processor = gl->read_pixels_rgb();
    gl->save_png(rvtest::render_output_path("rider_processor_skinned.png"));

    const uint8_t sky[3] = {51, 76, 127};
    int box[4];
    ASSERT_TRUE(rvtest::content_box(by_shader, gl->width, gl->height, sky, 3, box));
    EXPECT_GT(box[2] - box[0], 40);  // the rider spans a good part of the view
    rvtest::pixel_diff d = rvtest::compare_pixels(by_shader, by_processor, 2);
    // Edge pixels may fall either way; the pictures agree everywhere else.
    EXPECT_LT(d.over_tolerance, 30u) << "largest difference " << d.max_delta;
    // And the bones did something: the unbent rider looks different.
    rvtest::pixel_diff bent = rvtest::compare_pixels(unbent, by_processor, 2);
    EXPECT_GT(bent.over_tolerance, 300u);
}

TEST_F(drawn_fixture, immediate_mode_and_vertex_arrays_draw_alike) {
    // The rider body has no display list without shaders: both paths draw its arrays.
    mesh_part *body = model_load("@rider_body.dm");
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->display_list, 0u);
    const float eye[3] = {0, 0, 0}, at[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<uint8_t> pictures[2];
    for (int immediate = 0; immediate < 2; immediate++) {
        render_settings.no_vertex_arrays = immediate;
        begin(9);
        model_draw(body, eye, at, identity);
        pictures[immediate] = gl->read_pixels_rgb();
    }
    render_settings.no_vertex_arrays = 0;
    EXPECT_GT(rvtest::distinct_colours(pictures[0]), 5u);
    rvtest::pixel_diff d = rvtest::compare_pixels(pictures[0], pictures[1], 1);
    EXPECT_EQ(d.over_tolerance, 0u) << "largest difference " << d.max_delta;
}

TEST_F(drawn_fixture, generated_bike_drawn_lit_shows_where_it_stands) {
    const bike_info *info = bike_info_at(0);
    struct placed {
        const char *model;
        const float *body_position;
    } parts[] = {
        {info->frame_model, info->frame_position},           {info->fork_upper_model, info->steering_head},
        {info->fork_lower_model, info->fork_lower_position}, {info->swingarm_model, info->swingarm_position},
        {info->front_wheel_model, info->front_wheel.centre}, {info->rear_wheel_model, info->rear_wheel.centre},
        {info->side_plates_model, info->frame_position},     {info->front_plate_model, info->steering_head},
    };
    // Seen from the right (+x) at 14 ft, looking at the middle of the bike.
    begin(0);
    glRotatef(-90, 0, 1, 0);
    glTranslatef(-14, -2.2f, -3.5f);
    view_camera.position[0] = 14, view_camera.position[1] = 2.2f, view_camera.position[2] = 3.5f;
    const float eye[3] = {14, 2.2f, 3.5f}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const placed &p : parts) {
        mesh_part *m = model_load(p.model);
        ASSERT_NE(m, nullptr) << p.model;
        EXPECT_NE(m->next_lod, nullptr) << p.model;
        glPushMatrix();
        glTranslatef(p.body_position[0], p.body_position[1], p.body_position[2]);
        model_draw(m, eye, p.body_position, identity);
        glPopMatrix();
    }
    const std::vector<uint8_t> px = gl->read_pixels_rgb();
    ASSERT_TRUE(gl->save_png(rvtest::render_output_path("bike_lit.png")));
    EXPECT_TRUE(rvtest::file_exists(rvtest::render_output_path("bike_lit.png")));
    EXPECT_GT(rvtest::distinct_colours(px), 20u);  // lit: shades, not one flat colour

    // The bike spans z 0.3 .. 7 and y 0 .. 3.4 ft: projected from 14 ft with a
    // half-width of 0.5 at distance 1, x = 160 * (0.5 + (3.5 - z) / 14) and
    // y = 160 * (0.5 + (y - 2.2) / 14), bottom row 0; +z (the rear) is on the left.
    const uint8_t sky[3] = {51, 76, 127};
    int box[4];
    ASSERT_TRUE(rvtest::content_box(px, gl->width, gl->height, sky, 3, box));
    auto screen_x = [](float z) { return 160 * (0.5f + (3.5f - z) / 14); };
    auto screen_y = [](float y) { return 160 * (0.5f + (y - 2.2f) / 14); };
    EXPECT_NEAR(box[0], screen_x(6.6f + 0.4f), 12);    // rear tyre's back
    EXPECT_NEAR(box[2], screen_x(1.11f - 1.17f), 12);  // front tyre's front
    EXPECT_NEAR(box[1], screen_y(0), 8);               // tyres on the ground
    EXPECT_NEAR(box[3], screen_y(4.1f), 12);           // handlebar height
    // The middle of the frame is covered, the sky above the seat is not.
    auto at = [&](float y, float z) {
        const int x = (int)screen_x(z), row = (int)screen_y(y);
        const uint8_t *p = &px[((size_t)row * gl->width + x) * 3];
        return std::abs(p[0] - sky[0]) + std::abs(p[1] - sky[1]) + std::abs(p[2] - sky[2]);
    };
    EXPECT_GT(at(1.75f, 3.5f), 20);  // the engine
    EXPECT_LT(at(4.5f, 5.0f), 4);    // above the seat
}

}  // namespace
