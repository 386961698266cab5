// The editor's map symbols checked by the vertices they emit, caught with
// OpenGL's feedback mode in world units: rings, the brush circles and
// capsule, the Snap cell and the profile graph's curve.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "core/settings.h"
#include "editor/editor.h"
#include "editor/editor_view.h"
#include "editor/gradient.h"
#include "front/widgets.h"
#include "support/gl_context.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

// A caught vertex in world feet; the height is dropped, since the view looks straight down. Colour
// components run from 0 to 1.
struct vertex {
    float x, z;
    float rgba[4];
};
// A line holds two vertices, so a loop or strip arrives as separate segments that repeat their
// shared corners.
struct primitive {
    GLenum kind;  // GL_LINE_TOKEN (resets included) or GL_POLYGON_TOKEN
    std::vector<vertex> v;
};

constexpr float AREA = 512.0f;  // world feet over the 512-pixel viewport

// Draws in feedback mode with world (x, 0, z) on window (x, AREA - z).
template <typename F>
std::vector<primitive> capture(F draw) {
    // Kept between calls so the million floats are allocated once; a line segment takes 15 of
    // them, its token and two vertices of 7.
    static std::vector<GLfloat> buffer(1 << 20);
    glViewport(0, 0, 512, 512);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // After the quarter turn below, world z becomes eye y = -z and world y becomes depth. The y
    // range therefore runs from -AREA to 0, and anything drawn more than 10 ft above or below
    // height 0 is clipped away.
    glOrtho(0, AREA, -AREA, 0, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 1, 0, 0);
    // The buffer must be named before feedback mode is entered.
    glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative number if they
    // overflowed the buffer; the loop below then reads nothing and the result is empty.
    int n = glRenderMode(GL_RENDER);
    std::vector<primitive> out;
    auto read_vertex = [&](int &i) {
        // GL_3D_COLOR gives x, y, depth and four colour values. Window y grows upwards, so z = 200
        // arrives as 312 and is turned back here.
        vertex v{buffer[i], AREA - buffer[i + 1], {buffer[i + 3], buffer[i + 4], buffer[i + 5], buffer[i + 6]}};
        i += 7;
        return v;
    };
    for (int i = 0; i < n;) {
        GLenum token = (GLenum)buffer[i++];
        if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            primitive p{GL_LINE_TOKEN, {}};
            p.v.push_back(read_vertex(i));
            p.v.push_back(read_vertex(i));
            out.push_back(p);
        } else if (token == GL_POLYGON_TOKEN) {
            int count = (int)buffer[i++];
            primitive p{GL_POLYGON_TOKEN, {}};
            for (int k = 0; k < count; k++) p.v.push_back(read_vertex(i));
            out.push_back(p);
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                   token == GL_COPY_PIXEL_TOKEN) {
            read_vertex(i);
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i++;
        } else {
            // The length of an unknown record can't be told, so reading stops with what was found
            // so far.
            break;
        }
    }
    return out;
}

// Clamping t to the segment gives round ends: the points at one distance form a capsule, or a
// circle when both ends coincide and t stays 0.
float distance_to_segment(float px, float pz, float ax, float az, float bx, float bz) {
    float dx = bx - ax, dz = bz - az, len2 = dx * dx + dz * dz;
    float t = len2 > 0 ? ((px - ax) * dx + (pz - az) * dz) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return std::hypot(px - ax - t * dx, pz - az - t * dz);
}

struct overlays : ::testing::Test {
    rvtest::gl_context *gl = nullptr;
    terrain t{};
    void SetUp() override {
        gl = new rvtest::gl_context(512, 512);
        ASSERT_TRUE(gl->ok()) << gl->error;
        current_track.folder[0] = 0;
        ASSERT_EQ(terrain_create_flat(&t, 7, 2.0f, 0.0f), 1);  // 512 ft
        drawable_width = drawable_height = 512;
        cursor_x = cursor_y = 256;
        editor_zoom_slider.value = 0;  // 1 ft per pixel
        editor_open(&t);
    }
    void TearDown() override {
        editor_close();
        terrain_free(&t);
        delete gl;
    }
};

TEST_F(overlays, ring_is_one_strip_between_its_two_radii) {
    auto prims = capture([] { draw_ring(100, 200, 10, 2); });
    ASSERT_GE(prims.size(), 64u);
    for (const primitive &p : prims) {
        ASSERT_EQ(p.kind, (GLenum)GL_POLYGON_TOKEN);
        for (const vertex &v : p.v) {
            float r = std::hypot(v.x - 100, v.z - 200);
            // A width of 2 around radius 10 puts the edges at 9 and 11; a vertex at the centre or
            // on radius 10 would fail.
            EXPECT_TRUE(std::fabs(r - 9) < 0.01f || std::fabs(r - 11) < 0.01f) << r;
        }
    }
}

