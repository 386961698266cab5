// The menu pages that start races: New Race with its 40 gates, the list
// chooser, Playback Race, the Points Series list and standings, Time Trial.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "core/util.h"
#include "front/menu.h"
#include "front/overlay.h"
#include "front/variants.h"
#include "front/widget_draw.h"
#include "front/widgets.h"
#include "gfx/font.h"
#include "net/net.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/series.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

button_widget start_button = {"Start", {}};
button_widget new_race_back_button = {"Back to Main Menu", {}};
button_widget chooser_cancel_button = {"Cancel", {}};
button_widget chooser_prev_button = {"Prev Page", {}};
button_widget chooser_next_button = {"Next Page", {}};
button_widget playback_back_button = {"Back to Main Menu", {}};
button_widget playback_prev_button = {"Prev Page", {}};
button_widget playback_next_button = {"Next Page", {}};
button_widget playback_rows[CHOOSER_ROWS];
int playback_list_page;
button_widget series_list_back_button = {"Back to Main Menu", {}};
button_widget series_list_prev_button = {"Prev Page", {}};
button_widget series_list_next_button = {"Next Page", {}};
button_widget series_rows[CHOOSER_ROWS];
int series_list_page;
button_widget series_back_button = {"Back to Points Series List", {}};
button_widget series_enter_button = {"Enter Next Event", {}};
button_widget series_practice_button = {"Practice Next Event", {}};
button_widget series_reset_button = {"Reset Points", {}};
button_widget time_trial_back_button = {"Back to Main Menu", {}};
const char *const playback_same_file_message = "Can't record and play from same file - recording disabled";

#define GATE_HIT(n) &gate_choices[n].hit
extern const widget_rect *const new_race_items[] = {&new_race_back_button.hit,
                                                    &start_button.hit,
                                                    &track_choice.hit,
                                                    &record_demo_choice.hit,
                                                    &robot_skill_choice.hit,
                                                    &minutes_slider.hit,
                                                    &laps_slider.hit,
                                                    GATE_HIT(0),
                                                    GATE_HIT(1),
                                                    GATE_HIT(2),
                                                    GATE_HIT(3),
                                                    GATE_HIT(4),
                                                    GATE_HIT(5),
                                                    GATE_HIT(6),
                                                    GATE_HIT(7),
                                                    GATE_HIT(8),
                                                    GATE_HIT(9),
                                                    GATE_HIT(10),
                                                    GATE_HIT(11),
                                                    GATE_HIT(12),
                                                    GATE_HIT(13),
                                                    GATE_HIT(14),
                                                    GATE_HIT(15),
                                                    GATE_HIT(16),
                                                    GATE_HIT(17),
                                                    GATE_HIT(18),
                                                    GATE_HIT(19),
                                                    GATE_HIT(20),
                                                    GATE_HIT(21),
                                                    GATE_HIT(22),
                                                    GATE_HIT(23),
                                                    GATE_HIT(24),
                                                    GATE_HIT(25),
                                                    GATE_HIT(26),
                                                    GATE_HIT(27),
                                                    GATE_HIT(28),
                                                    GATE_HIT(29),
                                                    GATE_HIT(30),
                                                    GATE_HIT(31),
                                                    GATE_HIT(32),
                                                    GATE_HIT(33),
                                                    GATE_HIT(34),
                                                    GATE_HIT(35),
                                                    GATE_HIT(36),
                                                    GATE_HIT(37),
                                                    GATE_HIT(38),
                                                    GATE_HIT(39),
                                                    nullptr};
#undef GATE_HIT

#define ROW_HIT(rows, n) &rows[n].hit
#define ROWS_HIT(rows) \
    ROW_HIT(rows, 0), ROW_HIT(rows, 1), ROW_HIT(rows, 2), ROW_HIT(rows, 3), ROW_HIT(rows, 4), ROW_HIT(rows, 5), \
        ROW_HIT(rows, 6), ROW_HIT(rows, 7), ROW_HIT(rows, 8), ROW_HIT(rows, 9), ROW_HIT(rows, 10), ROW_HIT(rows, 11), \
        ROW_HIT(rows, 12), ROW_HIT(rows, 13), ROW_HIT(rows, 14), ROW_HIT(rows, 15), ROW_HIT(rows, 16), \
        ROW_HIT(rows, 17), ROW_HIT(rows, 18), ROW_HIT(rows, 19)
