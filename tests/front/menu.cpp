// The menu framework, the main and quit pages, New Race and the list
// chooser, driven by presses through the window's queue and by the mouse
// over drawn pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "core/settings.h"
#include "core/util.h"
#include "front/front.h"
#include "front/menu.h"
#include "front/menu_fixture.h"
#include "front/variants.h"
#include "front/widgets.h"
#include "net/net.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/series.h"
#include "race/track.h"
#include "support/test_support.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"

using menutest::menu_world;

namespace {

struct menu_test : menu_world {};

int console_has(const char *text) { return rvtest::console_text().find(text) != std::string::npos; }

}  // namespace

TEST_F(menu_test, EscOpensTheMainPageAtItemZeroAndClosesAnyPage) {
    menu_state.selected = 5;
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(menu_state.page, PAGE_MAIN);
    EXPECT_EQ(menu_state.selected, 0);
    for (menu_page_code page :
         {PAGE_MAIN, PAGE_NEW_RACE, PAGE_LIST_CHOOSER, PAGE_PLAYBACK, PAGE_SERIES_LIST, PAGE_SERIES, PAGE_TIME_TRIAL,
          PAGE_BIKE_SETUP, PAGE_MULTIPLAYER, PAGE_CONSOLE, PAGE_QUIT}) {
        frame();
        menu_state.page = page;
        menu_state.selected = 1;
        press(SDL_SCANCODE_ESCAPE);
        EXPECT_EQ(menu_state.page, PAGE_NONE) << page;
        EXPECT_EQ(menu_state.selected, 0) << page;
    }
    EXPECT_EQ(quit_requested, 0);  // Esc on the quit page goes back to the game
}

TEST_F(menu_test, MainPageCursorStopsAtTheEndsAndButtonsOpenTheirPages) {
    menu_state.page = PAGE_MAIN;
    press(SDL_SCANCODE_UP);
    EXPECT_EQ(menu_state.selected, 0);
    press(SDL_SCANCODE_DOWN, 12);
    EXPECT_EQ(menu_state.selected, 8);
    const menu_page_code opens[9] = {PAGE_NEW_RACE,       PAGE_PLAYBACK,    PAGE_SERIES_LIST,
                                     PAGE_TIME_TRIAL,     PAGE_MULTIPLAYER, PAGE_BIKE_SETUP,
                                     PAGE_GRAPHICS_SOUND, PAGE_CONTROLS,    PAGE_QUIT};
    for (int item = 0; item < 9; item++) {
        frame();
        menu_state.page = PAGE_MAIN;
        menu_state.selected = item;
        press(SDL_SCANCODE_RETURN);
        EXPECT_EQ(menu_state.page, opens[item]) << item;
        EXPECT_EQ(menu_state.selected, 0);
    }
    // The placeholder pages go back with their Back button.
    for (menu_page_code page : {PAGE_BIKE_SETUP, PAGE_CONTROLS, PAGE_GRAPHICS_SOUND, PAGE_MULTIPLAYER}) {
        frame();
        menu_state.page = page;
        press(SDL_SCANCODE_RETURN);
        EXPECT_EQ(menu_state.page, PAGE_MAIN) << page;
    }
}

TEST_F(menu_test, QuitTakesAPressFromTheNextFrameOnly) {
    frame();
    menu_state.page = PAGE_MAIN;
    menu_state.selected = 8;
    // Two presses in the frame that chooses Quit: the second does not exit.
    push(SDL_SCANCODE_RETURN);
    push(SDL_SCANCODE_RETURN);
    tick();
    EXPECT_EQ(menu_state.page, PAGE_QUIT);
    EXPECT_EQ(quit_requested, 0);
    frame();
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(quit_requested, 1);
}

TEST_F(menu_test, APressOpeningAPageIsNotTakenByTheNewPage) {
    frame();
    menu_state.page = PAGE_MAIN;
    // Enter on New Race, then Enter again in the same frame: Back to Main Menu
    // (the new page's item 0) would have been pressed.
    push(SDL_SCANCODE_RETURN);
    push(SDL_SCANCODE_RETURN);
    tick();
    EXPECT_EQ(menu_state.page, PAGE_NEW_RACE);
    frame();
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state.page, PAGE_MAIN);
}

TEST_F(menu_test, WithNoTrackAnyHandledPressShowsTheTitle) {
    menu_state.page = PAGE_MAIN;
    track_loaded = 0;
    view_mode = VIEW_FIRST_PERSON;
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(view_mode, VIEW_TITLE);
}

