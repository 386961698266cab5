// The built game started with "--editor" on the sample track, driven through
// its real window on a private X server: Esc closes the menu, Tab shows the
// editor, a mouse press on the map raises the ground under the cursor,
// Backspace takes it back, a second press raises it again and 's' saves; the
// saved track then loads with the raised ground. Skips itself where Xvfb or
// xdotool is missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "support/gl_context.h"
#include "support/test_support.h"
#include "support/xvfb.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/vehicle_fixture.h"

namespace {

using rvtest::run_quietly;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The largest height difference between two terrains of one size, and where.
float largest_rise(const terrain &a, const terrain &b, float *x, float *z) {
    float best = 0;
    int c = a.samples_per_side;
    for (int Z = 0; Z < c; Z++)
        for (int X = 0; X < c; X++) {
            float d = b.heights[Z * c + X] - a.heights[Z * c + X];
            if (d > best) {
                best = d;
                *x = X * a.spacing;
                *z = Z * a.spacing;
            }
        }
    return best;
}

}  // namespace

TEST(EditorOnTheRealWindow, StrokeUndoStrokeSaveAndTheSavedTrackHasTheHill) {
    if (!rvtest::executable("/usr/bin/Xvfb") || !rvtest::executable("/usr/bin/xdotool"))
        GTEST_SKIP() << "no Xvfb or xdotool";
    rvtest::x_server x;
    if (!x.start()) GTEST_SKIP() << "Xvfb did not start";
    rvtest::temp_dir home;
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/config"), "video_mode=Windowed\nxres=640\nyres=480\n"));
    rvtest::run_options opts = rvtest::game_window_options(home.path, x.display, 25, 60);
    const std::string saved = home.file("Rutvane/rabbithill/terrain.hf");
    std::thread operator_([&] {
        const std::string &d = x.display;
        run_quietly({"/usr/bin/xdotool", "search", "--sync", "--name", "Rutvane", "windowfocus", "--sync", "%1"}, d);
        for (int i = 0; i < 300; i++) {
            if (rvtest::read_file(home.file("Rutvane/lastlog.txt")).find("MB texture memory used") != std::string::npos)
                break;
            pause_ms(50);
        }
        pause_ms(1500);
        run_quietly({"/usr/bin/xdotool", "key", "Escape"}, d);
        pause_ms(500);
        run_quietly({"/usr/bin/xdotool", "key", "Tab"}, d);
        pause_ms(500);
        run_quietly({"/usr/bin/xdotool", "search", "--name", "Rutvane", "mousemove", "--window", "%1", "440", "240"},
                    d);
        pause_ms(500);
        auto press = [&] {
            run_quietly({"/usr/bin/xdotool", "mousedown", "1"}, d);
            pause_ms(150);
            run_quietly({"/usr/bin/xdotool", "mouseup", "1"}, d);
            pause_ms(400);
        };
        press();
        run_quietly({"/usr/bin/xdotool", "key", "BackSpace"}, d);
        pause_ms(400);
        press();
        run_quietly({"/usr/bin/xdotool", "key", "s"}, d);
        for (int i = 0; i < 100 && !rvtest::file_exists(saved); i++) pause_ms(50);
        pause_ms(500);
    });
    rvtest::run_result r = rvtest::run_program({RV_EXE, "--nosound", "--editor", "--track", "rabbithill"}, opts);
    operator_.join();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(rvtest::file_exists(saved)) << rvtest::read_file(home.file("Rutvane/lastlog.txt")).substr(0, 3000);

    // The saved track against the sample data's own.
    vtest::use_roots(home.path, rvtest::data_dir());
    rvtest::gl_context gl(64, 64);
    ASSERT_TRUE(gl.ok()) << gl.error;
    terrain edited{}, original{};
    std::snprintf(current_track.folder, sizeof current_track.folder, "rabbithill");
    ASSERT_EQ(terrain_load(&edited, "@rabbithill", 1), 1);
    std::filesystem::remove_all(home.file("Rutvane/rabbithill"));
    vtest::use_roots(home.path, rvtest::data_dir());
    ASSERT_EQ(terrain_load(&original, "@rabbithill", 1), 1);
    ASSERT_EQ(edited.samples_per_side, original.samples_per_side);
    float hx = 0, hz = 0;
    float rise = largest_rise(original, edited, &hx, &hz);
    // One press of the default brush lifts by 2^3 ft; a leftover of the undone press would lift by more.
    EXPECT_GT(rise, 6.0f);
    EXPECT_LT(rise, 9.0f);
    // Under the cursor (120 pixels right of the middle at Zoom 1, a quarter of the
    // 480-pixel height's span) the whole inner disc stands 2^3 ft higher.
    float span = original.extent / 2, cx = original.extent / 2 + 120.0f / 480.0f * span, cz = original.extent / 2;
    float under = terrain_height(&edited, cx, cz) - terrain_height(&original, cx, cz);
    EXPECT_NEAR(under, 8.0f, 0.05f);
    EXPECT_NEAR(std::hypot(hx - cx, hz - cz), 0.0f, 80.0f);
    terrain_free(&edited);
    terrain_free(&original);
}
