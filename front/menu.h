// The menus: the one menu state, the pages as records of their items (each
// item's widget, action, visibility and place, in cursor order), the drawing
// and key handling every page goes through, the backdrop, and the pages from
// the main page to a started race (main and quit, New Race, the list
// chooser, Playback Race, Points Series, Time Trial, the bike setup pages,
// the settings, controls and multiplayer pages).
#pragma once

#include <array>
#include <cstddef>

#include "core/settings.h"
#include "front/widgets.h"
#include "race/race_state.h"

struct control_binding;
struct race_options;
struct axis_handle;
struct layout_cursor;
struct pixels_per_unit;

// The menu pages (menu_state.page), the indexes of menu_pages. Nothing
// stored or sent holds one.
enum menu_page_code {
    PAGE_NONE = -1,
    PAGE_MAIN,
    PAGE_NEW_RACE,
    PAGE_LIST_CHOOSER,
    PAGE_PLAYBACK,
    PAGE_SERIES_LIST,
    PAGE_SERIES,
    PAGE_TIME_TRIAL,
    PAGE_BIKE_SETUP,
    PAGE_SUSPENSION,
    PAGE_STABILITY,
    PAGE_CONTROLS,
    PAGE_GRAPHICS_SOUND,
    PAGE_ADVANCED_GRAPHICS,
    PAGE_MULTIPLAYER,
    PAGE_CONSOLE,
    PAGE_QUIT,
    MENU_PAGE_COUNT
};

enum { CHOOSER_ROWS = 20 };

struct menu_state_t {
    menu_page_code page;  // PAGE_NONE when no menu is shown
    int selected;
    control_binding *waiting;         // the binding waiting for input
    const char *const *watched_axes;  // null-terminated during an axis capture
    axis_handle **watched_handles;    // one per name; null for a dropped candidate
    // The list chooser: its title, the choice it lists, what a pick calls,
    // the page to go back to, the block of 20 options shown and its rows.
    const char *chooser_title;
    void (*chooser_callback)(int index);
    choice_widget *chooser_target;
    menu_page_code chooser_return_page;
    int chooser_list_page;
    button_widget chooser_rows[CHOOSER_ROWS];
};
extern menu_state_t menu_state;

// ---- Pages as records of items ----

// What an item is drawn as and how it takes keys.
enum menu_item_kind {
    ITEM_BUTTON,      // a press runs the action
    ITEM_GO_BUTTON,   // a button in the colours of one that starts a race
    ITEM_LIST_ROW,    // a list page's row button: shaded by its argument, shown while it has a label
    ITEM_CHOICE,      // steps through its options
    ITEM_SLIDER,      // moves by its step or to the mouse
    ITEM_TEXT_FIELD,  // edits its text
    ITEM_BINDING      // a control's row: Enter or a click on it starts a capture
};

// One item of a page, in cursor order: its widget, what it does, when it is
// shown and where it is drawn.
struct menu_item {
    menu_item_kind kind = ITEM_BUTTON;
    button_widget *button = nullptr;  // the buttons and list rows
    choice_widget *choice = nullptr;
    slider_widget *slider = nullptr;
    text_field_widget *field = nullptr;
    control_binding *binding = nullptr;
    // A button's action runs on its press; any other widget's after every
    // key the widget took. It gets the item's argument (a page, a row...).
    void (*action)(int arg) = nullptr;
    int arg = 0;
    // Takes the keys in place of the widget's own handler (the action follows).
    void (*key)(int code) = nullptr;
    // A choice that Enter, space and a click open in the list chooser with
    // this title; the pick goes to `chosen`.
    const char *chooser_title = nullptr;
    void (*chosen)(int index) = nullptr;
    // The item is shown (drawn, hit and given keys) while this holds; null: always.
    bool (*shown)(int arg) = nullptr;
    // Drawn after moving the drawing position by (dx, dy), then `gap` down,
    // `width` units wide with the label taking `split` of it.
    float dx = 0, dy = 0, gap = 0;
    float width = 0, split = 0;
    // What the page draws before the item (ahead of the move) and beside it
    // (at its position).
    void (*lead)(layout_cursor *cursor, pixels_per_unit *ppu) = nullptr;
    void (*trail)(int arg, layout_cursor *cursor) = nullptr;