TEST_F(menu_test, MainPageNoticeIsGoneAfterTenSeconds) {
    menu_state.page = PAGE_MAIN;
    // The notice's two lines near the bottom, centred (the build tag sits
    // in the corner).
    auto bright_pixels = [&] {
        std::vector<uint8_t> rows((size_t)width / 2 * 40 * 3);
        glReadPixels(width / 4, 6, width / 2, 40, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
        int n = 0;
        for (size_t i = 0; i < rows.size(); i += 3)
            if (rows[i] > 80 && rows[i + 1] > 80 && rows[i + 2] > 80) n++;
        return n;
    };
    game_clock = 1;
    frame();
    int early = bright_pixels();
    game_clock = 9.5;
    frame();
    int fading = bright_pixels();
    game_clock = 10.0;
    frame();
    int gone = bright_pixels();
    game_clock = 300;
    frame();
    EXPECT_GT(early, 100);
    EXPECT_GT(fading, 0);
    EXPECT_LT(fading, early);
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(bright_pixels(), 0);
}

TEST_F(menu_test, HoverSelectsTheItemUnderTheMouseAndDragsKeepTheSelection) {
    menu_state.page = PAGE_MAIN;
    frame();
    int x, y;
    centre_of(main_buttons[3].hit, &x, &y);
    hover(x, y);
    EXPECT_EQ(menu_state.selected, 3);
    // Beside the items: the selection stays where it is.
    hover(width - 5, y);
    EXPECT_EQ(menu_state.selected, 3);
    press(SDL_SCANCODE_DOWN);
    hover(width - 5, y + 1);
    EXPECT_EQ(menu_state.selected, 4);

    // New Race: hovering Laps selects it; a drag along its bar sets the value
    // and, leaving the slider for Minutes above, selects nothing else.
    menu_state.page = PAGE_NEW_RACE;
    menu_state.selected = 0;
    frame();
    centre_of(laps_slider.hit, &x, &y);
    hover(x, y);
    ASSERT_EQ(menu_state.selected, 6);
    cursor_x = laps_slider.bar_x0 + (laps_slider.bar_x1 - laps_slider.bar_x0) * 4 / 5;
    cursor_y = y;
    menu_mouse_moved(1);
    EXPECT_DOUBLE_EQ(laps_slider.value, 40);
    int mx, my;
    centre_of(minutes_slider.hit, &mx, &my);
    cursor_y = my;
    menu_mouse_moved(1);
    EXPECT_EQ(menu_state.selected, 6);
    EXPECT_DOUBLE_EQ(laps_slider.value, 40);
    EXPECT_DOUBLE_EQ(minutes_slider.value, 0);
}

// Every page's records: each item names the widget its kind draws, is drawn
// on screen once shown, and the mouse over it selects that very item.
TEST_F(menu_test, EveryPagesItemsAreDrawnWhereTheMouseSelectsThem) {
    chooser_open("Choose Track", &track_choice, list_choice_callback, PAGE_NEW_RACE);
    series_selected = 0;
    int pages = 0;
    for (int code = 0; code < MENU_PAGE_COUNT; code++) {
        const menu_page *page = menu_pages[code];
        ASSERT_NE(page, nullptr) << "page code " << code << " has no page";
        if (!page->item_count) continue;
        pages++;
        menu_state.page = (menu_page_code)code;
        menu_state.selected = 0;
        frame();
        int shown = 0;
        for (int i = 0; i < page->item_count; i++) {
            const menu_item &item = page->items[i];
            const void *widgets[] = {item.button, item.choice, item.slider, item.field, item.binding};
            EXPECT_EQ(std::count(std::begin(widgets), std::end(widgets), nullptr), 4) << code << " item " << i;
            const widget_rect *r = menu_item_hit(&item);
            ASSERT_NE(r, nullptr) << code << " item " << i;
            if (!menu_item_shown(&item)) continue;
            shown++;
            EXPECT_GT(r->x1, r->x0) << code << " item " << i;
            EXPECT_GT(r->y1, r->y0) << code << " item " << i;
            int x, y;
            centre_of(*r, &x, &y);
            menu_state.selected = -1;
            hover(x, y);
            EXPECT_EQ(menu_state.selected, i) << code << " item " << i;
        }
        EXPECT_GT(shown, 0) << code;
    }
    EXPECT_EQ(pages, 15);  // every page but the quit page has items
}

TEST_F(menu_test, NewRaceCursorRunsFromLapsIntoTheGates) {
    menu_state.page = PAGE_NEW_RACE;
    press(SDL_SCANCODE_UP);
    EXPECT_EQ(menu_state.selected, 0);
    menu_state.selected = 6;  // Laps
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(menu_state.selected, 7);  // Gate 1
    menu_state.selected = 46;           // Gate 40
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(menu_state.selected, 46);
    // Left and right step a gate's occupant.
    gate_choices[39].selected = 0;
    press(SDL_SCANCODE_LEFT);
    EXPECT_EQ(gate_choices[39].selected, 4);
}

TEST_F(menu_test, StartRacesTheGatesAsSetAndThenRotatesThem) {
    set_gates({GRID_ROBOT, GRID_EMPTY, GRID_HUMAN, GRID_ROBOT_4STROKE});
    laps_slider.value = 3;
    minutes_slider.value = 10;
    menu_rotate_lineup = 2;
    menu_state.page = PAGE_NEW_RACE;
    menu_state.selected = 1;
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    EXPECT_EQ(occupied(), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(local_slot(), 2);
    EXPECT_EQ(race_clock.extra_laps, 3);
    EXPECT_EQ(race_clock.race_length, 76800);
    EXPECT_EQ(race_state.time_trial, 0);
    // After the start every occupant moved two gates on.
    int after[6];
    for (int i = 0; i < 6; i++) after[i] = gate_choices[i].selected;
    EXPECT_EQ(std::vector<int>(after, after + 6),
              (std::vector<int>{GRID_EMPTY, GRID_EMPTY, GRID_ROBOT, GRID_EMPTY, GRID_HUMAN, GRID_ROBOT_4STROKE}));

    // A negative rotation is taken modulo 160: -1 moves everyone one gate in.
    menu_rotate_lineup = -1;
    menu_state.page = PAGE_NEW_RACE;
    menu_state.selected = 1;
    minutes_slider.value = 0;
    frame();
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(race_clock.race_length, 0);
    EXPECT_EQ(occupied(), (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(gate_choices[1].selected, GRID_ROBOT);
    EXPECT_EQ(gate_choices[3].selected, GRID_HUMAN);
}

// A chosen track that does not load: the start says so, no rider rides, the
// page stays up and New Race keeps its lineup for the next try.
TEST_F(menu_test, AStartWhoseTrackDoesNotLoadSaysSoAndLeavesThePageUp) {
    set_gates({GRID_ROBOT, GRID_HUMAN});
    menu_rotate_lineup = 2;
    track_choice.selected = 1;  // the fixture's "nosuch"
    for (menu_page_code page : {PAGE_NEW_RACE, PAGE_TIME_TRIAL}) {
        console_clear();
        frame();
        menu_state.page = page;
        menu_state.selected = 1;  // Start
        press(SDL_SCANCODE_RETURN);
        EXPECT_EQ(menu_state.page, page);
        EXPECT_TRUE(console_has(race_not_started_message)) << page;
        EXPECT_TRUE(occupied().empty()) << page;
        EXPECT_FALSE(track_loaded) << page;
    }
    EXPECT_EQ(gate_choices[0].selected, GRID_ROBOT);
    EXPECT_EQ(gate_choices[1].selected, GRID_HUMAN);
}

TEST_F(menu_test, AClickAnywhereWhileTrackIsSelectedOpensTheChooser) {
    menu_state.page = PAGE_NEW_RACE;
    frame();
    menu_state.selected = 2;
    click(3, height - 3);  // nowhere near the Track choice
    EXPECT_EQ(menu_state.page, PAGE_LIST_CHOOSER);
    EXPECT_STREQ(menu_state.chooser_title, "Choose Track");
    EXPECT_EQ(menu_state.chooser_target, &track_choice);
    EXPECT_EQ(menu_state.chooser_return_page, PAGE_NEW_RACE);
    // Right steps the tracks on the page itself.
    frame();
    menu_state.page = PAGE_NEW_RACE;
    menu_state.selected = 2;
    press(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(track_choice.selected, 1);
}

TEST_F(menu_test, ChooserPagesThroughBlocksOfTwentyAndReturns) {
    // The 45 bikes: blocks of 20, 20 and 5.
    int before = bike_choice.selected;
    menu_state.page = PAGE_MAIN;
    chooser_open("Choose Bike", &bike_choice, on_bike_chosen, PAGE_BIKE_SETUP);
    EXPECT_EQ(menu_state.page, PAGE_LIST_CHOOSER);
    EXPECT_STREQ(menu_state.chooser_rows[0].label, bike_choice.options[0]);
    // Prev Page on the first block keeps it.
    menu_state.selected = 1;
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state.chooser_list_page, 0);
    EXPECT_EQ(menu_state.selected, 1);
    menu_state.selected = 22;
    press(SDL_SCANCODE_RETURN, 3);
    EXPECT_EQ(menu_state.chooser_list_page, 2);  // Next Page keeps showing the last block
    EXPECT_EQ(menu_state.selected, 22);
    EXPECT_STREQ(menu_state.chooser_rows[4].label, bike_choice.options[44]);
    EXPECT_EQ(menu_state.chooser_rows[5].label, nullptr);
    // Up from Next Page lands on the last option; down from it on Next Page.
    press(SDL_SCANCODE_UP);
    EXPECT_EQ(menu_state.selected, 6);
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(menu_state.selected, 22);
    // Cancel returns with the choice unchanged.
    menu_state.selected = 0;
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state.page, PAGE_BIKE_SETUP);
    EXPECT_EQ(bike_choice.selected, before);

    // A pick returns with item 0 selected and the option chosen.
    frame();
    chooser_open("Choose Track", &track_choice, list_choice_callback, PAGE_TIME_TRIAL);
    menu_state.selected = 3;  // row 1
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state.page, PAGE_TIME_TRIAL);
    EXPECT_EQ(menu_state.selected, 0);
    EXPECT_EQ(track_choice.selected, 1);
}

TEST_F(menu_test, EmptyRowsAreNeverHoveredOrClicked) {
    chooser_open("Choose Track", &track_choice, list_choice_callback, PAGE_NEW_RACE);
    frame();
    // Two tracks: rows 0 and 1 are drawn, row 2 is off screen.
    EXPECT_GT(menu_state.chooser_rows[1].hit.x1, 0);
    EXPECT_EQ(menu_state.chooser_rows[2].hit.x0, -1);
    int x, y;
    centre_of(menu_state.chooser_rows[1].hit, &x, &y);
    int pitch = menu_state.chooser_rows[1].hit.y0 - menu_state.chooser_rows[0].hit.y0;
    menu_state.selected = 0;
    hover(x, y + 2 * pitch);  // where row 3 would be
    EXPECT_EQ(menu_state.selected, 0);
    frame();
    click(x, y + 2 * pitch);
    EXPECT_EQ(menu_state.page, PAGE_LIST_CHOOSER);
    // Row 1 itself is hovered and picked by a click.
    hover(x, y);
    EXPECT_EQ(menu_state.selected, 3);
    click(x, y);
    EXPECT_EQ(menu_state.page, PAGE_NEW_RACE);
    EXPECT_EQ(track_choice.selected, 1);
}

TEST_F(menu_test, AnotherBikeResetsItsGraphicsAndTheSameBikeKeepsThem) {
    texture_variants_build();
    ASSERT_EQ(bike_choice.selected, 0);  // 450sxf(2013)
    ASSERT_EQ(skin_choices[SKIN_BIKE].option_count, 2);
    EXPECT_STREQ(skin_choices[SKIN_BIKE].options[1], "orange");
    skin_choices[SKIN_BIKE].selected = 1;
    on_bike_chosen(0);
    EXPECT_EQ(skin_choices[SKIN_BIKE].selected, 1);
    int kx125 = -1;
    for (int i = 0; i < bike_choice.option_count; i++)
        if (!std::strcmp(bike_choice.options[i], "kx125")) kx125 = i;
    ASSERT_GE(kx125, 0);
    net_client.identity_changed = 0;
    on_bike_chosen(kx125);
    EXPECT_EQ(bike_choice.selected, kx125);
    EXPECT_EQ(skin_choices[SKIN_BIKE].selected, 0);
    ASSERT_EQ(skin_choices[SKIN_BIKE].option_count, 4);  // "alt1" and "alt2" are the robots' pictures
    EXPECT_STREQ(skin_choices[SKIN_BIKE].options[0], "default");
    EXPECT_STREQ(skin_choices[SKIN_BIKE].options[3], "green");
    EXPECT_EQ(net_client.identity_changed, 1);
}

TEST_F(menu_test, WithoutTracksTheChoiceIgnoresKeysAndStartSaysSo) {
    track_choice.option_count = 0;
    track_count = 0;
    menu_state.page = PAGE_NEW_RACE;
    menu_state.selected = 2;
    press(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(track_choice.selected, 0);
    // The chooser has no rows.
    press(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_state.page, PAGE_LIST_CHOOSER);
    frame();
    for (auto &row : menu_state.chooser_rows) EXPECT_EQ(row.label, nullptr);
    menu_state.selected = 22;
    press(SDL_SCANCODE_UP);  // from Next Page: over the empty rows to Prev Page
    EXPECT_EQ(menu_state.selected, 1);
    // Start: a message, no race.
    frame();
    menu_state.page = PAGE_NEW_RACE;
    menu_state.selected = 1;
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    EXPECT_TRUE(occupied().empty());
    EXPECT_TRUE(console_has("No track to race on"));
}
