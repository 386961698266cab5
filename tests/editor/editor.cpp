// The track editor's model on small in-memory terrains: opening and the undo
// ring, keys, the brush, Snap and their pacing, gradients and profiles,
// "edinfo", the widget actions, saving, the window-to-map mapping, and the
// view with its side panel drawn offscreen.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "core/util.h"
#include "editor/editor.h"
#include "editor/gradient.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/objects.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

// The fixture stores these values in key_codes and the tests pass the same ones to editor_key, so
// a simulated press matches the binding the editor looks up. A test that sent a raw number without
// the binding would depend on whatever key_codes held before.
constexpr int MOUSE_LEFT = 0x2000, MOUSE_RIGHT = 0x2002;
constexpr int ARROW_LEFT = 0x1000 + 75, ARROW_RIGHT = 0x1000 + 77, ARROW_UP = 0x1000 + 72, ARROW_DOWN = 0x1000 + 80;

// n = 4: 33 x 33 samples 2 ft apart, 64 ft across. A 512-pixel window at
// Zoom 1 shows 32 ft: 1/16 ft per pixel, Radius 64 = 4 ft.
struct editor_test : ::testing::Test {
    // A fresh data directory for each test. SetUp points XDG_DATA_HOME at it, so whatever one test
    // saves can't be read back by the next one's open().
    rvtest::temp_dir home;
    terrain t{};
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        console_clear();
        // home_file() spells out the same folder name, so the two have to change together.
        std::snprintf(current_track.folder, sizeof current_track.folder, "edtest");
        key_codes[KEY_MOUSE_LEFT] = MOUSE_LEFT;
        key_codes[KEY_MOUSE_RIGHT] = MOUSE_RIGHT;
        key_codes[KEY_LEFT] = ARROW_LEFT;
        key_codes[KEY_RIGHT] = ARROW_RIGHT;
        key_codes[KEY_UP] = ARROW_UP;
        key_codes[KEY_DOWN] = ARROW_DOWN;
        key_codes[KEY_ENTER] = 0x1000 + 28;
        // With the pointer in the middle of the window a stroke lands on the middle of the map:
        // world (32, 32), which at 2 ft per sample is sample (16, 16). That is why most height
        // checks read h(16, 16).
        drawable_width = drawable_height = 512;
        cursor_x = cursor_y = 256;
        // Each test starts from level ground at 10 ft, the base of the expected heights below: a
        // lift of 8 gives 18.
        ASSERT_EQ(terrain_create_flat(&t, 4, 2.0f, 10.0f), 1);
    }
    void TearDown() override {
        // The editor holds a pointer to the terrain, so it is closed before the terrain is freed.
        // Some tests have already closed it themselves, so editor_close() has to bear a second
        // call.
        editor_close();
        terrain_free(&t);
    }
    void open() { editor_open(&t); }
    // Samples are stored row by row along z, and there is no bounds check. The reference is to the
    // live height: writing through it changes neither edit_count nor the editor's snapshot, so a
    // test that writes after open() must refresh the snapshot itself where it matters.
    float &h(int x, int z) { return t.heights[z * t.samples_per_side + x]; }
    // A press held still for the ticks, then released.
    void stroke(int ticks) {
        // The first tick of a press already applies the brush, so stroke(1) is one full
        // application. The release is part of the stroke too: after a brush such as Raise it is
        // what pushes the undo level.
        editor_key(MOUSE_LEFT, 1);
        for (int i = 0; i < ticks; i++) editor_update();
        editor_key(MOUSE_LEFT, 0);
    }
    std::string home_file(const char *file) const { return home.file(std::string("Rutvane/edtest/") + file); }
};

// ---- Open and undo ----

TEST_F(editor_test, open_takes_the_first_snapshot_and_the_ring_keeps_eight_levels) {
    open();
    // The first level is the current state itself, so one level means there is nothing to step
    // back to, and the undo key reports that at once.
    EXPECT_EQ(editor_state.undo_levels, 1);
    EXPECT_EQ(editor_state.undo_index, 1);
    EXPECT_STREQ(editor_state.status, "OK");
    EXPECT_EQ(editor_key(8, 1), 1);
    EXPECT_STREQ(editor_state.status, "No more undo levels!");

    // One stroke, undone; a second undo has nothing left.
    stroke(1);
    EXPECT_FLOAT_EQ(h(16, 16), 18.0f);
    EXPECT_EQ(editor_state.undo_levels, 2);
    editor_key(8, 1);
    EXPECT_STREQ(editor_state.status, "Undo!");
    EXPECT_FLOAT_EQ(h(16, 16), 10.0f);
    // Undo has to bring back the snapshot along with the live heights, because the next stroke
    // builds on the snapshot: a stale 18 here would make it rise to 26.
    EXPECT_FLOAT_EQ(editor_state.snapshot[16 * 33 + 16], 10.0f);
    editor_key(8, 1);
    EXPECT_STREQ(editor_state.status, "No more undo levels!");

    // Two snapshots in a row push one level at most.
    editor_take_snapshot();
    EXPECT_EQ(editor_state.undo_levels, 1);

    // Nine strokes: eight levels, and seven undos step back over them.
    for (int i = 0; i < 9; i++) stroke(1);
    // The opening state and nine strokes make ten states, 10, 18, 26 and so on up to 82. The ring
    // holds eight, so the two oldest, 10 and 18, are overwritten.
    EXPECT_EQ(editor_state.undo_levels, 8);
    int undone = 0;
    for (int i = 0; i < 8; i++) {
        editor_key(8, 1);
        // The eighth press finds nothing left and changes the status, so it adds 0. Seven undos of
        // 8 ft take 82 down to 26.
        undone += !std::strcmp(editor_state.status, "Undo!");
    }
    EXPECT_EQ(undone, 7);
    EXPECT_STREQ(editor_state.status, "No more undo levels!");
    // The oldest state still held: after the second stroke.
    EXPECT_FLOAT_EQ(h(16, 16), 26.0f);
}