    constexpr menu_item at(float x, float y) const {
        menu_item m = *this;
        m.dx = x;
        m.dy = y;
        return m;
    }
    constexpr menu_item gap_below(float g) const {
        menu_item m = *this;
        m.gap = g;
        return m;
    }
    constexpr menu_item does(void (*f)(int), int a = 0) const {
        menu_item m = *this;
        m.action = f;
        m.arg = a;
        return m;
    }
    constexpr menu_item keys(void (*f)(int)) const {
        menu_item m = *this;
        m.key = f;
        return m;
    }
    constexpr menu_item chooser(const char *title, void (*pick)(int)) const {
        menu_item m = *this;
        m.chooser_title = title;
        m.chosen = pick;
        return m;
    }
    constexpr menu_item shown_when(bool (*f)(int), int a) const {
        menu_item m = *this;
        m.shown = f;
        m.arg = a;
        return m;
    }
    constexpr menu_item preceded_by(void (*f)(layout_cursor *, pixels_per_unit *)) const {
        menu_item m = *this;
        m.lead = f;
        return m;
    }
    constexpr menu_item beside(void (*f)(int, layout_cursor *)) const {
        menu_item m = *this;
        m.trail = f;
        return m;
    }
};

constexpr menu_item menu_button(button_widget *b, float width) {
    menu_item m;
    m.kind = ITEM_BUTTON;
    m.button = b;
    m.width = width;
    return m;
}
constexpr menu_item menu_go_button(button_widget *b, float width) {
    menu_item m = menu_button(b, width);
    m.kind = ITEM_GO_BUTTON;
    return m;
}
constexpr menu_item menu_list_row(button_widget *b, float width, int row) {
    menu_item m = menu_button(b, width);
    m.kind = ITEM_LIST_ROW;
    m.arg = row;
    return m;
}
// An item drawn with its label in the first `split` of its width.
constexpr menu_item menu_split_item(menu_item_kind kind, float width, float split) {
    menu_item m;
    m.kind = kind;
    m.width = width;
    m.split = split;
    return m;
}
constexpr menu_item menu_choice(choice_widget *c, float width, float split) {
    menu_item m = menu_split_item(ITEM_CHOICE, width, split);
    m.choice = c;
    return m;
}
constexpr menu_item menu_slider(slider_widget *s, float width, float split) {
    menu_item m = menu_split_item(ITEM_SLIDER, width, split);
    m.slider = s;
    return m;
}
constexpr menu_item menu_text_field(text_field_widget *f, float width, float split) {
    menu_item m = menu_split_item(ITEM_TEXT_FIELD, width, split);
    m.field = f;
    return m;
}
constexpr menu_item menu_binding(control_binding *b, float width, float split) {
    menu_item m = menu_split_item(ITEM_BINDING, width, split);
    m.binding = b;
    return m;
}

// The items of several lists one after the other.
template <size_t... N>
constexpr std::array<menu_item, (N + ...)> menu_items_join(const std::array<menu_item, N> &...lists) {
    std::array<menu_item, (N + ...)> all{};
    size_t i = 0;
    auto put = [&](const auto &list) {
        for (const menu_item &m : list) all[i++] = m;
    };
    (put(lists), ...);
    return all;
}

