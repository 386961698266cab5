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
#include "front/menu_layout.h"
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
#include "race/track.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

// Builds the pages that start a race and carries out their buttons. Each page is a constant item
// table with a draw function; the list pages also keep a block number and refill their row labels
// from it before drawing. New Race, Playback, Time Trial and the series events all follow one
// path: close the menu, check the choice, leave any server, then call menu_race_reset, which
// reopens a page if the race fails to start. The series code also makes the starting grid from the
// previous event's result and works out the standings table from the events completed so far.
button_widget start_button = {"Start", {}};
button_widget new_race_back_button = {"Back to Main Menu", {}};
button_widget chooser_cancel_button = {"Cancel", {}};
button_widget chooser_prev_button = {"Prev Page", {}};
button_widget chooser_next_button = {"Next Page", {}};
button_widget playback_back_button = {"Back to Main Menu", {}};
button_widget playback_prev_button = {"Prev Page", {}};
button_widget playback_next_button = {"Next Page", {}};
button_widget playback_rows[CHOOSER_ROWS];
// Counted from 0. It is clamped again on each fill, since demo_count may have shrunk since the
// last one.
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
const char *const race_not_started_message = "The race did not start: its track did not load";

namespace {

using namespace menu_layout;
constexpr int GATES = 40;
const int PLAYBACK_LAPS = 10;
const int TIME_TRIAL_LAPS = 1000;
// The standings table is 57 units wide and its round columns start at 6, each 6 wide: eight end at
// 54, while a ninth would end at 60, outside the band.
const int ROUND_COLUMNS = 8;
const char *const recorder_demo = "@demos/default.rvdemo";
const char *const no_track_message = "No track to race on";

// Gate indexes counted from 0, in the order series_event_slot_list hands them out. This table uses
// every second gate and has 15 places; the next one works outwards from gate 10, then fills 20 to
// 39, for 40 places.
const int grid_table_a[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
const int grid_table_b[] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,  17, 2,  18, 1,  19, 0,
                            20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
const int table_a_places = (int)(sizeof grid_table_a / sizeof grid_table_a[0]);
const int table_b_places = (int)(sizeof grid_table_b / sizeof grid_table_b[0]);

// Any key other than Up counts as downward travel, so the cursor loops that use this step always
// have a direction and cannot stand still.
int travel_of(int code) { return key_is(code, KEY_UP) ? -1 : 1; }

// Rounds up: with 20 rows, 41 entries give (41 + 19) / 20 = 3 pages. An empty list still has one
// page, so that clamp_page has page 0 to return.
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
        // Rows past the end get a null label, so no text from the page shown before is left
        // behind. The page must not be negative here; the callers clamp it or start from 0.
        rows[k].label = labels && i < count ? labels[i] : nullptr;
    }
}

// The number of rows the block shows.
int rows_shown(int count, int page) {
    // For 45 entries, page 0 leaves 45 and is cut to 20, page 2 leaves 5, and a page beyond the
    // end gives 0 rather than a negative count.
    int n = count - CHOOSER_ROWS * page;
    return n < 0 ? 0 : n > CHOOSER_ROWS ? CHOOSER_ROWS : n;
}

// A list page's 20 rows, the first a frame below the Prev Page button, each
// a row pitch lower, with the row's action.
constexpr std::array<menu_item, CHOOSER_ROWS> list_rows(button_widget *rows, void (*pick)(int)) {
    std::array<menu_item, CHOOSER_ROWS> items{};
    for (int k = 0; k < CHOOSER_ROWS; k++)
        items[k] = menu_list_row(&rows[k], UI_FULL_WIDTH, k).gap_below(UI_ROW_PITCH).does(pick, k);
    // The other rows keep the pitch set by gap_below; only the first is given an offset of its
    // own, to clear the button above.
    items[0] = items[0].at(0, -T);
    return items;
}

