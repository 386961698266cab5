// The 4:3 menu frame and the widgets drawn in it on real Mesa offscreen:
// rectangles where the widgets are drawn on wide and tall windows (read back
// under their centres), clicks at the centre and on the edge, the slider's
// value box and the glyphs the text layer is given.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings.h"
#include "front/overlay.h"
#include "front/widget_draw.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/font.h"
#include "support/gl_context.h"
#include "support/test_support.h"

namespace {

struct drawn : ::testing::TestWithParam<std::pair<int, int>> {
    rvtest::temp_dir home;
    rvtest::gl_context *gl = nullptr;
    int w = 0, h = 0;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        w = GetParam().first;
        h = GetParam().second;
        gl = new rvtest::gl_context(w, h);
        ASSERT_TRUE(gl->ok()) << gl->error;
        fonts_load();
        drawable_width = w;
        drawable_height = h;
        set_projection((float)w, (float)h, 90);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        key_codes[KEY_MOUSE_LEFT] = 0x2000;
    }
    void TearDown() override { delete gl; }
    std::vector<uint8_t> at(int x, int y) {
        uint8_t rgb[3];
        glReadPixels(x, h - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }
};

}  // namespace

TEST_P(drawn, AButtonIsHitWhereItIsDrawnAndNotOnItsEdge) {
    // A highlighted button with no label, its box bright on black.
    button_widget button = {"", {}};
    layout_cursor c;
    pixels_per_unit ppu;
    overlay_begin_4x3(32, 0, -4.5f, &c, &ppu);
    overlay_translate(&c, 10, -12);
    draw_button(&button, 1, &c, &ppu, 15, 0);
    overlay_end();
    glFinish();
    const widget_rect &r = button.hit;
    ASSERT_LT(r.x0, r.x1);
    ASSERT_LT(r.y0, r.y1);
    int cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    // The highlight (0.9 at 0.8 over black, about 184) under the centre and
    // just inside the corners; black well outside.
    for (auto p : {std::make_pair(cx, cy), std::make_pair(r.x0 + 2, r.y0 + 2), std::make_pair(r.x1 - 2, r.y1 - 2)})
        EXPECT_GT(at(p.first, p.second)[0], 150) << p.first << "," << p.second;
    int pad = (int)(ppu.px * 0.4f) + 2;  // the frame reaches t = 0.125 units beyond
    EXPECT_LT(at(r.x0 - pad, cy)[0], 10);
    EXPECT_LT(at(r.x1 + pad, cy)[0], 10);
    EXPECT_LT(at(cx, r.y0 - pad)[0], 10);
    EXPECT_LT(at(cx, r.y1 + pad)[0], 10);
    // A click at the centre activates it; one on an edge does not.
    cursor_x = cx;
    cursor_y = cy;
    EXPECT_EQ(button_key(&button, 0x2000), 1);
    for (auto p :
         {std::make_pair(r.x0, cy), std::make_pair(cx, r.y0), std::make_pair(r.x1, cy), std::make_pair(cx, r.y1)}) {
        cursor_x = p.first;
        cursor_y = p.second;
        EXPECT_EQ(button_key(&button, 0x2000), 0) << p.first << "," << p.second;
    }
    // The 4:3 area sits in the middle: its 15-unit button is a third of its width wide.
    float area_width = (float)(w * 3 > h * 4 ? h * 4 / 3 : w);
    EXPECT_NEAR((float)(r.x1 - r.x0), area_width * 15 / (32 * 4.0f / 3), 2.0f);
}

INSTANTIATE_TEST_SUITE_P(WideAndTall, drawn, ::testing::Values(std::make_pair(480, 200), std::make_pair(240, 360)));

namespace {

struct widget_draw : ::testing::Test {
    rvtest::temp_dir home;
    rvtest::gl_context *gl = nullptr;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        gl = new rvtest::gl_context(320, 240);
        ASSERT_TRUE(gl->ok()) << gl->error;
        fonts_load();
        drawable_width = 320;
        drawable_height = 240;
        set_projection(320, 240, 90);
    }
    void TearDown() override {
        text_batch_observer = nullptr;
        delete gl;
    }
};

int glyphs_seen;
void count_glyphs(int count, const float *, const float *, const uint32_t *, const float *) { glyphs_seen += count; }

}  // namespace

TEST_F(widget_draw, ASlidersValueBoxIsNeverNarrowerThanAThousand) {
    slider_widget small = {"Small", 0.5, 0.125, 0, 1, {}}, big = {"Big", 5, 1, 0, 20000, {}};
    EXPECT_FLOAT_EQ(slider_value_width(&small), text_width("1000.00"));
    EXPECT_FLOAT_EQ(slider_value_width(&big), text_width("20000.00"));
    EXPECT_GT(slider_value_width(&big), slider_value_width(&small));
    // The bar's ends are stored where the bar is drawn: from label + frame to the width.
    layout_cursor c;
    pixels_per_unit ppu;
    overlay_begin_4x3(32, 0, -2, &c, &ppu);
    draw_slider(&small, 0, &c, &ppu, 20, 0, 0.5f);
    overlay_end();
    EXPECT_EQ(small.bar_x0, (int)((c.x + 10 + 0.125f) * ppu.px));
    EXPECT_EQ(small.bar_x1, (int)((c.x + 20) * ppu.px));
    EXPECT_EQ(small.hit.x1, small.bar_x1);
}

TEST_F(widget_draw, ChoicesAndTextFieldsDrawTheirTextsAsGiven) {
    // A choice draws its label and current option; a text field its label and
    // text: the font layer gets one glyph per visible character.
    const char *options[] = {"No", "Yes"};
    choice_widget choice = {"Abc", options, 2, 1, {}};
    text_field_widget field = {"Name", 10, "%s%n", 0, 1, {}};
    text_batch_observer = count_glyphs;
    layout_cursor c;
    pixels_per_unit ppu;
    overlay_begin_4x3(32, 0, -2, &c, &ppu);
    glyphs_seen = 0;
    draw_choice(&choice, 0, &c, &ppu, 20, 0, 0.5f);
    EXPECT_EQ(glyphs_seen, 6);  // "Abc", "Yes"
    glyphs_seen = 0;
    draw_text_field(&field, 1, &c, &ppu, 20, 0, 0.5f);
    EXPECT_EQ(glyphs_seen, 8);  // "Name", "%s%n" drawn as it is
    overlay_end();
    EXPECT_EQ(choice.hit.x0, field.hit.x0);
}
