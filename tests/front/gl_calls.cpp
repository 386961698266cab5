// What the counted-call table remembers of the texture units: the active
// unit switched and a map bound only when that changes, the state really
// reached on OpenGL, and everything sent again once forgotten.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

#include "front/gl_calls.h"
#include "gfx/glprobe.h"
#include "support/gl_context.h"

namespace {

struct sent_calls {
    int switches = 0;
    std::vector<unsigned> binds;
} sent;
void counting_bind(unsigned target, unsigned texture) {
    sent.binds.push_back(texture);
    glBindTexture(target, texture);
}
void counting_active(unsigned unit) {
    sent.switches++;
    if (gl_ext_procs.glActiveTextureARB) gl_ext_procs.glActiveTextureARB(unit);
}

struct UnitMemory : ::testing::Test {
    rvtest::gl_context *gl = nullptr;
    front_gl_calls real = front_gl;
    GLuint maps[2] = {0, 0};
    void SetUp() override {
        gl = new rvtest::gl_context(32, 32);
        ASSERT_TRUE(gl->ok()) << gl->error;
        gl_probe();
        ASSERT_NE(gl_ext_procs.glActiveTextureARB, nullptr);
        glGenTextures(2, maps);
        front_gl.bind_texture = counting_bind;
        front_gl.active_texture = counting_active;
        front_gl_forget();
    }
    void TearDown() override {
        front_gl = real;
        front_gl_forget();
        glDeleteTextures(2, maps);
        delete gl;
    }
    // What OpenGL holds on a unit: texturing on, and the bound texture.
    static void held(int unit, bool *on, unsigned *bound) {
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        *on = glIsEnabled(GL_TEXTURE_2D) == GL_TRUE;
        GLint b = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &b);
        *bound = (unsigned)b;
        gl_ext_procs.glActiveTextureARB((GLenum)active);
    }
};

TEST_F(UnitMemory, MapsAndUnitsAreSentOnlyWhenTheyChange) {
    const unsigned a = maps[0], b = maps[1];
    struct step {
        const char *what;
        int unit;
        int map;  // index into {0, a, b}; -1: forget everything first, then map a
        int switches, binds;
    } steps[] = {
        {"a first map", 1, 1, 1, 1},
        {"the same map", 1, 1, 0, 0},
        {"another unit", 2, 2, 1, 1},
        {"back to the first, unchanged", 1, 1, 0, 0},
        {"a new map on unit 1", 1, 2, 1, 1},
        {"unit 1 off", 1, 0, 0, 1},
        {"off again", 1, 0, 0, 0},
        {"the map again after off", 1, 2, 0, 1},
        {"forgotten: sent again", 1, -1, 1, 1},
    };
    const unsigned textures[3] = {0, a, b};
    for (const step &st : steps) {
        SCOPED_TRACE(st.what);
        if (st.map < 0) front_gl_forget();
        const unsigned texture = textures[st.map < 0 ? 1 : st.map];
        sent = sent_calls();
        front_unit_map(st.unit, texture);
        EXPECT_EQ(sent.switches, st.switches);
        ASSERT_EQ((int)sent.binds.size(), st.binds);
        if (st.binds) {
            EXPECT_EQ(sent.binds.back(), texture);
        }
        bool on = false;
        unsigned bound = 99;
        held(st.unit, &on, &bound);
        EXPECT_EQ(on, texture != 0);
        EXPECT_EQ(bound, texture);
    }
    // Unit 0 again: one switch, then none.
    sent = sent_calls();
    front_active_unit(0);
    front_active_unit(0);
    EXPECT_EQ(sent.switches, 1);
    GLint active = -1;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GL_TEXTURE0_ARB);
    // Unit 2 still holds its map: turning its texturing off by hand and
    // forgetting makes the table send the map afresh.
    front_active_unit(2);
    glDisable(GL_TEXTURE_2D);
    front_gl_forget();
    sent = sent_calls();
    front_unit_map(2, b);
    EXPECT_EQ(sent.binds.size(), 1u);
    bool on = false;
    unsigned bound = 0;
    held(2, &on, &bound);
    EXPECT_TRUE(on);
    EXPECT_EQ(bound, b);
    front_active_unit(0);
}

}  // namespace
