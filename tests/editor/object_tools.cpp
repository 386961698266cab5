// The editor's object tools on a small flat track terrain: timing gate
// picks, moves and aims; billboard pick cycling, copies, painted rows and
// deletes; statue picks, drags, deletes, duplicates and interpolation; decal
// insertion by level, copies, the group transform, group membership, picks,
// drags and deletes, with the decal grid checked against the list.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "core/settings.h"
#include "core/util.h"
#include "editor/editor.h"
#include "editor/object_tools.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/objects.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "terrain/decal.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/shape.h"

namespace {

constexpr int MOUSE_LEFT = 0x2000;
constexpr float PI_F = 3.14159265f;

// n = 4: 33 x 33 samples 2 ft apart, 64 ft across, on the track's own
// terrain (statues and billboards stand on it). A 512-pixel window at Zoom 1
// shows 32 ft: 1/16 ft a pixel; the pick distance is 1 ft, the pick radius 0.5.
struct object_tools_test : ::testing::Test {
    rvtest::temp_dir home;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        console_clear();
        std::snprintf(current_track.folder, sizeof current_track.folder, "objtest");
        key_codes[KEY_MOUSE_LEFT] = MOUSE_LEFT;
        drawable_width = drawable_height = 512;
        editor_zoom_slider.value = 1;
        ASSERT_EQ(terrain_create_flat(&track_terrain, 4, 2.0f, 0.0f), 1);
        track_objects_create();
        editor_open(&track_terrain);
        editor_state.mode = MODE_TIMING_GATE;
    }
    void TearDown() override {
        editor_close();
        track_objects_free();
        std::free(checkpoints);
        checkpoints = nullptr;
        checkpoint_count = 0;
        terrain_free(&track_terrain);
    }
    // Puts the cursor over world (x, z); x and z multiples of 1/16 ft.
    static void aim(float x, float z) {
        cursor_x = (int)std::lround(256 + (x - editor_state.centre_x) * 16);
        cursor_y = (int)std::lround(256 + (z - editor_state.centre_z) * 16);
    }
    static void press(editor_mode_code mode, float x, float z) {
        editor_state.mode = mode;
        aim(x, z);
        editor_key(MOUSE_LEFT, 1);
    }
    // Drags to (x, z) with one tick there, and releases.
    static void drag_to(float x, float z) {
        aim(x, z);
        editor_update();
        editor_key(MOUSE_LEFT, 0);
    }
    static void gates(std::initializer_list<checkpoint> list) {
        checkpoint_count = (int)list.size();
        checkpoints = (checkpoint *)xmalloc(sizeof(checkpoint) * list.size());
        int i = 0;
        for (const checkpoint &g : list) checkpoints[i++] = g;
    }
    static billboard *bb(int i) { return growable_array_at<billboard>(&billboards, i); }
    static statue *st(int i) { return growable_array_at<statue>(&statues, i); }
    static decal *dc(int i) { return decal_at(&track_terrain, i); }
    // A decal of texture `picture` (a stand-in id) appended to the list and the grid.
    static int add_decal(int picture, float x, float z, float angle = 0.0f, float size = 2.0f) {
        if (!track_terrain.decals.items && !decal_storage_create(&track_terrain)) {
            ADD_FAILURE() << "no decal storage";
            return -1;
        }
        decal d{};
        d.texture = picture;
        d.x = x;
        d.z = z;
        d.size = size;
        d.aspect = 1.0f;
        d.angle = angle;
        d.sine = std::sin(angle);
        d.cosine = std::cos(angle);
        EXPECT_TRUE(growable_array_append(&track_terrain.decals, &d));
        decal_index_add(&track_terrain, track_terrain.decals.count - 1);
        return track_terrain.decals.count - 1;
    }
    static std::vector<int> textures() {
        std::vector<int> v;
        for (int i = 0; i < track_terrain.decals.count; i++) v.push_back(dc(i)->texture);
        return v;
    }
    static std::vector<int> group() {
        const growable_array &g = editor_state.decal_group;
        const int32_t *p = growable_array_at<int32_t>(&g, 0);
        return std::vector<int>(p, p + g.count);
    }
    // Every grid cell lists exactly the decals whose footprint overlaps it.
    static void expect_grid_matches_list() {
        terrain &t = track_terrain;
        std::set<int> want[DECAL_GRID_SIDE][DECAL_GRID_SIDE];
        for (int i = 0; i < t.decals.count; i++) {
            float hx, hz;
            decal_footprint(dc(i), &hx, &hz);
            auto cell = [&](float v) {
                int c = (int)std::floor(v / t.extent * (float)DECAL_GRID_SIDE);
                return c < 0 ? 0 : (c > DECAL_GRID_SIDE - 1 ? DECAL_GRID_SIDE - 1 : c);
            };
            for (int r = cell(dc(i)->z - hz); r <= cell(dc(i)->z + hz); r++)
                for (int c = cell(dc(i)->x - hx); c <= cell(dc(i)->x + hx); c++) want[r][c].insert(i);
        }
        for (int r = 0; r < DECAL_GRID_SIDE; r++)
            for (int c = 0; c < DECAL_GRID_SIDE; c++) {
                const growable_array &a = t.decal_grid[r][c];
                const int32_t *p = growable_array_at<int32_t>(&a, 0);
                std::vector<int> have(p, p + a.count);
                EXPECT_EQ(have, std::vector<int>(want[r][c].begin(), want[r][c].end())) << r << "," << c;
            }
    }
};