// A page: how it is drawn, its items, and the steps a key goes through.
struct menu_page {
    void (*draw)();
    const menu_item *items;
    int item_count;
    // The page's own key handling in place of its items'.
    void (*key)(int code);
    // Sees every key before the cursor moves; 1 when it took the key.
    int (*first_look)(int code);
    // Moves the cursor; null: the common cursor rule over the items.
    void (*cursor)(int code);
};
// Per page code, its record; every code has one.
extern const menu_page *const menu_pages[MENU_PAGE_COUNT];
// The page shown, null when none.
const menu_page *menu_page_shown();
// The window rectangle an item was last drawn in.
widget_rect *menu_item_hit(const menu_item *item);
// Whether the item of the page is shown now.
bool menu_item_shown(const menu_item *item);
// Draws the page's items from the drawing position, the selected one highlighted.
void menu_draw_items(const menu_page *page, layout_cursor *cursor, pixels_per_unit *ppu);
// One key for the page shown through its records.
void menu_page_key(const menu_page *page, int code);
// The key codes that open a choice's list chooser.
bool menu_opens_chooser(int code);
// The action that opens the page given as argument.
void menu_open_page(int page);
// The backdrop and a page's title box, the drawing position below it.
void menu_page_header(const char *title, layout_cursor *cursor, pixels_per_unit *ppu);

// Set when the page changed during this frame's key dispatch (the frame
// loop sets and clears it); keys are then ignored until the next frame.
extern int menu_page_changed;

// The frame loop ends when this is non-zero.
extern volatile int quit_requested;

// The "--rotate-lineup" count (start-up copies it from the command line).
extern int menu_rotate_lineup;

// Draws the page shown; nothing when none.
void draw_menu();
// One press (or the drag code 16) for the page shown.
void menu_key(int code);
// The darkened scene and the build tag behind every page but the console.
void draw_menu_backdrop();
// The frame loop's step when the mouse moved while a page is shown: with
// the left button held the drag code 16 goes to the page, else (no binding
// waiting) the item under the mouse becomes the selected item.
void menu_mouse_moved(int left_held);
// The common cursor rule: down +1, up -1, kept within 0..count-1.
void menu_cursor(int code, int count);
// Opens a page (PAGE_NONE closes the menu) with its first item selected.
void menu_go_to(menu_page_code page);

// Starts the race the New Race page sets up (the Start button).
void menu_start_new_race();
// A race reset asked for from a menu: 1 when the race started; else 0, the
// console says so and the page comes back up.
[[nodiscard]] int menu_race_reset(const race_options &options, menu_page_code page);
// The console's line when a reset asked for from a menu fails.
extern const char *const race_not_started_message;

// Opens the list chooser for a choice.
void chooser_open(const char *title, choice_widget *target, void (*callback)(int), menu_page_code return_page);
void list_choice_callback(int index);
void on_bike_chosen(int index);

// Opening the Playback Race page lists the demos afresh, so a demo recorded
// since start-up is offered: the rescan is the application's (set at start).
extern void (*playback_list_rescan)();
void playback_page_opened();
// The message shown when a demo is played against while it is the recorder's file.
extern const char *const playback_same_file_message;

// The New Race page's slot list: Gate n's choice at entry n - 1, the rest empty.
void new_race_slot_list(int grid[RIDER_SLOTS]);
struct series_t;
// The slot list of the series' next event: its riders in series order at
// the first event, else placed by the previous event's result through the
// grid tables (the player, rider index N, as "Human"). 0 when the tables hold
// too few places for the field (the console says so).
[[nodiscard]] int series_event_slot_list(const series_t *s, int grid[RIDER_SLOTS]);
// 1 when it started the selected series' next event, 0 when the series is
// finished (or can't be raced).
[[nodiscard]] int start_series_event();
// The standings order of series_total records: the higher total first,
// equal totals by the lower tie-break key (the last round position).
struct series_total {
    int rider;
    int total;
    int key;
};
int compare_series_totals(const void *a, const void *b);
// The standings table in groups of up to 8 round columns: each column's
// first and last event, the group's first round and the event after it.
struct series_table_group {
    int first_round, columns;
    int round_first[8], round_last[8];
    int end_event;
};
int series_table_groups(const series_t *s, series_table_group *groups, int max_groups);
// The totals of the rounds completed up to the group's last column, sorted.
void series_group_totals(const series_t *s, const series_table_group &group, series_total *totals);
// A rider's cell of a round column ("%d (%d-%d)", "- (%d-)", "-", ...).
void series_cell_text(const series_t *s, const series_table_group &group, int column, int rider, char *out,
                      size_t size);