TEST_F(editor_test, tile_maximum_counts_the_leading_plain_types) {
    struct row {
        int plain;
        double maximum;
    } rows[] = {{0, 0}, {1, 0}, {5, 4}};
    for (const row &r : rows) {
        t.tile_count = 8;
        // A tile is plain when both packed type numbers are the same, and a transition when they
        // differ, as 1 and 2 do here. The first r.plain tiles are plain and the rest are
        // transitions.
        for (int i = 0; i < 8; i++) t.tile_transition[i] = i < r.plain ? (i << 16) | (i << 8) : (1 << 16) | (2 << 8);
        open();
        // The slider counts from zero, so five plain types give a maximum of 4. With no plain type
        // it stays at 0 and does not go to -1.
        EXPECT_EQ(editor_tile_slider.maximum, r.maximum) << r.plain;
        editor_close();
    }
}

TEST_F(editor_test, terrain_without_normal_map_gets_slots_without_normals) {
    // Checks the premise: a flat terrain comes without a normal map. If that changed, the null
    // checks below would no longer test what they claim.
    ASSERT_EQ(t.normal_map, nullptr);
    open();
    for (const undo_slot &s : editor_state.undo) {
        EXPECT_EQ(s.normals, nullptr);
        EXPECT_NE(s.heights, nullptr);
        EXPECT_NE(s.shading, nullptr);
    }
}

// ---- Keys ----

TEST_F(editor_test, zoom_and_strength_keys_and_their_limits) {
    open();
    editor_zoom_slider.value = 1;
    // More presses than the range needs, so the value runs into its limit. This pins the limits,
    // -3 and 11 for Zoom and -5 and 5 for Strength, but not the size of one step.
    for (int i = 0; i < 20; i++) editor_key('=', 1);
    EXPECT_DOUBLE_EQ(editor_zoom_slider.value, 11);
    for (int i = 0; i < 30; i++) editor_key('-', 1);
    EXPECT_DOUBLE_EQ(editor_zoom_slider.value, -3);
    editor_strength_slider.value = 3;
    for (int i = 0; i < 20; i++) editor_key(']', 1);
    EXPECT_DOUBLE_EQ(editor_strength_slider.value, 5);
    for (int i = 0; i < 60; i++) editor_key('[', 1);
    EXPECT_DOUBLE_EQ(editor_strength_slider.value, -5);
}

TEST_F(editor_test, status_text_for_pressed_characters_and_tab_never_taken) {
    open();
    // A return of 0 leaves the key to the caller, yet the status still reports it. Printable
    // characters, the space among them, are shown in quotes after the hex code; 0x07 gets the code
    // alone.
    EXPECT_EQ(editor_key('x', 1), 0);
    EXPECT_STREQ(editor_state.status, "Pressed 0x78 ('x')");
    editor_key(0x07, 1);
    EXPECT_STREQ(editor_state.status, "Pressed 0x07");
    editor_key(' ', 1);
    EXPECT_STREQ(editor_state.status, "Pressed 0x20 (' ')");
    EXPECT_EQ(editor_key(9, 1), 0);
    EXPECT_EQ(editor_key(9, 0), 0);
    // Over the panel too.
    editor_dummy_button.hit = {0, 0, 160, 512};
    cursor_x = 10;
    EXPECT_EQ(editor_key(9, 1), 0);
    // Keys over the panel go to the widget, not to the map.
    float cx = editor_state.centre_x;
    // The key counts as taken although the map stays where it was: the same arrow over the map
    // would have moved the centre.
    EXPECT_EQ(editor_key(ARROW_RIGHT, 1), 1);
    EXPECT_EQ(editor_state.centre_x, cx);
}

TEST_F(editor_test, arrows_pan_by_a_quarter_span) {
    open();
    editor_zoom_slider.value = 1;
    float cx = editor_state.centre_x, cz = editor_state.centre_z;
    editor_key(ARROW_RIGHT, 1);
    editor_key(ARROW_DOWN, 1);
    // Zoom 1 shows 32 ft, so a quarter is 8 ft. Down the screen is towards larger z.
    EXPECT_FLOAT_EQ(editor_state.centre_x, cx + 8);
    EXPECT_FLOAT_EQ(editor_state.centre_z, cz + 8);
    editor_key(ARROW_LEFT, 1);
    editor_key(ARROW_UP, 1);
    EXPECT_FLOAT_EQ(editor_state.centre_x, cx);
    EXPECT_FLOAT_EQ(editor_state.centre_z, cz);
}

TEST_F(editor_test, mode_key_pushes_a_level_only_when_the_mode_changes) {
    open();
    ASSERT_TRUE(gradient_new());
    // The mode is set directly, not through a key, so that entering it pushes nothing and the
    // stale flag seen below comes from the stroke alone.
    editor_state.mode = MODE_LINEAR_PAINT;
    stroke(1);  // a gradient stroke leaves the snapshot stale
    ASSERT_EQ(editor_state.snapshot_stale, 1);
    EXPECT_EQ(editor_state.undo_levels, 1);
    editor_key('1', 1);
    EXPECT_EQ(editor_state.mode, MODE_SMOOTH);
    // Leaving the paint mode saves the unsaved stroke, taking the levels from 1 to 2. The second
    // '1' changes no mode and so pushes nothing.
    EXPECT_EQ(editor_state.undo_levels, 2);
    editor_key('1', 1);
    EXPECT_EQ(editor_state.undo_levels, 2);
    // Raise stroke: its release pushed; '2' switches without a push.
    editor_state.mode = MODE_RAISE;
    stroke(1);
    EXPECT_EQ(editor_state.undo_levels, 3);
    editor_key('2', 1);
    EXPECT_EQ(editor_state.mode, MODE_SNAP);
    EXPECT_EQ(editor_state.undo_levels, 3);
    // Digits don't map to mode codes by a fixed offset: '1' gives 2, but '2' gives 4 and '9' gives
    // 11. Renumbering the modes breaks this table.
    const int expected[9] = {2, 4, 5, 6, 7, 8, 9, 10, 11};
    for (int k = 0; k < 9; k++) {
        editor_key('1' + k, 1);
        EXPECT_EQ(editor_state.mode, expected[k]);
    }
}

// ---- Brush ----