// The cursor over a list page: rows past the last shown one are skipped in
// the direction of travel (only the last block has such rows).
void list_cursor(int code, const menu_page &page, int shown) {
    // The number of items before the rows differs, two on the chooser and three on the playback
    // page, so the first row is looked up instead of assumed.
    int first_row = 0;
    while (first_row < page.item_count && page.items[first_row].kind != ITEM_LIST_ROW) first_row++;
    const int items = page.item_count;
    int travel = travel_of(code);
    if (key_is(code, KEY_DOWN))
        menu_state.selected++;
    else if (key_is(code, KEY_UP))
        menu_state.selected--;
    // On the chooser, with rows from item 2 and 5 shown, Down from item 6 reaches 7 and runs on to
    // 22, the Next Page button. Up from 22 comes back through the blank rows to 6.
    while (menu_state.selected >= first_row + shown && menu_state.selected < first_row + CHOOSER_ROWS)
        menu_state.selected += travel;
    // The cursor stops at both ends instead of wrapping round.
    if (menu_state.selected < 0) menu_state.selected = 0;
    if (menu_state.selected > items - 1) menu_state.selected = items - 1;
}

int track_available() {
    return track_choice.option_count > 0 && track_choice.options && track_choice.selected >= 0 &&
           track_choice.selected < track_choice.option_count;
}

// Called before each race reset on these pages, so that a local race is not started while still
// connected.
void leave_server() {
    if (net_online()) net_disconnect();
}

// The first "Human" gate, Gate 1 when none is.
int first_human_gate() {
    for (int i = 0; i < GATES; i++)
        if (gate_choices[i].selected == GRID_HUMAN) return i;
    return 0;
}

}  // namespace

// ---- New Race ----

namespace {

// The gates in two columns of 20 on a frame of their own.
void begin_gate_block(layout_cursor *c, pixels_per_unit *ppu) {
    // The overlay begun for the page header is closed and a second one opened in its place. The
    // page's final overlay_end then closes this one, so the calls stay balanced.
    overlay_end();
    overlay_begin_4x3(42, 4.6666665f, 20 * UI_LINE_PITCH - 41, c, ppu);
}
constexpr std::array<menu_item, GATES> gate_items() {
    std::array<menu_item, GATES> items{};
    for (int g = 0; g < GATES; g++) {
        items[g] = menu_choice(&gate_choices[g], 18.666666f, 0.33f);
        if (g == 0) items[g] = items[g].preceded_by(begin_gate_block);
        // Gates 2 to 20 each stepped down one line, 19 in all. Going up by 19 line pitches puts
        // gate 21 level with gate 1 in the second column.
        if (g == 20) items[g] = items[g].at(28, 19 * UI_LINE_PITCH);
        if (g % 20 > 0) items[g] = items[g].at(0, -UI_LINE_PITCH);
    }
    return items;
}

constexpr float setting_width = 27.166668f, setting_split = 0.375f;
// Offsets add up from item to item: Start goes one line down and the track choice one line up
// again, so the settings column begins level with the Back button. The gates come last because
// their first item switches to a new overlay.
constexpr auto new_race_items =
    menu_items_join(std::to_array<menu_item>({
                        menu_button(&new_race_back_button, SW).does(menu_open_page, PAGE_MAIN),
                        menu_go_button(&start_button, SW).at(0, -L).does([](int) { menu_start_new_race(); }),
                        menu_choice(&track_choice, setting_width, setting_split)
                            .at(15.5f, L)
                            .chooser("Choose Track", list_choice_callback),
                        menu_choice(&record_demo_choice, setting_width, setting_split).at(0, -L),
                        menu_choice(&robot_skill_choice, setting_width, setting_split).at(0, -L),
                        menu_slider(&minutes_slider, setting_width, setting_split).at(0, -L),
                        menu_slider(&laps_slider, setting_width, setting_split).at(0, -L),
                    }),
                    gate_items());

// The page record needs this function and the function needs the page record, so one of them has
// to be declared ahead. The other pages here do the same.
void draw_new_race_screen();

}  // namespace

// A const object at namespace scope has internal linkage by default in C++; declaring it extern
// first makes the page visible to other files.
extern const menu_page new_race_page;
const menu_page new_race_page = {
    draw_new_race_screen, new_race_items.data(), (int)new_race_items.size(), nullptr, nullptr, nullptr};

namespace {

void draw_new_race_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    menu_page_header("New Race", &c, &ppu);
    menu_draw_items(&new_race_page, &c, &ppu);
    overlay_end();
}

}  // namespace

