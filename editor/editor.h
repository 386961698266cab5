// The in-game track editor: its one state record with the height snapshot
// and the undo ring, the side panel's widget records (which are at the same
// time its settings), opening and closing over the loaded terrain, the key
// and mouse handler, undo, the per-tick update with the terrain brush and
// Snap, the snapshot samplers, the widget actions and saving the track.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "platform/array.h"
#include "race/gate_sequence.h"

struct terrain;

enum editor_mode_code {
    MODE_RAISE,
    MODE_LOWER,
    MODE_SMOOTH,
    MODE_SMUDGE,
    MODE_SNAP,
    MODE_LINEAR_PAINT,
    MODE_LINEAR_ADD,
    MODE_RADIAL_PAINT,
    MODE_RADIAL_ADD,
    MODE_GRADIENT_PLACEMENT,
    MODE_GRADIENT_EDIT,
    MODE_TIMING_GATE,
    MODE_BILLBOARDS,
    MODE_STATUES,
    MODE_TILEMAP,
    MODE_DECALS,
    EDITOR_MODE_COUNT
};

// Indices into editor_widgets; 0..15 are the mode buttons.
enum editor_widget_index {
    W_SUBMODE = 16,
    W_SAVE,
    W_ZOOM,
    W_STRENGTH,
    W_FOCUS,
    W_RADIUS,
    W_BILLBOARD_SPACING,
    W_HEIGHT,
    W_NEW_GRADIENT,
    W_COPY_GRADIENT,
    W_SEGMENT_TYPE,
    W_GRANULARITY,
    W_SET_FROM_TERRAIN,
    W_FLATTEN,
    W_SET_SWITCH,
    W_CLEAR_SWITCH,
    W_TILE,
    W_SNAP_TO_GRADIENT,
    W_DECAL_SPACING,
    W_ORIENTATION,
    W_HIDE_DIFFERENT,
    W_LEVEL,
    W_DUMMY,
    EDITOR_WIDGET_COUNT
};

enum submode_code { SUBMODE_ASSIGN, SUBMODE_RAISE_ONLY, SUBMODE_LOWER_ONLY };

enum {
    UNDO_SLOTS = 8,
    LEFT_ON_MAP = 1,
    LEFT_ON_WIDGET = 65536,                     // plus the widget's index
    BRUSH_TICKS = 32,                           // ticks between brush applications while held
    SNAP_TICKS = 16,                            // ticks between Snap applications
    SWITCH_POINT_OFFSET = GATE_NO_SEGMENT_END,  // a gate entry that does not end a robot line segment
    EDITOR_STATUS_BYTES = 32,
};

struct undo_slot {
    uint8_t *shading;  // c * c * 3
    uint8_t *normals;  // c * c * 3, or null without a normal map
    float *heights;    // c * c
};

struct editor_state_t {
    int hovered_widget;
    char status_buffer[EDITOR_STATUS_BYTES];
    int last_cursor_x, last_cursor_y;
    terrain *ground;
    float *snapshot;
    int snapshot_stale;
    float centre_x, centre_z;
    int left_button;
    int panning;
    uint32_t tick_counter;
    float pan_last_x, pan_last_y;
    float anchor_x, anchor_z;
    editor_mode_code mode;
    int selected_gate;
    int drag_kind;
    float smudge_x, smudge_z;
    growable_array gradients;  // gradient
    int selected_point;
    int selected_gradient;
    int selected_billboard;
    int last_placed_billboard;
    int selected_statue;
    int selected_decal;
    growable_array decal_group;  // int32
    undo_slot undo[UNDO_SLOTS];
    int undo_index;
    int undo_levels;
    const char *status;
    // 1 while open (between editor_open and editor_close).
    int open;
};
extern editor_state_t editor_state;
// "--editor": the track loader sets the editor up and Tab includes its view.
extern int editor_flag;

// The side panel's widget records.
extern button_widget editor_mode_buttons[EDITOR_MODE_COUNT];
extern choice_widget editor_submode_choice;
extern button_widget editor_save_button;
extern slider_widget editor_zoom_slider, editor_strength_slider, editor_focus_slider, editor_radius_slider;
extern slider_widget editor_billboard_spacing_slider, editor_height_slider;
extern button_widget editor_new_gradient_button, editor_copy_gradient_button;
extern choice_widget editor_segment_type_choice;
extern slider_widget editor_granularity_slider;
extern button_widget editor_set_from_terrain_button, editor_flatten_button;
extern button_widget editor_set_switch_button, editor_clear_switch_button;
extern slider_widget editor_tile_slider;
extern button_widget editor_snap_to_gradient_button;
extern slider_widget editor_decal_spacing_slider;
extern choice_widget editor_orientation_choice, editor_hide_different_choice, editor_level_choice;
extern button_widget editor_dummy_button;
// The 39 hit rectangles in widget order, ended by null.
extern widget_rect *editor_widgets[EDITOR_WIDGET_COUNT + 1];

// Derived quantities (recomputed from the sliders at each use).
float editor_visible_span();
float editor_pixel_size();
float editor_brush_radius();
float editor_inner_radius();
float editor_strength();
float editor_pick_distance();
// The mouse cursor's point on the map, in world feet.
void editor_cursor_world(float *x, float *z);
// An angle into [-pi, pi): 2 pi frac((a + pi) / 2 pi) - pi.
float editor_wrap_angle(float a);
// Turns a statue to the wrapped heading theta and reseats it, unless it is
// one that faces the viewer (its angle at STATUE_FACING_ANGLE or above);
// 1 when it turned.
struct statue;
int editor_statue_turn(statue *s, float theta);

void editor_open(terrain *t);
void editor_close();
// Start-up: the editor opens on every track the race loads while the editor
// flag is set, and closes before that track is freed.
void editor_install_race_hooks();
void editor_take_snapshot();
// Undo one level (Backspace).
void editor_undo();

// Non-zero when the editor used the event (never for Tab).
int editor_key(int code, int down);
void editor_update();
void editor_widget_action(int code);

// One application of the brush (the raise, lower, smooth, smudge, paint and
// add modes) and of Snap under world (qx, qz).
void editor_brush_apply(float qx, float qz);
void editor_snap_apply(float qx, float qz);
float snapshot_height_at_level(int level, int x, int z);
float snapshot_height_at_level_xz(int level, float wx, float wz);
// The mean of the snapshot over the disc of radius r (1..1024) around sample (x, z).
float snapshot_disc_mean(int x, int z, int r);

// Writes the track's files in order; 1 when all were written. The status
// reads "Saved!", or names the first file that failed.
int editor_save();
// "Set From Terrain" on the selected gradient.
void gradient_set_from_terrain();
void gradient_copy_selected();
// Gate entries of the selected gate: set (1) or clear (0) its switch point.
void editor_switch_point(int set);
// Places the selected statue on the selected gradient.
void editor_snap_statue_to_gradient();

// The editor's 15-bit random numbers (0..32767), seedable for tests.
void editor_random_seed(uint32_t seed);
int editor_random15();

// Drawing (editor/editor_view.cpp).
void editor_draw();
void editor_draw_statues();
void editor_screen_to_world(float point[2]);