TEST_F(editor_test, brush_pacing_and_the_centre_never_past_b_plus_a) {
    open();
    editor_key(MOUSE_LEFT, 1);
    // edit_count moves with each application, so comparing it tick by tick counts the applications
    // without looking at heights, which stop changing after the first.
    int applications = 0, edits = t.edit_count;
    for (int i = 0; i < 256; i++) {
        editor_update();
        if (t.edit_count != edits) applications++;
        edits = t.edit_count;
    }
    // 256 ticks give 8 applications, one in 32.
    EXPECT_EQ(applications, 8);
    // Eight applications still lift by 8 ft, not 64. Each is measured from the snapshot taken
    // before the press, so a held brush can't climb past snapshot height plus strength, 10 + 8.
    EXPECT_FLOAT_EQ(h(16, 16), 18.0f);
    EXPECT_STREQ(editor_state.status, "Update needed!");
    editor_key(MOUSE_LEFT, 0);
    // A negative anchor means that no press is in progress. The release also does the pending
    // update, which turns the status back to "OK".
    EXPECT_LT(editor_state.anchor_x, 0.0f);
    EXPECT_STREQ(editor_state.status, "OK");
}

TEST_F(editor_test, brush_falloff_focus_and_monotone_rule) {
    open();
    editor_radius_slider.value = 128;  // R 8 ft
    editor_focus_slider.value = 0.5;   // Ri 4 ft
    editor_strength_slider.value = 3;  // A 8
    editor_key(MOUSE_LEFT, 1);
    editor_update();
    // Samples are 2 ft apart, so x 18, 19 and 20 lie 4, 6 and 8 ft from the centre. Between the
    // inner and outer radius t runs from 0 to 1: at 6 ft it is (6 - 4) / (8 - 4) = 0.5, and the
    // lift is half of 8.
    EXPECT_FLOAT_EQ(h(16, 16), 18.0f);
    EXPECT_FLOAT_EQ(h(18, 16), 18.0f);  // d 4 = Ri: t 0
    EXPECT_FLOAT_EQ(h(19, 16), 14.0f);  // d 6: t 0.5, w 0.5
    EXPECT_FLOAT_EQ(h(20, 16), 10.0f);  // d 8 = R: outside
    // Stronger during the press lifts on; weaker leaves what is higher.
    editor_strength_slider.value = 4;
    // One pacing interval, enough for a single application at the new strength. A is 2 to the
    // power of Strength, so 4 gives 16 and the target is 10 + 16 = 26. Strength 1 later asks for
    // 12, which is below what stands there, and Raise doesn't pull ground down.
    for (int i = 0; i < 32; i++) editor_update();
    EXPECT_FLOAT_EQ(h(16, 16), 26.0f);
    editor_strength_slider.value = 1;
    for (int i = 0; i < 32; i++) editor_update();
    EXPECT_FLOAT_EQ(h(16, 16), 26.0f);
    editor_key(MOUSE_LEFT, 0);

    // Focus 1: a flat-topped disc.
    editor_focus_slider.value = 1;
    editor_strength_slider.value = 3;
    stroke(1);
    // The release above made a new snapshot. In it this sample stands at 10 + 0.5 * 16 = 18 and
    // the centre at 26, and both now gain the full 8.
    EXPECT_FLOAT_EQ(h(19, 16), 18.0f + 8.0f);  // w 1, not 0.5
    EXPECT_FLOAT_EQ(h(16, 16), 34.0f);
}

TEST_F(editor_test, submode_clamps_and_the_edit_lock) {
    open();
    editor_state.mode = MODE_LOWER;
    editor_submode_choice.selected = SUBMODE_RAISE_ONLY;
    stroke(1);
    // Lowering would give 10 - 8 = 2, but raise-only keeps the higher of old and new, so nothing
    // moves. Lower-only does the reverse for the Raise stroke further down.
    EXPECT_FLOAT_EQ(h(16, 16), 10.0f);
    editor_submode_choice.selected = SUBMODE_LOWER_ONLY;
    stroke(1);
    EXPECT_FLOAT_EQ(h(16, 16), 2.0f);
    editor_state.mode = MODE_RAISE;
    stroke(1);
    EXPECT_FLOAT_EQ(h(16, 16), 2.0f);
    // Back to plain assignment, so that the lock alone has to hold the height. Without it this
    // Raise stroke would bring 2 up to 10.
    editor_submode_choice.selected = SUBMODE_ASSIGN;

    t.edits_locked = 1;
    int edits = t.edit_count;
    stroke(1);
    EXPECT_FLOAT_EQ(h(16, 16), 2.0f);
    // A locked terrain still counts the application as an edit, and Snap still asks for an update.
    // Only the heights stay put, so edit_count is no proof that the ground changed.
    EXPECT_EQ(t.edit_count, edits + 1);
    editor_snap_apply(32, 32);
    EXPECT_STREQ(editor_state.status, "Update needed!");
    EXPECT_FLOAT_EQ(h(16, 16), 2.0f);
}

TEST_F(editor_test, smooth_disc_mean_and_its_running_sum) {
    for (int z = 0; z < 33; z++)
        for (int x = 0; x < 33; x++) h(x, z) = (float)((x * 7 + z * 3) % 5);
    // The heights are written first because open() copies them into the snapshot, which is what
    // the disc mean reads.
    open();
    // r = 1: the row's three samples.
    EXPECT_FLOAT_EQ(snapshot_disc_mean(16, 16, 1), (h(15, 16) + h(16, 16) + h(17, 16)) / 3.0f);
    // A disc at the corner clamps its reads.
    EXPECT_FLOAT_EQ(snapshot_disc_mean(0, 0, 1), (2 * h(0, 0) + h(1, 0)) / 3.0f);
    // The brush's running sum agrees with the disc summed afresh.
    editor_state.mode = MODE_SMOOTH;
    editor_strength_slider.value = 2;  // r 4
    // Focus 1 gives weight 1 across the brush, so a sample takes the mean itself and not a blend
    // with its old height.
    editor_focus_slider.value = 1;
    editor_radius_slider.value = 128;  // R 8 ft: 4 samples
    float before[33 * 33];
    std::memcpy(before, t.heights, sizeof before);
    editor_brush_apply(32, 32);
    for (int x = 13; x <= 19; x++) {
        // The brush has written the live heights by now, but the snapshot is unchanged, so the
        // mean can still be worked out from the original ground.
        float mean = snapshot_disc_mean(x, 16, 4);
        float expected = std::fabs(mean - before[16 * 33 + x]) > 0 ? mean : before[16 * 33 + x];
        // The running sum adds and removes samples as it moves along the row, while the disc is
        // summed from scratch. The tolerance allows for rounding in a different order.
        EXPECT_NEAR(h(x, 16), expected, 1e-5) << x;
    }
}