void new_race_slot_list(int grid[RIDER_SLOTS]) {
    // Slots beyond the 40 gates have no choice widget and are set empty.
    for (int i = 0; i < RIDER_SLOTS; i++) grid[i] = i < GATES ? gate_choices[i].selected : (int)GRID_EMPTY;
}

// Returns 1 when the race started. On failure it prints the message and opens the given page, so
// callers have to close the menu before this call and not after it.
int menu_race_reset(const race_options &options, menu_page_code page) {
    if (race_reset(options)) return 1;
    console_printf("%s\n", race_not_started_message);
    menu_go_to(page);
    return 0;
}

void menu_start_new_race() {
    menu_go_to(PAGE_NONE);
    if (!track_available()) {
        console_printf("%s\n", no_track_message);
        return;
    }
    int grid[RIDER_SLOTS];
    // The grid is a copy of the gate choices. The race uses this copy, and the rotation below
    // reads from it while it overwrites the widgets.
    new_race_slot_list(grid);
    leave_server();
    // A race that does not start returns here, so the lineup is left as it was and is not rotated
    // for a race nobody rode.
    if (!menu_race_reset({.slot_list = grid,
                          .record_demo = record_demo_choice.selected == 1,
                          .race_length = race_ticks_of_minutes(minutes_slider.value),
                          .laps = (int)laps_slider.value,
                          .skill = robot_skill_choice.selected},
                         PAGE_NEW_RACE))
        return;
    // The next race's lineup: every entry moves R places on (modulo the slots).
    int r = menu_rotate_lineup % RIDER_SLOTS;
    // The remainder keeps the sign of a negative setting: -1 becomes RIDER_SLOTS - 1, which moves
    // each entry one slot back and keeps the index below in range.
    if (r < 0) r += RIDER_SLOTS;
    int rotated[RIDER_SLOTS];
    // With r = 1 the entry of slot 0 goes to slot 1 and the last slot's entry wraps to slot 0. A
    // second array is needed, as shifting in place would overwrite entries not yet moved.
    for (int i = 0; i < RIDER_SLOTS; i++) rotated[(i + r) % RIDER_SLOTS] = grid[i];
    for (int i = 0; i < GATES; i++) gate_choices[i].selected = rotated[i];
}

// ---- List chooser ----

static void chooser_fill() {
    // Without a target the list counts as empty and all rows are blanked.
    choice_widget *t = menu_state.chooser_target;
    fill_rows(menu_state.chooser_rows, t ? t->options : nullptr, t ? t->option_count : 0, menu_state.chooser_list_page);
}

void chooser_open(const char *title, choice_widget *target, void (*callback)(int), menu_page_code return_page) {
    menu_state.chooser_return_page = return_page;
    menu_state.chooser_target = target;
    menu_state.chooser_title = title;
    menu_state.chooser_callback = callback;
    menu_state.selected = 0;
    menu_state.page = PAGE_LIST_CHOOSER;
    menu_state.chooser_list_page = 0;
    // Has to come last, because it reads the target and the list page set above. The cursor starts
    // on item 0, Cancel.
    chooser_fill();
}

void list_choice_callback(int index) {
    choice_widget *t = menu_state.chooser_target;
    // Picking a blank row gives an index past the options; it is ignored and the old choice
    // stands.
    if (t && index >= 0 && index < t->option_count) t->selected = index;
}

void on_bike_chosen(int index) {
    // Choosing the current bike again returns early, which avoids rebuilding the graphics list and
    // flagging an identity change for nothing.
    if (index == bike_choice.selected || index < 0 || index >= bike_choice.option_count) return;
    bike_choice.selected = index;
    rebuild_bike_graphics_list();
    net_client.identity_changed = 1;
}