extern const widget_rect *const chooser_items[] = {&chooser_cancel_button.hit, &chooser_prev_button.hit,
                                                   ROWS_HIT(menu_state.chooser_rows), &chooser_next_button.hit,
                                                   nullptr};
extern const widget_rect *const playback_items[] = {&playback_back_button.hit, &playback_mode_choice.hit,
                                                    &playback_prev_button.hit, ROWS_HIT(playback_rows),
                                                    &playback_next_button.hit, nullptr};
extern const widget_rect *const series_list_items[] = {&series_list_back_button.hit, &series_list_prev_button.hit,
                                                       ROWS_HIT(series_rows), &series_list_next_button.hit, nullptr};
extern const widget_rect *const series_items[] = {&series_back_button.hit, &series_enter_button.hit,
                                                  &series_practice_button.hit, &series_reset_button.hit, nullptr};
extern const widget_rect *const time_trial_items[] = {&time_trial_back_button.hit,
                                                      &start_button.hit,
                                                      &track_choice.hit,
                                                      &ghost_fade_distance_slider.hit,
                                                      &time_trial_abort_choice.hit,
                                                      nullptr};
#undef ROWS_HIT
#undef ROW_HIT

namespace {

const float T = ui_theme.frame;
const float SW = ui_theme.standard_width;
const int GATES = 40;
const int NEW_RACE_ITEMS = 7 + GATES;
const int CHOOSER_ITEMS = 3 + CHOOSER_ROWS;  // Cancel, Prev Page, rows, Next Page
const int PLAYBACK_ITEMS = 4 + CHOOSER_ROWS;
const int PLAYBACK_LAPS = 10;
const int TIME_TRIAL_LAPS = 1000;
const int ROUND_COLUMNS = 8;
const char *const recorder_demo = "@demos/default.rvdemo";
const char *const no_track_message = "No track to race on";

const int grid_table_a[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
const int grid_table_b[] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,  17, 2,  18, 1,  19, 0,
                            20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
const int table_a_places = (int)(sizeof grid_table_a / sizeof grid_table_a[0]);
const int table_b_places = (int)(sizeof grid_table_b / sizeof grid_table_b[0]);

bool opens_chooser(int code) {
    return key_is(code, KEY_ENTER) || key_is(code, KEY_KP_ENTER) || code == 32 || key_is(code, KEY_MOUSE_LEFT);
}
int travel_of(int code) { return key_is(code, KEY_UP) ? -1 : 1; }

int pages_of(int count) {
    int pages = (count + CHOOSER_ROWS - 1) / CHOOSER_ROWS;
    return pages < 1 ? 1 : pages;
}

int clamp_page(int page, int count) {
    int last = pages_of(count) - 1;
    return page < 0 ? 0 : page > last ? last : page;
}

// Row k of block p gets label 20p + k when that exists.
void fill_rows(button_widget *rows, const char *const *labels, int count, int page) {
    for (int k = 0; k < CHOOSER_ROWS; k++) {
        int i = CHOOSER_ROWS * page + k;
        rows[k].label = labels && i < count ? labels[i] : nullptr;
    }
}

// The number of rows the block shows.
int rows_shown(int count, int page) {
    int n = count - CHOOSER_ROWS * page;
    return n < 0 ? 0 : n > CHOOSER_ROWS ? CHOOSER_ROWS : n;
}

void page_header(const char *title, layout_cursor *c, pixels_per_unit *ppu) {
    draw_menu_backdrop();
    overlay_begin_4x3(32, 0, -1 - T, c, ppu);
    draw_text_box(title, ui_theme.label.text, ui_theme.label.background, SW, 0);
    overlay_translate(c, 0, -2);
}

void draw_go_button(button_widget *b, int highlighted, const layout_cursor *c, const pixels_per_unit *ppu) {
    const ui_colour_pair &pair = highlighted ? ui_theme.go_highlighted : ui_theme.go;
    draw_button_coloured(b, c, ppu, SW, 0, pair.text, pair.background);
}

// Rows as on the chooser page: each a pitch lower, empty ones off screen.
void draw_rows(button_widget *rows, int first_item, layout_cursor *c, const pixels_per_unit *ppu) {
    for (int k = 0; k < CHOOSER_ROWS; k++) {
        overlay_translate(c, 0, -UI_ROW_PITCH);
        if (rows[k].label)
            draw_toggle(&rows[k], menu_state.selected == first_item + k, c, ppu, UI_FULL_WIDTH, 0, k);
        else
            widget_rect_reset(&rows[k].hit);
    }
}

// The cursor over a list page: rows past the last shown one are skipped in
// the direction of travel (only the last block has such rows).
void list_cursor(int code, int first_row, int shown, int items) {
    int travel = travel_of(code);
    if (key_is(code, KEY_DOWN))
        menu_state.selected++;
    else if (key_is(code, KEY_UP))
        menu_state.selected--;
    while (menu_state.selected >= first_row + shown && menu_state.selected < first_row + CHOOSER_ROWS)
        menu_state.selected += travel;
    if (menu_state.selected < 0) menu_state.selected = 0;
    if (menu_state.selected > items - 1) menu_state.selected = items - 1;
}

int track_available() {
    return track_choice.option_count > 0 && track_choice.options && track_choice.selected >= 0 &&
           track_choice.selected < track_choice.option_count;
}

void leave_server() {
    if (net_online()) net_disconnect();
}

int ticks_of_minutes(double minutes) { return (int)(60.0 * minutes / sim_dt); }

// The first "Human" gate, Gate 1 when none is.
int first_human_gate() {
    for (int i = 0; i < GATES; i++)
        if (gate_choices[i].selected == GRID_HUMAN) return i;
    return 0;
}

}  // namespace

// ---- New Race ----

void draw_new_race_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    int s = menu_state.selected;
    page_header("New Race", &c, &ppu);
    draw_button(&new_race_back_button, s == 0, &c, &ppu, SW, 0);
    overlay_translate(&c, 0, -UI_LINE_PITCH);
    draw_go_button(&start_button, s == 1, &c, &ppu);
    overlay_translate(&c, 15.5f, UI_LINE_PITCH);
    const float width = 27.166668f, split = 0.375f;
    draw_choice(&track_choice, s == 2, &c, &ppu, width, 0, split);
    overlay_translate(&c, 0, -UI_LINE_PITCH);
    draw_choice(&record_demo_choice, s == 3, &c, &ppu, width, 0, split);
    overlay_translate(&c, 0, -UI_LINE_PITCH);
    draw_choice(&robot_skill_choice, s == 4, &c, &ppu, width, 0, split);
    overlay_translate(&c, 0, -UI_LINE_PITCH);
    draw_slider(&minutes_slider, s == 5, &c, &ppu, width, 0, split);
    overlay_translate(&c, 0, -UI_LINE_PITCH);
    draw_slider(&laps_slider, s == 6, &c, &ppu, width, 0, split);
    overlay_end();