TEST_F(overlays, brush_circles_and_capsule) {
    editor_radius_slider.value = 64;  // R 64 ft
    editor_focus_slider.value = 0.5;  // Ri 32 ft
    struct row {
        float focus;
        float anchor_x, anchor_z;  // x < 0: none
        int loops;
    } rows[] = {{0.5f, -1, -1, 2}, {0, -1, -1, 1}, {0.5f, 256, 256, 2}, {0.5f, 300, 330, 2}};
    for (const row &r : rows) {
        editor_focus_slider.value = r.focus;
        editor_state.anchor_x = r.anchor_x;
        editor_state.anchor_z = r.anchor_z;
        auto prims = capture([] { editor_draw_brush(256, 256); });
        // Without an anchor the segment shrinks to the brush centre, so one distance test serves
        // circles and capsules.
        float ax = r.anchor_x < 0 ? 256 : r.anchor_x, az = r.anchor_x < 0 ? 256 : r.anchor_z;
        int inner = 0, outer = 0;
        for (const primitive &p : prims) {
            ASSERT_EQ(p.kind, (GLenum)GL_LINE_TOKEN);
            for (const vertex &v : p.v) {
                float d = distance_to_segment(v.x, v.z, 256, 256, ax, az);
                // The inner radius is focus times R, 0.5 * 64 = 32. The straight sides of a
                // capsule pass too, as they lie equally far from the segment.
                if (std::fabs(d - 32) < 0.05f)
                    inner++;
                else if (std::fabs(d - 64) < 0.05f)
                    outer++;
                else
                    ADD_FAILURE() << "vertex " << v.x << " " << v.z << " at " << d;
            }
        }
        // Neighbouring segments both report their shared corner, so more than 60 hits means more
        // than 30 segments.
        EXPECT_GT(outer, 60) << r.anchor_x;
        if (r.loops == 2)
            EXPECT_GT(inner, 60) << r.anchor_x;
        else
            EXPECT_EQ(inner, 0);
    }
    // The editor's state is global and outlives this test.
    editor_state.anchor_x = editor_state.anchor_z = -1;
}

TEST_F(overlays, snap_cell_of_strength_two_on_a_spacing_of_one_and_a_half) {
    ASSERT_EQ(terrain_create_flat(&t, 7, 1.5f, 0.0f), 1);
    editor_close();
    // Opened again so that the editor works on the terrain with the new spacing.
    editor_open(&t);
    editor_strength_slider.value = 2;  // A 4: 1.5 -> 3 -> 6
    auto prims = capture([] { editor_draw_snap_cell(100, 200); });
    ASSERT_EQ(prims.size(), 4u);
    float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
    for (const primitive &p : prims)
        for (const vertex &v : p.v) {
            x0 = std::fmin(x0, v.x);
            x1 = std::fmax(x1, v.x);
            z0 = std::fmin(z0, v.z);
            z1 = std::fmax(z1, v.z);
        }
    // The cell lies on multiples of its size of 6 ft: 100 falls between 16 * 6 = 96 and 102, and
    // 200 between 33 * 6 = 198 and 204.
    EXPECT_NEAR(x0, 96, 0.01);
    EXPECT_NEAR(x1, 102, 0.01);
    EXPECT_NEAR(z0, 198, 0.01);
    EXPECT_NEAR(z1, 204, 0.01);
    editor_strength_slider.value = 3;
}

TEST_F(overlays, profile_curve_in_quarter_feet_and_none_for_an_empty_segment) {
    ASSERT_EQ(gradient_new(), 1);
    gradient *g = gradient_selected();
    g->start_x = 100;
    g->start_z = 300;
    gradient_clear_profile(g);
    ASSERT_TRUE(gradient_append_point(g, 0, 0, SEGMENT_CURVE));
    ASSERT_TRUE(gradient_append_point(g, 10, 5, SEGMENT_CURVE));
    // Repeats the point before it, giving a segment of no length that must add no vertices.
    ASSERT_TRUE(gradient_append_point(g, 10, 5, SEGMENT_LINE));
    editor_state.mode = MODE_GRADIENT_EDIT;
    auto prims = capture([] { editor_draw_profile_view(); });
    // The opaque black loop: (0, 0), 40 curve vertices, the last point, (10, 0).
    std::vector<vertex> loop;
    // The colour test drops the view's other lines. Taking only the first end of each segment
    // counts every corner of the closed loop once.
    for (const primitive &p : prims)
        if (p.kind == GL_LINE_TOKEN && p.v[0].rgba[3] > 0.99f && p.v[0].rgba[0] < 0.01f) loop.push_back(p.v[0]);
    ASSERT_EQ(loop.size(), 43u);
    EXPECT_NEAR(loop[0].x, 100, 0.01);
    EXPECT_NEAR(loop[0].z, 300, 0.01);
    // Entry 1 is the curve's own start at x = 0, so entry 2 is one quarter-foot step on. The 40
    // steps over 10 ft end with 9.75 at entry 40, and the last point follows at entry 41.
    EXPECT_NEAR(loop[2].x, 100.25f, 0.01);
    EXPECT_NEAR(loop[41].x, 110, 0.01);
    EXPECT_NEAR(loop[41].z, 295, 0.01);  // height 5 is drawn 5 ft up the map
}

}  // namespace