namespace {

int chooser_option_count() {
    choice_widget *t = menu_state.chooser_target;
    return t ? t->option_count : 0;
}
int chooser_first_look(int) {
    chooser_fill();
    return 0;
}
void chooser_cursor(int code);
// Prev Page and Next Page move by a block of rows, kept within the list.
void chooser_turn(int by) {
    // At either end the clamp keeps the same block, so turning past the list has no effect.
    menu_state.chooser_list_page = clamp_page(menu_state.chooser_list_page + by, chooser_option_count());
    chooser_fill();
}
void chooser_pick(int row) {
    // The return page is opened before the callback runs, so a callback that goes to another page
    // has the last word. Row 3 of block 2 is passed on as 20 * 2 + 3 = 43.
    menu_go_to(menu_state.chooser_return_page);
    if (menu_state.chooser_callback) menu_state.chooser_callback(CHOOSER_ROWS * menu_state.chooser_list_page + row);
}

constexpr auto chooser_items = menu_items_join(
    std::to_array<menu_item>({
        menu_button(&chooser_cancel_button, SW).does([](int) { menu_go_to(menu_state.chooser_return_page); }),
        menu_button(&chooser_prev_button, UI_FULL_WIDTH).at(UI_LEFT_EDGE, -2).does(chooser_turn, -1),
    }),
    list_rows(menu_state.chooser_rows, chooser_pick),
    std::to_array<menu_item>(
        {menu_button(&chooser_next_button, UI_FULL_WIDTH).at(0, -(UI_ROW_PITCH + T)).does(chooser_turn, 1)}));

void draw_list_chooser_screen();

}  // namespace

extern const menu_page chooser_page;
const menu_page chooser_page = {draw_list_chooser_screen, chooser_items.data(), (int)chooser_items.size(), nullptr,
                                chooser_first_look,       chooser_cursor};

namespace {

void chooser_cursor(int code) {
    list_cursor(code, chooser_page, rows_shown(chooser_option_count(), menu_state.chooser_list_page));
}

void draw_list_chooser_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    // Refilled on each draw, so the labels follow the target's options even if they change while
    // the list is open.
    chooser_fill();
    menu_page_header(menu_state.chooser_title ? menu_state.chooser_title : "", &c, &ppu);
    menu_draw_items(&chooser_page, &c, &ppu);
    overlay_end();
}

}  // namespace

// ---- Playback Race ----

static void playback_fill() {
    playback_list_page = clamp_page(playback_list_page, demo_count);
    fill_rows(playback_rows, demo_names, demo_count, playback_list_page);
}

// Optional hook; while it is null, opening the page just shows the list already loaded.
void (*playback_list_rescan)();

void playback_page_opened() {
    // The rescan can change demo_count and the names, so the rows are filled after it.
    if (playback_list_rescan) playback_list_rescan();
    playback_fill();
}

static void play_demo(int d) {
    // A click on a blank row arrives here as an index past the list and does nothing.
    if (d < 0 || d >= demo_count || !demo_paths || !demo_paths[d]) return;
    int grid[RIDER_SLOTS] = {};
    int record = 0;
    // The demo's data name: its file name under the data folders, with "@".
    const char *path = demo_paths[d];
    // Two extra bytes: one for the leading '@' that may be added, one for the terminator.
    char *name = (char *)xmalloc(std::strlen(path) + 2);
    if (path[0] == '@')
        std::strcpy(name, path);
    else {
        name[0] = '@';
        std::strcpy(name + 1, path);
    }
    // In this mode the player rides along with the demo from the first gate set to Human on New
    // Race, or Gate 1, and the ride may be recorded. In the other modes the grid stays zeroed and
    // recording is off.
    if (playback_mode_choice.selected == 1) {
        grid[first_human_gate()] = GRID_HUMAN;
        record = record_demo_choice.selected == 1;
        // Compared after the '@' has been added, so that both ways of writing the path match the
        // recorder's own file. Only the recording is dropped; playback goes on.
        if (std::strcmp(name, recorder_demo) == 0) {
            console_printf("%s\n", playback_same_file_message);
            record = 0;
        }
    }
    menu_go_to(PAGE_NONE);
    // The global borrows the heap string, so name has to stay allocated until menu_race_reset has
    // returned. It is set back to null before the free so that it never points at released memory.
    demo_file_to_play = name;
    leave_server();
    // Played or not, the name is done with; a failure says so.
    (void)menu_race_reset({.slot_list = grid,
                           .play_demo = 1,
                           .record_demo = record,
                           .laps = PLAYBACK_LAPS,
                           .skill = robot_skill_choice.selected},
                          PAGE_PLAYBACK);
    demo_file_to_play = nullptr;
    std::free(name);
}

