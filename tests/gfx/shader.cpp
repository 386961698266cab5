// The seven GLSL programs on Mesa: building, slot selection, failure
// handling, and a few drawn checks of what the programs compute.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/glprobe.h"
#include "gfx/shader.h"
#include "platform/log.h"
#include "support/gl_context.h"
#include "support/test_support.h"

namespace {

// Gives each test its own log file and OpenGL context. The log's name enters the environment
// before the context and the shaders can log anything, and gl_probe comes last because it needs a
// current context.
struct shader_fixture : ::testing::Test {
    rvtest::temp_dir home;
    rvtest::gl_context *gl = nullptr;
    std::string log_path;
    void SetUp() override {
        log_path = home.file("test.log");
        setenv("DORL_LOGFILE", log_path.c_str(), 1);
        gl = new rvtest::gl_context(64, 64);
        // A failed ASSERT here skips the test body, but TearDown still runs and deletes the
        // context.
        ASSERT_TRUE(gl->ok()) << gl->error;
        gl_probe();
    }
    void TearDown() override {
        // The programs live in the context, so they are destroyed while it still exists.
        shader_programs_destroy();
        delete gl;
    }
    std::string log_text() {
        log_printf(nullptr);  // closes (and flushes) the log
        return rvtest::read_file(log_path);
    }
};

TEST_F(shader_fixture, all_seven_programs_build_and_link) {
    ASSERT_EQ(shaders_init(), 1) << log_text();
    EXPECT_EQ(shader_current_slot(), 0);
    for (int slot = 1; slot <= 7; slot++) {
        const unsigned program = shader_get_program(slot);
        EXPECT_NE(program, 0u) << slot;
        GLint linked = 0;
        gl_ext_procs.glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
        EXPECT_EQ(linked, 1) << slot;
        // Comparing with the lower slots only is enough to cover each pair of programs once.
        for (int other = 1; other < slot; other++) EXPECT_NE(program, shader_get_program(other));
    }
    EXPECT_EQ(shader_get_program(0), 0u);
    EXPECT_EQ(shader_get_program(8), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // The samplers sit on their units: nmap 1 and smap 2 in "norm_spec_lit", base 1 in "terrain_normals".
    struct sampler_case {
        int slot;
        const char *name;
        int unit;
    } samplers[] = {{5, "tex", 0}, {5, "nmap", 1}, {5, "smap", 2}, {7, "smap", 2}, {3, "nmap", 1}, {6, "base", 1}};
    for (const sampler_case &c : samplers) {
        GLint where = gl_ext_procs.glGetUniformLocationARB(shader_get_program(c.slot), c.name);
        ASSERT_NE(where, -1) << c.name;
        // A sampler is 0 after linking, so the rows with units 1 and 2 prove that it was set.
        // Starting from -1 keeps a failed query from passing as unit 0.
        GLint unit = -1;
        gl_ext_procs.glGetUniformivARB(shader_get_program(c.slot), where, &unit);
        EXPECT_EQ(unit, c.unit) << c.slot << " " << c.name;
    }
}

TEST_F(shader_fixture, slot_selection_counts_real_switches_only) {
    ASSERT_EQ(shaders_init(), 1);
    // The steps run in order and build on each other: slots 8 and -1 expect 3 because the first
    // step selected it.
    struct step {
        int slot;
        int expected_current;
        int expected_count_increase;
    } steps[] = {
        {3, 3, 1}, {3, 3, 0},   // the current slot is ignored
        {8, 3, 0}, {-1, 3, 0},  // so are slots outside 0..7
        {7, 7, 1}, {0, 0, 1},  {0, 0, 0},
    };
    for (const step &s : steps) {
        // The counter is global and already moved by earlier steps, so only its increase is
        // compared.
        const int before = shader_switch_count;
        shader_use(s.slot);
        EXPECT_EQ(shader_current_slot(), s.expected_current) << s.slot;
        EXPECT_EQ(shader_switch_count - before, s.expected_count_increase) << s.slot;
        // Asks OpenGL itself, so a slot that is recorded but never made current would be noticed.
        // Slot 0 corresponds to program 0.
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ((unsigned)program, shader_get_program(s.expected_current)) << s.slot;
    }
}

TEST_F(shader_fixture, bones_reach_only_the_current_program) {
    ASSERT_EQ(shaders_init(), 1);
    const float centres[6] = {1, 2, 3, 4, 5, 6}, moves[6] = {0, 0, 0, 7, 8, 9};
    float rotations[18] = {};
    // Both matrices hold 0 to 8, so an entry's value is its own index and a wrong order can be
    // read off directly.
    for (int k = 0; k < 9; k++) rotations[k] = rotations[9 + k] = (float)k;
    auto nbones = [](int slot) {
        GLint where = gl_ext_procs.glGetUniformLocationARB(shader_get_program(slot), "nbones");
        // A value no program would hold, so a failed query cannot look like a bone count of 0.
        GLint v = -99;
        gl_ext_procs.glGetUniformivARB(shader_get_program(slot), where, &v);
        return v;
    };
    shader_set_bones(2, centres, moves, rotations);  // slot 0 current: nothing
    EXPECT_EQ(nbones(1), 0);
    shader_use(1);
    shader_set_bones(2, centres, moves, rotations);
    EXPECT_EQ(nbones(1), 2);
    EXPECT_EQ(nbones(3), 0);
    // The rotation arrives column by column: entry 3 is column 1, row 0.
    GLint where = gl_ext_procs.glGetUniformLocationARB(shader_get_program(1), "bone_r[1]");
    float m[9];
    gl_ext_procs.glGetUniformfvARB(shader_get_program(1), where, m);
    // A transposed upload would put 1 here instead of 3. The check reads bone 1, not bone 0, so it
    // also shows that the second matrix arrived.
    EXPECT_FLOAT_EQ(m[3], 3);
    where = gl_ext_procs.glGetUniformLocationARB(shader_get_program(1), "bone_t[1]");
    float t[3];
    gl_ext_procs.glGetUniformfvARB(shader_get_program(1), where, t);
    EXPECT_FLOAT_EQ(t[2], 9);
    // More bones than the programs hold are refused; 0 turns skinning off.
    shader_set_bones(11, centres, moves, rotations);
    // The refused call must leave the earlier count of 2 in place. It also must not read the
    // arrays, which hold data for two bones only.
    EXPECT_EQ(nbones(1), 2);
    shader_set_bones(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(nbones(1), 0);
    shader_use(0);
}

// Bone uniforms counted as they go out, passed on to OpenGL.
struct uniform_counts {
    // counts goes up for a bone count sent, arrays for an array sent, however many bones it holds.
    // A full skeleton is therefore one count and three arrays: centres, moves and rotations.
    int counts = 0, arrays = 0;
} sent;
PFNGLUNIFORM1IARBPROC real_uniform1i;
PFNGLUNIFORM3FVARBPROC real_uniform3fv;
PFNGLUNIFORMMATRIX3FVARBPROC real_matrix3fv;
void APIENTRY counting_uniform1i(GLint where, GLint v) {
    sent.counts++;
    real_uniform1i(where, v);
}
void APIENTRY counting_uniform3fv(GLint where, GLsizei n, const GLfloat *v) {
    sent.arrays++;
    real_uniform3fv(where, n, v);
}
void APIENTRY counting_matrix3fv(GLint where, GLsizei n, GLboolean transpose, const GLfloat *v) {
    sent.arrays++;
    real_matrix3fv(where, n, transpose, v);
}

TEST_F(shader_fixture, bones_are_sent_only_when_the_program_lacks_them) {
    ASSERT_EQ(shaders_init(), 1);
    // The real functions have to be saved before the table is changed; otherwise the counting ones
    // would end up calling themselves. The shader code is caught because it calls through this
    // same table.
    real_uniform1i = gl_ext_procs.glUniform1iARB;
    real_uniform3fv = gl_ext_procs.glUniform3fvARB;
    real_matrix3fv = gl_ext_procs.glUniformMatrix3fvARB;
    gl_ext_procs.glUniform1iARB = counting_uniform1i;
    gl_ext_procs.glUniform3fvARB = counting_uniform3fv;
    gl_ext_procs.glUniformMatrix3fvARB = counting_matrix3fv;
    // other_moves differs only in its last number, bone 1's z move, so even the smallest change
    // must cause a new upload.
    const float centres[6] = {1, 2, 3, 4, 5, 6}, moves[6] = {0, 0, 0, 7, 8, 9}, other_moves[6] = {0, 0, 0, 7, 8, 10};
    float rotations[18] = {};
    for (int k = 0; k < 9; k++) rotations[k] = rotations[9 + k] = (float)k;
    auto held_move_z = [](int slot) {
        GLint where = gl_ext_procs.glGetUniformLocationARB(shader_get_program(slot), "bone_t[1]");
        float t[3] = {0, 0, 0};
        gl_ext_procs.glGetUniformfvARB(shader_get_program(slot), where, t);
        return t[2];
    };
    // Each step starts from what the earlier ones left in the programs. Moving a bone resends the
    // three arrays but not the unchanged count of 2. A rigid part sends only the count 0, so the
    // arrays stay in the program and the skeleton returns with the count alone. Program 3 has
    // uniforms of its own and needs everything, and so do freshly built programs, whose uniforms
    // start at zero.
    struct step {
        const char *what;
        int slot, bones;
        const float *moves;
        bool rebuild;
        int counts, arrays;  // expected to go out
        float move_z;        // bone 1's z move the program then holds
    } steps[] = {
        {"first skeleton", 1, 2, moves, false, 1, 3, 9},
        {"the same again", 1, 2, moves, false, 0, 0, 9},
        {"one bone moved", 1, 2, other_moves, false, 0, 3, 10},
        {"rigid part", 1, 0, nullptr, false, 1, 0, 10},
        {"rigid part again", 1, 0, nullptr, false, 0, 0, 10},
        {"the held skeleton back", 1, 2, other_moves, false, 1, 0, 10},
        {"another program", 3, 2, other_moves, false, 1, 3, 10},
        {"programs built afresh", 1, 2, other_moves, true, 1, 3, 10},
    };
    for (const step &st : steps) {
        SCOPED_TRACE(st.what);
        if (st.rebuild) {
            shader_use(0);
            ASSERT_EQ(shaders_init(), 1);
        }
        shader_use(st.slot);
        // Reset after the rebuild and the switch, so that only what shader_set_bones sends is
        // counted.
        sent = uniform_counts();
        shader_set_bones(st.bones, st.bones ? centres : nullptr, st.moves, st.bones ? rotations : nullptr);
        EXPECT_EQ(sent.counts, st.counts);
        EXPECT_EQ(sent.arrays, st.arrays);
        EXPECT_FLOAT_EQ(held_move_z(st.slot), st.move_z);
    }
    gl_ext_procs.glUniform1iARB = real_uniform1i;
    gl_ext_procs.glUniform3fvARB = real_uniform3fv;
    gl_ext_procs.glUniformMatrix3fvARB = real_matrix3fv;
    shader_use(0);
}

TEST_F(shader_fixture, a_missing_shader_extension_builds_nothing) {
    const gl_caps_record saved = gl_caps;
    for (int which = 0; which < 2; which++) {
        // Starts each pass from the full set, so that just one extension is missing at a time.
        gl_caps = saved;
        (which ? gl_caps.fragment_shader : gl_caps.vertex_shader) = 0;
        EXPECT_EQ(shaders_init(), 0);
        for (int slot = 1; slot <= 7; slot++) EXPECT_EQ(shader_get_program(slot), 0u);
    }
    gl_caps = saved;
    // Compile reports contain these words, as the broken terrain test shows, so their absence
    // means that no shader was compiled.
    EXPECT_EQ(log_text().find("status for"), std::string::npos);
}

TEST_F(shader_fixture, a_broken_terrain_program_empties_every_slot) {
    // The real source with one line added that cannot compile, so the failure lies in slot 7's
    // fragment shader and nowhere else.
    std::string broken = shader_fragment_source(7);
    broken += "\nthis is not the shading language;\n";
    shader_replace_source(7, shader_vertex_source(7), broken.c_str());
    EXPECT_EQ(shaders_init(), 0);
    // Null pointers bring the built-in sources back. This comes before the checks, so a failing
    // check cannot leave the broken text for later tests.
    shader_replace_source(7, nullptr, nullptr);
    for (int slot = 1; slot <= 7; slot++) EXPECT_EQ(shader_get_program(slot), 0u) << slot;
    EXPECT_EQ(shader_current_slot(), 0);
    EXPECT_NE(log_text().find("fragment shader status for terrain:"), std::string::npos);
    // The built-in sources are back: a second build succeeds.
    EXPECT_EQ(shaders_init(), 1);
}

// ---- Drawn checks -----------------------------------------------------------------

// A 64 x 64 view of a unit quad at z = -1 filling the screen, eye at the origin.
void setup_view() {
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The view is 0.5 to each side at the near distance 0.5, so at z = -1 it reaches 0.5 * 1 / 0.5
    // = 1 to each side, just the size of the quad.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFogf(GL_FOG_DENSITY, 0);  // the programs always fog; density 0 is none
}

void draw_quad(float tangent_x = 1) {
    glBegin(GL_QUADS);
    const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto &p : c) {
        // Normal, tangent and texture coordinates must precede glVertex3f, which takes the values
        // current at that moment.
        glNormal3f(0, 0, 1);
        gl_ext_procs.glMultiTexCoord3fARB(GL_TEXTURE1_ARB, tangent_x, 0, 0);
        glTexCoord2f((p[0] + 1) / 2, (p[1] + 1) / 2);
        glVertex3f(p[0], p[1], -1);
    }
    glEnd();
}

GLuint texture_of(int w, int h, const std::vector<uint8_t> &rgba, GLenum unit) {
    GLuint t = 0;
    gl_ext_procs.glActiveTextureARB(unit);
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // The default minifying filter wants mip levels. With level 0 alone the texture would be
    // incomplete, so a filter without levels is required; GL_NEAREST also keeps texel colours
    // exact.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_TEXTURE_2D);
    // Later calls such as glTexEnvi act on the active unit, so unit 0 is made active again.
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    return t;
}

std::vector<uint8_t> centre_pixel(const rvtest::gl_context &gl) {
    std::vector<uint8_t> px = gl.read_pixels_rgb();
    // Pixel (32, 32) lies just right of and above the middle of a 64 x 64 view. Its byte offset is
    // (32 * 64 + 32) * 3 = 6240.
    const size_t i = ((size_t)32 * gl.width + 32) * 3;
    return {px[i], px[i + 1], px[i + 2]};
}

TEST_F(shader_fixture, env_map_is_a_polar_projection_of_the_reflection) {
    ASSERT_EQ(shaders_init(), 1);
    // A 3 x 3 map of distinct colours: texel (i, j) has red 80 i + 40, green 80 j + 40.
    std::vector<uint8_t> map;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) map.insert(map.end(), {(uint8_t)(80 * i + 40), (uint8_t)(80 * j + 40), 200, 255});
    texture_of(3, 3, map, GL_TEXTURE0_ARB);
    // At the screen centre the eye-space reflection is +z; envmat turns it.
    struct env_case {
        const char *what;
        // Written row by row, so entries 2, 5 and 8 are where +z goes: (0, 1, 0), straight up, in
        // the first case. That lands at 0.5 on the map, and 0.5 * 3 = 1.5 is texel 1. A radius of
        // 0.25 leads to 0.75, and 0.75 * 3 = 2.25 is texel 2.
        float envmat[9];
        int texel_i, texel_j;
    } cases[] = {
        {"straight up: the map's centre", {1, 0, 0, 0, 0, 1, 0, -1, 0}, 1, 1},
        {"horizon along +x: radius 0.25 to the right", {0, 0, 1, 0, 1, 0, -1, 0, 0}, 2, 1},
        {"horizon along +z: radius 0.25 up the map", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 2},
    };
    for (const env_case &c : cases) {
        setup_view();
        shader_set_envmat(c.envmat);
        EXPECT_EQ(shader_current_slot(), 0);
        shader_use(SHADER_ENV);
        glColor4f(1, 1, 1, 1);
        draw_quad();
        shader_use(0);
        std::vector<uint8_t> got = centre_pixel(*gl);
        EXPECT_EQ(got[0], 80 * c.texel_i + 40) << c.what;
        EXPECT_EQ(got[1], 80 * c.texel_j + 40) << c.what;
    }
}

void setup_light(const float direction[3], const float specular[4]) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // The fourth number, 0, makes this a direction and not a place. OpenGL transforms it by the
    // current modelview matrix, so setup_view must have loaded the identity first.
    const float position[4] = {direction[0], direction[1], direction[2], 0};
    const float ambient[4] = {0.2f, 0.1f, 0.05f, 1}, diffuse[4] = {0.7f, 0.6f, 0.5f, 1};
    const float scene[4] = {0.1f, 0.1f, 0.2f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, scene);
    const float white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
}