TEST_F(editor_test, snap_block_size_by_strength_and_clamped_edge_blocks) {
    for (int z = 0; z < 33; z++)
        for (int x = 0; x < 33; x++) h(x, z) = (x % 2) ? 1.0f : 0.0f;
    open();
    // The stripes are 0 at even x and 1 at odd x. A block of four samples has its corners at x 0
    // and 4, both even, so the odd columns in between are flattened to 0 while column 5 keeps its
    // 1.
    editor_strength_slider.value = 3;  // A 8, s 2: cells of 4 samples
    editor_snap_apply(3, 3);           // block 0..4
    for (int x = 0; x <= 4; x++) EXPECT_FLOAT_EQ(h(x, 1), 0.0f) << x;
    EXPECT_FLOAT_EQ(h(5, 1), 1.0f);
    // The far edge: the block starts at the last sample and stays inside.
    editor_snap_apply(64.5f, 64.5f);
    EXPECT_FLOAT_EQ(h(32, 32), 0.0f);
    EXPECT_FLOAT_EQ(h(31, 32), 1.0f);
    // A at most s: every sample to its own snapshot height.
    editor_take_snapshot();
    editor_strength_slider.value = 1;
    // Written after the snapshot, so live and saved heights differ: 5 against 1, as column 9 is
    // odd. The point (19, 19) falls in the cell of sample 9, and Snap brings the 1 back.
    h(9, 9) = 5;
    editor_snap_apply(19, 19);
    EXPECT_FLOAT_EQ(h(9, 9), 1.0f);
    // Snap pacing: every 16th tick.
    editor_state.mode = MODE_SNAP;
    editor_key(MOUSE_LEFT, 1);
    int edits = t.edit_count;
    for (int i = 0; i < 64; i++) editor_update();
    EXPECT_EQ(t.edit_count - edits, 4);
    editor_key(MOUSE_LEFT, 0);
}

TEST_F(editor_test, coarse_samplers_follow_the_triangle_rule) {
    // The squares make the ground curved, so a coarse level gives other heights than a fine one.
    // On a plane the checks would pass at any level.
    for (int z = 0; z < 33; z++)
        for (int x = 0; x < 33; x++) h(x, z) = (float)(x * x + z);
    open();
    int n = t.size_exponent;
    EXPECT_FLOAT_EQ(snapshot_height_at_level(n, 5, 7), h(5, 7));
    // Level n - 1, cell (0, 0) same parity: b <= a uses (2,0), (0,0), (2,2).
    float base = h(2, 0);
    // Sample (1, 0) lies halfway between (2, 0) at 4 and (0, 0) at 0, so the coarse level gives 4
    // + 0.5 * (0 - 4) = 2, where the full level has 1.
    EXPECT_FLOAT_EQ(snapshot_height_at_level(n - 1, 1, 0), base + 0.5f * (h(0, 0) - base));
    EXPECT_FLOAT_EQ(snapshot_height_at_level_xz(n, 3.0f, 4.0f), terrain_height(&t, 3.0f, 4.0f));
    // Far-off positions end at the nearest edge, here x 32 and z 0. The clamp has to come before
    // the conversion to an index, since turning 1e30 into an int is undefined.
    EXPECT_FLOAT_EQ(snapshot_height_at_level_xz(n, 1e30f, -1e30f), h(32, 0));
}

TEST_F(editor_test, gradient_paint_steps_by_strength_towards_the_profile) {
    open();
    ASSERT_TRUE(gradient_new());
    gradient *g = gradient_selected();
    gradient_clear_profile(g);
    ASSERT_TRUE(gradient_append_point(g, 0, 30, SEGMENT_LINE));  // level at 30 ft
    editor_state.mode = MODE_LINEAR_PAINT;
    editor_focus_slider.value = 1;
    struct row {
        double strength;
        int min_applications, max_applications;
    } rows[] = {{0, 1, 1}, {-2, 4, 5}};
    for (const row &r : rows) {
        for (int i = 0; i < 33 * 33; i++) t.heights[i] = 10;
        // The heights were reset behind the editor's back. Marking the snapshot stale makes the
        // next call really copy them; otherwise the second row would start from old ground.
        editor_state.snapshot_stale = 1;
        editor_take_snapshot();
        editor_strength_slider.value = r.strength;
        int applications = 0;
        while (h(16, 16) < 30.0f && applications < 10) {
            // No press is going on, so the anchor is put back to its "none" value and each direct
            // call starts alike. The limit of 10 in the loop keeps a brush that never arrives from
            // hanging the test.
            editor_state.anchor_x = -1;
            editor_brush_apply(32, 32);
            applications++;
        }
        EXPECT_GE(applications, r.min_applications) << r.strength;
        EXPECT_LE(applications, r.max_applications) << r.strength;
        EXPECT_FLOAT_EQ(h(16, 16), 30.0f);
    }
    // The stroke took no snapshot: the mode key pushes it.
    EXPECT_EQ(editor_state.snapshot_stale, 1);
}

TEST_F(editor_test, random_draws_are_fifteen_bits_and_repeat_from_a_seed) {
    editor_random_seed(7);
    int first[16], high = 0;
    for (int &v : first) v = editor_random15();
    for (int i = 0; i < 10000; i++) {
        int v = editor_random15();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
        high = v > high ? v : high;
    }
    // A generator that lost its top bit would still pass the range check but never get beyond
    // 16383.
    EXPECT_GT(high, 32000);
    editor_random_seed(7);
    for (int v : first) EXPECT_EQ(editor_random15(), v);
}