namespace {

void play_demo_row(int row) { play_demo(CHOOSER_ROWS * playback_list_page + row); }
void playback_turn(int by) {
    playback_list_page = clamp_page(playback_list_page + by, demo_count);
    playback_fill();
}
int playback_first_look(int) {
    playback_fill();
    return 0;
}
void playback_cursor(int code);

// The mode choice sits in the right column, so the Prev Page button subtracts UI_RIGHT_COLUMN to
// get back to the left edge.
constexpr auto playback_items = menu_items_join(
    std::to_array<menu_item>({
        menu_button(&playback_back_button, SW).does(menu_open_page, PAGE_MAIN),
        menu_choice(&playback_mode_choice, UI_HALF_WIDTH, 0.5f).at(UI_RIGHT_COLUMN, 0),
        menu_button(&playback_prev_button, UI_FULL_WIDTH)
            .at(UI_LEFT_EDGE - UI_RIGHT_COLUMN, -2)
            .does(playback_turn, -1),
    }),
    list_rows(playback_rows, play_demo_row),
    std::to_array<menu_item>(
        {menu_button(&playback_next_button, UI_FULL_WIDTH).at(0, -(UI_ROW_PITCH + T)).does(playback_turn, 1)}));

void draw_playback_screen();

}  // namespace

extern const menu_page playback_page;
const menu_page playback_page = {draw_playback_screen, playback_items.data(), (int)playback_items.size(), nullptr,
                                 playback_first_look,  playback_cursor};

namespace {

// Uses the block number as playback_fill last clamped it, so the count of shown rows matches the
// labels on screen.
void playback_cursor(int code) { list_cursor(code, playback_page, rows_shown(demo_count, playback_list_page)); }

void draw_playback_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    playback_fill();
    menu_page_header("Playback Race", &c, &ppu);
    menu_draw_items(&playback_page, &c, &ppu);
    overlay_end();
}

// ---- Time Trial ----

void start_time_trial(int) {
    menu_go_to(PAGE_NONE);
    // The check runs before leave_server, so a missing track does not cost the player an online
    // connection.
    if (!track_available()) {
        console_printf("%s\n", no_track_message);
        return;
    }
    leave_server();
    // A failure says so and brings the page back; nothing else waits on it.
    (void)menu_race_reset({.laps = TIME_TRIAL_LAPS, .skill = robot_skill_choice.selected}, PAGE_TIME_TRIAL);
}

// Shares start_button and track_choice with the New Race page: a track chosen on one page is also
// the choice on the other.
constexpr menu_item time_trial_items[] = {
    menu_button(&time_trial_back_button, SW).does(menu_open_page, PAGE_MAIN),
    menu_go_button(&start_button, SW).at(0, -L).does(start_time_trial),
    menu_choice(&track_choice, UI_FULL_WIDTH, 0.4f)
        .at(UI_LEFT_EDGE, -(1 + UI_LINE_PITCH))
        .chooser("Choose Track", list_choice_callback),
    menu_slider(&ghost_fade_distance_slider, UI_FULL_WIDTH, 0.4f).at(0, -L),
    menu_choice(&time_trial_abort_choice, UI_FULL_WIDTH, 0.4f).at(0, -L),
};

void draw_time_trial_screen();

}  // namespace

extern const menu_page time_trial_page;
const menu_page time_trial_page = {
    draw_time_trial_screen, time_trial_items, (int)std::size(time_trial_items), nullptr, nullptr, nullptr};

namespace {

void draw_time_trial_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    menu_page_header("Time Trial", &c, &ppu);
    menu_draw_items(&time_trial_page, &c, &ppu);
    overlay_end();
}

}  // namespace

// ---- Points series ----

namespace {

const char *series_name(int i) { return series_list && i >= 0 && i < series_count ? series_list[i].name : nullptr; }

void series_fill() {
    series_list_page = clamp_page(series_list_page, series_count);
    for (int k = 0; k < CHOOSER_ROWS; k++) series_rows[k].label = series_name(CHOOSER_ROWS * series_list_page + k);
}

// The same figure as pages_of(series_count) - 1: 20 series give page 0, 21 give page 1, and none
// gives page 0.
int series_last_page() { return series_count > 0 ? (series_count - 1) / CHOOSER_ROWS : 0; }

// Returns null for no list or an index out of range, and callers test for that. The pointer leads
// into series_list itself, so changes made through it are kept there.
series_t *selected() {
    return series_list && series_selected >= 0 && series_selected < series_count ? &series_list[series_selected]
                                                                                 : nullptr;
}

// A round can span several events, and its points are stored with the event that ends it. A
// nonzero award for first place is what marks that event.
bool closes_round(const series_event &e) { return e.round_points[0] != 0; }

}  // namespace

