// The editor on the sample track in-process: the loader opens it, a brush
// stroke raises the ground under the cursor, Backspace takes it back, 's'
// saves every file into the home folder and the saved track loads again
// with the change; and the view with its panel drawn into a picture.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <string>

#include "core/settings.h"
#include "editor/editor.h"
#include "editor/editor_fixture.h"
#include "front/widgets.h"
#include "gfx/font.h"
#include "gfx/scene.h"
#include "support/gl_context.h"
#include "terrain/terrain.h"

namespace {

constexpr int MOUSE_LEFT = 0x2000;

struct editor_on_track : edittest::editor_track_world {
    void SetUp() override {
        editor_track_world::SetUp();
        key_codes[KEY_MOUSE_LEFT] = MOUSE_LEFT;
        drawable_width = 64;
        drawable_height = 48;
    }
    // The cursor's world point and the height there.
    static void cursor_point(float *x, float *z) {
        float p[2] = {(float)cursor_x, (float)cursor_y};
        editor_screen_to_world(p);
        *x = p[0];
        *z = p[1];
    }
    static void stroke() {
        editor_key(MOUSE_LEFT, 1);
        editor_update();
        editor_key(MOUSE_LEFT, 0);
    }
};

TEST_F(editor_on_track, stroke_undo_save_and_reload_with_the_change) {
    ASSERT_EQ(load("rabbithill"), 1);
    ASSERT_EQ(editor_state.open, 1);
    ASSERT_EQ(editor_state.ground, &track_terrain);
    EXPECT_EQ(editor_state.undo_levels, 1);
    cursor_x = 40;
    cursor_y = 30;
    float x, z;
    cursor_point(&x, &z);
    float before = terrain_height(&track_terrain, x, z);
    stroke();
    float raised = terrain_height(&track_terrain, x, z);
    EXPECT_GT(raised, before + 4.0f);
    editor_key(8, 1);
    EXPECT_STREQ(editor_state.status, "Undo!");
    EXPECT_FLOAT_EQ(terrain_height(&track_terrain, x, z), before);
    stroke();
    EXPECT_EQ(editor_key('s', 1), 1);
    EXPECT_STREQ(editor_state.status, "Saved!");
    for (const char *file :
         {"terrain.hf", "terrain.png", "shading.ppm", "tilemap", "timing_gates", "statues", "billboards", "edinfo"})
        EXPECT_TRUE(rvtest::file_exists(home_file("rabbithill", file))) << file;

    ASSERT_EQ(load("rabbithill"), 1);
    // Heights go through 16 bits between min and max.
    float span = track_terrain.max_height - track_terrain.min_height;
    EXPECT_NEAR(terrain_height(&track_terrain, x, z), raised, span / 65535.0f * 4 + 1e-3f);
    // A fresh editor: one level, the view centred again.
    EXPECT_EQ(editor_state.undo_levels, 1);
    EXPECT_FLOAT_EQ(editor_state.centre_x, track_terrain.extent * 0.5f);
}

TEST_F(editor_on_track, view_with_its_panel_drawn_into_a_picture) {
    // The track's textures are made in the picture's context.
    rvtest::gl_context gl(640, 480);
    ASSERT_TRUE(gl.ok()) << gl.error;
    ASSERT_EQ(load("rabbithill"), 1);
    fonts_load();
    while (glGetError() != GL_NO_ERROR) {}
    drawable_width = 640;
    drawable_height = 480;
    view_extent[0] = 640.0f / 480.0f;
    view_extent[1] = 1.0f;
    cursor_x = 420;
    cursor_y = 260;
    editor_zoom_slider.value = 1;
    for (int frame = 0; frame < 20; frame++) editor_draw();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::string path = rvtest::render_output_path("editor_rabbithill.png");
    ASSERT_TRUE(gl.save_png(path));
    std::vector<uint8_t> rgb = gl.read_pixels_rgb();
    EXPECT_GT(rvtest::distinct_colours(rgb), 50u);
    // The panel darkens the left edge: its pixels are darker than the map's on average.
    auto mean = [&](int x0, int x1) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < 480; y++)
            for (int x = x0; x < x1; x++, n++) sum += rgb[(y * 640 + x) * 3 + 1];
        return sum / n;
    };
    EXPECT_LT(mean(0, 100), mean(300, 640));
}

}  // namespace
