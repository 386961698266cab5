// The built game started with "--editor" on the sample track, driven through
// its real window on a private X server: Esc closes the menu, Tab shows the
// editor, a mouse press on the map raises the ground under the cursor,
// Backspace takes it back, a second press raises it again and 's' saves; the
// saved track then loads with the raised ground. A second session moves and
// aims a timing gate, paints billboards, moves, copies, turns and spaces
// statues, places and groups decals, paints a stroke of sand and exports the
// scene; its saved files load, and the game draws the edited track. Skips itself where Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "gfx/png.h"
#include "platform/array.h"
#include "race/objects.h"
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

using EditorOnTheRealWindow = rvtest::game_window_test;

namespace {

// The game's window: 640 x 480; at Zoom 3 the editor shows 256 ft over the
// height, 1.875 pixels a foot; the arrows pan by 64 ft; the panel is 150
// pixels wide, its rows 11.25 pixels apart.
constexpr int W = 640, H = 480;
constexpr double PIXELS_PER_FOOT = 480.0 / 256.0;
constexpr double PAN = 64.0;
constexpr int PANEL_X = 50;
constexpr int BILLBOARDS_Y = 142, STATUES_Y = 154, TILEMAP_Y = 165, DECALS_Y = 176;
// Rows of the mode's own widgets: "Orientation" in Decals, "Tile" in Tilemap Edit.
constexpr int ORIENTATION_Y = 289, TILE_SLIDER_Y = 277;

struct map_view {
    double cx = 1024, cz = 1024;
    int px(double x) const { return (int)std::lround(W / 2 + (x - cx) * PIXELS_PER_FOOT); }
    int py(double z) const { return (int)std::lround(H / 2 + (z - cz) * PIXELS_PER_FOOT); }
    double wx(int p) const { return cx + (p - W / 2) / PIXELS_PER_FOOT; }
    double wz(int p) const { return cz + (p - H / 2) / PIXELS_PER_FOOT; }
};

// One recorded frame of the game's window on its stdout.
const std::string FRAME_HEADER = "P6\n640 480\n255\n";
const size_t FRAME_BYTES = FRAME_HEADER.size() + (size_t)W * H * 3;

struct operator_keys {
    std::string display;
    // The bytes of recorded frames the game has written so far. When set, the
    // operator waits after each action until the game has drawn whole frames
    // since (the cursor is read once a frame, so a press sent sooner could
    // meet a cursor the game has not seen move yet), however slow a loaded
    // machine makes it.
    const std::atomic<size_t> *frames = nullptr;
    void xdo(std::vector<std::string> argv, int ms = 60) const {
        argv.insert(argv.begin(), "/usr/bin/xdotool");
        run_quietly(argv, display);
        if (!frames) {
            pause_ms(ms);
            return;
        }
        // The short pauses only stood in for the frames; a long one is meant.
        if (ms > SHORT_PAUSE_MS) pause_ms(ms);
        wait_for_frames_after(*frames);
    }
    static constexpr int SHORT_PAUSE_MS = 150;
    // The frame being written ends and one whole frame more is drawn after
    // the action: beyond what the pipe and the reader's last read may have
    // held when the bytes were counted (64 KB each).
    void wait_for_frames_after(size_t now) const {
        const size_t pipe_slack = 2 * 65536;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (*frames < now + 2 * FRAME_BYTES + pipe_slack && std::chrono::steady_clock::now() < deadline) pause_ms(5);
    }
    void key(const char *k, int ms = 60) const { xdo({"key", k}, ms); }
    void move(int x, int y, int ms = 60) const {
        xdo({"search", "--name", "Rutvane", "mousemove", "--window", "%1", std::to_string(x), std::to_string(y)}, ms);
    }
    void down() const { xdo({"mousedown", "1"}, 120); }
    void up() const { xdo({"mouseup", "1"}, 120); }
    void click(int x, int y) const {
        move(x, y);
        down();
        up();
    }
    // A press at (x, y), moved through the points, released at the last.
    void drag(int x, int y, const std::vector<std::pair<int, int>> &through) const {
        move(x, y);
        down();
        for (const auto &p : through) move(p.first, p.second, 80);
        up();
    }
    // Once the game is set up: the menu closed, the editor opened (Tab) and
    // zoomed from 1 to 3 with the mouse over the map.
    void open_editor_at_zoom_3(const std::string &log_path) const {
        rvtest::focus_game_window_once_set_up(display, log_path);
        pause_ms(1500);
        key("Escape", 500);
        key("Tab", 500);
        move(W - 20, H - 20);
        for (int i = 0; i < 4; i++) key("equal");
    }
    // Arrow presses over the map until (x, z) lies right of the panel.
    void pan_to(map_view &v, double x, double z) const {
        auto target = [](double t) { return 1024 + PAN * std::floor((t - 1024 + 28) / PAN); };
        move(W - 20, H - 20);
        double tx = target(x), tz = target(z);
        for (; v.cx > tx; v.cx -= PAN) key("Left");
        for (; v.cx < tx; v.cx += PAN) key("Right");
        for (; v.cz > tz; v.cz -= PAN) key("Up");
        for (; v.cz < tz; v.cz += PAN) key("Down");
    }
};

// The first record of a sample track file after an optional marker line.
std::string first_record(const std::string &text, const std::string &after = "") {
    size_t at = 0;
    if (!after.empty()) at = text.find(after + "\n") + after.size() + 1;
    return text.substr(at, text.find('\n', at) - at);
}

int count_lines(const std::string &text) { return rvtest::count_of(text, "\n"); }

}  // namespace