namespace {

bool not_first_series_block(int) { return series_list_page != 0; }
bool not_last_series_block(int) { return series_list_page != series_last_page(); }
bool series_row_named(int row) { return series_rows[row].label != nullptr; }
void series_turn(int by) {
    series_list_page = clamp_page(series_list_page + by, series_count);
    series_fill();
}
// No range check is needed for the row, since only rows with a label are shown; selected() checks
// the index again before it is used.
void open_series(int row) {
    series_selected = CHOOSER_ROWS * series_list_page + row;
    menu_go_to(PAGE_SERIES);
}
int series_list_first_look(int) {
    series_fill();
    return 0;
}
void series_list_cursor(int code);

// The series' rows are plain buttons, shown while a series has the row.
constexpr std::array<menu_item, CHOOSER_ROWS> series_row_items() {
    std::array<menu_item, CHOOSER_ROWS> items{};
    for (int k = 0; k < CHOOSER_ROWS; k++)
        items[k] = menu_button(&series_rows[k], UI_FULL_WIDTH)
                       .gap_below(UI_ROW_PITCH)
                       .does(open_series)
                       .shown_when(series_row_named, k);
    items[0] = items[0].at(0, -T);
    return items;
}

constexpr auto points_series_items =
    menu_items_join(std::to_array<menu_item>({
                        menu_button(&series_list_back_button, SW).does(menu_open_page, PAGE_MAIN),
                        menu_button(&series_list_prev_button, UI_FULL_WIDTH)
                            .at(UI_LEFT_EDGE, -2)
                            .does(series_turn, -1)
                            .shown_when(not_first_series_block, -1),
                    }),
                    series_row_items(),
                    std::to_array<menu_item>({
                        menu_button(&series_list_next_button, UI_FULL_WIDTH)
                            .at(0, -(UI_ROW_PITCH + T))
                            .does(series_turn, 1)
                            .shown_when(not_last_series_block, 1),
                    }));

void draw_series_list_screen();

}  // namespace

extern const menu_page points_series_page;
const menu_page points_series_page = {draw_series_list_screen,         points_series_items.data(),
                                      (int)points_series_items.size(), nullptr,
                                      series_list_first_look,          series_list_cursor};

namespace {

void draw_series_list_screen() {
    layout_cursor c;
    pixels_per_unit ppu;
    // This has to run before the items are drawn, as the shown_when tests read the row labels and
    // the clamped block number.
    series_fill();
    menu_page_header("Points Series", &c, &ppu);
    menu_draw_items(&points_series_page, &c, &ppu);
    overlay_end();
}

// The cursor skips the items not shown in the direction of travel; past the
// last item it turns back.
void series_list_cursor(int code) {
    const int last = points_series_page.item_count - 1;
    int travel = travel_of(code);
    if (key_is(code, KEY_DOWN))
        menu_state.selected++;
    else if (key_is(code, KEY_UP))
        menu_state.selected--;
    // The bound covers the longest walk. With an empty list, Down from Back passes the 22 hidden
    // items, turns at the end, passes them again and stops at item 0: 22 + 1 + 22 + 1 = 46 steps,
    // which is 2 * 20 + 6.
    for (int guard = 0; guard < 2 * CHOOSER_ROWS + 6; guard++) {
        int i = menu_state.selected;
        if (i <= 0) {
            menu_state.selected = 0;
            break;
        }
        // With one block of 5 series, Down from the last row (item 6) finds nothing shown up to
        // item 22. The walk then turns upward and settles on item 6 again.
        if (i > last) {
            menu_state.selected = last;
            travel = -1;
            continue;
        }
        if (menu_item_shown(&points_series_items[i])) break;
        menu_state.selected += travel;
    }
    if (menu_state.selected < 0) menu_state.selected = 0;
    if (menu_state.selected > last) menu_state.selected = last;
}

}  // namespace