TEST_F(shader_fixture, lit_matches_fixed_function_lighting_without_highlights) {
    ASSERT_EQ(shaders_init(), 1);
    std::vector<uint8_t> tex;
    for (int k = 0; k < 4; k++) tex.insert(tex.end(), {200, 180, 255, 255});
    std::vector<uint8_t> images[2];
    for (int pass = 0; pass < 2; pass++) {
        setup_view();
        texture_of(2, 2, tex, GL_TEXTURE0_ARB);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // The black specular colour removes the highlight, the part in which the program and the
        // fixed pipeline may differ.
        const float direction[3] = {0.3f, 0.4f, 0.866f}, black[4] = {0, 0, 0, 1};
        setup_light(direction, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
        shader_use(pass ? SHADER_LIT : 0);
        draw_quad();
        shader_use(0);
        glDisable(GL_LIGHTING);
        images[pass] = gl->read_pixels_rgb();
    }
    rvtest::pixel_diff d = rvtest::compare_pixels(images[0], images[1], 2);
    EXPECT_EQ(d.over_tolerance, 0u) << "largest difference " << d.max_delta;
    // Ambient light alone gives (0.1 + 0.2) * 200 = 60 in red, so a larger value needs the diffuse
    // part as well.
    EXPECT_GT(images[1][(32 * 64 + 32) * 3], 60);  // actually lit, not black
}

TEST_F(shader_fixture, specular_map_alpha_selects_the_exponent) {
    ASSERT_EQ(shaders_init(), 1);
    // Eye-space light almost along the view axis: at the centre r . L = 0.995.
    const float direction[3] = {0, 0.1f, 1}, white[4] = {1, 1, 1, 1};
    const float L[3] = {0, 0.1f / std::sqrt(1.01f), 1 / std::sqrt(1.01f)};
    // The flat normal map (128, 128, 255) tilts the normal a little; the
    // expectation follows it.
    const float m = 128 / 255.0f * 2 - 1;
    // A byte cannot express zero here: 128 / 255 * 2 - 1 is about 0.004, so the normal leans
    // slightly towards +x and +y.
    float n[3] = {m, m, 1};
    const float ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float &c : n) c /= ln;
    // The eye vector through the centre of pixel (32, 32) meets z = -1 at (1/64, 1/64).
    float I[3] = {1 / 64.0f, 1 / 64.0f, -1};
    const float li = std::sqrt(I[0] * I[0] + I[1] * I[1] + I[2] * I[2]);
    for (float &c : I) c /= li;
    // The same formula as GLSL's reflect, I - 2 (n . I) n, which needs n at unit length.
    const float ni = n[0] * I[0] + n[1] * I[1] + n[2] * I[2];
    const float r[3] = {I[0] - 2 * ni * n[0], I[1] - 2 * ni * n[1], I[2] - 2 * ni * n[2]};
    const float rdl = r[0] * L[0] + r[1] * L[1] + r[2] * L[2];
    // Alpha 255 means the material's own shininess, 10; lower values scale to alpha / 255 * 128 +
    // 0.125, so 128 gives about 64.4. The neighbours 254 and 255 lie far apart, near 170 and 247
    // in the picture, so mixing up the two rules cannot pass.
    struct spec_case {
        int alpha;
        float exponent;  // what the program should use
    } cases[] = {{255, 10}, {254, 254 / 255.0f * 128 + 0.125f}, {0, 0.125f}, {128, 128 / 255.0f * 128 + 0.125f}};
    for (const spec_case &c : cases) {
        setup_view();
        std::vector<uint8_t> base, normal, specular;
        for (int k = 0; k < 4; k++) {
            base.insert(base.end(), {255, 255, 255, 255});
            normal.insert(normal.end(), {128, 128, 255, 255});
            specular.insert(specular.end(), {255, 255, 255, (uint8_t)c.alpha});
        }
        texture_of(2, 2, base, GL_TEXTURE0_ARB);
        texture_of(2, 2, normal, GL_TEXTURE1_ARB);
        texture_of(2, 2, specular, GL_TEXTURE2_ARB);
        setup_light(direction, white);
        // Black ambient and diffuse leave only the highlight in the pixel. This must follow
        // setup_light, which sets both to white.
        const float black[4] = {0, 0, 0, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 10);
        shader_use(SHADER_NORM_SPEC_LIT);
        draw_quad();
        shader_use(0);
        glDisable(GL_LIGHTING);
        const float expected = 255 * std::pow(rdl, c.exponent);
        EXPECT_NEAR(centre_pixel(*gl)[0], expected, 3) << "alpha " << c.alpha;
    }
}

}  // namespace

