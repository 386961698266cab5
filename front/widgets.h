// The menus' widget records (buttons, choices, sliders, text fields), which
// are at the same time the program's settings, their key handlers and their
// setters from text; the graphics presets and the Video Mode choice.
#pragma once

#include "core/settings.h"

// The navigation key codes the widgets and menus answer to, resolved from
// their key names when the bindings open: up, down, left, right, enter,
// keypad enter, esc, pause, cursor-left, cursor-right, page up, page down.
enum {
    KEY_UP,
    KEY_DOWN,
    KEY_LEFT,
    KEY_RIGHT,
    KEY_ENTER,
    KEY_KP_ENTER,
    KEY_ESC,
    KEY_PAUSE,
    KEY_MOUSE_LEFT,
    KEY_MOUSE_RIGHT,
    KEY_PAGE_UP,
    KEY_PAGE_DOWN,
    KEY_CODE_COUNT
};
extern int key_codes[KEY_CODE_COUNT];
// 1 when the input code is the one bound to key_codes[which] (never for an unbound key).
int key_is(int code, int which);

// The mouse position in window pixels, set once per frame by the frame loop.
extern int cursor_x;
extern int cursor_y;
// The drawable's size in pixels, set every frame by the frame loop.
extern int drawable_width;
extern int drawable_height;

// The drag code the frame loop sends while the left button is held and the
// mouse moves.
constexpr int WIDGET_DRAG_CODE = 16;

// Key handlers: one input code each (key codes are those of key_codes).
int button_key(const button_widget *button, int code);  // 1 when activated
void choice_key(choice_widget *choice, int code);
void slider_key(slider_widget *slider, int code);
void text_field_key(text_field_widget *field, int code);

// The text of the choice's selected option; null when it has none (no
// options, the value out of range, or a missing entry).
const char *widget_choice_text(const choice_widget *choice);

// Mouse tests, strictly inside.
int mouse_in_rect(const widget_rect *rect);
// Index of the first rectangle of a null-terminated list that holds the
// mouse, else -1.
int mouse_hit_list(const widget_rect *const *items);
// Sets all four coordinates to -1.
void widget_rect_reset(widget_rect *rect);

// ---- The settings ----

// New Race and related pages.
extern choice_widget track_choice;  // options = track descriptions
// Makes `count` tracks the ones the race knows and the New Race page offers,
// the first chosen; the arrays stay the caller's (null and 0 for none).
void track_list_use(char **folders, char **descriptions, int count);
extern choice_widget record_demo_choice;          // No, Yes
extern choice_widget robot_skill_choice;          // Novice, Amateur, Expert
extern choice_widget gate_choices[40];            // Empty, Human, Robot, Robot (2 stroke), Robot (4 stroke)
extern slider_widget minutes_slider;              // 0..60
extern slider_widget laps_slider;                 // 0..50
extern slider_widget ghost_fade_distance_slider;  // 0..40
extern choice_widget time_trial_abort_choice;     // Backing Up Aborts Attempt: No, Yes
extern choice_widget playback_mode_choice;        // Playback Only, Race Against
extern text_field_widget server_text_field;       // at most 127 characters

// Graphics/Sound Setup.
extern choice_widget video_mode_choice;             // "Default Fullscreen", "Windowed", "%dx%d"...
extern choice_widget hide_rider_choice;             // No, Yes
extern choice_widget rigid_camera_choice;           // No, Yes
extern slider_widget fov_slider;                    // Field Of View 10..170
extern slider_widget first_person_height_slider;    // 0..1
extern slider_widget first_person_angle_slider;     // 0..40
extern slider_widget third_person_height_slider;    // 0..20
extern slider_widget third_person_distance_slider;  // 5..40
extern slider_widget volume_slider;                 // 0..10
extern slider_widget competitor_volume_slider;      // 0..10

// Advanced Graphics Setup: the twelve quality settings.
extern slider_widget ground_detail_slider;  // Ground Geometric Detail
extern slider_widget ground_texture_levels_slider;
extern choice_widget ground_texture_resolution_choice;  // 32x32 .. 1024x1024
extern choice_widget ground_mipmaps_choice;             // No, Yes
extern choice_widget texture_compress_choice;           // No, Yes, Always
extern choice_widget terrain_method_choice;  // Software, Hardware/Copy, Hardware/Direct, Shaders/Copy, Shaders/Direct
extern choice_widget use_shaders_choice;     // No, Yes
extern slider_widget model_detail_slider;    // Model Geometric Detail
extern slider_widget model_texture_detail_slider;
extern slider_widget roost_density_slider;
extern choice_widget lens_flares_choice;  // No, Yes
extern choice_widget reflections_choice;  // No, Yes

// Plain settings of the front end.
extern int billboard_optimize_lookahead;  // 8

// ---- Presets and video modes ----

enum { PRESET_COMPATIBILITY, PRESET_HIGH_FPS, PRESET_NORMAL, PRESET_HIGH_DETAIL, PRESET_COUNT };
// Copies a preset column into the twelve quality settings.
void graphics_preset_apply(int preset);
void graphics_preset_compatibility();
// The last preset whose column the twelve settings equal, or -1 (custom).
int graphics_preset_matching();

// Fills the Video Mode choice: "Default Fullscreen", "Windowed", then
// "%dx%d" for every display mode with the first mode's depth; and the sizes
// (0 x 0 for the first two). The selected option is left alone.
void build_video_mode_list();
extern int (*video_mode_sizes)[2];
extern int video_mode_count;