TEST_F(EditorOnTheRealWindow, StrokeUndoStrokeSaveAndTheSavedTrackHasTheHill) {
    const std::string saved = home.file("Rutvane/rabbithill/terrain.hf");
    // The game ends once the operator is done and the save is there, however
    // long a loaded machine takes (a save begun in a frame is finished before
    // the game quits). The game records its frames (counted, not kept) so
    // that the operator can wait for it to see each action: a press and its
    // release sent within one frame, or a press before the frame that saw
    // the cursor move, would raise nothing.
    rvtest::run_options opts = rvtest::game_window_options(home.path, x.display, 120);
    std::atomic<size_t> frame_bytes_written{0};
    opts.stdout_bytes = &frame_bytes_written;
    opts.discard_stdout = true;
    std::atomic<bool> operated{false};
    opts.sigterm_when = [&](const std::string &) { return operated && rvtest::file_exists(saved); };
    std::thread operator_([&] {
        operator_keys o{x.display, &frame_bytes_written};
        rvtest::focus_game_window_once_set_up(x.display, home.file("Rutvane/lastlog.txt"));
        pause_ms(1500);
        o.key("Escape", 500);
        o.key("Tab", 500);
        o.move(440, 240, 500);
        o.down();
        o.up();
        o.key("BackSpace");
        o.down();
        o.up();
        o.key("s");
        operated = true;
    });
    rvtest::run_result r = rvtest::run_program(
        {RV_EXE, "--nosound", "--editor", "--track", "rabbithill", "--record-video", "--lock-fps", "30"}, opts);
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

TEST_F(EditorOnTheRealWindow, ObjectSessionSavesFilesTheGameLoadsAndDraws) {
    const std::string data = rvtest::data_dir() + "rabbithill/";
    float g[7], b[5], s[4], d[4];
    ASSERT_EQ(std::sscanf(first_record(rvtest::read_file(data + "timing_gates"), "checkpoints:").c_str(),
                          "%f [ %f %f %f ] [ %f %f %f ]", &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &g[6]),
              7);
    ASSERT_EQ(std::sscanf(first_record(rvtest::read_file(data + "billboards")).c_str(), "[ %f %f %f ] %f %f", &b[0],
                          &b[1], &b[2], &b[3], &b[4]),
              5);
    const std::string statues_text = rvtest::read_file(data + "statues");
    ASSERT_EQ(std::sscanf(first_record(statues_text).c_str(), "[ %f %f %f ] %f", &s[0], &s[1], &s[2], &s[3]), 4);
    const std::string decals_text = rvtest::read_file(data + "decals");
    ASSERT_EQ(std::sscanf(decals_text.substr(decals_text.find('\n') + 1).c_str(), "[ %f %f ] %f %f", &d[0], &d[1],
                          &d[2], &d[3]),
              4);
    const std::string saved_dir = home.file("Rutvane/rabbithill/");
    // Where the operator put things, in world feet as the game maps its pixels.
    double gate_x = 0, gate_z = 0, aim_x = 0, aim_z = 0, turned_x = 0, stroke_x = 0, stroke_z = 0;

    // The game ends once the operator is done and the saved and exported
    // files are there, however long a loaded machine takes.
    // The game records its frames (counted, not kept) so that the operator
    // can wait for it to see each action.
    rvtest::run_options opts = rvtest::game_window_options(home.path, x.display, 150);
    std::atomic<size_t> frame_bytes_written{0};
    opts.stdout_bytes = &frame_bytes_written;
    opts.discard_stdout = true;
    std::atomic<bool> operated{false};
    opts.sigterm_when = [&](const std::string &) {
        return operated && rvtest::file_exists(saved_dir + "decals") && rvtest::file_exists(saved_dir + "track.pov");
    };
    std::thread operator_([&] {
        operator_keys o{x.display, &frame_bytes_written};
        o.open_editor_at_zoom_3(home.file("Rutvane/lastlog.txt"));
        map_view v;

        // Timing gate (key 9): moved by its centre, aimed by its handle 30, 40 ft away.
        o.key("9");
        o.pan_to(v, g[1], g[3]);
        int gx = v.px(v.cx - 6), gz = v.py(v.cz + 10);
        o.drag(v.px(g[1]), v.py(g[3]), {{gx - 5, gz - 5}, {gx, gz}});
        gate_x = v.wx(gx), gate_z = v.wz(gz);
        double len = std::hypot(g[4], g[6]);
        int ax = v.px(gate_x + 30), az = v.py(gate_z + 40);
        o.drag(v.px(gate_x + g[0] * g[4] / len), v.py(gate_z + g[0] * g[6] / len), {{ax - 5, az}, {ax, az}});
        aim_x = v.wx(ax) - gate_x, aim_z = v.wz(az) - gate_z;

        // Billboards: pick the first tree, then paint a row of 50 ft beside it.
        o.click(PANEL_X, BILLBOARDS_Y);
        o.pan_to(v, b[0], b[2]);
        o.click(v.px(b[0]), v.py(b[2]));
        int rx = v.px(v.cx + 40), rz = v.py(v.cz + 60);
        std::vector<std::pair<int, int>> row;
        for (int k = 4; k <= 96; k += 4) row.push_back({rx + k, rz});
        o.drag(rx, rz, row);

        // Statues: the first moved, three copies, the last turned to +x, the middle one spaced.
        o.click(PANEL_X, STATUES_Y);
        o.pan_to(v, s[0], s[2]);
        o.drag(v.px(s[0]), v.py(s[2]), {{v.px(v.cx + 20), v.py(v.cz - 30)}});
        const double copies[3] = {v.cx + 40, v.cx + 50, v.cx + 70};
        for (double cx : copies) {
            o.move(v.px(cx), v.py(v.cz));
            o.key("d");
        }
        int tx = v.px(copies[2]), tz = v.py(v.cz);
        const double reach = 4 * 2.56;  // four pick distances at a 256-ft span
        o.drag(v.px(v.wx(tx) - reach * std::sin(s[3])), v.py(v.wz(tz) - reach * std::cos(s[3])),
               {{tx - 10, tz}, {tx - 19, tz}});
        turned_x = v.wx(tx);
        o.click(v.px(copies[0]), v.py(v.cz));
        o.key("i");

        // Decals: Orientation Copy; the arrow moved, a copy beside it, grouped, and the pair copied along.
        o.click(PANEL_X, DECALS_Y);
        for (int i = 0; i < 3; i++) o.click(PANEL_X, ORIENTATION_Y);
        o.pan_to(v, d[0], d[1]);
        int dx = v.px(v.cx + 30), dz = v.py(v.cz + 20);
        o.drag(v.px(d[0]), v.py(d[1]), {{dx - 5, dz}, {dx, dz}});
        o.click(v.px(v.cx + 20), dz);
        o.move(dx, dz);
        o.key("m");
        o.key("d");

        // Tilemap Edit: "Tile" 3 (sand) by the arrow over its slider, one 20-ft stroke in a field.
        o.click(PANEL_X, TILEMAP_Y);
        o.move(PANEL_X, TILE_SLIDER_Y);
        for (int i = 0; i < 3; i++) o.key("Right");
        o.pan_to(v, 1600, 400);
        stroke_x = v.cx + 20, stroke_z = v.cz;
        o.move(v.px(stroke_x), v.py(stroke_z));
        o.down();
        o.move(v.px(stroke_x + 20), v.py(stroke_z), 600);
        o.up();

        o.move(W - 20, H - 20);
        o.key("s");
        o.key("p");
        operated = true;
    });
    rvtest::run_result r = rvtest::run_program(
        {RV_EXE, "--nosound", "--editor", "--track", "rabbithill", "--record-video", "--lock-fps", "30"}, opts);
    operator_.join();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(rvtest::file_exists(saved_dir + "decals"))
        << rvtest::read_file(home.file("Rutvane/lastlog.txt")).substr(0, 3000);

    // The saved files: the gate where it was put, the painted row, three more
    // statues, three more decals.
    float radius, px, py, pz, ddx, ddy, ddz;
    ASSERT_EQ(std::sscanf(first_record(rvtest::read_file(saved_dir + "timing_gates"), "checkpoints:").c_str(),
                          "%f [ %f %f %f ] [ %f %f %f ]", &radius, &px, &py, &pz, &ddx, &ddy, &ddz),
              7);
    EXPECT_NEAR(px, gate_x, 1e-3);
    EXPECT_NEAR(pz, gate_z, 1e-3);
    EXPECT_NEAR(ddx, aim_x, 1e-3);
    EXPECT_NEAR(ddz, aim_z, 1e-3);
    EXPECT_NEAR(radius, std::hypot(aim_x, aim_z), 1e-3);
    int painted =
        count_lines(rvtest::read_file(saved_dir + "billboards")) - count_lines(rvtest::read_file(data + "billboards"));
    EXPECT_GE(painted, 3);
    EXPECT_LE(painted, 4);
    std::string saved_statues = rvtest::read_file(saved_dir + "statues");
    EXPECT_EQ(count_lines(saved_statues), count_lines(statues_text) + 3);
    EXPECT_EQ(count_lines(rvtest::read_file(saved_dir + "decals")), count_lines(decals_text) + 3);

    // The game loads them: the statues as saved, the last one turned, the middle copy halfway.
    vtest::use_roots(home.path, rvtest::data_dir());
    std::snprintf(current_track.folder, sizeof current_track.folder, "rabbithill");
    {
        rvtest::gl_context gl(64, 64);
        ASSERT_TRUE(gl.ok()) << gl.error;
        ASSERT_EQ(terrain_load(&track_terrain, "@rabbithill", 1), 1);
    }
    // Sand under the stroke, and the scene exported beside the saved files.
    for (double along = 0; along <= 20; along += 5) {
        int code =
            track_terrain.tile_transition[terrain_tile_at(&track_terrain, (float)(stroke_x + along), (float)stroke_z)];
        EXPECT_EQ((code >> 16) & 0xff, 3) << along;
        EXPECT_EQ((code >> 8) & 0xff, 3) << along;
    }
    EXPECT_EQ(rvtest::read_file(saved_dir + "track.pov").rfind("#declare ", 0), 0u);
    EXPECT_TRUE(rvtest::file_exists(saved_dir + "terrain.png"));
    track_objects_create();
    statues_load("@rabbithill/statues");
    ASSERT_EQ(statues.count, count_lines(statues_text) + 3);
    const statue *last = growable_array_at<statue>(&statues, statues.count - 1);
    const statue *middle = growable_array_at<statue>(&statues, statues.count - 2);
    const statue *first = growable_array_at<statue>(&statues, statues.count - 3);
    EXPECT_NEAR(last->angle, 1.5707964f, 1e-5);
    EXPECT_NEAR(last->x, turned_x, 1e-3);
    EXPECT_NEAR(middle->x, (first->x + last->x) / 2, 1e-3);
    EXPECT_FLOAT_EQ(middle->angle, first->angle);
    track_objects_free();
    terrain_free(&track_terrain);

    // And draws them: the game's own frames of its editor over the edited
    // statues (recorded at 5 frames a second), the last one kept as a picture.
    // The game ends once the viewer is done and two frames' bytes more have
    // come: the last frame, which the game finishes before it quits, is
    // drawn after the viewer's last move.
    rvtest::run_options again = rvtest::game_window_options(home.path, x.display, 90);
    const std::string &header = FRAME_HEADER;
    const size_t frame_bytes = FRAME_BYTES;
    std::atomic<size_t> viewer_frame_bytes{0};
    again.stdout_bytes = &viewer_frame_bytes;
    std::atomic<bool> viewed{false};
    size_t bytes_when_viewed = 0;
    bool seen_viewed = false;
    again.sigterm_when = [&](const std::string &stdout_so_far) {
        if (!viewed) return false;
        if (!seen_viewed) bytes_when_viewed = stdout_so_far.size();
        seen_viewed = true;
        return stdout_so_far.size() >= bytes_when_viewed + 2 * frame_bytes;
    };
    std::thread viewer([&] {
        operator_keys o{x.display, &viewer_frame_bytes};
        o.open_editor_at_zoom_3(home.file("Rutvane/lastlog.txt"));
        map_view v;
        o.pan_to(v, s[0] + 30, s[2]);
        o.click(PANEL_X, STATUES_Y);
        o.move(W - 20, H - 20);
        viewed = true;
    });
    rvtest::run_result r2 = rvtest::run_program(
        {RV_EXE, "--nosound", "--editor", "--track", "rabbithill", "--record-video", "--lock-fps", "5"}, again);
    viewer.join();
    EXPECT_EQ(r2.status, 0) << r2.err;
    size_t last_frame = r2.out.rfind(header);
    ASSERT_NE(last_frame, std::string::npos);
    ASSERT_GE(r2.out.size() - last_frame, header.size() + (size_t)W * H * 3);
    const uint8_t *top = (const uint8_t *)r2.out.data() + last_frame + header.size();
    std::vector<uint8_t> bottom_first((size_t)W * H * 3);
    for (int y = 0; y < H; y++) std::memcpy(&bottom_first[(size_t)(H - 1 - y) * W * 3], top + (size_t)y * W * 3, W * 3);
    EXPECT_EQ(
        write_png_rgb8(rvtest::render_output_path("editor_session_statues.png").c_str(), bottom_first.data(), W, H), 1);
    std::vector<uint8_t> rgb(top, top + (size_t)W * H * 3);
    EXPECT_GT(rvtest::distinct_colours(rgb), 100u);
}