// ---- Gradients ----

TEST_F(editor_test, profile_values_hermite_ends_and_slopes) {
    open();
    ASSERT_EQ(gradient_new(), 1);
    gradient *g = gradient_selected();
    // A new gradient already has two points, so it is emptied before the test's own are added. The
    // profile functions take no gradient argument: they read the selected one.
    gradient_clear_profile(g);
    ASSERT_TRUE(gradient_append_point(g, 0, 0, SEGMENT_LINE));
    ASSERT_TRUE(gradient_append_point(g, 10, 5, SEGMENT_LINE));
    struct row {
        float x, v;
    } rows[] = {{-3, 0}, {5, 2.5f}, {10, 5}, {20, 5}};
    for (const row &r : rows) EXPECT_FLOAT_EQ(profile_value(r.x), r.v) << r.x;

    gradient_clear_profile(g);
    ASSERT_TRUE(gradient_append_point(g, 0, 0, SEGMENT_LINE));
    // A point's type belongs to the segment that starts at it: a Line from 0 to 30, Curves from 30
    // to 50 and from 50 to 60. The type on the last point starts nothing.
    ASSERT_TRUE(gradient_append_point(g, 30, 6, SEGMENT_CURVE));
    ASSERT_TRUE(gradient_append_point(g, 50, 6, SEGMENT_CURVE));
    ASSERT_TRUE(gradient_append_point(g, 60, 2, SEGMENT_LINE));
    EXPECT_FLOAT_EQ(profile_hermite(1, 0), 6);
    EXPECT_FLOAT_EQ(profile_hermite(1, 1), 6);
    EXPECT_FLOAT_EQ(profile_slope(0), 0.2f);
    EXPECT_FLOAT_EQ(profile_slope(1), 0.2f);               // Line before it
    // Where two Curves meet, the slope is the mean of both chords: 0 from 30 to 50 and (2 - 6) /
    // 10 = -0.4 after it, so -0.2. Next to a Line the Curve takes the Line's slope, which avoids a
    // kink.
    EXPECT_FLOAT_EQ(profile_slope(2), (0.0f - 0.4f) / 2);  // between two Curves
    EXPECT_FLOAT_EQ(profile_slope(3), -0.4f);
    // 40 is halfway between the points at 30 and 50, so t is 0.5 on segment 1.
    EXPECT_FLOAT_EQ(profile_value(40), profile_hermite(1, 0.5f));
    // A one-point profile has no slope and stays level.
    gradient_clear_profile(g);
    ASSERT_TRUE(gradient_append_point(g, 0, 3, SEGMENT_CURVE));
    EXPECT_EQ(profile_slope(0), 0.0f);
    // An index beyond the last point must give 0 as well, not read past the profile.
    EXPECT_EQ(profile_slope(5), 0.0f);
    EXPECT_FLOAT_EQ(profile_value(7), 3);
    EXPECT_FLOAT_EQ(profile_hermite(0, 0.5f), 3);
}

TEST_F(editor_test, linear_and_radial_values) {
    open();
    ASSERT_TRUE(gradient_new());
    gradient *g = gradient_selected();
    g->start_x = g->start_z = 0;
    g->end_x = 10;
    g->end_z = 0;
    gradient_clear_profile(g);
    ASSERT_TRUE(gradient_append_point(g, 0, 0, SEGMENT_LINE));
    ASSERT_TRUE(gradient_append_point(g, 10, 10, SEGMENT_LINE));
    EXPECT_FLOAT_EQ(gradient_linear_value(4, 7), gradient_linear_value(4, -3));
    EXPECT_FLOAT_EQ(gradient_linear_value(4, 7), 4);
    // Behind the start the distance along the axis drops out and just the sideways 3 ft counts.
    // Ahead of it both count: (3, 4) lies 5 ft away.
    EXPECT_FLOAT_EQ(gradient_radial_value(-5, 3), profile_value(3));
    EXPECT_FLOAT_EQ(gradient_radial_value(3, 4), profile_value(5));
    // An empty profile gives 0.
    gradient_clear_profile(g);
    EXPECT_EQ(gradient_linear_value(4, 7), 0.0f);
    EXPECT_EQ(gradient_radial_value(4, 7), 0.0f);
}

