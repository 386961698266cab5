// The widget records that hold the settings, their key handlers and setters,
// the graphics presets and the Video Mode choice.
#include "front/widgets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "platform/input.h"
#include "platform/modes.h"
#include "race/track.h"

namespace {

// Holds the game's settings as global widget records and changes them in answer to keys and the
// mouse. The handlers compare a code with key_codes and the cursor with the rectangle stored in
// the widget, so a mouse click works only after the widget has been given its place. A choice
// keeps an index into its option texts and a slider a number held within its ends. The graphics
// presets write twelve of these widgets together and can be recognised again from their values.
// build_video_mode_list later swaps the two starting video modes for a list from the display.
const char *no_yes[] = {"No", "Yes"};
const char *no_yes_always[] = {"No", "Yes", "Always"};
const char *resolutions[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
const char *terrain_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy", "Shaders/Direct"};
const char *skills[] = {"Novice", "Amateur", "Expert"};
const char *gate_kinds[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
const char *playback_modes[] = {"Playback Only", "Race Against"};
const char *first_modes[] = {"Default Fullscreen", "Windowed"};
// Runs parallel to first_modes; both entries stay 0 by 0, as neither names a size of its own.
int first_mode_sizes[2][2];

// The starting grid: "Human" at gate 20, "Robot" at gates 18, 19, 21, 22, 23.
int gate_default(int gate) {
    if (gate == 20) return 1;
    if (gate == 18 || gate == 19 || gate == 21 || gate == 22 || gate == 23) return 2;
    return 0;
}

// The arrays count from 0 and the gates from 1, so index 19 is "Gate 20".
const char *gate_labels[40] = {"Gate 1",  "Gate 2",  "Gate 3",  "Gate 4",  "Gate 5",  "Gate 6",  "Gate 7",  "Gate 8",
                               "Gate 9",  "Gate 10", "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16",
                               "Gate 17", "Gate 18", "Gate 19", "Gate 20", "Gate 21", "Gate 22", "Gate 23", "Gate 24",
                               "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30", "Gate 31", "Gate 32",
                               "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40"};

// Values set with the keys or the mouse pass through here, so stepping past an end stops at it:
// 171 on a slider that ends at 170 becomes 170.
int slider_store(slider_widget *slider, double v) {
    // Single precision, clamped to the single-precision ends.
    float f = (float)v;
    float lo = (float)slider->minimum, hi = (float)slider->maximum;
    if (f < lo) f = lo;
    if (f > hi) f = hi;
    slider->value = f;
    return 1;
}

}  // namespace

// A slot of 0 means that the key has no code; key_is then matches nothing, not even a code of 0.
int key_codes[KEY_CODE_COUNT];
// Cursor position in window pixels with y growing downward, the same space as the hit rectangles.
int cursor_x;
int cursor_y;
int drawable_width;
int drawable_height;

choice_widget track_choice = {"Track", nullptr, 0, 0, {}};

// The arrays are borrowed, not copied, so they must outlive their use here. Folders and
// descriptions are parallel: the index selected among the descriptions also finds the folder. The
// selection returns to 0 because an old index would mean another track.
void track_list_use(char **folders, char **descriptions, int count) {
    track_folders = folders;
    track_descriptions = descriptions;
    track_count = count;
    track_choice.options = (const char **)descriptions;
    track_choice.option_count = count;
    track_choice.selected = 0;
}
choice_widget record_demo_choice = {"Record Demo", no_yes, 2, 0, {}};
choice_widget robot_skill_choice = {"Robot Skill", skills, 3, 0, {}};
choice_widget gate_choices[40];
// Fills the forty records during static initialisation. The loop passes i + 1 because gate_default
// takes gate numbers from 1, so gate_choices[19] starts as "Human".
static const int gate_choices_ready = [] {
    for (int i = 0; i < 40; i++) gate_choices[i] = {gate_labels[i], gate_kinds, 5, gate_default(i + 1), {}};
    return 1;
}();
slider_widget minutes_slider = {"Minutes", 0, 1, 0, 60, {}, 0, 0};
slider_widget laps_slider = {"Laps", 5, 1, 0, 50, {}, 0, 0};
slider_widget ghost_fade_distance_slider = {"Ghost Fade Distance", 10, 1, 0, 40, {}, 0, 0};
choice_widget time_trial_abort_choice = {"Backing Up Aborts Attempt", no_yes, 2, 1, {}};
choice_widget playback_mode_choice = {"Playback Mode", playback_modes, 2, 0, {}};
text_field_widget server_text_field = {"Server", 127, "localhost", 0, 1, {}};

choice_widget video_mode_choice = {"Video Mode", first_modes, 2, 0, {}};
choice_widget hide_rider_choice = {"Hide 1st Person Rider", no_yes, 2, 0, {}};
choice_widget rigid_camera_choice = {"Rigid 3rd person camera", no_yes, 2, 0, {}};
slider_widget fov_slider = {"Field Of View", 110, 1, 10, 170, {}, 0, 0};
// The step is 1/32, which binary floating point holds exactly, so 32 key presses lead from 0 to 1
// without rounding error.
slider_widget first_person_height_slider = {"1st Person Height", 0, 0.03125, 0, 1, {}, 0, 0};
slider_widget first_person_angle_slider = {"1st Person Angle", 0, 1, 0, 40, {}, 0, 0};
slider_widget third_person_height_slider = {"3rd Person Height", 5, 1, 0, 20, {}, 0, 0};
slider_widget third_person_distance_slider = {"3rd Person Distance", 10, 1, 5, 40, {}, 0, 0};
slider_widget volume_slider = {"Volume", 10, 1, 0, 10, {}, 0, 0};
slider_widget competitor_volume_slider = {"Competitor Volume", 8, 1, 0, 10, {}, 0, 0};

// The starting values of the twelve graphics widgets equal the first row of presets, so
// graphics_preset_matching returns 0 until one of them changes. Keep both in step when changing a
// default.
slider_widget ground_detail_slider = {"Ground Geometric Detail", 70, 1, 0, 100, {}, 0, 0};
slider_widget ground_texture_levels_slider = {"Ground Texture Levels", 9, 1, 0, 10, {}, 0, 0};
choice_widget ground_texture_resolution_choice = {"Ground Texture Resolution", resolutions, 6, 1, {}};
choice_widget ground_mipmaps_choice = {"Enable Ground Mipmaps", no_yes, 2, 1, {}};
choice_widget texture_compress_choice = {"Compress Textures", no_yes_always, 3, 0, {}};
choice_widget terrain_method_choice = {"Terrain Rendering Method", terrain_methods, 5, 0, {}};
choice_widget use_shaders_choice = {"Use Shader Programs", no_yes, 2, 1, {}};
slider_widget model_detail_slider = {"Model Geometric Detail", 50, 1, 0, 100, {}, 0, 0};
slider_widget model_texture_detail_slider = {"Model Texture Detail", 9, 1, 0, 10, {}, 0, 0};
slider_widget roost_density_slider = {"Roost Density", 1000, 10, 0, 1000, {}, 0, 0};
choice_widget lens_flares_choice = {"Enable Lens Flares", no_yes, 2, 1, {}};
choice_widget reflections_choice = {"Enable Reflections", no_yes, 2, 1, {}};

int billboard_optimize_lookahead = 8;

// Parallel to the options of video_mode_choice: the selected index finds the width and height
// here. Both are replaced together.
int (*video_mode_sizes)[2] = first_mode_sizes;
int video_mode_count = 2;

// ---- Mouse ----

int mouse_in_rect(const widget_rect *r) {
    // The edges themselves do not count, so a rectangle with all four values at -1 contains no
    // point, and neighbours that share an edge are never both hit.
    return r && cursor_x > r->x0 && cursor_x < r->x1 && cursor_y > r->y0 && cursor_y < r->y1;
}

// The array ends with a null pointer. Where rectangles overlap, the earlier one wins; -1 means
// that none was hit.
int mouse_hit_list(const widget_rect *const *items) {
    if (!items) return -1;
    for (int i = 0; items[i]; i++)
        if (mouse_in_rect(items[i])) return i;
    return -1;
}

// Makes the rectangle empty, so that a widget no longer shown stops taking clicks at its old
// place.
void widget_rect_reset(widget_rect *r) { r->x0 = r->y0 = r->x1 = r->y1 = -1; }

// ---- Keys ----

int key_is(int code, int which) { return key_codes[which] != 0 && code == key_codes[which]; }

// Enter and space press the button wherever the cursor is; the left mouse button counts only
// inside the hit rectangle.
int button_key(const button_widget *button, int code) {
    if (key_is(code, KEY_ENTER) || key_is(code, KEY_KP_ENTER) || code == INPUT_CHAR_SPACE) return 1;
    return key_is(code, KEY_MOUSE_LEFT) && mouse_in_rect(&button->hit);
}

// Null covers a missing option array as well as an index outside it, so callers have to be ready
// for it.
const char *widget_choice_text(const choice_widget *choice) {
    if (!choice->options || choice->selected < 0 || choice->selected >= choice->option_count) return nullptr;
    return choice->options[choice->selected];
}

void choice_key(choice_widget *choice, int code) {
    // With no options, the wrapping below would leave the index at -1 or 0, neither of which is an
    // entry.
    if (choice->option_count <= 0) return;
    int step = 0;
    if (key_is(code, KEY_ENTER) || key_is(code, KEY_KP_ENTER) || code == INPUT_CHAR_SPACE || key_is(code, KEY_RIGHT) ||
        (key_is(code, KEY_MOUSE_LEFT) && mouse_in_rect(&choice->hit)))
        step = 1;
    else if (key_is(code, KEY_LEFT))
        step = -1;
    if (!step) return;
    int s = choice->selected + step;
    // The selection wraps at both ends: with five options, a step right from 4 gives 0 and a step
    // left from 0 gives 4.
    if (s < 0) s = choice->option_count - 1;
    if (s >= choice->option_count) s = 0;
    choice->selected = s;
}

void slider_key(slider_widget *slider, int code) {
    double v;
    if (key_is(code, KEY_LEFT)) {
        v = slider->value - slider->step;
    } else if (key_is(code, KEY_RIGHT)) {
        v = slider->value + slider->step;
    } else {
        // The arrow keys work wherever the cursor is; from here on the code must be a click or a
        // drag inside the widget.
        if (!mouse_in_rect(&slider->hit)) return;
        if (!key_is(code, KEY_MOUSE_LEFT) && code != WIDGET_DRAG_CODE) return;
        // The 15 pixels of slack at both sides make the end values easy to reach; slider_store
        // clamps what lies beyond. A click on the label or value farther left changes nothing.
        if (cursor_x < slider->bar_x0 - 15 || cursor_x > slider->bar_x1 + 15) return;
        // Both quantities are divisors below.
        if (slider->bar_x1 == slider->bar_x0 || slider->step <= 0) return;
        double f = (double)(cursor_x - slider->bar_x0) / (slider->bar_x1 - slider->bar_x0);
        // Rounds to the nearest whole step above the minimum. With a bar from 100 to 500, the
        // cursor at 301, a range of 10 to 170 and step 1, f is 0.5025, the product 80.4 rounds to
        // 80 and the value is 90.
        v = std::floor(f * (slider->maximum - slider->minimum) / slider->step + 0.5) * slider->step + slider->minimum;
    }
    slider_store(slider, v);
}

void text_field_key(text_field_widget *field, int code) {
    int max = field->max_length;
    // Leaves one byte of the buffer for the terminator, whatever limit the field asks for.
    if (max > TEXT_FIELD_BYTES - 1) max = TEXT_FIELD_BYTES - 1;
    int len = (int)strnlen(field->text, (size_t)max + 1);
    if (key_is(code, KEY_LEFT) || key_is(code, KEY_RIGHT)) {
        int c = field->caret + (key_is(code, KEY_LEFT) ? -1 : 1);
        // The caret may stand at len, just behind the last character, which is where typing
        // appends.
        field->caret = c < 0 ? 0 : c > len ? len : c;
        return;
    }
    // The text may have been replaced since the last key, so the caret is brought back into it
    // before it is used as an index.
    if (field->caret > len) field->caret = len;
    if (field->caret < 0) field->caret = 0;
    if (code == INPUT_CHAR_BACKSPACE) {
        if (field->caret > 0) {
            field->caret--;
            // len - caret, with the caret already moved back, counts the tail and its terminator:
            // in "abc" with the caret at 2, two bytes move and "ac" remains.
            std::memmove(field->text + field->caret, field->text + field->caret + 1, (size_t)(len - field->caret));
        }
        return;
    }
    if (code == INPUT_CHAR_DELETE) {
        // Takes out the character under the caret and leaves the caret where it is; behind the
        // last character there is nothing to take.
        if (field->caret < len)
            std::memmove(field->text + field->caret, field->text + field->caret + 1, (size_t)(len - field->caret));
        return;
    }
    // Only codes from space up to just below delete are stored as text, so other keys pass without
    // effect.
    if (code < INPUT_CHAR_SPACE || code >= INPUT_CHAR_DELETE) return;
    if (field->caret >= max) return;
    if (field->insert_mode == 1) {
        // The last place's character drops out of a full field.
        std::memmove(field->text + field->caret + 1, field->text + field->caret, (size_t)(max - 1 - field->caret));
        // The shift can fill the last place, so the end of the text is set again at the limit.
        field->text[max] = 0;
    }
    field->text[field->caret] = (char)code;
    field->caret++;
}

// ---- Presets ----

namespace {

// The rows of presets are filled by position, so the order of these fields must match the columns
// there. Choices are stored as option indexes, sliders as values.
struct preset_column {
    float ground_detail;
    int resolution;
    float texture_levels;
    int mipmaps, compress, method, shaders;
    float model_detail, model_texture_detail;
    int flares, reflections;
    float roost;
};

// Indexed by the PRESET_ constants. The rows differ from one another, so the settings can match at
// most one of them.
const preset_column presets[PRESET_COUNT] = {
    {70, 1, 9, 1, 0, 0, 1, 50, 9, 1, 1, 1000},
    {50, 1, 7, 1, 1, 2, 0, 25, 7, 0, 0, 0},
    {70, 2, 9, 1, 1, 4, 1, 50, 9, 1, 1, 1000},
    {90, 3, 10, 1, 0, 4, 1, 75, 10, 1, 1, 1000},
};

// Slider values are doubles; narrowing to the table's type first lets an exact comparison work.
bool same(double value, float preset) { return (float)value == preset; }

}  // namespace

// Writes the values directly, without the clamping of slider_store, so the table must stay within
// the slider ranges and option counts. A number outside the table changes nothing.
void graphics_preset_apply(int preset) {
    if (preset < 0 || preset >= PRESET_COUNT) return;
    const preset_column &p = presets[preset];
    ground_detail_slider.value = p.ground_detail;
    ground_texture_resolution_choice.selected = p.resolution;
    ground_texture_levels_slider.value = p.texture_levels;
    ground_mipmaps_choice.selected = p.mipmaps;
    texture_compress_choice.selected = p.compress;
    terrain_method_choice.selected = p.method;
    use_shaders_choice.selected = p.shaders;
    model_detail_slider.value = p.model_detail;
    model_texture_detail_slider.value = p.model_texture_detail;
    lens_flares_choice.selected = p.flares;
    reflections_choice.selected = p.reflections;
    roost_density_slider.value = p.roost;
}

void graphics_preset_compatibility() { graphics_preset_apply(PRESET_COMPATIBILITY); }

// A single differing widget is enough for -1: from the first row, moving the ground detail from 70
// to 71 matches no preset.
int graphics_preset_matching() {
    int match = -1;
    for (int i = 0; i < PRESET_COUNT; i++) {
        const preset_column &p = presets[i];
        if (same(ground_detail_slider.value, p.ground_detail) &&
            ground_texture_resolution_choice.selected == p.resolution &&
            same(ground_texture_levels_slider.value, p.texture_levels) && ground_mipmaps_choice.selected == p.mipmaps &&
            texture_compress_choice.selected == p.compress && terrain_method_choice.selected == p.method &&
            use_shaders_choice.selected == p.shaders && same(model_detail_slider.value, p.model_detail) &&
            same(model_texture_detail_slider.value, p.model_texture_detail) &&
            lens_flares_choice.selected == p.flares && reflections_choice.selected == p.reflections &&
            same(roost_density_slider.value, p.roost))
            match = i;
    }
    return match;
}

// ---- Video modes ----

void build_video_mode_list() {
    // The work is done once. Later calls return early, so the pointers given to the widget stay
    // valid for the run.
    static bool built;
    if (built) return;
    const display_mode *modes = display_modes_list();
    // The first mode's colour depth decides which modes are listed; the others are skipped. A null
    // or empty mode list leaves just the two fixed entries.
    int depth = modes && modes[0].width ? modes[0].bits_per_pixel : 0;
    int n = 2;
    for (int i = 0; modes && modes[i].width; i++)
        if (modes[i].bits_per_pixel == depth) n++;
    // The texts and sizes live in one block kept for the run.
    size_t texts = sizeof(char *) * (size_t)n, sizes = sizeof(int[2]) * (size_t)n;
    // Pointers come first, then the ints, then the characters, so each part is properly aligned.
    // 24 bytes hold the longest "%dx%d" text: two numbers of 11 characters, the "x" and the
    // terminator.
    char *block = (char *)xmalloc(texts + sizes + (size_t)n * 24);
    const char **options = (const char **)block;
    int(*mode_sizes)[2] = (int(*)[2])(block + texts);
    char *text = block + texts + sizes;
    options[0] = first_modes[0];
    options[1] = first_modes[1];
    mode_sizes[0][0] = mode_sizes[0][1] = mode_sizes[1][0] = mode_sizes[1][1] = 0;
    int k = 2;
    for (int i = 0; modes && modes[i].width; i++) {
        // Must be the same test as in the counting loop above, or k would not end at n.
        if (modes[i].bits_per_pixel != depth) continue;
        std::snprintf(text, 24, "%dx%d", modes[i].width, modes[i].height);
        options[k] = text;
        mode_sizes[k][0] = modes[i].width;
        mode_sizes[k][1] = modes[i].height;
        text += 24;
        k++;
    }
    // The selection is left alone: entries 0 and 1 are the same as in the starting list, so an
    // index chosen earlier keeps its meaning.
    video_mode_choice.options = options;
    video_mode_choice.option_count = n;
    video_mode_sizes = mode_sizes;
    video_mode_count = n;
    built = true;
}
