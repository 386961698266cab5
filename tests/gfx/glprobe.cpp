// The OpenGL probe: whole-word extension matching, version numbers, texture
// units, and every entry point looked up whatever the driver offers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "gfx/glprobe.h"
#include "support/gl_context.h"

namespace {

// The fakes below play the driver. probe() fills these globals, passes three plain function
// pointers to gl_probe_with, and the tests then read gl_caps, gl_ext_procs and the recorded calls.
// The callbacks take no context argument, so their state has to live at file scope, and each
// probe() call overwrites all of it. The slots hold vendor, renderer, version and extensions, in
// that order.
const char *fake_strings[4];
int fake_units = 0;
int unit_queries = 0;
std::set<std::string> looked_up;

const char *fake_get_string(GLenum name) {
    switch (name) {
    case GL_VENDOR: return fake_strings[0];
    case GL_RENDERER: return fake_strings[1];
    case GL_VERSION: return fake_strings[2];
    case GL_EXTENSIONS: return fake_strings[3];
    }
    return nullptr;
}
int fake_get_integer(GLenum name) {
    // Counting only this query lets a test prove that the unit limit was not asked for at all.
    if (name == GL_MAX_TEXTURE_UNITS_ARB) unit_queries++;
    return fake_units;
}
void *fake_lookup(const char *name) {
    looked_up.insert(name);
    // The address of fake_units is just a recognisable non-null value. It points at data, so tests
    // may compare it but must not call through it.
    return std::strcmp(name, "glActiveTextureARB") == 0 ? (void *)&fake_units : nullptr;
}

void probe(const char *version, const char *extensions, int units, const char *vendor = "Vendor") {
    fake_strings[0] = vendor;
    fake_strings[1] = "Renderer";
    fake_strings[2] = version;
    fake_strings[3] = extensions;
    fake_units = units;
    unit_queries = 0;
    // A set keeps each name once, so its size after a probe is the number of distinct names that
    // probe asked for.
    looked_up.clear();
    const gl_probe_source source = {fake_get_string, fake_get_integer, fake_lookup};
    gl_probe_with(&source);
}

}  // namespace

TEST(GlProbe, ExtensionsMatchOnlyAsWholeWords) {
    struct row {
        const char *extensions, *name;
        int offered;
    } cases[] = {
        {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitextureX GL_EXT_foo", "GL_ARB_multitexture", 0},
        {"GL_ARB_multitexture_foo GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", 0},
        {"GL_EXT_a GL_ARB_multitexture GL_EXT_b", "GL_ARB_multitexture", 1},
        {"GL_EXT_a GL_ARB_multitexture ", "GL_ARB_multitexture", 1},
        {"", "GL_ARB_multitexture", 0},
    };
    for (const row &c : cases) EXPECT_EQ(gl_extension_offered(c.extensions, c.name), c.offered) << c.extensions;
}

TEST(GlProbe, CapabilitiesFollowTheStrings) {
    probe("1.5.0 NVIDIA 123.4", "GL_ARB_multitextureX GL_ARB_fragment_shader", 8);
    EXPECT_EQ(gl_caps.major, 1);
    EXPECT_EQ(gl_caps.minor, 5);
    EXPECT_EQ(gl_caps.multitexture, 0);
    // The fake would report 8 units, but GL_ARB_multitextureX is a different word, so the count
    // stays at 1 and the limit is not queried.
    EXPECT_EQ(gl_caps.texture_units, 1);
    EXPECT_EQ(unit_queries, 0);
    EXPECT_EQ(gl_caps.fragment_shader, 1);
    EXPECT_EQ(gl_shader_capable(), 0);
    // Every entry point is looked up even though nothing is offered.
    EXPECT_EQ(looked_up.size(), (size_t)GL_EXT_PROC_COUNT);
    EXPECT_TRUE(looked_up.count("glGenerateMipmapEXT"));
    EXPECT_TRUE(looked_up.count("glVertexAttrib4NuivARB"));
    EXPECT_EQ((void *)gl_ext_procs.glActiveTextureARB, (void *)&fake_units);
    EXPECT_EQ(gl_ext_procs.glClientActiveTextureARB, nullptr);

    // Exactly 3 units is not enough for shaders; 4 is.
    probe("2.1", "GL_ARB_multitexture GL_ARB_fragment_shader GL_ARB_vertex_shader", 3);
    EXPECT_EQ(gl_caps.texture_units, 3);
    EXPECT_EQ(gl_shader_capable(), 0);
    probe("2.1", "GL_ARB_multitexture GL_ARB_fragment_shader GL_ARB_vertex_shader", 4);
    EXPECT_EQ(gl_shader_capable(), 1);

    // Missing strings read "NULL"; the entry points are still looked up.
    probe("OpenGL ES 2.0", nullptr, 4, nullptr);
    EXPECT_STREQ(gl_caps.vendor, "NULL");
    EXPECT_STREQ(gl_caps.renderer, "Renderer");
    EXPECT_STREQ(gl_caps.extensions, "NULL");
    EXPECT_EQ(gl_caps.multitexture, 0);
    EXPECT_EQ(gl_caps.texture_units, 1);
    EXPECT_EQ(looked_up.size(), (size_t)GL_EXT_PROC_COUNT);
    EXPECT_EQ(gl_caps.major, 0);
    EXPECT_EQ(gl_caps.minor, 0);
    // The previous probe listed GL_ARB_vertex_shader, so a flag left over from it would make this
    // sum non-zero.
    EXPECT_EQ(gl_caps.framebuffer_object + gl_caps.generate_mipmap + gl_caps.vertex_shader, 0);
}

TEST(GlProbe, RealContextOffersWhatTheRendererNeeds) {
    rvtest::gl_context gl;
    ASSERT_TRUE(gl.ok()) << gl.error;
    gl_probe();
    EXPECT_GE(gl_caps.major, 2);
    EXPECT_EQ(gl_caps.multitexture, 1);
    EXPECT_EQ(gl_caps.framebuffer_object, 1);
    EXPECT_GE(gl_caps.texture_units, 4);
    // These are assertions that stop the test, because the pointer is called below and a null one
    // would crash.
    ASSERT_NE(gl_ext_procs.glActiveTextureARB, nullptr);
    ASSERT_NE(gl_ext_procs.glGenFramebuffersEXT, nullptr);
    // The looked-up entry points work on this context.
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GL_TEXTURE1_ARB);
    // The active unit is context state, so it goes back to unit 0, the GL default.
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
}