TEST_F(editor_test, gradient_placement_and_edit_drags) {
    open();
    editor_zoom_slider.value = 1;
    ASSERT_TRUE(gradient_new());
    gradient *g = gradient_selected();
    EXPECT_FLOAT_EQ(g->start_x, 32);
    EXPECT_FLOAT_EQ(g->end_x, 82);
    ASSERT_EQ(g->profile.count, 2);
    EXPECT_FLOAT_EQ(profile_at(g, 1)->distance, 50);
    // Drag the flat gradient's end onto its start and a new end: the profile follows.
    editor_state.mode = MODE_GRADIENT_PLACEMENT;
    g->end_x = 40;
    g->end_z = 32;
    // At 16 pixels per foot, 128 pixels are 8 ft right of the centre at 32, exactly on the end
    // just set, so the press picks up the end, drag kind 2.
    cursor_x = 256 + 128;  // world x 40
    editor_key(MOUSE_LEFT, 1);
    EXPECT_EQ(editor_state.drag_kind, 2);
    cursor_x = 256 + 16 * 20;  // x 52
    editor_update();
    editor_key(MOUSE_LEFT, 0);
    EXPECT_FLOAT_EQ(profile_at(g, 1)->distance, 20);
    // A raised profile turns about its start and keeps its length; on the start itself the end stays.
    profile_at(g, 1)->height = 2;
    cursor_x = 256 + 16 * 20;
    editor_key(MOUSE_LEFT, 1);
    cursor_x = 256;
    cursor_y = 256 + 16 * 10;  // straight down
    editor_update();
    EXPECT_FLOAT_EQ(g->end_x, 32);
    EXPECT_FLOAT_EQ(g->end_z, 52);
    cursor_y = 256;  // onto the start
    editor_update();
    EXPECT_TRUE(std::isfinite(g->end_x) && std::isfinite(g->end_z));
    // With the cursor on the start there is no direction to turn to, and normalising a zero vector
    // would give NaN. The end keeps its last place.
    EXPECT_FLOAT_EQ(g->end_z, 52);
    editor_key(MOUSE_LEFT, 0);

    // Gradient Edit: click between points inserts one; Granularity snaps it.
    editor_state.mode = MODE_GRADIENT_EDIT;
    gradient_clear_profile(g);
    ASSERT_TRUE(gradient_append_point(g, 0, 0, SEGMENT_LINE));
    ASSERT_TRUE(gradient_append_point(g, 20, 0, SEGMENT_CURVE));
    ASSERT_TRUE(gradient_append_point(g, 40, 0, SEGMENT_LINE));
    cursor_x = 256 + 16 * 10;
    cursor_y = 256 - 16 * 1;
    editor_key(MOUSE_LEFT, 1);
    ASSERT_EQ(g->profile.count, 4);
    EXPECT_EQ(editor_state.selected_point, 1);
    EXPECT_FLOAT_EQ(profile_at(g, 1)->distance, 10);
    EXPECT_FLOAT_EQ(profile_at(g, 1)->height, 1);
    editor_granularity_slider.value = 0.5;
    // The cast drops the fraction of a pixel: 196 pixels are 12.25 ft, which rounds to 12.5, and
    // 43 pixels are 2.6875, which rounds to 2.5.
    cursor_x = 256 + (int)(16 * 12.3f);
    cursor_y = 256 - (int)(16 * 2.74f);
    editor_update();
    EXPECT_FLOAT_EQ(profile_at(g, 1)->distance, 12.5f);
    EXPECT_FLOAT_EQ(profile_at(g, 1)->height, 2.5f);
    // Past its right neighbour: deleted.
    cursor_x = 256 + 16 * 25;
    editor_update();
    EXPECT_EQ(g->profile.count, 3);
    EXPECT_EQ(editor_state.selected_point, -1);
    editor_key(MOUSE_LEFT, 0);
}

TEST_F(editor_test, new_and_copy_gradient_set_from_terrain_and_flatten) {
    open();
    EXPECT_EQ(editor_key('x', 1), 0);
    // The hovered widget is set directly, so Enter acts on the button without a panel being drawn.
    // It is set back to -1 further down, so that 'f' isn't taken as input for the button.
    editor_state.hovered_widget = W_COPY_GRADIENT;
    editor_widget_action(key_codes[KEY_ENTER]);
    EXPECT_STREQ(editor_state.status, "No gradient selected");

    ASSERT_TRUE(gradient_new());
    gradient *g = gradient_selected();
    g->start_x = 0;
    g->start_z = 0;
    g->end_x = 10;
    g->end_z = 0;
    ASSERT_TRUE(gradient_append_point(g, 5, 3, SEGMENT_CURVE));
    editor_widget_action(key_codes[KEY_ENTER]);
    editor_state.hovered_widget = -1;
    ASSERT_EQ(gradient_count(), 2);
    EXPECT_EQ(editor_state.selected_gradient, 1);
    gradient *c = gradient_selected();
    EXPECT_FLOAT_EQ(c->start_x, 0);
    // The copy is moved 10 ft sideways, so it doesn't lie on top of the original. It keeps
    // direction, length, points and segment types, and becomes the selected gradient.
    EXPECT_FLOAT_EQ(c->start_z, -10);
    EXPECT_FLOAT_EQ(c->end_x, 10);
    EXPECT_FLOAT_EQ(c->end_z, -10);
    ASSERT_EQ(c->profile.count, 3);
    EXPECT_FLOAT_EQ(profile_at(c, 2)->height, 3);
    EXPECT_EQ(*segment_type_at(c, 2), SEGMENT_CURVE);

    // Flat ground, 40 ft: two points joined by one Line.
    c->start_x = 4;
    c->start_z = 4;
    c->end_x = 44;
    c->end_z = 4;
    gradient_set_from_terrain();
    ASSERT_EQ(c->profile.count, 2);
    EXPECT_FLOAT_EQ(profile_at(c, 1)->distance, 40);
    EXPECT_FLOAT_EQ(profile_at(c, 1)->height, 10);
    EXPECT_EQ(*segment_type_at(c, 0), SEGMENT_LINE);
    // A bump stays a curve; start = end gives one point.
    for (int z = 0; z < 33; z++)
        for (int x = 0; x < 33; x++) h(x, z) = 10 + 4 * std::sin((float)x * 0.4f);
    // The sampling reads the snapshot, so the wave has to be copied into it first.
    editor_state.snapshot_stale = 1;
    editor_take_snapshot();
    gradient_set_from_terrain();
    // Points that add nothing are left out, as on flat ground, where two are enough. The wave
    // needs more than three but stays within 20.
    EXPECT_GT(c->profile.count, 3);
    EXPECT_LT(c->profile.count, 21);
    c->end_x = c->start_x;
    c->end_z = c->start_z;
    gradient_set_from_terrain();
    ASSERT_EQ(c->profile.count, 1);
    EXPECT_FLOAT_EQ(profile_at(c, 0)->distance, 0);
    EXPECT_EQ(profile_slope(0), 0.0f);
    c->end_x = c->start_x + 30;
    editor_key('f', 1);
    // Flattening replaces the profile by two points, one at the start and one at the gradient's
    // length, 30 ft.
    ASSERT_EQ(c->profile.count, 2);
    EXPECT_FLOAT_EQ(profile_at(c, 1)->distance, 30);
}

// ---- "edinfo" ----