    overlay_begin_4x3(42, 4.6666665f, 20 * UI_LINE_PITCH - 41, &c, &ppu);
    for (int column = 0; column < 2; column++) {
        if (column == 1) overlay_translate(&c, 28, 19 * UI_LINE_PITCH);
        for (int row = 0; row < 20; row++) {
            int g = column * 20 + row;
            if (g > 0 && row > 0) overlay_translate(&c, 0, -UI_LINE_PITCH);
            draw_choice(&gate_choices[g], s == 7 + g, &c, &ppu, 18.666666f, 0, 0.33f);
        }
    }
    overlay_end();
}

void menu_start_new_race() {
    menu_go_to(PAGE_NONE);
    if (!track_available()) {
        console_printf("%s\n", no_track_message);
        return;
    }
    int grid[RIDER_SLOTS] = {};
    for (int i = 0; i < GATES; i++) grid[i] = gate_choices[i].selected;
    leave_server();
    race_reset(grid, 0, record_demo_choice.selected == 1, ticks_of_minutes(minutes_slider.value),
               (int)laps_slider.value, robot_skill_choice.selected);
    // The next race's lineup: every entry moves R places on (modulo the slots).
    int r = menu_rotate_lineup % RIDER_SLOTS;
    if (r < 0) r += RIDER_SLOTS;
    int rotated[RIDER_SLOTS];
    for (int i = 0; i < RIDER_SLOTS; i++) rotated[(i + r) % RIDER_SLOTS] = grid[i];
    for (int i = 0; i < GATES; i++) gate_choices[i].selected = rotated[i];
}

