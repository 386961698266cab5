// The loading screen: the title picture kept at 2:1 and cut by the view's
// aspect, and on real Mesa a message logged and drawn, an empty one neither.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <fstream>
#include <sstream>
#include <string>

#include "front/loading.h"
#include "front/world_view.h"
#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "platform/log.h"
#include "support/gl_context.h"
#include "support/test_support.h"

namespace {

TEST(TitleQuad, CutByAspect) {
    float c[4];
    title_quad(1.3333333f, 0.75f, c);  // 16:9: cut at the sides
    EXPECT_FLOAT_EQ(c[0], -1.5f);
    EXPECT_FLOAT_EQ(c[1], 0.75f);
    EXPECT_FLOAT_EQ(c[2], 1.5f);
    EXPECT_FLOAT_EQ(c[3], -0.75f);
    title_quad(1.75f, 0.75f, c);  // 21:9, wider than 2:1: cut top and bottom
    EXPECT_FLOAT_EQ(c[0], -1.75f);
    EXPECT_FLOAT_EQ(c[1], 0.875f);
    EXPECT_FLOAT_EQ(c[2], 1.75f);
    EXPECT_FLOAT_EQ(c[3], -0.875f);
}

std::string read_all(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(LoadingScreen, MessagesAreLoggedAndDrawn) {
    rvtest::temp_dir home;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("HOME", home.path.c_str(), 1);
    setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
    const std::string log = home.path + "log.txt";
    setenv("DORL_LOGFILE", log.c_str(), 1);
    rvtest::gl_context gl(320, 180);
    ASSERT_TRUE(gl.ok()) << gl.error;
    gl_probe();
    fonts_load();
    set_projection(320, 180, 90);
    draw_loading_screen("");
    glFinish();
    std::vector<uint8_t> empty = gl.read_pixels_rgb();
    draw_loading_screen("Loading track...");
    glFinish();
    std::vector<uint8_t> with_text = gl.read_pixels_rgb();
    gl.save_png(rvtest::render_output_path("loading_screen.png"));
    log_printf(nullptr);
    const std::string text = read_all(log);
    EXPECT_NE(text.find("Loading track...\n"), std::string::npos);
    // The title covers the view; the message changes only the top lines.
    EXPECT_GT(rvtest::distinct_colours(empty), 20u);
    const rvtest::pixel_diff d = rvtest::compare_pixels(empty, with_text, 8);
    EXPECT_GT(d.over_tolerance, 0u);
    for (int y = 0; y < 180 - 180 / 25 * 2; y++)
        for (int x = 0; x < 320 * 3; x++)
            ASSERT_EQ(empty[(size_t)y * 320 * 3 + x], with_text[(size_t)y * 320 * 3 + x]) << y;
}

}  // namespace