TEST_F(editor_test, edinfo_write_read_write_is_byte_identical) {
    open();
    ASSERT_TRUE(gradient_new());
    gradient *g = gradient_selected();
    g->start_x = 100;
    g->start_z = 200;
    g->end_x = 150;
    g->end_z = 200;
    gradient_clear_profile(g);
    ASSERT_TRUE(gradient_append_point(g, 0, 0, SEGMENT_LINE));
    ASSERT_TRUE(gradient_append_point(g, 30, 6, SEGMENT_CURVE));
    ASSERT_TRUE(gradient_append_point(g, 50, 6, SEGMENT_LINE));
    ASSERT_TRUE(gradient_new());
    gradient_clear_profile(gradient_selected());
    // The first gradient is selected before saving, but after reloading the last one is. The
    // selection isn't part of the file.
    editor_state.selected_gradient = 0;
    ASSERT_EQ(edinfo_save(), 1);
    std::string first = rvtest::read_file(home_file("edinfo"));
    // The number after add_point is the segment type, 0 for a Line and 1 for a Curve. A gradient
    // without points still gets its own line, so an empty profile survives the round trip.
    EXPECT_EQ(first,
              "add_gradient 100.000000 200.000000 150.000000 200.000000\n"
              "add_point 0 0.000000 0.000000\n"
              "add_point 1 30.000000 6.000000\n"
              "add_point 0 50.000000 6.000000\n"
              "add_gradient 32.000000 32.000000 82.000000 32.000000\n");
    editor_close();
    open();
    EXPECT_EQ(gradient_count(), 2);
    EXPECT_EQ(editor_state.selected_gradient, 1);
    EXPECT_EQ(editor_state.selected_point, -1);
    ASSERT_EQ(edinfo_save(), 1);
    EXPECT_EQ(rvtest::read_file(home_file("edinfo")), first);
}

TEST_F(editor_test, edinfo_malformed_lines_are_ignored) {
    // Written before open(), which reads the file. A point joins the latest gradient accepted so
    // far, so the very first line has nowhere to go. Leading blanks and a tab as separator are
    // fine; longer keywords, missing numbers, nan, inf and 1e30 are not.
    ASSERT_TRUE(rvtest::write_file(home_file("edinfo"),
                                   "add_point 0 1 1\n"
                                   "   add_gradient 1 2 3 4\n"
                                   "add_point 7 0 0\n"
                                   "add_gradient 5 6 7\n"
                                   "add_point 1 5 5\n"
                                   "add_gradientx 1 2 3 4\n"
                                   "add_pointy 0 9 9\n"
                                   "add_point 0 nan 1\n"
                                   "add_point 0 1 inf\n"
                                   "add_point 0 1e30 1\n"
                                   "add_gradient nan 2 3 4\n"
                                   "comment\n"
                                   "add_gradient\t10 20 30 40\n"
                                   "add_point 1 2.5 -1\n"));
    open();
    ASSERT_EQ(gradient_count(), 2);
    const gradient *a = gradient_at(0), *b = gradient_at(1);
    EXPECT_FLOAT_EQ(a->start_x, 1);
    EXPECT_FLOAT_EQ(a->end_z, 4);
    // The two are "7 0 0" and "1 5 5". The three-number add_gradient between them is dropped
    // whole, so the second point still goes to the first gradient.
    ASSERT_EQ(a->profile.count, 2);
    EXPECT_EQ(*segment_type_at(a, 0), SEGMENT_LINE);  // 7 reads as Line
    EXPECT_EQ(*segment_type_at(a, 1), SEGMENT_CURVE);
    EXPECT_FLOAT_EQ(profile_at(a, 1)->distance, 5);
    EXPECT_FLOAT_EQ(b->start_x, 10);
    ASSERT_EQ(b->profile.count, 1);
    EXPECT_FLOAT_EQ(profile_at(b, 0)->height, -1);
    EXPECT_EQ(editor_state.selected_gradient, 1);
}

// ---- Widget actions and saving ----

TEST_F(editor_test, switch_points_set_and_clear_and_the_line_tables_follow) {
    open();
    int *entries = (int *)xmalloc(sizeof(int) * 6);
    // An entry of 100000 plus the gate number is that gate without a switch point: 100004 is gate
    // 4 switched off, 4 is gate 4 switched on. Both laps share one block, the second starting at
    // entry 3.
    const int list[6] = {0, 100004, 2, 4, 100004, 1};
    std::memcpy(entries, list, sizeof list);
    gate_sequence.first_lap = entries;
    gate_sequence.first_lap_count = 3;
    gate_sequence.lap = entries + 3;
    gate_sequence.lap_count = 3;
    editor_state.selected_gate = -1;
    editor_switch_point(1);
    // With no gate selected the call must leave the list alone.
    EXPECT_EQ(entries[1], 100004);
    editor_state.selected_gate = 4;
    editor_switch_point(1);
    EXPECT_EQ(entries[1], 4);
    EXPECT_EQ(entries[4], 4);
    EXPECT_EQ(autopilot_segment_count, 6);
    EXPECT_EQ(gate_sequence.first_lap_segments, 3);
    editor_switch_point(0);
    EXPECT_EQ(entries[1], 100004);
    // This entry was a plain 4 from the beginning. Clearing covers each place where the gate
    // occurs, in both laps, not just those set before.
    EXPECT_EQ(entries[3], 100004);
    EXPECT_EQ(entries[4], 100004);
    // Marked entries don't count towards the line. The first lap keeps 0 and 2, the lap keeps 1,
    // so the segments drop from 3 + 3 to 2 + 1.
    EXPECT_EQ(autopilot_segment_count, 3);
    EXPECT_EQ(gate_sequence.lap_segments, 1);
    timing_gates_free();
}