void menu_new_race_key(int code) {
    menu_cursor(code, NEW_RACE_ITEMS);
    int item = menu_state.selected;
    switch (item) {
    case 0:
        if (button_key(&new_race_back_button, code)) menu_go_to(PAGE_MAIN);
        break;
    case 1:
        if (button_key(&start_button, code)) menu_start_new_race();
        break;
    case 2:
        if (opens_chooser(code))
            chooser_open("Choose Track", &track_choice, list_choice_callback, PAGE_NEW_RACE);
        else
            choice_key(&track_choice, code);
        break;
    case 3: choice_key(&record_demo_choice, code); break;
    case 4: choice_key(&robot_skill_choice, code); break;
    case 5: slider_key(&minutes_slider, code); break;
    case 6: slider_key(&laps_slider, code); break;
    default: choice_key(&gate_choices[item - 7], code); break;
    }
}

// ---- List chooser ----

static void chooser_fill() {
    choice_widget *t = menu_state.chooser_target;
    fill_rows(menu_state.chooser_rows, t ? t->options : nullptr, t ? t->option_count : 0, menu_state.chooser_list_page);
}

void chooser_open(const char *title, choice_widget *target, void (*callback)(int), int return_page) {
    menu_state.chooser_return_page = return_page;
    menu_state.chooser_target = target;
    menu_state.chooser_title = title;
    menu_state.chooser_callback = callback;
    menu_state.selected = 0;
    menu_state.page = PAGE_LIST_CHOOSER;
    menu_state.chooser_list_page = 0;
    chooser_fill();
}

void list_choice_callback(int index) {
    choice_widget *t = menu_state.chooser_target;
    if (t && index >= 0 && index < t->option_count) t->selected = index;
}

void on_bike_chosen(int index) {
    if (index == bike_choice.selected || index < 0 || index >= bike_choice.option_count) return;
    bike_choice.selected = index;
    rebuild_bike_graphics_list();
    net_client.identity_changed = 1;
}

void draw_list_chooser_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    int s = menu_state.selected;
    chooser_fill();
    page_header(menu_state.chooser_title ? menu_state.chooser_title : "", &c, &ppu);
    draw_button(&chooser_cancel_button, s == 0, &c, &ppu, SW, 0);
    overlay_translate(&c, UI_LEFT_EDGE, -2);
    draw_button(&chooser_prev_button, s == 1, &c, &ppu, UI_FULL_WIDTH, 0);
    overlay_translate(&c, 0, -T);
    draw_rows(menu_state.chooser_rows, 2, &c, &ppu);
    overlay_translate(&c, 0, -(UI_ROW_PITCH + T));
    draw_button(&chooser_next_button, s == 22, &c, &ppu, UI_FULL_WIDTH, 0);
    overlay_end();
}

void menu_pick_list_key(int code) {
    choice_widget *t = menu_state.chooser_target;
    int count = t ? t->option_count : 0;
    int page = menu_state.chooser_list_page;
    chooser_fill();
    list_cursor(code, 2, rows_shown(count, page), CHOOSER_ITEMS);
    int item = menu_state.selected;
    if (item == 0) {
        if (button_key(&chooser_cancel_button, code)) menu_go_to(menu_state.chooser_return_page);
    } else if (item == 1) {
        if (button_key(&chooser_prev_button, code)) {
            menu_state.chooser_list_page = clamp_page(page - 1, count);
            chooser_fill();
        }
    } else if (item == 22) {
        if (button_key(&chooser_next_button, code)) {
            menu_state.chooser_list_page = clamp_page(page + 1, count);
            chooser_fill();
        }
    } else {
        button_widget &row = menu_state.chooser_rows[item - 2];
        if (row.label && button_key(&row, code)) {
            menu_go_to(menu_state.chooser_return_page);
            if (menu_state.chooser_callback) menu_state.chooser_callback(CHOOSER_ROWS * page + item - 2);
        }
    }
}

// ---- Playback Race ----

static void playback_fill() {
    playback_list_page = clamp_page(playback_list_page, demo_count);
    fill_rows(playback_rows, demo_names, demo_count, playback_list_page);
}

void (*playback_list_rescan)();

void playback_page_opened() {
    if (playback_list_rescan) playback_list_rescan();
    playback_fill();
}

