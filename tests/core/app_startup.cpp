/*
 * Checks two start-up steps that pass their input and results through globals.
 * app_derive_render_settings turns the menu's sliders and choice into render_settings, and
 * app_take_demo_track makes a demo's track current only if its name matches an entry of
 * track_folders. Each test therefore fills the globals, calls the function and then reads what it
 * left behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/app.h"
#include "front/front.h"
#include "race/race.h"

namespace {

TEST(Startup, RenderSettingsFromTheMenuSettings) {
    // The model's scale is (2 - detail / 50) cubed, so 20 gives 1.6 cubed = 4.096. Texture levels
    // are subtracted from 10 and then cut to an integer: 0.5 gives 9.5 and so 9. The ground
    // texture size is 32 doubled once per resolution index.
    const struct {
        double ground_detail, ground_levels, model_detail, model_texture_detail;
        int resolution_index;
        float detail, lod_scale, lod_bias;
        int ground_texture_detail, ground_texture_size, model_texture;
    } cases[] = {
        // The Compatibility preset.
        {70, 9, 50, 9, 1, 0.125f / 70, 1.0f, 0.0f, 1, 64, 1},
        {70, 9, 0, 9, 1, 0.125f / 70, 8.0f, 50.0f, 1, 64, 1},     // 2 cubed
        {70, 9, 100, 10, 5, 0.125f / 70, 0.0f, 0.0f, 1, 1024, 0},
        {70, 12, 20, -3, 0, 0.125f / 70, 4.096f, 25.0f, 0, 32, 10},  // clamped levels
        {70, 0.5, 10, 9.5, 2, 0.125f / 70, 5.832f, 50.0f, 9, 128, 0},  // truncation
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model_detail);
        ground_detail_slider.value = c.ground_detail;
        ground_texture_levels_slider.value = c.ground_levels;
        model_detail_slider.value = c.model_detail;
        model_texture_detail_slider.value = c.model_texture_detail;
        ground_texture_resolution_choice.selected = c.resolution_index;
        app_derive_render_settings();
        EXPECT_FLOAT_EQ(render_settings.detail, c.detail);
        EXPECT_NEAR(render_settings.lod_scale, c.lod_scale, 1e-4);
        EXPECT_FLOAT_EQ(render_settings.lod_bias, c.lod_bias);
        EXPECT_EQ(render_settings.ground_texture_detail, c.ground_texture_detail);
        EXPECT_EQ(render_settings.ground_texture_size, c.ground_texture_size);
        EXPECT_EQ(render_settings.model_texture_detail, c.model_texture);
    }
    // No ground detail at all: the error term vanishes.
    ground_detail_slider.value = 0;
    // 0.125 / 0 is positive infinity in floating point, and the function lets it through.
    app_derive_render_settings();
    EXPECT_TRUE(std::isinf(render_settings.detail) && render_settings.detail > 0);
}

TEST(Startup, DemoTrackMustBeAnInstalledTrack) {
    char a[] = "rabbithill", b[] = "flats";
    char *folders[] = {a, b};
    track_folders = folders;
    track_count = 2;
    // Starts empty, so the loop can see that a refused name leaves the current track untouched.
    current_track.folder[0] = 0;

    // The name must equal a folder in full, including case, so a path that merely begins with an
    // installed track is refused too.
    const char *refused[] = {"../../.ssh", "/etc", "rabbithill/../..", "Rabbithill", ""};
    for (const char *name : refused) {
        SCOPED_TRACE(name);
        std::snprintf(demo_player.track, sizeof demo_player.track, "%s", name);
        EXPECT_EQ(app_take_demo_track(), 0);
        EXPECT_STREQ(current_track.folder, "");
    }
    std::snprintf(demo_player.track, sizeof demo_player.track, "flats");
    EXPECT_EQ(app_take_demo_track(), 1);
    EXPECT_STREQ(current_track.folder, "flats");
    // The list points at local arrays, which end with this test.
    track_folders = nullptr;
    track_count = 0;
}

}  // namespace