TEST_F(editor_test, snap_to_gradient_onto_the_axis_or_a_circle) {
    // Statues stand on the track's terrain.
    ASSERT_EQ(terrain_create_flat(&track_terrain, 4, 2.0f, 0.0f), 1);
    editor_open(&track_terrain);
    track_objects_create();
    statue_add(0, 0, 0, 0, nullptr, nullptr, nullptr);
    editor_state.selected_statue = 0;
    ASSERT_TRUE(gradient_new());
    gradient *g = gradient_selected();
    g->start_x = 0;
    g->start_z = 0;
    g->end_x = 50;
    g->end_z = 0;
    gradient_clear_profile(g);
    ASSERT_TRUE(gradient_append_point(g, 0, 0, SEGMENT_LINE));
    ASSERT_TRUE(gradient_append_point(g, 15, 2, SEGMENT_LINE));
    ASSERT_TRUE(gradient_append_point(g, 50, 0, SEGMENT_LINE));
    statue *s = growable_array_at<statue>(&statues, 0);
    struct row {
        float off;  // from the axis, 20 ft out
        float x, z;
    } rows[] = {{3, (float)std::sqrt(400.0 - 9.0), 0}, {12, 0, 0}};
    rows[1].x = 16.0f / 20.0f * 15.0f;
    rows[1].z = 12.0f / 20.0f * 15.0f;
    for (const row &r : rows) {
        s->x = std::sqrt(400.0f - r.off * r.off);
        s->z = r.off;
        editor_snap_statue_to_gradient();
        EXPECT_NEAR(s->x, r.x, 1e-4) << r.off;
        EXPECT_NEAR(s->z, r.z, 1e-4) << r.off;
    }
    // No length: nothing moves.
    g->end_x = 0;
    s->x = 7;
    s->z = 7;
    editor_snap_statue_to_gradient();
    EXPECT_EQ(s->x, 7);
    track_objects_free();
    // The editor is closed before track_terrain is freed, as it still points there. TearDown then
    // deals with the fixture's own terrain.
    editor_close();
    terrain_free(&track_terrain);
}

TEST_F(editor_test, save_writes_every_file_or_names_the_one_that_failed) {
    open();
    track_objects_create();
    stroke(1);
    ASSERT_EQ(editor_key('s', 1), 1);
    EXPECT_STREQ(editor_state.status, "Saved!");
    std::string hf = rvtest::read_file(home_file("terrain.hf"));
    // The height file begins with the size exponent, 4 for this terrain.
    EXPECT_EQ(hf.substr(0, 2), "4 ");
    EXPECT_FALSE(rvtest::read_file(home_file("edinfo")).size() > 0);  // no gradients yet, an empty file
    // A folder that can't be written: nothing claims success.
    std::snprintf(current_track.folder, sizeof current_track.folder, "blocked");
    // A plain file stands where the folder should be, so nothing can be created inside. Unlike a
    // permission bit, this also fails for a privileged user.
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/blocked"), "not a folder"));
    editor_key('s', 1);
    EXPECT_STREQ(editor_state.status, "Can't save 'billboards'");
    track_objects_free();
}

// ---- Mapping and view ----

TEST_F(editor_test, screen_to_world_and_pick_distance_by_zoom) {
    ASSERT_EQ(terrain_create_flat(&t, 4, 12.5f, 0.0f), 1);  // 400 ft across
    open();
    drawable_width = 801;
    // The shorter side sets the scale: 400 ft over 400 pixels is 1 ft per pixel, and the wider
    // side shows ground beyond the map. That is why pixel x 0 is world x -200. Half of the odd
    // width 801 is taken as 400.
    drawable_height = 400;
    editor_zoom_slider.value = 0;
    float p[2] = {400, 200};
    editor_screen_to_world(p);
    EXPECT_FLOAT_EQ(p[0], editor_state.centre_x);
    EXPECT_FLOAT_EQ(p[1], editor_state.centre_z);
    float q[2] = {0, 0};
    editor_screen_to_world(q);
    EXPECT_FLOAT_EQ(q[0], 200 - 400);
    EXPECT_FLOAT_EQ(q[1], 0);
    struct row {
        double zoom;
        float span, pick;
    } rows[] = {{0, 400, 4}, {3, 50, 1}, {8, 400.0f / 256, 1}, {2, 100, 1}};
    for (const row &r : rows) {
        editor_zoom_slider.value = r.zoom;
        EXPECT_FLOAT_EQ(editor_visible_span(), r.span) << r.zoom;
        EXPECT_FLOAT_EQ(editor_pick_distance(), r.pick) << r.zoom;
    }
    // The slider is a global that the fixture doesn't set, so the zoom is put back.
    editor_zoom_slider.value = 1;
}

TEST_F(editor_test, view_renders_offscreen_and_the_panel_hovers_dummy_between_buttons) {
    rvtest::gl_context gl(512, 512);
    ASSERT_TRUE(gl.ok()) << gl.error;
    for (int z = 0; z < 33; z++)
        for (int x = 0; x < 33; x++) h(x, z) = (float)x;
    open();
    view_extent[0] = view_extent[1] = 1.0f;
    cursor_x = 400;
    cursor_y = 300;
    editor_draw();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    gl.save_png(rvtest::render_output_path("editor_view.png"));
    std::vector<uint8_t> rgb = gl.read_pixels_rgb();
    // A blank or single-coloured picture would pass the GL error check, so the number of colours
    // is tested as well.
    EXPECT_GT(rvtest::distinct_colours(rgb), 4u);

    // Rows of 1.5 units of 8 pixels: the first button is 4..12, the second 16..24.
    cursor_x = 50;
    cursor_y = 8;
    editor_update();
    EXPECT_EQ(editor_state.hovered_widget, 0);
    cursor_y = 14;
    editor_update();
    // The gap between two buttons still belongs to the panel. The dummy catches the pointer there,
    // so a click doesn't fall through to the map; off the panel the value is -1.
    EXPECT_EQ(editor_state.hovered_widget, W_DUMMY);
    cursor_x = 300;
    editor_update();
    EXPECT_EQ(editor_state.hovered_widget, -1);
    // A click on "Lower" switches the mode and is left to the caller.
    cursor_x = 50;
    cursor_y = 20;
    EXPECT_EQ(editor_key(MOUSE_LEFT, 1), 0);
    EXPECT_EQ(editor_state.mode, MODE_LOWER);
    EXPECT_EQ(editor_key(MOUSE_LEFT, 0), 1);
    // Switching by the button pushes no level here because the terrain hasn't changed since the
    // first snapshot.
    EXPECT_EQ(editor_state.undo_levels, 1);
    // Mode-specific widgets outside their mode can't be hovered.
    EXPECT_EQ(editor_tile_slider.hit.x0, -1);
    // Every mode draws.
    for (int m = 0; m < EDITOR_MODE_COUNT; m++) {
        editor_state.mode = (editor_mode_code)m;
        editor_draw();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << m;
    }
}

}  // namespace