// Fills the grid for the series' next event, with the riders' own order for the first event and
// the previous result after that. Returns 0 with a message when the riders do not fit. Index
// rider_count stands for the player, so n series riders need n + 1 places.
int series_event_slot_list(const series_t *s, int grid[RIDER_SLOTS]) {
    for (int i = 0; i < RIDER_SLOTS; i++) grid[i] = GRID_EMPTY;
    int n = s->rider_count;
    // Up to 14 series riders plus the player fit the 15 places of the first table; 15 to 39 use
    // the second, and 40 are refused below.
    const int *table = n <= 14 ? grid_table_a : grid_table_b;
    int places = n <= 14 ? table_a_places : table_b_places;
    // Every series rider needs a place in the table.
    if (n < 0 || n + 1 > places) {
        console_printf("Series '%.200s' has more riders than the starting grid has places\n", s->name ? s->name : "");
        return 0;
    }
    auto request = [&](int rider) { return rider == n ? (int)GRID_HUMAN : GRID_ROBOT_NUMBER + s->numbers[rider]; };
    if (s->completed == 0) {
        for (int i = 0; i <= n; i++) grid[i] = request(i);
    } else {
        const series_event &previous = s->events[s->completed - 1];
        int next = 0;
        // Goes through the finishing places from n down to 0 and gives each rider found the next
        // gate in the table. Riders who share a place are served in index order.
        for (int p = n; p >= 0; p--)
            for (int i = 0; i <= n; i++) {
                int f = previous.positions[i];
                // Places beyond the last one count as last: with n = 14, a recorded 20 becomes 14.
                // Without this the loop over p would never reach that rider, who would be missing
                // from the grid.
                if (f > n) f = n;
                if (f == p && next < places) grid[table[next++]] = request(i);
            }
    }
    return 1;
}

// Returns 1 only when the race is running. Both entering and practising use it, and it leaves the
// series' own progress untouched; recording which event is under way is up to the caller.
int start_series_event() {
    series_t *s = selected();
    // No series is selected, or all its events are done; past this point completed is a valid
    // index of the next event.
    if (!s || s->completed >= s->event_count) return 0;
    int grid[RIDER_SLOTS];
    if (!series_event_slot_list(s, grid)) return 0;
    const series_event &e = s->events[s->completed];
    // The index is used for the track choice and has to be valid for the loaded tracks too, so it
    // is tested against both counts.
    if (e.track < 0 || e.track >= track_choice.option_count || e.track >= track_count) {
        console_printf("%s\n", no_track_message);
        return 0;
    }
    // This moves the shared track choice, so New Race and Time Trial show the event's track
    // afterwards.
    track_choice.selected = e.track;
    leave_server();
    return menu_race_reset({.slot_list = grid,
                            .record_demo = record_demo_choice.selected == 1,
                            .race_length = race_ticks_of_minutes(e.minutes),
                            .laps = e.laps,
                            .skill = s->skill},
                           PAGE_SERIES);
}

namespace {

void enter_series_event(int) {
    // An entered event whose result is not yet recorded blocks a second entry.
    if (series_running == series_selected) return;
    series_t *s = selected();
    menu_go_to(PAGE_NONE);
    if (start_series_event()) {
        // Set only after a successful start. Marking a failed start as running would make the test
        // at the top refuse the next attempt.
        series_running = series_selected;
        series_running_event = s ? s->completed : -1;
    }
}
void practise_series_event(int) {
    menu_go_to(PAGE_NONE);
    // A practice run keeps no record whether it starts or not.
    (void)start_series_event();
}
void reset_series_points(int) {
    // The stored results stay in the events; the totals and cells read only events below
    // completed, so they no longer count.
    if (series_t *s = selected()) s->completed = 0;
}

constexpr menu_item series_standings_items[] = {
    menu_button(&series_back_button, SW).does(menu_open_page, PAGE_SERIES_LIST),
    menu_go_button(&series_enter_button, SW).at(0, -L).does(enter_series_event),
    menu_button(&series_practice_button, SW).at(0, -L).does(practise_series_event),
    menu_button(&series_reset_button, SW).at(0, -L).does(reset_series_points),
};

void draw_series_standings_screen();

}  // namespace