void draw_playback_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    int s = menu_state.selected;
    playback_fill();
    page_header("Playback Race", &c, &ppu);
    draw_button(&playback_back_button, s == 0, &c, &ppu, SW, 0);
    overlay_translate(&c, UI_RIGHT_COLUMN, 0);
    draw_choice(&playback_mode_choice, s == 1, &c, &ppu, UI_HALF_WIDTH, 0, 0.5f);
    overlay_translate(&c, UI_LEFT_EDGE - UI_RIGHT_COLUMN, -2);
    draw_button(&playback_prev_button, s == 2, &c, &ppu, UI_FULL_WIDTH, 0);
    overlay_translate(&c, 0, -T);
    draw_rows(playback_rows, 3, &c, &ppu);
    overlay_translate(&c, 0, -(UI_ROW_PITCH + T));
    draw_button(&playback_next_button, s == 23, &c, &ppu, UI_FULL_WIDTH, 0);
    overlay_end();
}

static void play_demo(int d) {
    if (d < 0 || d >= demo_count || !demo_paths || !demo_paths[d]) return;
    int grid[RIDER_SLOTS] = {};
    int record = 0;
    // The demo's data name: its file name under the data folders, with "@".
    const char *path = demo_paths[d];
    char *name = (char *)xmalloc(std::strlen(path) + 2);
    if (path[0] == '@')
        std::strcpy(name, path);
    else {
        name[0] = '@';
        std::strcpy(name + 1, path);
    }
    if (playback_mode_choice.selected == 1) {
        grid[first_human_gate()] = GRID_HUMAN;
        record = record_demo_choice.selected == 1;
        if (std::strcmp(name, recorder_demo) == 0) {
            console_printf("%s\n", playback_same_file_message);
            record = 0;
        }
    }
    menu_go_to(PAGE_NONE);
    demo_file_to_play = name;
    leave_server();
    race_reset(grid, 1, record, 0, PLAYBACK_LAPS, robot_skill_choice.selected);
    demo_file_to_play = nullptr;
    std::free(name);
}

void menu_playback_key(int code) {
    playback_fill();
    list_cursor(code, 3, rows_shown(demo_count, playback_list_page), PLAYBACK_ITEMS);
    int item = menu_state.selected;
    if (item == 0) {
        if (button_key(&playback_back_button, code)) menu_go_to(PAGE_MAIN);
    } else if (item == 1) {
        choice_key(&playback_mode_choice, code);
    } else if (item == 2 || item == 23) {
        if (button_key(item == 2 ? &playback_prev_button : &playback_next_button, code)) {
            playback_list_page = clamp_page(playback_list_page + (item == 2 ? -1 : 1), demo_count);
            playback_fill();
        }
    } else {
        button_widget &row = playback_rows[item - 3];
        if (row.label && button_key(&row, code)) play_demo(CHOOSER_ROWS * playback_list_page + item - 3);
    }
}

// ---- Time Trial ----

void draw_time_trial_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    int s = menu_state.selected;
    page_header("Time Trial", &c, &ppu);
    draw_button(&time_trial_back_button, s == 0, &c, &ppu, SW, 0);
    overlay_translate(&c, 0, -UI_LINE_PITCH);
    draw_go_button(&start_button, s == 1, &c, &ppu);
    overlay_translate(&c, UI_LEFT_EDGE, -(1 + UI_LINE_PITCH));
    draw_choice(&track_choice, s == 2, &c, &ppu, UI_FULL_WIDTH, 0, 0.4f);
    overlay_translate(&c, 0, -UI_LINE_PITCH);
    draw_slider(&ghost_fade_distance_slider, s == 3, &c, &ppu, UI_FULL_WIDTH, 0, 0.4f);
    overlay_translate(&c, 0, -UI_LINE_PITCH);
    draw_choice(&time_trial_abort_choice, s == 4, &c, &ppu, UI_FULL_WIDTH, 0, 0.4f);
    overlay_end();
}

void menu_time_trial_key(int code) {
    menu_cursor(code, 5);
    switch (menu_state.selected) {
    case 0:
        if (button_key(&time_trial_back_button, code)) menu_go_to(PAGE_MAIN);
        break;
    case 1:
        if (button_key(&start_button, code)) {
            menu_go_to(PAGE_NONE);
            if (!track_available()) {
                console_printf("%s\n", no_track_message);
                break;
            }
            leave_server();
            race_reset(nullptr, 0, 0, 0, TIME_TRIAL_LAPS, robot_skill_choice.selected);
        }
        break;
    case 2:
        if (opens_chooser(code))
            chooser_open("Choose Track", &track_choice, list_choice_callback, PAGE_TIME_TRIAL);
        else
            choice_key(&track_choice, code);
        break;
    case 3: slider_key(&ghost_fade_distance_slider, code); break;
    case 4: choice_key(&time_trial_abort_choice, code); break;
    }
}

