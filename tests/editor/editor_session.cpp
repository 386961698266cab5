// A whole editor session on a copy of the sample track in a scratch home,
// driven only by presses, drags and keys as the game's dispatch hands them
// over: a timing gate moved and aimed, a row of billboards painted, statues
// moved, duplicated, turned and spaced evenly, decals placed and grouped, a
// stroke of another ground material painted; then the track is saved, the
// scene exported, the track loaded again, and every saved file compared with
// the text it must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "editor/editor.h"
#include "editor/editor_fixture.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/objects.h"
#include "terrain/decal.h"
#include "terrain/terrain.h"

namespace {

constexpr int MOUSE_LEFT = 0x2000;
constexpr int ARROW_LEFT = 0x1000 + 75, ARROW_RIGHT = 0x1000 + 77, ARROW_UP = 0x1000 + 72, ARROW_DOWN = 0x1000 + 80;
// A 512-pixel window at Zoom 3 over the 2048-ft track: 256 ft over the
// height, half a foot a pixel; the arrows pan by 64 ft.
constexpr int WINDOW = 512;
constexpr float FEET_PER_PIXEL = 0.5f;
constexpr float PAN_STEP = 64.0f;

const char *const track_files[] = {"billboards", "cameras",     "decals",        "desc",
                                   "flaggers",   "lighting",    "map.png",       "statues",
                                   "tilemap",    "shading.ppm", "shadingx2.ppm", "shadows.pgm",
                                   "terrain.hf", "terrain.png", "tileinfo",      "timing_gates"};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}
std::string text_of(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &l : lines) text += l + "\n";
    return text;
}
std::string fmt(const char *format, double a, double b, double c = 0, double d = 0) {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    return line;
}
// The tokens of a line.
std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string t;
    while (in >> t) w.push_back(t);
    return w;
}

struct editor_session : edittest::editor_track_world {
    void SetUp() override {
        editor_track_world::SetUp();
        key_codes[KEY_MOUSE_LEFT] = MOUSE_LEFT;
        key_codes[KEY_LEFT] = ARROW_LEFT;
        key_codes[KEY_RIGHT] = ARROW_RIGHT;
        key_codes[KEY_UP] = ARROW_UP;
        key_codes[KEY_DOWN] = ARROW_DOWN;
        key_codes[KEY_ENTER] = 0x1000 + 28;
        drawable_width = drawable_height = WINDOW;
        view_extent[0] = view_extent[1] = 1.0f;
        editor_zoom_slider.value = 1;
        for (const char *file : track_files) copy_from_data("rabbithill", "rabbithill", file);
    }
    std::string original(const char *file) const {
        return rvtest::read_file(rvtest::data_dir() + "rabbithill/" + file);
    }
    std::string saved(const char *file) const { return rvtest::read_file(home_file("rabbithill", file)); }