checkpoint gate(float x, float z, float dx, float dz, float radius) {
    checkpoint g{};
    g.position[0] = x;
    g.position[2] = z;
    g.direction[0] = dx;
    g.direction[2] = dz;
    g.radius = radius;
    return g;
}

// ---- Timing gates ----

TEST_F(object_tools_test, gate_press_by_centre_handle_and_front_side) {
    // Both centres lie within the pick radius of (20.125, 20); gate 1's handle
    // at (30, 40) lies behind gate 0's radius; direction lengths are not 1.
    gates({gate(20, 20, 2, 0, 10), gate(20.25f, 20, 0, 4, 20), gate(40, 40, 0, -1, 6)});
    struct row {
        float x, z;
        int gate, kind;
    } rows[] = {
        {20.125f, 20, 0, 1},  // two centres: the first in list order
        {30, 20, 0, 2},       // gate 0's handle, radius 10 along +x
        {20.25f, 40, 1, 2},   // gate 1's handle
        {40, 34, 2, 2},       // gate 2's handle, 6 ft along -z
        {25, 20, 0, 0},       // inside gate 0 in front of it: selected, not moved
        {15, 22, 1, 0},       // behind gate 0 but inside gate 1 in front of it
        {40, 43, -1, 0},      // inside gate 2 but behind it
        {60, 60, -1, 0},      // nothing
    };
    for (const row &r : rows) {
        editor_state.selected_gate = 2;
        editor_state.drag_kind = 7;
        press(MODE_TIMING_GATE, r.x, r.z);
        EXPECT_EQ(editor_state.selected_gate, r.gate) << r.x << " " << r.z;
        EXPECT_EQ(editor_state.drag_kind, r.kind) << r.x << " " << r.z;
        editor_key(MOUSE_LEFT, 0);
    }
    // A press alone moves nothing.
    EXPECT_FLOAT_EQ(checkpoints[0].position[0], 20);
    EXPECT_FLOAT_EQ(checkpoints[2].radius, 6);
}

TEST_F(object_tools_test, gate_drags_move_and_aim_unless_the_edit_lock_is_set) {
    gates({gate(20, 20, 1, 0, 10)});
    track_terrain.heights_edited = 0;
    press(MODE_TIMING_GATE, 20, 20);
    checkpoints[0].position[1] = 3;
    drag_to(24, 26);
    EXPECT_FLOAT_EQ(checkpoints[0].position[0], 24);
    EXPECT_FLOAT_EQ(checkpoints[0].position[1], 0);
    EXPECT_FLOAT_EQ(checkpoints[0].position[2], 26);
    EXPECT_EQ(track_terrain.heights_edited, 1);
    // Aiming at a point 30 ft away: direction to it, unnormalised, radius 30.
    press(MODE_TIMING_GATE, 34, 26);
    ASSERT_EQ(editor_state.drag_kind, 2);
    drag_to(24 + 18, 26 + 24);
    EXPECT_FLOAT_EQ(checkpoints[0].direction[0], 18);
    EXPECT_FLOAT_EQ(checkpoints[0].direction[1], 0);
    EXPECT_FLOAT_EQ(checkpoints[0].direction[2], 24);
    EXPECT_FLOAT_EQ(checkpoints[0].radius, 30);

    track_terrain.edits_locked = 1;
    press(MODE_TIMING_GATE, 24, 26);
    EXPECT_EQ(editor_state.selected_gate, 0);  // picking still works
    drag_to(10, 10);
    EXPECT_FLOAT_EQ(checkpoints[0].position[0], 24);
}

// ---- Billboards ----