// "Next Event: ..." or "... Final Standings".
void series_heading_text(const series_t *s, char *out, size_t size);

// The bike setup pages (Bike Setup, Suspension and Gearing, Advanced
// Stability Setup): the bike's option value of a Stop Wheelies choice: 0 none, 3 both wheels, 2 front only.
int stop_wheelies_setting(int option);
// The real value shown beside Suspension and Gearing item 1..16 (empty when none).
struct bike_info;
void suspension_value_text(int item, const bike_info *info, char *out, size_t size);
extern button_widget setup_back_button, setup_suspension_button, setup_stability_button;
extern button_widget suspension_back_button, stability_back_button;

// Graphics/Sound Setup and Advanced Graphics Setup.
// "Current Settings: " and the preset the twelve settings match, or "Custom".
void current_settings_text(char *out, size_t size);
// The Switch button: windowed at the configured size or fullscreen at the
// selected mode's; 1 when asked, else 0 with a message and the mode in
// effect kept.
int switch_video_mode();
// The window size of the configuration and the video mode in effect, which
// start-up points at its own records (null: 0 by 0, not recorded).
struct display_links_t {
    int *window_width, *window_height;
    int *mode_in_effect;
};
extern display_links_t display_links;
extern button_widget graphics_back_button, graphics_advanced_button, preset_buttons[PRESET_COUNT];
extern button_widget switch_mode_button, advanced_back_button;

// The menu's buttons that tests and other pages reach by name.
extern button_widget main_buttons[9];
extern button_widget start_button;  // New Race and Time Trial
extern button_widget new_race_back_button;
extern button_widget chooser_cancel_button, chooser_prev_button, chooser_next_button;
extern button_widget playback_back_button, playback_prev_button, playback_next_button;
extern button_widget playback_rows[CHOOSER_ROWS];
extern int playback_list_page;
extern button_widget series_list_back_button, series_list_prev_button, series_list_next_button;
extern button_widget series_rows[CHOOSER_ROWS];
extern int series_list_page;
extern button_widget series_back_button, series_enter_button, series_practice_button, series_reset_button;
extern button_widget time_trial_back_button;

// Customize Controls: the Back button and one row per binding.
void draw_binding_row(control_binding *binding, int highlighted, const layout_cursor *cursor,
                      const pixels_per_unit *ppu, float width, float align, float split);
// What a binding's row shows: "<<PRESS A KEY>>" while it waits, its key, its
// axis with "(Negative)" or "(Positive)", or "None".
void binding_row_text(const control_binding *binding, char *out, size_t size);
// Starts a capture for the binding over every axis of the window's devices.
void watch_pots(control_binding *binding);
// Starts a capture over the axes of a null-terminated list of names (may be
// null): those that open and read centred are watched, the others dropped.
void watch_axes(control_binding *binding, const char *const *names);
// Ends a capture: no binding waits, every watched handle but the kept one is
// closed and the list released.
void capture_end(axis_handle *kept);
extern button_widget controls_back_button;
extern control_binding *const controls_rows[20];

// Multiplayer: Back, Connect/Disconnect, Request Restart and the Server
// field; the history position -1 (not browsing) .. 15.
void draw_multiplayer_screen();
void menu_multiplayer_key(int code);
extern int server_history_position;
// The slots the rider table lists, in order (the local player and the riders
// the server announced); 0 rows offline or before the race runs.
int rider_table_slots(int *slots);  // room for every rider slot
// The connect target the Connect button sets (the Server text when pressed).
extern char connect_target_text[128];
extern button_widget multiplayer_back_button, connect_button, restart_button;
