// The editor on the sample track in-process: the loader opens it, a brush
// stroke raises the ground under the cursor, Backspace takes it back, 's'
// saves every file into the home folder and the saved track loads again
// with the change; the view with its panel drawn into a picture; and the
// Tile swatch showing the chosen tile type's picture, of a reloaded ground
// too.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "editor/editor.h"
#include "editor/editor_fixture.h"
#include "front/widgets.h"
#include "gfx/font.h"
#include "gfx/image.h"
#include "gfx/png.h"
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
    const size_t shading_bytes = (size_t)track_terrain.samples_per_side * track_terrain.samples_per_side * 3;
    const std::vector<uint8_t> shading_before(track_terrain.shading, track_terrain.shading + shading_bytes);
    auto shading_changed = [&] {
        size_t changed = 0;
        for (size_t i = 0; i < shading_bytes; i++) changed += track_terrain.shading[i] != shading_before[i];
        return changed;
    };
    stroke();
    float raised = terrain_height(&track_terrain, x, z);
    EXPECT_GT(raised, before + 4.0f);
    EXPECT_GT(shading_changed(), 0u);  // the hill's slopes are lit anew
    editor_key(8, 1);
    EXPECT_STREQ(editor_state.status, "Undo!");
    EXPECT_FLOAT_EQ(terrain_height(&track_terrain, x, z), before);
    EXPECT_EQ(shading_changed(), 0u);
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

// The swatch is 4 by 4 panel units, 0.5 right of the Tile slider's row and
// 0.5 below it; its middle 2 by 2 units are read back and compared with the
// mean colour of the tile's picture (dirt and grass are far apart).
struct tile_swatch : editor_on_track {
    // The track's textures are made in the picture's context.
    std::unique_ptr<rvtest::gl_context> gl;
    void SetUp() override {
        editor_on_track::SetUp();
        gl = std::make_unique<rvtest::gl_context>(640, 480);
        ASSERT_TRUE(gl->ok()) << gl->error;
        drawable_width = 640;
        drawable_height = 480;
        view_extent[0] = 640.0f / 480.0f;
        view_extent[1] = 1.0f;
        fonts_load();
    }
    void TearDown() override {
        terrain_method_choice.selected = 0;
        gl.reset();
        editor_on_track::TearDown();
    }
    // The mean colour of the swatch of `tile` in a freshly drawn panel.
    void drawn_mean(int tile, double mean[3]) {
        const float unit = 480.0f / 64;
        editor_state.mode = MODE_TILEMAP;
        editor_tile_slider.value = tile;
        editor_draw();
        std::vector<uint8_t> rgb = gl->read_pixels_rgb();
        const hit_rect &slider = editor_tile_slider.hit;
        const int x0 = (int)(slider.x0 + 1.5f * unit), x1 = (int)(slider.x0 + 3.5f * unit);
        const int y0 = (int)(slider.y1 + 1.5f * unit), y1 = (int)(slider.y1 + 3.5f * unit);  // from the top
        mean[0] = mean[1] = mean[2] = 0;
        int count = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++, count++)
                for (int k = 0; k < 3; k++) mean[k] += rgb[((size_t)(479 - y) * 640 + x) * 3 + k];
        for (int k = 0; k < 3; k++) mean[k] /= count;
    }
    // The mean colour of a picture file.
    static void picture_mean(const char *picture, double mean[3]) {
        uint8_t *texels = nullptr;
        int w = 0, h = 0, bpp = 0;
        mean[0] = mean[1] = mean[2] = -1000;
        ASSERT_EQ(read_png_with_info(picture, IMAGE_TEXTURE_MAX_AREA, &texels, &w, &h, &bpp, nullptr), 1) << picture;
        mean[0] = mean[1] = mean[2] = 0;
        for (int i = 0; i < w * h; i++)
            for (int k = 0; k < 3; k++) mean[k] += texels[(size_t)i * bpp + k];
        std::free(texels);
        for (int k = 0; k < 3; k++) mean[k] /= w * h;
    }
    static void expect_near(const double drawn[3], const double picture[3], const std::string &what) {
        for (int k = 0; k < 3; k++) EXPECT_NEAR(drawn[k], picture[k], 12.0) << what << ", channel " << k;
    }
};

TEST_F(tile_swatch, shows_the_chosen_tile_types_picture) {
    // In the software ground and in a hardware one.
    struct row {
        int method;  // Terrain Rendering Method entry: 0 Software, 1 Hardware/Copy
        int tile;
        const char *picture;
    } cases[] = {
        {0, 0, "@tiles/dirt.png"}, {0, 2, "@tiles/grass.png"}, {1, 0, "@tiles/dirt.png"}, {1, 2, "@tiles/grass.png"}};
    for (const row &c : cases) {
        std::string what = std::string(c.picture) + ", method " + std::to_string(c.method);
        terrain_method_choice.selected = c.method;
        ASSERT_EQ(load("rabbithill"), 1) << what;
        double drawn[3], picture[3];
        drawn_mean(c.tile, drawn);
        picture_mean(c.picture, picture);
        expect_near(drawn, picture, what);
    }
}

TEST_F(tile_swatch, a_reloaded_ground_shows_its_own_picture_at_the_same_address) {
    // The software ground keeps only texels; the image cache hands the
    // reloaded ground the same block, here refilled with another picture as
    // a new picture landing where the old one lay would be. The editor stays
    // open over the reload.
    terrain_method_choice.selected = 0;
    ASSERT_EQ(load("rabbithill"), 1);
    double drawn[3], dirt[3], grass[3];
    picture_mean("@tiles/dirt.png", dirt);
    picture_mean("@tiles/grass.png", grass);
    drawn_mean(0, drawn);
    expect_near(drawn, dirt, "before the reload");
    uint8_t *block = track_terrain.tile_texels[0];
    const int w = track_terrain.tile_width[0], h = track_terrain.tile_height[0];
    ASSERT_EQ(track_terrain.tile_width[2], w);
    ASSERT_EQ(track_terrain.tile_height[2], h);
    // The whole chain: the swatch is drawn from its smaller levels.
    const size_t bytes = mip_chain_bytes(w, h, 4);
    std::vector<uint8_t> grass_texels(track_terrain.tile_texels[2], track_terrain.tile_texels[2] + bytes);

    editor_flag = 0;
    track_unload();
    ASSERT_EQ(track_load(), 1);
    editor_flag = 1;
    ASSERT_EQ(track_terrain.tile_texels[0], block);
    std::memcpy(block, grass_texels.data(), grass_texels.size());
    drawn_mean(0, drawn);
    expect_near(drawn, grass, "after the reload");
}

}  // namespace