    // One frame of the view (it lays out the panel's hit rectangles).
    static void frame() { editor_draw(); }
    static void move(int px, int py) {
        cursor_x = px;
        cursor_y = py;
        editor_update();
    }
    static void key(int code) {
        editor_key(code, 1);
        if (code >= 256) editor_key(code, 0);
    }
    // The pixel of a world point (rounded to the nearest).
    static int px_of(float x) { return (int)std::lround(WINDOW / 2 + (x - editor_state.centre_x) / FEET_PER_PIXEL); }
    static int py_of(float z) { return (int)std::lround(WINDOW / 2 + (z - editor_state.centre_z) / FEET_PER_PIXEL); }
    // The world point of a pixel.
    static float wx(int px) { return editor_state.centre_x + (float)(px - WINDOW / 2) * FEET_PER_PIXEL; }
    static float wz(int py) { return editor_state.centre_z + (float)(py - WINDOW / 2) * FEET_PER_PIXEL; }
    // Pans with the arrows until (x, z) is in view right of the panel.
    static void pan_to(float x, float z) {
        float step = PAN_STEP;
        auto target = [&](float v) { return 1024.0f + step * std::floor((v - 1024.0f + 28.0f) / step); };
        float tx = target(x), tz = target(z);
        move(WINDOW - 10, WINDOW - 10);  // the arrows pan only over the map
        for (int i = 0; i < 64 && editor_state.centre_x > tx; i++) key(ARROW_LEFT);
        for (int i = 0; i < 64 && editor_state.centre_x < tx; i++) key(ARROW_RIGHT);
        for (int i = 0; i < 64 && editor_state.centre_z > tz; i++) key(ARROW_UP);
        for (int i = 0; i < 64 && editor_state.centre_z < tz; i++) key(ARROW_DOWN);
        ASSERT_EQ(editor_state.centre_x, tx);
        ASSERT_EQ(editor_state.centre_z, tz);
        frame();
    }
    // A left press at a pixel, held for the drag through the points, released.
    static void drag(int px, int py, std::initializer_list<std::pair<int, int>> through = {}) {
        move(px, py);
        editor_key(MOUSE_LEFT, 1);
        editor_update();
        for (const auto &p : through) move(p.first, p.second);
        editor_key(MOUSE_LEFT, 0);
    }
    // A click on a widget of the panel.
    static void click(const widget_rect &r) {
        frame();
        drag((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        frame();
    }
};

TEST_F(editor_session, gate_billboards_statues_decals_and_tiles_saved_exported_and_loaded_again) {
    ASSERT_EQ(load("rabbithill"), 1);
    ASSERT_EQ(editor_state.open, 1);
    frame();
    move(300, 300);
    for (int i = 0; i < 4; i++) key('=');
    ASSERT_DOUBLE_EQ(editor_zoom_slider.value, 3);

    // ---- A timing gate: moved by its centre, aimed by its handle. ----
    key('9');
    ASSERT_EQ(editor_state.mode, MODE_TIMING_GATE);
    const checkpoint g0 = checkpoints[0];
    pan_to(g0.position[0], g0.position[2]);
    const float cx = editor_state.centre_x, cz = editor_state.centre_z;
    drag(px_of(g0.position[0]), py_of(g0.position[2]), {{px_of(cx - 6), py_of(cz + 10)}});
    EXPECT_EQ(editor_state.selected_gate, 0);
    float len = std::hypot(g0.direction[0], g0.direction[2]);
    float hx = cx - 6 + g0.radius * g0.direction[0] / len, hz = cz + 10 + g0.radius * g0.direction[2] / len;
    drag(px_of(hx), py_of(hz), {{px_of(cx + 24), py_of(cz + 50)}});
    EXPECT_EQ(editor_state.drag_kind, 2);
    const std::string gate_line = fmt("50.000000 [%f 0.000000 %f] [30.000000 0.000000 40.000000]", cx - 6, cz + 10);

    // ---- Billboards: pick a tree, paint a row of copies beside it. ----
    click(editor_mode_buttons[MODE_BILLBOARDS].hit);
    ASSERT_EQ(editor_state.mode, MODE_BILLBOARDS);
    const billboard tree = *growable_array_at<billboard>(&billboards, first_file_billboard);
    pan_to(tree.x, tree.z);
    drag(px_of(tree.x), py_of(tree.z));
    EXPECT_EQ(editor_state.selected_billboard, first_file_billboard);
    const float bx = editor_state.centre_x + 40, bz = editor_state.centre_z + 60;
    const float width = tree.height * tree.aspect;
    // Half a foot a tick along +x for 45 ft.
    std::vector<std::pair<int, int>> row;
    for (int k = 1; k <= 90; k++) row.push_back({px_of(bx) + k, py_of(bz)});
    move(px_of(bx), py_of(bz));
    editor_key(MOUSE_LEFT, 1);
    for (const auto &p : row) move(p.first, p.second);
    editor_key(MOUSE_LEFT, 0);
    // Copies where the cursor first lies a width or more from the last one.
    const float step = FEET_PER_PIXEL * std::ceil(width / FEET_PER_PIXEL);
    std::vector<std::string> billboard_lines = lines_of(original("billboards"));
    const std::vector<std::string> tree_words = words(billboard_lines[0]);
    ASSERT_EQ(tree_words.size(), 6u);
    int painted = 0;
    for (float x = bx; x <= bx + 45; x += step, painted++)
        billboard_lines.push_back(fmt("[%f 0.000000 %f] ", x, bz) + tree_words[3] + " " + tree_words[4] + " " +
                                  tree_words[5]);
    EXPECT_EQ(painted, 4);

    // ---- Statues: one moved, three copies, the last turned, the middle one spaced. ----
    click(editor_mode_buttons[MODE_STATUES].hit);
    ASSERT_EQ(editor_state.mode, MODE_STATUES);
    const statue s0 = *growable_array_at<statue>(&statues, first_file_statue);
    const int statue_count = statues.count;
    pan_to(s0.x, s0.z);
    const float sx = editor_state.centre_x, sz = editor_state.centre_z;
    drag(px_of(s0.x), py_of(s0.z), {{px_of(sx + 20), py_of(sz - 30)}});
    EXPECT_EQ(editor_state.selected_statue, first_file_statue);
    EXPECT_EQ(editor_state.drag_kind, 1);
    const float copies[3] = {sx + 40, sx + 50, sx + 70};
    for (float x : copies) {
        move(px_of(x), py_of(sz));
        key('d');
    }
    ASSERT_EQ(statues.count, statue_count + 3);
    // The last copy by its handle, 4 pick distances behind it, turned to face +x.
    float reach = 4 * editor_pick_distance();
    drag(px_of(copies[2] - reach * std::sin(s0.angle)), py_of(sz - reach * std::cos(s0.angle)),
         {{px_of(copies[2] - 10), py_of(sz)}});
    EXPECT_EQ(editor_state.selected_statue, statue_count + 2);
    EXPECT_EQ(editor_state.drag_kind, 2);
    drag(px_of(copies[0]), py_of(sz));
    EXPECT_EQ(editor_state.selected_statue, statue_count);
    key('i');
    std::vector<std::string> statue_lines = lines_of(original("statues"));
    const std::vector<std::string> s0_words = words(statue_lines[0]);
    ASSERT_EQ(s0_words.size(), 7u);
    const std::string names = " " + s0_words[4] + " " + s0_words[5] + " " + s0_words[6];
    statue_lines[0] = fmt("[%f 0.000000 %f] ", sx + 20, sz - 30) + s0_words[3] + names;
    statue_lines.push_back(fmt("[%f 0.000000 %f] ", copies[0], sz) + s0_words[3] + names);
    statue_lines.push_back(fmt("[%f 0.000000 %f] ", (copies[0] + copies[2]) / 2, sz) + s0_words[3] + names);
    statue_lines.push_back(fmt("[%f 0.000000 %f] 1.570796", copies[2], sz) + names);

    // ---- Decals: the arrow moved, a copy beside it, the arrow grouped, and a
    // copy of the pair laid along. Orientation "Copy": Flow, Flow2, Uphill, Copy. ----
    click(editor_mode_buttons[MODE_DECALS].hit);
    ASSERT_EQ(editor_state.mode, MODE_DECALS);
    for (int i = 0; i < 3; i++) click(editor_orientation_choice.hit);
    ASSERT_EQ(editor_orientation_choice.selected, 0);
    std::vector<std::string> decal_lines = lines_of(original("decals"));
    ASSERT_EQ(decal_lines.size(), 3u);
    const decal arrow = *decal_at(&track_terrain, 1);
    pan_to(arrow.x, arrow.z);
    const float px = editor_state.centre_x + 30, pz = editor_state.centre_z + 20;
    drag(px_of(arrow.x), py_of(arrow.z), {{px_of(px), py_of(pz)}});
    EXPECT_EQ(editor_state.selected_decal, 1);
    drag(px_of(px - 10), py_of(pz));  // empty ground: a copy, over the arrow's run
    EXPECT_EQ(editor_state.selected_decal, 2);
    move(px_of(px), py_of(pz));
    key('m');
    key('d');  // 0.75 x 6 ft from the copy towards the cursor, with the group's copy
    EXPECT_EQ(track_terrain.decals.count, 6);
    const std::vector<std::string> arrow_words = words(decal_lines[1]);
    ASSERT_EQ(arrow_words.size(), 6u);
    const std::string arrow_tail =
        " " + arrow_words[2] + " " + arrow_words[3] + " " + arrow_words[4] + " " + arrow_words[5];
    const std::string paint = decal_lines[2];
    decal_lines[1] = fmt("[%f %f]", px, pz) + arrow_tail;
    decal_lines[2] = fmt("[%f %f]", px - 10, pz) + arrow_tail;
    decal_lines.push_back(fmt("[%f %f]", px - 5.5, pz) + arrow_tail);
    decal_lines.push_back(fmt("[%f %f]", px + 4.5, pz) + arrow_tail);
    decal_lines.push_back(paint);

    // ---- A stroke of sand ("Tile" 3, set with the arrow over the slider)
    // across a field, 20 ft long with the 32-ft brush. ----
    click(editor_mode_buttons[MODE_TILEMAP].hit);
    ASSERT_EQ(editor_state.mode, MODE_TILEMAP);
    const widget_rect tile_rect = editor_tile_slider.hit;
    move((tile_rect.x0 + tile_rect.x1) / 2, (tile_rect.y0 + tile_rect.y1) / 2);
    for (int i = 0; i < 3; i++) key(ARROW_RIGHT);
    ASSERT_DOUBLE_EQ(editor_tile_slider.value, 3);
    const int side = 1 << track_terrain.size_exponent;
    const std::vector<uint8_t> tiles_before(track_terrain.tilemap, track_terrain.tilemap + side * side);
    pan_to(1600, 400);
    const float ax = editor_state.centre_x + 20, az = editor_state.centre_z, R = editor_brush_radius();
    ASSERT_FLOAT_EQ(R, 32);
    move(px_of(ax), py_of(az));
    editor_key(MOUSE_LEFT, 1);
    editor_update();  // the first tick paints under the cursor
    for (int k = 0; k < 31; k++) move(px_of(ax + 20), py_of(az));
    move(px_of(ax + 20), py_of(az));  // the 32nd: the segment from there to here
    editor_key(MOUSE_LEFT, 0);
    const std::vector<uint8_t> tiles_painted(track_terrain.tilemap, track_terrain.tilemap + side * side);
    int changed = 0;
    for (int z = 0; z < side; z++)
        for (int x = 0; x < side; x++) {
            float tx = ((float)x + 0.5f) * track_terrain.tile_cell, tz = ((float)z + 0.5f) * track_terrain.tile_cell;
            float along = std::fmax(ax, std::fmin(ax + 20, tx));
            float d = std::hypot(tx - along, tz - az);
            int code = track_terrain.tile_transition[tiles_painted[z * side + x]];
            if (d < R - 1) {  // under the brush: sand or one of its variants
                EXPECT_EQ((code >> 16) & 0xff, 3) << x << "," << z;
                EXPECT_EQ((code >> 8) & 0xff, 3) << x << "," << z;
            }
            if (tiles_painted[z * side + x] != tiles_before[z * side + x]) {
                changed++;
                // Only the brush and the ring of neighbours it fixes.
                EXPECT_LT(d, R + 2 * track_terrain.tile_cell) << x << "," << z;
            }
        }
    EXPECT_GT(changed, 100);

    // ---- Save over the map, export the scene, and load the track again. ----
    move(400, 400);
    key('s');
    EXPECT_STREQ(editor_state.status, "Saved!");
    key('p');
    EXPECT_STREQ(editor_state.status, "Pov!");
    // The scene holds the edited objects where they stand.
    const std::string pov = saved("track.pov");
    auto occurrences = [&](const std::string &what) { return rvtest::count_of(pov, what); };
    EXPECT_EQ(occurrences("#declare haybale = mesh2 {"), 1);
    EXPECT_EQ(occurrences("#declare startgate = mesh2 {"), 1);
    EXPECT_EQ(occurrences("#declare fence = mesh2 {"), 1);
    EXPECT_EQ(occurrences("\t\thaybale\n") + occurrences("\t\tfence\n"), statues.count - first_file_statue);
    for (int i = statue_count; i < statues.count; i++) {
        const statue *st = growable_array_at<statue>(&statues, i);
        EXPECT_NE(pov.find(fmt("\t\ttranslate <%f,%f,%f>\n", st->x, st->base_height, st->z)), std::string::npos) << i;
    }
    for (int i = billboards.count - painted; i < billboards.count; i++) {
        const billboard *b = growable_array_at<billboard>(&billboards, i);
        EXPECT_NE(pov.find(fmt("()\n\ttranslate <%f,%f,%f>\n", b->x, b->base_height, b->z)), std::string::npos) << i;
    }
    std::vector<std::string> gate_lines = lines_of(original("timing_gates"));
    for (std::string &l : gate_lines)
        if (l.rfind("25.000000 [", 0) == 0 && words(l)[1] == fmt("[%f", g0.position[0], 0)) {
            l = gate_line;
            break;
        }
    EXPECT_EQ(saved("timing_gates"), text_of(gate_lines));
    EXPECT_EQ(saved("billboards"), text_of(billboard_lines));
    EXPECT_EQ(saved("statues"), text_of(statue_lines));
    EXPECT_EQ(saved("decals"), text_of(decal_lines));
    EXPECT_EQ(saved("edinfo"), "");
    // The heights were not touched: their files come back as they were; the
    // tile map as painted.
    for (const char *file : {"terrain.hf", "terrain.png"}) EXPECT_TRUE(saved(file) == original(file)) << file;
    EXPECT_TRUE(saved("tilemap") == std::string(tiles_painted.begin(), tiles_painted.end()));

    ASSERT_EQ(load("rabbithill"), 1);
    EXPECT_FLOAT_EQ(checkpoints[0].position[0], cx - 6);
    EXPECT_FLOAT_EQ(checkpoints[0].radius, 50);
    EXPECT_EQ(statues.count, statue_count + 3);
    EXPECT_FLOAT_EQ(growable_array_at<statue>(&statues, statues.count - 1)->angle, 1.5707964f);
    EXPECT_EQ(billboards.count - first_file_billboard, (int)billboard_lines.size());
    EXPECT_EQ(track_terrain.decals.count, 6);
    EXPECT_TRUE(std::equal(tiles_painted.begin(), tiles_painted.end(), track_terrain.tilemap));
    // Saving the loaded track again changes nothing.
    move(400, 400);
    key('s');
    EXPECT_EQ(saved("statues"), text_of(statue_lines));
    EXPECT_EQ(saved("decals"), text_of(decal_lines));
    EXPECT_EQ(saved("timing_gates"), text_of(gate_lines));
}

}  // namespace
