/*
 * Checks start-up's derived state by setting globals or files, calling an app function and
 * comparing the globals it fills. Menu sliders go through app_derive_render_settings into
 * render_settings, and the demo's track name goes through app_take_demo_track into current_track
 * when it is in the track list. Discovery reads two temporary roots, named by environment
 * variables, into paired arrays of paths and display names. These globals outlive a test, so the
 * lists are released or reset at the end, and the environment has to be set before discovery runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "core/roots.h"
#include "core/settings.h"
#include "core/vfs.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/track.h"
#include "support/test_support.h"
#include "terrain/terrain_file.h"

namespace {

// The expected rows follow simple rules. The scale is (2 - model_detail / 50) cubed, so 20 gives
// 1.6 cubed, 4.096. The texture size is 32 shifted left by the choice's index, so 5 gives 1024. A
// texture detail is 10 minus the level, held to 0 to 10 and truncated after the subtraction: level
// 9.5 leaves 0.5 and becomes 0, where truncating first would give 1.
TEST(Startup, RenderSettingsFromTheMenuSettings) {
    const struct {
        double ground_detail, ground_levels, model_detail, model_texture_detail;
        int resolution_index;
        float detail, lod_scale, lod_bias;
        int ground_texture_detail, ground_texture_size, model_texture;
    } cases[] = {
        // The Compatibility preset.
        {70, 9, 50, 9, 1, 0.125f / 70, 1.0f, 0.0f, 1, 64, 1},
        {70, 9, 0, 9, 1, 0.125f / 70, 8.0f, 50.0f, 1, 64, 1},  // 2 cubed
        {70, 9, 100, 10, 5, 0.125f / 70, 0.0f, 0.0f, 1, 1024, 0},
        {70, 12, 20, -3, 0, 0.125f / 70, 4.096f, 25.0f, 0, 32, 10},    // clamped levels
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
    app_derive_render_settings();
    // The quotient 0.125 / 0 has to come out as positive infinity; a NaN or a negative infinity
    // fails here.
    EXPECT_TRUE(std::isinf(render_settings.detail) && render_settings.detail > 0);
}

TEST(Startup, DemoTrackMustBeAnInstalledTrack) {
    // The list holds plain char pointers, so the names are writable arrays on the stack. The
    // globals point at them only until the reset at the end, which is reached even after a failed
    // check because this test uses no ASSERT.
    char a[] = "rabbithill", b[] = "flats";
    char *folders[] = {a, b};
    track_folders = folders;
    track_count = 2;
    current_track.folder[0] = 0;

    // A name has to equal a listed folder exactly: a listed folder followed by more path, another
    // letter case and the empty name are refused like a path outside the data. A refusal must also
    // leave current_track.folder as it was, here empty.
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
    track_folders = nullptr;
    track_count = 0;
}

}  // namespace

namespace {

// Tracks are the folders holding a terrain in any stored variant, listed once,
// described by the first line of their "desc" (else their folder name) and
// sorted by that description without regard to case; demos are the
// ".rvdemo" files under "demos/".
TEST(Startup, DiscoversTracksAndDemosInTheDataFolder) {
    rvtest::temp_dir home, data;
    // The bytes are a std::string so that one description can hold a NUL: 9 characters, the NUL
    // and 7 more make the length of 17 given for it. The description is expected to end at the
    // NUL, just as another ends at its carriage return.
    const struct {
        const char *name;
        std::string bytes;
    } files[] = {
        {"zulu/terrain.hf", "x"},
        {"zulu/terrain.hf.scram", "x"},  // a second variant: still one track
        {"zulu/desc", std::string("Zulu Park\0ignored", 17)},
        {"b_track/terrain.hf.gz", "x"},
        {"b_track/desc", "alpha Ridge\r\nsecond line\n"},
        {"a_track/terrain.hf.gz.scram", "x"},  // no "desc": the folder name
        {"deep/er/terrain.hf", "x"},
        {"deep/er/desc", "Middle\n"},
        {"notrack/terrain.hfx", "x"},
        {"notrack/terrain.hf.bak", "x"},
        {"demos/Race One.rvdemo", "d"},
        {"demos/sub/old.race.rvdemo", "d"},
        {"demos/readme.txt", "r"},
        {"other/x.rvdemo", "d"},
    };
    for (const auto &f : files) ASSERT_TRUE(rvtest::write_file(data.file(f.name), f.bytes)) << f.name;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("RV_HOME", data.path.c_str(), 1);

    app_discover_tracks();
    const char *folders[] = {"a_track", "b_track", "deep/er", "zulu"};
    // "a_track" comes before "alpha Ridge" because the underscore sorts below a lower-case "l".
    // Folding to upper case instead would swap the two.
    const char *descriptions[] = {"a_track", "alpha Ridge", "Middle", "Zulu Park"};
    ASSERT_EQ(track_count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(track_folders[i], folders[i]) << i;
        EXPECT_STREQ(track_descriptions[i], descriptions[i]) << i;
    }
    EXPECT_EQ(track_choice.option_count, 4);
    EXPECT_STREQ(track_choice.options[3], "Zulu Park");
    EXPECT_EQ(app_is_track_folder("deep/er"), 1);
    EXPECT_EQ(app_is_track_folder("notrack"), 0);

    app_discover_demos();
    ASSERT_EQ(demo_count, 2);
    // The order is left open here, so the pairs are compared as sets. Together with the count of 2
    // this still rules out a duplicate.
    std::set<std::pair<std::string, std::string>> demos;
    for (int i = 0; i < demo_count; i++) demos.insert({demo_paths[i], demo_names[i]});
    // The display name drops the folders and only the last extension, so "old.race.rvdemo" becomes
    // "old.race".
    std::set<std::pair<std::string, std::string>> expected = {{"@demos/Race One.rvdemo", "Race One"},
                                                              {"@demos/sub/old.race.rvdemo", "old.race"}};
    EXPECT_EQ(demos, expected);
    app_free_discovered_lists();
}

// The file index is built once, but the demo list is not: a demo written
// since (the recorder's, in the home folder) is found when the list is made
// again, in the index's order, and no demo is listed twice.
TEST(Startup, TheDemoListFindsADemoWrittenSinceTheIndexWasBuilt) {
    rvtest::temp_dir home, data;
    ASSERT_TRUE(rvtest::write_file(data.file("demos/one.rvdemo"), "d"));
    ASSERT_TRUE(rvtest::write_file(data.file("demos/Zed.rvdemo"), "d"));
    // An index or roots left by an earlier test would still describe other folders. Both are
    // dropped before the environment changes, so the next discovery starts from these two.
    vfs_free_index();
    data_roots_free();
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("RV_HOME", data.path.c_str(), 1);
    app_discover_demos();
    ASSERT_EQ(demo_count, 2);
    // The race just recorded, and one more beside the data.
    ASSERT_TRUE(rvtest::write_file(home.path + "Rutvane/demos/default.rvdemo", "d"));
    ASSERT_TRUE(rvtest::write_file(data.file("demos/sub/two.rvdemo"), "d"));
    ASSERT_TRUE(rvtest::write_file(data.file("demos/notes.txt"), "n"));
    // Nothing is freed between the two calls, so the second has to replace the first list rather
    // than add to it.
    app_discover_demos();
    std::vector<std::string> paths(demo_paths, demo_paths + demo_count), names(demo_names, demo_names + demo_count);
    // The home folder's demo is merged into the order instead of being appended. Case is ignored
    // over the whole path: "Zed" comes last, though a plain byte comparison would put its capital
    // first.
    EXPECT_EQ(paths, (std::vector<std::string>{"@demos/default.rvdemo", "@demos/one.rvdemo", "@demos/sub/two.rvdemo",
                                               "@demos/Zed.rvdemo"}));
    EXPECT_EQ(names, (std::vector<std::string>{"default", "one", "two", "Zed"}));
    app_free_discovered_lists();
    vfs_free_index();
    data_roots_free();
}

}  // namespace