// ---- Points series ----

namespace {

const char *series_name(int i) { return series_list && i >= 0 && i < series_count ? series_list[i].name : nullptr; }

void series_fill() {
    series_list_page = clamp_page(series_list_page, series_count);
    for (int k = 0; k < CHOOSER_ROWS; k++) series_rows[k].label = series_name(CHOOSER_ROWS * series_list_page + k);
}

int series_last_page() { return series_count > 0 ? (series_count - 1) / CHOOSER_ROWS : 0; }

// Whether item i of the series list is shown.
bool series_item_shown(int i) {
    if (i == 1) return series_list_page != 0;
    if (i == 22) return series_list_page != series_last_page();
    if (i >= 2 && i < 22) return series_rows[i - 2].label != nullptr;
    return true;
}

series_t *selected() {
    return series_list && series_selected >= 0 && series_selected < series_count ? &series_list[series_selected]
                                                                                 : nullptr;
}

bool closes_round(const series_event &e) { return e.round_points[0] != 0; }

}  // namespace

void draw_series_list_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    int s = menu_state.selected;
    series_fill();
    page_header("Points Series", &c, &ppu);
    draw_button(&series_list_back_button, s == 0, &c, &ppu, SW, 0);
    overlay_translate(&c, UI_LEFT_EDGE, -2);
    if (series_item_shown(1))
        draw_button(&series_list_prev_button, s == 1, &c, &ppu, UI_FULL_WIDTH, 0);
    else
        widget_rect_reset(&series_list_prev_button.hit);
    overlay_translate(&c, 0, -T);
    for (int k = 0; k < CHOOSER_ROWS; k++) {
        overlay_translate(&c, 0, -UI_ROW_PITCH);
        if (series_rows[k].label)
            draw_button(&series_rows[k], s == 2 + k, &c, &ppu, UI_FULL_WIDTH, 0);
        else
            widget_rect_reset(&series_rows[k].hit);
    }
    overlay_translate(&c, 0, -(UI_ROW_PITCH + T));
    if (series_item_shown(22))
        draw_button(&series_list_next_button, s == 22, &c, &ppu, UI_FULL_WIDTH, 0);
    else
        widget_rect_reset(&series_list_next_button.hit);
    overlay_end();
}

void menu_series_list_key(int code) {
    series_fill();
    int travel = travel_of(code);
    if (key_is(code, KEY_DOWN))
        menu_state.selected++;
    else if (key_is(code, KEY_UP))
        menu_state.selected--;
    for (int guard = 0; guard < 2 * CHOOSER_ROWS + 6; guard++) {
        int i = menu_state.selected;
        if (i <= 0) {
            menu_state.selected = 0;
            break;
        }
        if (i >= 23) {
            menu_state.selected = 22;
            travel = -1;
            continue;
        }
        if (series_item_shown(i)) break;
        menu_state.selected += travel;
    }
    if (menu_state.selected < 0) menu_state.selected = 0;
    if (menu_state.selected > 22) menu_state.selected = 22;
    int item = menu_state.selected;
    if (item == 0) {
        if (button_key(&series_list_back_button, code)) menu_go_to(PAGE_MAIN);
    } else if (item == 1 || item == 22) {
        if (series_item_shown(item) &&
            button_key(item == 1 ? &series_list_prev_button : &series_list_next_button, code)) {
            series_list_page = clamp_page(series_list_page + (item == 1 ? -1 : 1), series_count);
            series_fill();
        }
    } else if (series_rows[item - 2].label && button_key(&series_rows[item - 2], code)) {
        series_selected = CHOOSER_ROWS * series_list_page + item - 2;
        menu_go_to(PAGE_SERIES);
    }
}