TEST_F(object_tools_test, billboard_presses_cycle_through_the_billboards_under_the_cursor) {
    for (int i = 0; i < 4; i++)
        ASSERT_GE(billboard_add(i == 3 ? 40.0f : 10.0f, 0.25f * (float)i, 10, 4, 0.5f, nullptr), 0);
    editor_state.selected_billboard = 0;
    editor_state.last_placed_billboard = 3;
    int picks[4];
    for (int &p : picks) {
        press(MODE_BILLBOARDS, 10, 10.25f);
        p = editor_state.selected_billboard;
        EXPECT_EQ(editor_state.last_placed_billboard, -1);
        EXPECT_DOUBLE_EQ(editor_height_slider.value, 0.25 * p);
        drag_to(20, 20);  // a press that picked paints nothing
    }
    EXPECT_EQ(std::vector<int>(picks, picks + 4), (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(billboards.count, 4);
    // A selection past the end is clamped to the list: the search wraps to 0.
    editor_state.selected_billboard = 99;
    press(MODE_BILLBOARDS, 10, 10);
    EXPECT_EQ(editor_state.selected_billboard, 0);
}

TEST_F(object_tools_test, billboard_copies_and_painting_spacing) {
    for (int i = 0; i < 6; i++) ASSERT_GE(billboard_add(2.0f + (float)i, 1.5f, 2, 4, 0.5f, nullptr), 0);  // width 2 ft
    billboard *five = bb(5);
    five->tint[0] = 255, five->tint[1] = 128, five->tint[2] = 0, five->tint[3] = 40;
    ASSERT_GE(billboard_add(29, 0, 40, 1, 1, nullptr), 0);  // 6: stands in the painted row's way
    editor_state.selected_billboard = 5;
    editor_billboard_spacing_slider.value = 1;

    // A press on empty ground places a copy of billboard 5.
    press(MODE_BILLBOARDS, 20, 40);
    ASSERT_EQ(billboards.count, 8);
    EXPECT_EQ(editor_state.last_placed_billboard, 7);
    EXPECT_EQ(editor_state.selected_billboard, 5);
    const billboard *c = bb(7);
    EXPECT_FLOAT_EQ(c->x, 20);
    EXPECT_FLOAT_EQ(c->z, 40);
    EXPECT_FLOAT_EQ(c->y_offset, 1.5f);
    EXPECT_FLOAT_EQ(c->base_height, 1.5f);
    EXPECT_FLOAT_EQ(c->height, 4);
    EXPECT_FLOAT_EQ(c->aspect, 0.5f);
    EXPECT_EQ(c->tint[0], 255);
    EXPECT_EQ(c->tint[1], 128);
    EXPECT_EQ(c->tint[2], 0);
    EXPECT_EQ(c->tint[3], 255);  // alpha is not copied

    // Dragging 1/16 ft a tick along +x to x = 33: copies 2 ft apart, but none
    // within 2 ft of billboard 6 at x = 29.
    for (int k = 1; k <= 13 * 16; k++) {
        aim(20 + (float)k / 16, 40);
        editor_update();
    }
    editor_key(MOUSE_LEFT, 0);
    std::vector<float> xs;
    for (int i = 7; i < billboards.count; i++) xs.push_back(bb(i)->x);
    EXPECT_EQ(xs, (std::vector<float>{20, 22, 24, 26, 31, 33}));
    EXPECT_EQ(editor_state.last_placed_billboard, billboards.count - 1);
}

TEST_F(object_tools_test, billboard_delete_only_file_owned_and_the_selection_follows_the_list) {
    for (int i = 0; i < 6; i++) ASSERT_GE(billboard_add(4.0f * (float)(i + 1), 0, 10, 2, 1, nullptr), 0);
    first_file_billboard = 3;
    editor_state.mode = MODE_BILLBOARDS;
    aim(8, 10);  // billboard 1: before the file's
    editor_key('x', 1);
    EXPECT_EQ(billboards.count, 6);

    editor_state.selected_billboard = 5;
    editor_state.last_placed_billboard = 4;
    aim(20, 10);  // billboard 4
    EXPECT_EQ(editor_key(127, 1), 1);
    ASSERT_EQ(billboards.count, 5);
    EXPECT_EQ(billboard_sort_scratch.count, 2 * billboards.count);
    EXPECT_FLOAT_EQ(bb(4)->x, 24);
    EXPECT_EQ(editor_state.selected_billboard, 4);  // still the billboard at x = 24
    EXPECT_EQ(editor_state.last_placed_billboard, -1);
    // Deleting the selected one clears the selection: a press on empty ground then places nothing.
    aim(24, 10);
    editor_key('x', 1);
    EXPECT_EQ(editor_state.selected_billboard, -1);
    press(MODE_BILLBOARDS, 30, 30);
    EXPECT_EQ(billboards.count, 4);
    EXPECT_EQ(editor_state.last_placed_billboard, -1);
}

// ---- Statues ----

TEST_F(object_tools_test, statue_pick_takes_centres_before_handles) {
    statue_add(20, 0, 20, 0, nullptr, nullptr, nullptr);  // handle 4 ft along -z, at (20, 16)
    statue_add(20, 0, 16, 0, nullptr, nullptr, nullptr);  // its centre on statue 0's handle
    struct row {
        float x, z;
        int statue, kind;
    } rows[] = {{20, 16, 1, 1}, {20, 12, 1, 2}, {20.25f, 20.25f, 0, 1}, {40, 40, -1, 0}};
    for (const row &r : rows) {
        press(MODE_STATUES, r.x, r.z);
        EXPECT_EQ(editor_state.selected_statue, r.statue) << r.x << " " << r.z;
        EXPECT_EQ(editor_state.drag_kind, r.kind) << r.x << " " << r.z;
        editor_key(MOUSE_LEFT, 0);
    }
    // No selection: a duplicate does nothing.
    editor_key('d', 1);
    EXPECT_EQ(statues.count, 2);
}

TEST_F(object_tools_test, statue_drags_move_and_turn_by_the_angle_rules) {
    statue_add(20, 1, 20, 0, nullptr, nullptr, nullptr);
    press(MODE_STATUES, 20, 20);
    drag_to(30, 24);
    EXPECT_FLOAT_EQ(st(0)->x, 30);
    EXPECT_FLOAT_EQ(st(0)->z, 24);
    EXPECT_FLOAT_EQ(st(0)->base_height, 1);
    EXPECT_EQ(track_terrain.heights_edited, 1);
    // Turning: the heading from the cursor to the statue.
    struct row {
        float angle;   // before
        float expect;  // after turning with the cursor 10 ft along -x of the statue
    } rows[] = {{0, PI_F / 2}, {3.5f, 3.5f}, {-7.0f, PI_F / 2 - 4 * PI_F}, {-1, PI_F / 2}};
    for (const row &r : rows) {
        st(0)->angle = r.angle;
        editor_state.selected_statue = 0;
        editor_state.drag_kind = 2;
        editor_state.left_button = 1;
        aim(20, 24);
        editor_update();
        EXPECT_NEAR(st(0)->angle, r.expect, 1e-5) << r.angle;
    }
    // Turning to straight behind wraps into [-pi, pi).
    st(0)->angle = 0;
    aim(30, 34);
    editor_update();
    EXPECT_NEAR(std::fabs(st(0)->angle), PI_F, 1e-5);
    editor_key(MOUSE_LEFT, 0);

    track_terrain.edits_locked = 1;
    press(MODE_STATUES, 30, 24);
    EXPECT_EQ(editor_state.selected_statue, 0);
    drag_to(2, 2);
    EXPECT_FLOAT_EQ(st(0)->x, 30);
}

TEST_F(object_tools_test, statue_delete_and_duplicate_respect_the_lock_and_the_gate_pieces) {
    statue_add(10, 0, 10, 0, nullptr, nullptr, nullptr);  // 0: a gate piece
    first_file_statue = 1;
    for (int i = 1; i < 5; i++)
        statue_add(10.0f + 4.0f * (float)i, 0.5f, 10, 0.25f * (float)i, nullptr, nullptr, "@haybale.shp");
    ASSERT_NE(st(1)->sphere_set, nullptr);
    editor_state.mode = MODE_STATUES;

    // A gate piece can be picked but not deleted.
    press(MODE_STATUES, 10, 10);
    EXPECT_EQ(editor_state.selected_statue, 0);
    editor_key(MOUSE_LEFT, 0);
    editor_key('x', 1);
    EXPECT_EQ(statues.count, 5);

    // Duplicate: the cursor's place, the selected one's y offset, angle and names.
    editor_state.selected_statue = 3;
    aim(40, 40);
    track_terrain.edits_locked = 1;
    editor_key('d', 1);
    EXPECT_EQ(statues.count, 5);
    track_terrain.edits_locked = 0;
    editor_key('d', 1);
    ASSERT_EQ(statues.count, 6);
    EXPECT_FLOAT_EQ(st(5)->x, 40);
    EXPECT_FLOAT_EQ(st(5)->z, 40);
    EXPECT_FLOAT_EQ(st(5)->y_offset, 0.5f);
    EXPECT_FLOAT_EQ(st(5)->base_height, 0.5f);
    EXPECT_FLOAT_EQ(st(5)->angle, 0.75f);
    ASSERT_NE(st(5)->sphere_set, nullptr);
    EXPECT_STREQ(shape_name(st(5)->sphere_set), "@haybale.shp");
    EXPECT_NE(st(5)->sphere_set, st(3)->sphere_set);  // a private copy
    EXPECT_EQ(editor_state.selected_statue, 3);
    int cell = statue_grid_cell(40) * STATUE_GRID_SIDE + statue_grid_cell(40);
    const int32_t *listed = growable_array_at<int32_t>(&statue_grid[cell], 0);
    EXPECT_EQ(listed[statue_grid[cell].count - 1], 5);

    // Deleting a statue before the selected one: the selection follows it.
    aim(18, 10);  // statue 2
    track_terrain.edits_locked = 1;
    editor_key('x', 1);
    EXPECT_EQ(statues.count, 6);
    track_terrain.edits_locked = 0;
    editor_key(127, 1);
    ASSERT_EQ(statues.count, 5);
    EXPECT_EQ(editor_state.selected_statue, 2);
    EXPECT_FLOAT_EQ(st(2)->x, 22);
    // Deleting the selected one clears it; a duplicate then does nothing.
    aim(22, 10);
    editor_key('x', 1);
    EXPECT_EQ(statues.count, 4);
    EXPECT_EQ(editor_state.selected_statue, -1);
    editor_key('d', 1);
    EXPECT_EQ(statues.count, 4);
}

TEST_F(object_tools_test, statues_interpolate_by_the_match_rule) {
    mesh_part *fence = reinterpret_cast<mesh_part *>(&home), *post = reinterpret_cast<mesh_part *>(&fence);
    for (int i = 0; i < 5; i++) statue_add(4.0f * (float)i, 0, 2.0f * (float)i, 0.5f, nullptr, nullptr, nullptr);
    for (int i = 0; i < 5; i++) st(i)->model = fence;
    st(4)->x = 40;
    st(4)->z = 30;
    editor_state.mode = MODE_STATUES;
    aim(50, 50);

    // Third from last: only the one statue between it and the last moves, to the midpoint.
    editor_state.selected_statue = 2;
    st(3)->base_height = 7;
    editor_key('i', 1);
    EXPECT_FLOAT_EQ(st(3)->x, (8 + 40) / 2.0f);
    EXPECT_FLOAT_EQ(st(3)->z, (4 + 30) / 2.0f);
    EXPECT_FLOAT_EQ(st(3)->base_height, 0);
    EXPECT_FLOAT_EQ(st(3)->angle, 0.5f);
    // From the first: even steps.
    editor_state.selected_statue = 0;
    editor_key('i', 1);
    for (int i = 1; i < 4; i++) {
        EXPECT_FLOAT_EQ(st(i)->x, 10.0f * (float)i) << i;
        EXPECT_FLOAT_EQ(st(i)->z, 7.5f * (float)i) << i;
    }
    // Second from last: fewer than two follow it.
    st(3)->x = 1;
    editor_state.selected_statue = 3;
    editor_key('i', 1);
    EXPECT_FLOAT_EQ(st(3)->x, 1);
    // A different model (or texture) anywhere after the selected one.
    editor_state.selected_statue = 0;
    st(4)->model = post;
    editor_key('i', 1);
    EXPECT_STREQ(editor_state.status, "Bad match for interpolate!");
    EXPECT_FLOAT_EQ(st(3)->x, 1);
    st(4)->model = fence;
    st(2)->texture = 9;
    editor_key('i', 1);
    EXPECT_STREQ(editor_state.status, "Bad match for interpolate!");
    EXPECT_FLOAT_EQ(st(3)->x, 1);
    st(2)->texture = 0;
    // The edit lock.
    track_terrain.edits_locked = 1;
    editor_key('i', 1);
    EXPECT_FLOAT_EQ(st(3)->x, 1);
    for (int i = 0; i < 5; i++) st(i)->model = nullptr;
}

// ---- Decals ----

TEST_F(object_tools_test, decal_insert_index_by_level) {
    for (int picture : {1, 1, 2, 2, 2, 1}) add_decal(picture, 10, 10);
    struct row {
        int level, reference, index;
    } rows[] = {
        {LEVEL_TOP, 3, 6},           {LEVEL_BOTTOM, 3, 0},        {LEVEL_UNDER_CURRENT, 3, 2},
        {LEVEL_OVER_CURRENT, 3, 5},  {LEVEL_UNDER_CURRENT, 1, 0},  // the run reaches the list's start
        {LEVEL_OVER_CURRENT, 1, 2},  {LEVEL_OVER_CURRENT, 5, 6},   // the run reaches the top: append
        {LEVEL_UNDER_CURRENT, 5, 5}, {LEVEL_UNDER_CURRENT, 2, 2}, {LEVEL_OVER_CURRENT, 2, 5},
    };
    for (const row &r : rows) {
        editor_level_choice.selected = r.level;
        EXPECT_EQ(decal_insert_index(r.reference), r.index) << r.level << " " << r.reference;
    }
    editor_level_choice.selected = LEVEL_OVER_CURRENT;
}

TEST_F(object_tools_test, decal_copies_go_in_by_level_with_the_group_and_the_grid_follows) {
    add_decal(1, 10, 10);        // 0
    add_decal(2, 12, 12, 0.5f);  // 1
    add_decal(2, 40, 12);        // 2: in the group
    add_decal(1, 50, 50);        // 3
    editor_state.selected_decal = 1;
    editor_state.decal_group.count = 0;
    int member = 2;
    ASSERT_TRUE(growable_array_append(&editor_state.decal_group, &member));
    editor_orientation_choice.selected = ORIENT_COPY;
    editor_level_choice.selected = LEVEL_UNDER_CURRENT;
    editor_decal_spacing_slider.value = 0.75;

    // At spacing: 0.75 x size 2 from decal 1 towards the cursor, with its angle.
    editor_state.mode = MODE_DECALS;
    aim(12, 20);
    editor_key('d', 1);
    // The copy goes under the run 1..2 (at 1), the group member's copy under
    // its own run, which now starts at 1 too.
    EXPECT_EQ(textures(), (std::vector<int>{1, 2, 2, 2, 2, 1}));
    EXPECT_EQ(editor_state.selected_decal, 2);
    const decal *n = dc(2);
    EXPECT_FLOAT_EQ(n->x, 12);
    EXPECT_FLOAT_EQ(n->z, 13.5f);
    EXPECT_FLOAT_EQ(n->angle, 0.5f);
    EXPECT_FLOAT_EQ(n->sine, std::sin(0.5f));
    EXPECT_EQ(group(), (std::vector<int>{1}));
    // The group's copy stands to the copy as decal 2 stood to decal 1; the originals stay.
    EXPECT_FLOAT_EQ(dc(1)->x, 40);
    EXPECT_FLOAT_EQ(dc(1)->z, 13.5f);
    EXPECT_FLOAT_EQ(dc(3)->x, 12);  // the old selected decal
    EXPECT_FLOAT_EQ(dc(4)->x, 40);  // the old member
    EXPECT_FLOAT_EQ(dc(4)->z, 12);
    expect_grid_matches_list();

    // Top and Bottom; a press on empty ground places the copy at the cursor.
    editor_level_choice.selected = LEVEL_TOP;
    editor_state.decal_group.count = 0;
    press(MODE_DECALS, 30, 30);
    editor_key(MOUSE_LEFT, 0);
    EXPECT_EQ(editor_state.drag_kind, 0);
    EXPECT_EQ(editor_state.selected_decal, 6);
    EXPECT_FLOAT_EQ(dc(6)->x, 30);
    EXPECT_FLOAT_EQ(dc(6)->z, 30);
    editor_level_choice.selected = LEVEL_BOTTOM;
    press(MODE_DECALS, 20, 30);
    editor_key(MOUSE_LEFT, 0);
    EXPECT_EQ(editor_state.selected_decal, 0);
    EXPECT_FLOAT_EQ(dc(0)->x, 20);
    EXPECT_EQ(textures(), (std::vector<int>{2, 1, 2, 2, 2, 2, 1, 2}));
    expect_grid_matches_list();
    editor_level_choice.selected = LEVEL_OVER_CURRENT;
    editor_orientation_choice.selected = ORIENT_FLOW;
}

TEST_F(object_tools_test, decal_copy_orientations) {
    add_decal(1, 20, 20, 0.0f, 4.0f);
    editor_state.selected_decal = 0;
    editor_level_choice.selected = LEVEL_TOP;
    editor_decal_spacing_slider.value = 1;
    struct row {
        int orientation, at_spacing;
        float qx, qz;
        float x, z, angle;
    } rows[] = {
        // Flow: the copy points from the cursor back towards the decal.
        {ORIENT_FLOW, 0, 30, 20, 30, 20, -PI_F / 2},
        // Flow2 from the decal's back end E = (20, 18): heading back towards E,
        // the copy's centre half a spacing beyond the cursor along it.
        {ORIENT_FLOW2, 0, 20, 10, 20, 12, 0},
        {ORIENT_FLOW2, 1, 20, 10, 20, 16, 0},
        // At spacing with the cursor on the centre: along the decal's own heading.
        {ORIENT_COPY, 1, 20, 20, 20, 24, 0},
    };
    for (const row &r : rows) {
        editor_orientation_choice.selected = r.orientation;
        editor_state.selected_decal = 0;
        aim(r.qx, r.qz);
        decal_place_copy(r.at_spacing);
        const decal *n = dc(track_terrain.decals.count - 1);
        EXPECT_NEAR(n->x, r.x, 1e-5) << r.orientation << " " << r.at_spacing;
        EXPECT_NEAR(n->z, r.z, 1e-5) << r.orientation << " " << r.at_spacing;
        EXPECT_NEAR(n->angle, r.angle, 1e-6) << r.orientation << " " << r.at_spacing;
        EXPECT_EQ(editor_state.selected_decal, track_terrain.decals.count - 1);
    }
    // Random (and Uphill on flat ground): the editor's 15-bit generator, seeded.
    for (int orientation : {ORIENT_RANDOM, ORIENT_UPHILL}) {
        editor_orientation_choice.selected = orientation;
        editor_random_seed(77);
        int draw = editor_random15();
        editor_random_seed(77);
        editor_state.selected_decal = 0;
        decal_place_copy(0);
        const decal *n = dc(track_terrain.decals.count - 1);
        EXPECT_FLOAT_EQ(n->angle, (float)draw * 0.000030518509f * 6.2831855f - 3.1415927f) << orientation;
        EXPECT_FLOAT_EQ(n->cosine, std::cos(n->angle));
    }
    // Uphill on a slope: the heading of the ground's fall line, downhill x here.
    for (int i = 0; i < 33 * 33; i++) track_terrain.heights[i] = -(float)(i % 33);
    editor_orientation_choice.selected = ORIENT_UPHILL;
    editor_state.selected_decal = 0;
    decal_place_copy(0);
    EXPECT_NEAR(dc(track_terrain.decals.count - 1)->angle, PI_F / 2, 1e-4);
    // No valid selection: nothing.
    int count = track_terrain.decals.count;
    editor_state.selected_decal = count;
    decal_place_copy(1);
    EXPECT_EQ(track_terrain.decals.count, count);
    editor_orientation_choice.selected = ORIENT_FLOW;
    editor_level_choice.selected = LEVEL_OVER_CURRENT;
}

TEST_F(object_tools_test, decal_group_transform_scales_offsets_turns_and_wraps_angles) {
    add_decal(1, 20, 20, 0.0f);         // 0: the reference
    add_decal(1, 28, 20, 2.3f, 3.0f);   // 1
    add_decal(2, 20, 36, -0.5f, 5.0f);  // 2
    add_decal(2, 50, 50, 1.0f, 1.0f);   // 3: not in the group
    editor_state.selected_decal = 0;
    for (int m : {1, 2}) ASSERT_TRUE(growable_array_append(&editor_state.decal_group, &m));

    // '{' pulls the group to 15/16 of its distances; angles and sizes stay.
    editor_state.mode = MODE_DECALS;
    aim(60, 60);
    editor_key('{', 1);
    EXPECT_FLOAT_EQ(dc(1)->x, 20 + 8 * 0.9375f);
    EXPECT_FLOAT_EQ(dc(1)->z, 20);
    EXPECT_FLOAT_EQ(dc(2)->z, 20 + 16 * 0.9375f);
    EXPECT_FLOAT_EQ(dc(1)->angle, 2.3f);
    EXPECT_FLOAT_EQ(dc(1)->size, 3.0f);
    EXPECT_FLOAT_EQ(dc(3)->x, 50);
    editor_key('}', 1);
    EXPECT_NEAR(dc(1)->x, 28, 1e-4);

    // Turning the reference by 1 radian about its centre: members turn with
    // it, 2.3 + 1 = 3.3 wraps to 3.3 - 2 pi.
    decal old = *dc(0), now = *dc(0);
    now.angle = 1.0f;
    now.x = 10;
    float x1 = dc(1)->x - 20, z1 = dc(1)->z - 20;
    decal_group_transform(&old, &now, 1.0f);
    EXPECT_NEAR(dc(1)->angle, 3.3f - 2 * PI_F, 1e-5);
    EXPECT_NEAR(dc(1)->sine, std::sin(3.3f), 1e-5);
    EXPECT_NEAR(dc(2)->angle, 0.5f, 1e-6);
    EXPECT_NEAR(dc(1)->x, 10 + std::cos(1.0f) * x1 + std::sin(1.0f) * z1, 1e-4);
    EXPECT_NEAR(dc(1)->z, 20 - std::sin(1.0f) * x1 + std::cos(1.0f) * z1, 1e-4);
    expect_grid_matches_list();
}

TEST_F(object_tools_test, decal_pick_and_group_membership) {
    add_decal(1, 20, 20);            // 0; handle 4 ft along -z at (20, 16)
    add_decal(1, 30, 20);            // 1
    add_decal(2, 40, 20, PI_F / 2);  // 2; handle at (36, 20)
    editor_state.selected_decal = 0;
    editor_state.mode = MODE_DECALS;
    // 'm' toggles the decal under the cursor; the selected one never joins.
    aim(30, 20);
    editor_key('m', 1);
    EXPECT_EQ(group(), (std::vector<int>{1}));
    aim(20, 20);
    editor_key('m', 1);
    EXPECT_EQ(group(), (std::vector<int>{1}));
    aim(36, 20);  // decal 2 by its handle
    editor_key('m', 1);
    EXPECT_EQ(group(), (std::vector<int>{1, 2}));
    aim(30, 20);
    editor_key('m', 1);
    EXPECT_EQ(group(), (std::vector<int>{2}));
    // 'M' adds every decal within the brush (4 ft here) and removes none.
    aim(33, 20);
    editor_key('M', 1);
    EXPECT_EQ(group(), (std::vector<int>{2, 1}));

    // Picking the selected decal again keeps the group; another empties it.
    press(MODE_DECALS, 20, 20);
    EXPECT_EQ(editor_state.drag_kind, 1);
    editor_key(MOUSE_LEFT, 0);
    EXPECT_EQ(group().size(), 2u);
    press(MODE_DECALS, 36, 20);
    EXPECT_EQ(editor_state.selected_decal, 2);
    EXPECT_EQ(editor_state.drag_kind, 2);
    editor_key(MOUSE_LEFT, 0);
    EXPECT_TRUE(group().empty());

    // "Hide different" with no selection: pick, group and delete find nothing,
    // and the copy the pick tries does nothing.
    editor_hide_different_choice.selected = 1;
    editor_state.selected_decal = -1;
    press(MODE_DECALS, 20, 20);
    editor_key(MOUSE_LEFT, 0);
    EXPECT_EQ(editor_state.selected_decal, -1);
    EXPECT_EQ(track_terrain.decals.count, 3);
    editor_key('m', 1);
    EXPECT_TRUE(group().empty());
    editor_key('x', 1);
    EXPECT_EQ(track_terrain.decals.count, 3);
    // With a selection only its own picture counts.
    editor_state.selected_decal = 2;
    press(MODE_DECALS, 20, 20);
    editor_key(MOUSE_LEFT, 0);
    EXPECT_EQ(track_terrain.decals.count, 4);  // a copy of decal 2 at the cursor, over it
    EXPECT_EQ(editor_state.selected_decal, 3);
    EXPECT_FLOAT_EQ(dc(3)->x, 20);
    editor_hide_different_choice.selected = 0;
}

TEST_F(object_tools_test, decal_drags_move_turn_and_lay_copies) {
    add_decal(1, 20, 20);  // 0
    add_decal(1, 24, 20);  // 1: in the group
    editor_state.selected_decal = 0;
    int m = 1;
    ASSERT_TRUE(growable_array_append(&editor_state.decal_group, &m));
    editor_orientation_choice.selected = ORIENT_COPY;
    editor_level_choice.selected = LEVEL_TOP;

    // A move by less than 0.001 in both axes leaves the decal, and its grid entry, alone.
    press(MODE_DECALS, 20, 20);
    dc(0)->x = 20.0005f;
    // A witness: decal 0 out of its cell; a drag that touched the index would put it back.
    decal_index_remove(&track_terrain, 0);
    editor_update();
    EXPECT_FLOAT_EQ(dc(0)->x, 20.0005f);
    const growable_array &cell = track_terrain.decal_grid[2][2];
    const int32_t *listed = growable_array_at<int32_t>(&cell, 0);
    EXPECT_EQ(std::count(listed, listed + cell.count, 0), 0);
    dc(0)->x = 20;
    decal_index_add(&track_terrain, 0);

    // Moving carries the group along.
    drag_to(30, 40);
    EXPECT_FLOAT_EQ(dc(0)->x, 30);
    EXPECT_FLOAT_EQ(dc(0)->z, 40);
    EXPECT_FLOAT_EQ(dc(1)->x, 34);
    EXPECT_FLOAT_EQ(dc(1)->z, 40);
    expect_grid_matches_list();
    // Turning by the handle: the heading from the cursor to the decal; the group turns about it.
    press(MODE_DECALS, 30, 36);
    ASSERT_EQ(editor_state.drag_kind, 2);
    drag_to(26, 40);
    EXPECT_NEAR(dc(0)->angle, PI_F / 2, 1e-6);
    EXPECT_NEAR(dc(0)->sine, 1, 1e-6);
    EXPECT_NEAR(dc(1)->x, 30, 1e-4);
    EXPECT_NEAR(dc(1)->z, 36, 1e-4);
    EXPECT_NEAR(dc(1)->angle, PI_F / 2, 1e-6);
    expect_grid_matches_list();

    // Laying copies: a press on empty ground places one; holding on, another
    // each time the cursor is more than "Spacing" x size from the newest.
    editor_state.decal_group.count = 0;
    editor_decal_spacing_slider.value = 1;  // 2 ft
    press(MODE_DECALS, 10, 10);
    EXPECT_EQ(track_terrain.decals.count, 3);
    for (int k = 1; k <= 5 * 16; k++) {
        aim(10 + (float)k / 16, 10);
        editor_update();
    }
    editor_key(MOUSE_LEFT, 0);
    std::vector<float> xs;
    for (int i = 2; i < track_terrain.decals.count; i++) xs.push_back(dc(i)->x);
    EXPECT_EQ(xs, (std::vector<float>{10, 12.0625f, 14.125f}));
    expect_grid_matches_list();
    editor_orientation_choice.selected = ORIENT_FLOW;
    editor_level_choice.selected = LEVEL_OVER_CURRENT;
}

TEST_F(object_tools_test, decal_delete_reselects_the_highest_of_the_same_picture) {
    for (int picture : {1, 2, 1, 2, 1, 2}) add_decal(picture, 10 + 5.0f * (float)track_terrain.decals.count, 10);
    add_decal(1, 35, 10);  // 6, on top of decal 5's neighbour at 35
    editor_state.mode = MODE_DECALS;
    editor_state.selected_decal = 2;
    int members[3] = {3, 4, 6};
    for (int &mm : members) ASSERT_TRUE(growable_array_append(&editor_state.decal_group, &mm));

    // Deleting another decal keeps the selection (shifted) and shifts the group.
    aim(10, 10);
    editor_key('x', 1);
    EXPECT_EQ(textures(), (std::vector<int>{2, 1, 2, 1, 2, 1}));
    EXPECT_EQ(editor_state.selected_decal, 1);
    EXPECT_EQ(group(), (std::vector<int>{2, 3, 5}));
    expect_grid_matches_list();
    // Deleting the selected one (picture 1) selects the highest picture-1 decal and empties the group.
    aim(20, 10);
    editor_key(127, 1);
    EXPECT_EQ(textures(), (std::vector<int>{2, 2, 1, 2, 1}));
    EXPECT_EQ(editor_state.selected_decal, 4);
    EXPECT_TRUE(group().empty());
    expect_grid_matches_list();
    // 'X' with the brush (4 ft) takes every decal within it of the cursor: 25 and 30.
    aim(27.5f, 10);
    editor_key('X', 1);
    EXPECT_EQ(textures(), (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(editor_state.selected_decal, 2);  // still the decal at 35
    // Both decals at 35; the last of picture 1 gone: no selection.
    aim(35, 10);
    editor_key('x', 1);
    EXPECT_EQ(textures(), (std::vector<int>{2}));
    EXPECT_EQ(editor_state.selected_decal, -1);
    expect_grid_matches_list();
}

TEST_F(object_tools_test, a_track_without_decals_has_no_decal_tools) {
    ASSERT_EQ(track_terrain.decals.items, nullptr);
    press(MODE_DECALS, 20, 20);
    drag_to(30, 30);
    for (int key : {'x', 'X', 'd', 'm', 'M', '{', '}'}) EXPECT_EQ(editor_key(key, 1), 1);
    EXPECT_EQ(track_terrain.decals.items, nullptr);
}

TEST_F(object_tools_test, decal_arrows_are_drawn_near_the_cursor_only) {
    rvtest::gl_context gl(512, 512);
    ASSERT_TRUE(gl.ok()) << gl.error;
    view_extent[0] = view_extent[1] = 1.0f;
    add_decal(1, 34, 34, 0.3f);
    add_decal(2, 30, 34, 1.0f);
    editor_state.selected_decal = 0;
    editor_state.mode = MODE_DECALS;
    aim(34, 34);
    auto white_pixels = [&] {
        editor_draw();
        std::vector<uint8_t> rgb = gl.read_pixels_rgb();
        int n = 0;
        for (int y = 0; y < 512; y++)
            for (int x = 200; x < 512; x++) {  // right of the panel
                const uint8_t *p = &rgb[(y * 512 + x) * 3];
                n += p[0] == 255 && p[1] == 255 && p[2] == 255;
            }
        return n;
    };
    EXPECT_GT(white_pixels(), 50);  // the selected decal's white arrow
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    gl.save_png(rvtest::render_output_path("editor_decal_arrows.png"));
    // Hidden without a selection under "Hide different".
    editor_hide_different_choice.selected = 1;
    editor_state.selected_decal = -1;
    EXPECT_EQ(white_pixels(), 0);
    editor_hide_different_choice.selected = 0;
}

}  // namespace
