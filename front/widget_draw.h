// The 4:3 virtual screen of the menus and its layout cursor, the widget
// colours and sizes, and the drawing of buttons, list rows, choices, sliders
// and text fields, each storing the window-pixel rectangle it was drawn in.
#pragma once

#include "core/settings.h"
#include "front/overlay.h"

// The drawing position in virtual units measured from the window's top-left
// corner (y grows upward, so the screen is at y 0 .. -height).
// The window-pixel size of one unit; py = -px.
struct pixels_per_unit {
    float px, py;
};

struct ui_colour_pair {
    float background[4];
    float text[4];
};
struct ui_theme_t {
    float standard_width;  // 15 units
    float frame;           // frame thickness t, 0.125 units
    ui_colour_pair normal, highlighted, row_on, row_off, go, go_highlighted, label, available, not_available;
    float backdrop[4];
};
// The colours and sizes every page is drawn with.
inline constexpr ui_theme_t ui_theme = {
    15.0f,
    0.125f,
    {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}},
    {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 0, 0, 1}},
    {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}},
    {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}},
    {{0, 1, 0, 0.3f}, {0.9f, 0.9f, 0.9f, 0.8f}},
    {{0, 1, 0, 0.8f}, {0.9f, 0.9f, 0.9f, 1}},
    {{0, 0, 0, 0.25f}, {0.9f, 0.9f, 0.9f, 1}},
    {{0, 1, 0, 0.5f}, {0.9f, 0.9f, 0.9f, 1}},
    {{1, 0, 0, 0.5f}, {0, 0, 0, 1}},
    {0.2f, 0.2f, 0.2f, 0.5f},
};

// Widths and pitches of the page layouts, in units.
constexpr float UI_LINE_PITCH = 1.375f;  // 1 + 3t between items
constexpr float UI_ROW_PITCH = 1.25f;    // 1 + 2t between list rows
constexpr float UI_HALF_WIDTH = 20.333334f;
constexpr float UI_RIGHT_COLUMN = 21.993334f;
constexpr float UI_FULL_WIDTH = 41.99667f;
constexpr float UI_LEFT_EDGE = 0.33f;

// The 4:3 frame of height u units with the drawing position at (x, y) in it;
// pushes the model-view matrix (overlay_end pops it).
void overlay_begin_4x3(float u, float x, float y, layout_cursor *cursor, pixels_per_unit *ppu);

// The rectangle of a widget of width w drawn at the cursor.
widget_rect widget_hit_rect(const layout_cursor *cursor, const pixels_per_unit *ppu, float width);

// A framed box of text (never read as a format) at the drawing position.
void draw_text_box(const char *text, const float text_colour[4], const float background[4], float min_width,
                   float align);
void draw_button(button_widget *button, int highlighted, const layout_cursor *cursor, const pixels_per_unit *ppu,
                 float width, float align);
void draw_button_coloured(button_widget *button, const layout_cursor *cursor, const pixels_per_unit *ppu, float width,
                          float align, const float text_colour[4], const float background[4]);
// A list row: shaded by bit 0 of the state when not highlighted.
void draw_toggle(button_widget *button, int highlighted, const layout_cursor *cursor, const pixels_per_unit *ppu,
                 float width, float align, int state);
void draw_choice(choice_widget *choice, int highlighted, const layout_cursor *cursor, const pixels_per_unit *ppu,
                 float width, float align, float split);
void draw_slider(slider_widget *slider, int highlighted, const layout_cursor *cursor, const pixels_per_unit *ppu,
                 float width, float align, float split);
void draw_text_field(text_field_widget *field, int highlighted, const layout_cursor *cursor, const pixels_per_unit *ppu,
                     float width, float align, float split);
void draw_text_caret(const text_field_widget *field, float r, float g, float b, int position);
// The width in units of a slider's value box.
float slider_value_width(const slider_widget *slider);
