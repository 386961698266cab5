// The setting records: the widget records of the menus (buttons, choices,
// sliders, text fields) are at the same time the program's settings, which
// the configuration, the setup files and the console set from text. Their
// drawing and key handling belong to the front end.
#pragma once

// A window-pixel rectangle {x0, y0, x1, y1}, y0 the top edge; all four -1
// when the item is not on screen, zeros before it was ever drawn.
struct widget_rect {
    int x0, y0, x1, y1;
};
using hit_rect = widget_rect;

struct button_widget {
    const char *label;
    widget_rect hit{};
};

struct choice_widget {
    const char *label;
    const char **options;
    int option_count;
    int selected;  // 0..option_count-1: the setting's value
    widget_rect hit{};
};

struct slider_widget {
    const char *label;
    double value, step, minimum, maximum;
    widget_rect hit{};
    int bar_x0 = 0, bar_x1 = 0;  // window pixels of the bar's two ends
};

enum { TEXT_FIELD_BYTES = 256 };
struct text_field_widget {
    const char *label;
    int max_length;               // characters without the terminator (at most 255)
    char text[TEXT_FIELD_BYTES];  // always terminated
    int caret = 0;                // 0..text length
    int insert_mode = 1;          // 1 inserts, anything else overwrites
    widget_rect hit{};
};

// Set from text (configuration, setup files, console). Choice: the option
// equal to the text exactly; 1, or 0 and unchanged. Slider: a finite number
// read with "%f" and clamped to the single-precision ends; 1, or 0 and
// unchanged. Text field: at most max_length characters, the rest of the
// buffer zeroed; 1.
int choice_set_by_name(choice_widget *choice, const char *text);
int slider_set_from_text(slider_widget *slider, const char *text);
int text_field_set(text_field_widget *field, const char *text);