extern const menu_page series_standings_page;
const menu_page series_standings_page = {draw_series_standings_screen,
                                         series_standings_items,
                                         (int)std::size(series_standings_items),
                                         nullptr,
                                         nullptr,
                                         nullptr};

// Sorts by total, highest first. On equal totals the smaller key, the better place in the latest
// counted round, goes ahead: 45 points with place 1 come before 45 points with place 3.
int compare_series_totals(const void *a, const void *b) {
    const series_total *x = (const series_total *)a, *y = (const series_total *)b;
    if (x->total != y->total) return x->total < y->total ? 1 : -1;
    if (x->key != y->key) return x->key > y->key ? 1 : -1;
    return 0;
}

// Splits the events into rounds and the rounds into blocks of up to eight columns, one block per
// table. Returns the number of groups filled, at most max_groups. If events 1 and 3 award points,
// the rounds are events 0-1 and 2-3, and end_event is 4.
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
        // Carries the round count into the next group, so a second table begins with Rd 9.
        rounds += g.columns;
    }
    return n;
}

// Totals are cumulative from the first event, not just for this group's columns, so a later table
// includes the earlier rounds. The totals array needs rider_count + 1 entries; after the sort its
// index is the rank, and the rider field says whose row it is.
void series_group_totals(const series_t *s, const series_table_group &g, series_total *totals) {
    int n = s->rider_count;
    for (int i = 0; i <= n; i++) totals[i] = {i, 0, 0};
    // Every completed round end up to the group's last column.
    for (int ev = 0; ev < g.end_event && ev < s->completed; ev++) {
        const series_event &x = s->events[ev];
        if (!closes_round(x)) continue;
        for (int i = 0; i <= n; i++) {
            int place = x.round_positions[i];
            // A rider without a valid place gets no points for the round and keeps the key of an
            // earlier one.
            if (place < 0 || place >= RIDER_SLOTS) continue;
            totals[i].total += x.round_points[place];
            // Overwritten by each round, so the value left at the end is the latest valid place
            // and serves as the tie-break.
            totals[i].key = place;
        }
    }
    heap_sort(totals, n + 1, (int)sizeof totals[0], compare_series_totals);
}

// Writes one rider's result for a round as points followed by the places behind them. Two events
// with stored places 0 and 2 and 47 points read "47 (1-3)"; a single event with place 4 and 16
// points reads "16 (5)".
void series_cell_text(const series_t *s, const series_table_group &g, int column, int rider, char *out, size_t size) {
    int first = g.round_first[column], last = g.round_last[column], motos = last - first + 1;
    const series_event &closing = s->events[last];
    int place = closing.round_positions[rider];
    int points = place >= 0 && place < RIDER_SLOTS ? closing.round_points[place] : 0;
    auto done = [&](int ev) { return ev < s->completed; };
    // Stored places count from 0, displayed ones from 1.
    auto moto = [&](int ev) { return s->events[ev].positions[rider] + 1; };
    if (motos == 2) {
        // Only a round of two events has a half-finished form: after a second place in the first
        // event it reads "- (2-)". Longer rounds show a dash until the last event is done.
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

namespace {

void draw_series_standings_screen() {
    series_t *s = selected();
    layout_cursor c;
    pixels_per_unit ppu;
    char title[128];
    std::snprintf(title, sizeof title, "%.100s", s && s->name ? s->name : "");
    menu_page_header(title, &c, &ppu);
    menu_draw_items(&series_standings_page, &c, &ppu);
    // The buffers below hold RIDER_SLOTS entries and the player takes one, so larger series get
    // just the title and buttons. The overlay still has to be ended before returning.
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
    // The table is laid out 57 units wide; at two thirds scale that is 38, the width of the
    // heading band above it.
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
            // The row steps are left to add up, so the next group starts below the last row. The
            // glPopMatrix at the end takes back all of them together with the scale.
            glTranslatef(0, -1, 0);
            if (row % 2 == 1) draw_rect(1, 1, 1, 0.25f, 0, 0, 57, 1);
            glEnable(GL_BLEND);
            int rider = totals[row].rider;
            // The last index is the player, who has no entry in numbers; the number comes from the
            // setup field and is tinted to stand out.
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

}  // namespace