int start_series_event() {
    series_t *s = selected();
    if (!s || s->completed >= s->event_count) return 0;
    int n = s->rider_count;
    const int *table = n <= 14 ? grid_table_a : grid_table_b;
    int places = n <= 14 ? table_a_places : table_b_places;
    // Every series rider needs a place in the table.
    if (n < 0 || n + 1 > places) {
        console_printf("Series '%.200s' has more riders than the starting grid has places\n", s->name ? s->name : "");
        return 0;
    }
    const series_event &e = s->events[s->completed];
    if (e.track < 0 || e.track >= track_choice.option_count || e.track >= track_count) {
        console_printf("%s\n", no_track_message);
        return 0;
    }
    int grid[RIDER_SLOTS] = {};
    auto request = [&](int rider) { return rider == n ? (int)GRID_HUMAN : GRID_ROBOT_NUMBER + s->numbers[rider]; };
    if (s->completed == 0) {
        for (int i = 0; i <= n; i++) grid[i] = request(i);
    } else {
        const series_event &previous = s->events[s->completed - 1];
        int next = 0;
        for (int p = n; p >= 0; p--)
            for (int i = 0; i <= n; i++) {
                int f = previous.positions[i];
                if (f > n) f = n;
                if (f == p && next < places) grid[table[next++]] = request(i);
            }
    }
    track_choice.selected = e.track;
    leave_server();
    race_reset(grid, 0, record_demo_choice.selected == 1, ticks_of_minutes(e.minutes), e.laps, s->skill);
    return 1;
}

void menu_series_key(int code) {
    menu_cursor(code, 4);
    int item = menu_state.selected;
    button_widget *buttons[4] = {&series_back_button, &series_enter_button, &series_practice_button,
                                 &series_reset_button};
    if (!button_key(buttons[item], code)) return;
    series_t *s = selected();
    switch (item) {
    case 0: menu_go_to(PAGE_SERIES_LIST); break;
    case 1:
        // An entered event whose result is not yet recorded blocks a second entry.
        if (series_running == series_selected) break;
        menu_go_to(PAGE_NONE);
        if (start_series_event()) {
            series_running = series_selected;
            series_running_event = s ? s->completed : -1;
        }
        break;
    case 2:
        menu_go_to(PAGE_NONE);
        start_series_event();
        break;
    case 3:
        if (s) s->completed = 0;
        break;
    }
}

int compare_series_totals(const void *a, const void *b) {
    const series_total *x = (const series_total *)a, *y = (const series_total *)b;
    if (x->total != y->total) return x->total < y->total ? 1 : -1;
    if (x->key != y->key) return x->key > y->key ? 1 : -1;
    return 0;
}

int series_table_groups(const series_t *s, series_table_group *groups, int max_groups) {
    if (!s || !s->events) return 0;
    int n = 0, e = 0, rounds = 0;
    while (e < s->event_count && n < max_groups) {
        series_table_group &g = groups[n++];
        g.first_round = rounds;
        g.columns = 0;
        while (g.columns < ROUND_COLUMNS && e < s->event_count) {
            g.round_first[g.columns] = e;
            while (e < s->event_count - 1 && !closes_round(s->events[e])) e++;
            g.round_last[g.columns] = e;
            g.columns++;
            e++;
        }
        g.end_event = e;
        rounds += g.columns;
    }
    return n;
}

void series_group_totals(const series_t *s, const series_table_group &g, series_total *totals) {
    int n = s->rider_count;
    for (int i = 0; i <= n; i++) totals[i] = {i, 0, 0};
    // Every completed round end up to the group's last column.
    for (int ev = 0; ev < g.end_event && ev < s->completed; ev++) {
        const series_event &x = s->events[ev];
        if (!closes_round(x)) continue;
        for (int i = 0; i <= n; i++) {
            int place = x.round_positions[i];
            if (place < 0 || place >= RIDER_SLOTS) continue;
            totals[i].total += x.round_points[place];
            totals[i].key = place;
        }
    }
    heap_sort(totals, n + 1, (int)sizeof totals[0], compare_series_totals);
}

void series_cell_text(const series_t *s, const series_table_group &g, int column, int rider, char *out, size_t size) {
    int first = g.round_first[column], last = g.round_last[column], motos = last - first + 1;
    const series_event &closing = s->events[last];
    int place = closing.round_positions[rider];
    int points = place >= 0 && place < RIDER_SLOTS ? closing.round_points[place] : 0;
    auto done = [&](int ev) { return ev < s->completed; };
    auto moto = [&](int ev) { return s->events[ev].positions[rider] + 1; };
    if (motos == 2) {
        if (done(last))
            std::snprintf(out, size, "%d (%d-%d)", points, moto(first), moto(last));
        else if (done(first))
            std::snprintf(out, size, "- (%d-)", moto(first));
        else
            std::snprintf(out, size, "-");
    } else if (motos == 3) {
        if (done(last))
            std::snprintf(out, size, "%d (%d-%d-%d)", points, moto(first), moto(first + 1), moto(last));
        else
            std::snprintf(out, size, "-");
    } else {
        if (done(last))
            std::snprintf(out, size, "%d (%d)", points, place + 1);
        else
            std::snprintf(out, size, "-");
    }
}