namespace {

TEST_F(shader_fixture, terrain_programs_decode_their_maps) {
    ASSERT_EQ(shaders_init(), 1);
    auto solid = [](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        std::vector<uint8_t> px;
        for (int k = 0; k < 4; k++) px.insert(px.end(), {r, g, b, a});
        return px;
    };
    // "terrain": the normal map's red and blue give a straight-up normal, its
    // green the light's length; lit from straight above, nothing reflects
    // towards the light, so colour = ambient + diffuse x len.
    {
        setup_view();
        texture_of(2, 2, solid(255, 255, 255, 255), GL_TEXTURE0_ARB);
        // Red and blue near the middle mean almost no x or z. The normal comes from this map, not
        // from the quad, which faces the eye.
        texture_of(2, 2, solid(128, 128, 128, 255), GL_TEXTURE1_ARB);
        texture_of(2, 2, solid(255, 20, 0, 255), GL_TEXTURE2_ARB);
        const float up[3] = {0, 1, 0}, white[4] = {1, 1, 1, 1};
        setup_light(up, white);
        shader_use(SHADER_TERRAIN);
        draw_quad();
        shader_use(0);
        glDisable(GL_LIGHTING);
        // The length is about 0.502, so red should be 255 * (0.2 + 0.7 * 0.502), about 141.
        const float len = 128 / 255.0f;
        // Light 0: ambient (0.2, 0.1, 0.05), diffuse (0.7, 0.6, 0.5); no scene ambient here.
        const float expected[3] = {0.2f + 0.7f * len, 0.1f + 0.6f * len, 0.05f + 0.5f * len};
        std::vector<uint8_t> got = centre_pixel(*gl);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], 255 * expected[k], 2) << k;
    }
    // "terrain_normals": a flat tile normal on a flat base keeps the base's
    // length in green and puts x and z at the middle of red and blue.
    {
        setup_view();
        texture_of(2, 2, solid(128, 128, 255, 77), GL_TEXTURE0_ARB);
        // Green is 200 here but 128 in the tile map, so taking the length from the wrong texture
        // would show.
        texture_of(2, 2, solid(128, 200, 128, 255), GL_TEXTURE1_ARB);
        // With blending off, the tile's alpha of 77 cannot mix the result with the background.
        glDisable(GL_BLEND);
        shader_use(SHADER_TERRAIN_NORMALS);
        draw_quad();
        shader_use(0);
        std::vector<uint8_t> got = centre_pixel(*gl);
        EXPECT_NEAR(got[0], 128, 2);
        EXPECT_NEAR(got[1], 200, 1);
        EXPECT_NEAR(got[2], 128, 2);
    }
}

}  // namespace
