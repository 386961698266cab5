// The menus: the one menu state, every page's items in cursor order, the
// page dispatchers for drawing and keys, the backdrop, and the pages from
// the main page to a started race (main and quit, New Race, the list
// chooser, Playback Race, Points Series, Time Trial, the bike setup pages,
// the settings, controls and multiplayer pages).
#pragma once

#include <cstddef>

#include "core/settings.h"
#include "front/widgets.h"

struct control_binding;
struct axis_handle;
struct layout_cursor;
struct pixels_per_unit;

// The menu pages (menu_state.page).
enum menu_page_code {
    PAGE_NONE = -1,
    PAGE_MAIN = 0,
    PAGE_NEW_RACE = 1,
    PAGE_LIST_CHOOSER = 2,
    PAGE_PLAYBACK = 3,
    PAGE_SERIES_LIST = 4,
    PAGE_SERIES = 5,
    PAGE_TIME_TRIAL = 6,
    PAGE_BIKE_SETUP = 7,
    PAGE_SUSPENSION = 8,
    PAGE_STABILITY = 9,
    PAGE_CONTROLS = 10,
    PAGE_GRAPHICS_SOUND = 11,
    PAGE_ADVANCED_GRAPHICS = 12,
    PAGE_MULTIPLAYER = 13,
    PAGE_CONSOLE = 16,
    PAGE_QUIT = 18,
    MENU_PAGE_COUNT = 32
};

enum { CHOOSER_ROWS = 20 };

struct menu_state_t {
    int page;  // a menu_page_code; PAGE_NONE when no menu is shown
    int selected;
    control_binding *waiting;         // the binding waiting for input
    const char *const *watched_axes;  // null-terminated during an axis capture
    axis_handle **watched_handles;    // one per name; null for a dropped candidate
    // The list chooser: its title, the choice it lists, what a pick calls,
    // the page to go back to, the block of 20 options shown and its rows.
    const char *chooser_title;
    void (*chooser_callback)(int index);
    choice_widget *chooser_target;
    int chooser_return_page;
    int chooser_list_page;
    button_widget chooser_rows[CHOOSER_ROWS];
};
extern menu_state_t menu_state;
// Per page, the null-terminated list of its items' hit rectangles (null for
// a page without items).
extern const widget_rect *const *menu_page_items[MENU_PAGE_COUNT];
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
void menu_go_to(int page);

void draw_title_screen();
void menu_main_key(int code);
void draw_quit_screen();

void draw_new_race_screen();
void menu_new_race_key(int code);
// Starts the race the New Race page sets up (the Start button).
void menu_start_new_race();

// Opens the list chooser for a choice.
void chooser_open(const char *title, choice_widget *target, void (*callback)(int), int return_page);
void draw_list_chooser_screen();
void menu_pick_list_key(int code);
void list_choice_callback(int index);
void on_bike_chosen(int index);

void draw_playback_screen();
void menu_playback_key(int code);
// Opening the Playback Race page lists the demos afresh, so a demo recorded
// since start-up is offered: the rescan is the application's (set at start).
extern void (*playback_list_rescan)();
void playback_page_opened();
// The message shown when a demo is played against while it is the recorder's file.
extern const char *const playback_same_file_message;

void draw_series_list_screen();
void menu_series_list_key(int code);
void draw_series_standings_screen();
void menu_series_key(int code);
// 1 when it started the selected series' next event, 0 when the series is
// finished (or can't be raced).
int start_series_event();
// The standings order of series_total records: the higher total first,
// equal totals by the lower tie-break key (the last round position).
struct series_total {
    int rider;
    int total;
    int key;
};
int compare_series_totals(const void *a, const void *b);
struct series_t;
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

void draw_time_trial_screen();
void menu_time_trial_key(int code);

// The bike setup pages (Bike Setup, Suspension and Gearing, Advanced
// Stability Setup).
void draw_bike_setup_screen();
void menu_bike_setup_key(int code);
void draw_suspension_screen();
void menu_suspension_key(int code);
void draw_stability_screen();
void menu_stability_key(int code);
// The bike's option value of a Stop Wheelies choice: 0 none, 3 both wheels, 2 front only.
int stop_wheelies_setting(int option);
// The real value shown beside Suspension and Gearing item 1..16 (empty when none).
struct bike_info;
void suspension_value_text(int item, const bike_info *info, char *out, size_t size);
extern button_widget setup_back_button, setup_suspension_button, setup_stability_button;
extern button_widget suspension_back_button, stability_back_button;

// Graphics/Sound Setup and Advanced Graphics Setup.
void draw_graphics_setup_screen();
void menu_graphics_key(int code);
void draw_advanced_graphics_screen();
void menu_advanced_graphics_key(int code);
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
void draw_controls_screen();
void menu_controls_key(int code);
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