void series_heading_text(const series_t *s, char *out, size_t size) {
    if (s->completed < s->event_count) {
        const char *name = s->events[s->completed].name;
        std::snprintf(out, size, "Next Event: %.900s", name ? name : "");
    } else {
        std::snprintf(out, size, "%.900s Final Standings", s->name ? s->name : "");
    }
}

void draw_series_standings_screen() {
    series_t *s = selected();
    layout_cursor c;
    pixels_per_unit ppu;
    int sel = menu_state.selected;
    char title[128];
    std::snprintf(title, sizeof title, "%.100s", s && s->name ? s->name : "");
    page_header(title, &c, &ppu);
    draw_button(&series_back_button, sel == 0, &c, &ppu, SW, 0);
    overlay_translate(&c, 0, -UI_LINE_PITCH);
    draw_go_button(&series_enter_button, sel == 1, &c, &ppu);
    overlay_translate(&c, 0, -UI_LINE_PITCH);
    draw_button(&series_practice_button, sel == 2, &c, &ppu, SW, 0);
    overlay_translate(&c, 0, -UI_LINE_PITCH);
    draw_button(&series_reset_button, sel == 3, &c, &ppu, SW, 0);
    if (!s || s->event_count <= 0 || !s->events || s->rider_count < 0 || s->rider_count + 1 > RIDER_SLOTS) {
        overlay_end();
        return;
    }
    overlay_translate(&c, 2.3333335f, -2);
    draw_rect(0, 0, 0, 0.5f, 0, 0, 38, 1);
    char heading[1024];
    series_heading_text(s, heading, sizeof heading);
    glEnable(GL_BLEND);
    text_draw_centred_shadowed(1, 1, 1, 1, 0, 38, heading);
    glPushMatrix();
    glScalef(2.0f / 3, 2.0f / 3, 2.0f / 3);
    glTranslatef(0, -1, 0);

    int n = s->rider_count;
    static series_total totals[RIDER_SLOTS];
    static series_table_group groups[RIDER_SLOTS];
    int group_count = series_table_groups(s, groups, RIDER_SLOTS);
    for (int gi = 0; gi < group_count; gi++) {
        const series_table_group &g = groups[gi];
        if (gi > 0) glTranslatef(0, -1.5f, 0);
        draw_rect(0, 0, 0, 0.5f, 0, 0, 57, 1);
        glEnable(GL_BLEND);
        text_draw_centred_shadowed(1, 1, 1, 1, 0, 3, "No.");
        text_draw_centred_shadowed(1, 1, 1, 1, 3, 6, "Total");
        char text[64];
        for (int k = 0; k < g.columns; k++) {
            std::snprintf(text, sizeof text, "Rd %d", g.first_round + k + 1);
            text_draw_centred_shadowed(1, 1, 1, 1, 6 + 6.0f * k, 12 + 6.0f * k, text);
        }
        series_group_totals(s, g, totals);
        for (int row = 0; row <= n; row++) {
            glTranslatef(0, -1, 0);
            if (row % 2 == 1) draw_rect(1, 1, 1, 0.25f, 0, 0, 57, 1);
            glEnable(GL_BLEND);
            int rider = totals[row].rider;
            if (rider == n) {
                text_draw_centred_shadowed(0.75f, 0.75f, 1, 1, 0, 3, setup_number_field.text);
            } else {
                std::snprintf(text, sizeof text, "%d", s->numbers[rider]);
                text_draw_centred_shadowed(1, 1, 1, 1, 0, 3, text);
            }
            for (int k = 0; k < g.columns; k++) {
                series_cell_text(s, g, k, rider, text, sizeof text);
                text_draw_centred_shadowed(1, 1, 1, 1, 6 + 6.0f * k, 12 + 6.0f * k, text);
            }
            std::snprintf(text, sizeof text, "%d", totals[row].total);
            text_draw_centred_shadowed(1, 1, 1, 1, 3, 6, text);
        }
    }
    glPopMatrix();
    glDisable(GL_BLEND);
    overlay_end();
}
