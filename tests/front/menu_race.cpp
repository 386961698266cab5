// The pages that start races besides New Race: Playback Race, Points Series
// (list, standings, the grid of an event) and Time Trial, over races on the
// sample track.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/util.h"
#include "front/menu.h"
#include "front/menu_fixture.h"
#include "front/widgets.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/series.h"
#include "race/track.h"
#include "support/test_support.h"
#include "vehicle/course.h"

using menutest::menu_world;

namespace {

int console_has(const char *text) { return rvtest::console_text().find(text) != std::string::npos; }

struct race_pages : menu_world {
    // Demo lists as start-up finds them.
    std::vector<std::string> paths, names;
    std::vector<char *> path_ptrs, name_ptrs;
    void demos(int n, const char *first_path = nullptr) {
        paths.clear();
        names.clear();
        for (int i = 0; i < n; i++) {
            paths.push_back(i == 0 && first_path ? first_path : "@demos/race" + std::to_string(i) + ".rvdemo");
            names.push_back("race" + std::to_string(i));
        }
        path_ptrs.clear();
        name_ptrs.clear();
        for (int i = 0; i < n; i++) {
            path_ptrs.push_back(paths[i].data());
            name_ptrs.push_back(names[i].data());
        }
        demo_paths = path_ptrs.data();
        demo_names = name_ptrs.data();
        demo_count = n;
        playback_list_page = 0;
    }
    void TearDown() override {
        demo_paths = demo_names = nullptr;
        demo_count = 0;
        series_list = nullptr;
        series_count = 0;
        menu_world::TearDown();
    }

    // Series held by the test: N robots numbered 20, 21, ...; every event
    // on the first track, closing a round when `closes` says so.
    std::vector<series_t> series;
    std::vector<std::vector<series_event>> events;
    series_t &add_series(const char *name, int robots, std::vector<bool> closes) {
        events.emplace_back(closes.size());
        series_t s{};
        s.name = name;
        s.rider_count = robots;
        for (int i = 0; i < robots && i < RIDER_SLOTS; i++) s.numbers[i] = 20 + i;
        s.event_count = (int)closes.size();
        for (size_t e = 0; e < closes.size(); e++) {
            series_event &x = events.back()[e];
            x = series_event{};
            x.name = "Moto";
            x.laps = 2;
            for (int k = 0; k < 40; k++) {
                x.moto_points[k] = 40 - k;
                x.round_points[k] = closes[e] ? 40 - k : 0;
            }
        }
        s.events = events.back().data();
        series.push_back(s);
        for (size_t i = 0; i < series.size(); i++) series[i].events = events[i].data();
        series_list = series.data();
        series_count = (int)series.size();
        return series.back();
    }
    // Results of an event: finishing and round positions by rider.
    static void result(series_event &e, std::vector<int> finishing, std::vector<int> round = {}) {
        for (size_t i = 0; i < finishing.size(); i++) e.positions[i] = finishing[i];
        for (size_t i = 0; i < round.size(); i++) e.round_positions[i] = round[i];
    }
    void enter_series(int index, int item) {
        series_selected = index;
        menu_state.page = PAGE_SERIES;
        menu_state.selected = item;
        frame();
        press(SDL_SCANCODE_RETURN);
    }
};

}  // namespace

TEST_F(race_pages, TimeTrialNeverRecordsAndSharesTheTrackChoice) {
    record_demo_choice.selected = 1;
    track_choice.selected = 1;
    menu_state.page = PAGE_TIME_TRIAL;
    // A track picked here is the New Race page's track.
    menu_state.selected = 2;
    press(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_state.page, PAGE_LIST_CHOOSER);
    EXPECT_EQ(menu_state.chooser_target, &track_choice);
    frame();
    menu_state.selected = 2;  // row 0
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state.page, PAGE_TIME_TRIAL);
    EXPECT_EQ(track_choice.selected, 0);
    // Ghost Fade Distance stays at 40 stepped right.
    frame();
    menu_state.selected = 3;
    ghost_fade_distance_slider.value = 40;
    press(SDL_SCANCODE_RIGHT);
    EXPECT_DOUBLE_EQ(ghost_fade_distance_slider.value, 40);
    frame();
    menu_state.selected = 1;
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    EXPECT_EQ(race_state.time_trial, 1);
    EXPECT_EQ(demo_recording, 0);
    EXPECT_EQ(race_clock.extra_laps, 1000);
    EXPECT_EQ(local_slot(), 0);
}

TEST_F(race_pages, PlaybackOnlyReplaysAndNeverRecords) {
    demos(3);
    record_demo_choice.selected = 1;
    playback_mode_choice.selected = 0;
    menu_state.page = PAGE_PLAYBACK;
    frame();
    menu_state.selected = 4;  // row 1
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    // The listed demos are names only: the player finds no file to open.
    EXPECT_EQ(demo_playing, 0);
    EXPECT_EQ(demo_recording, 0);
    EXPECT_EQ(demo_file_to_play, nullptr);  // cleared after the reset
    EXPECT_EQ(race_clock.extra_laps, 10);
}

TEST_F(race_pages, RaceAgainstPutsThePlayerAtTheFirstHumanGateAndRecordsUnlessItIsTheRecordersFile) {
    set_gates({GRID_ROBOT, GRID_EMPTY, GRID_HUMAN});
    record_demo_choice.selected = 1;
    playback_mode_choice.selected = 1;
    demos(2, "@demos/default.rvdemo");
    menu_state.page = PAGE_PLAYBACK;
    frame();
    menu_state.selected = 3;  // the recorder's own demo
    press(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(console_has("Can't record and play from same file - recording disabled"));
    EXPECT_EQ(demo_recording, 0);
    EXPECT_EQ(demo_playing, 0);  // a name only: no file to play
    EXPECT_EQ(local_slot(), 2);
    EXPECT_EQ(occupied(), std::vector<int>{2});
    // Any other demo records.
    console_clear();
    frame();
    menu_state.page = PAGE_PLAYBACK;
    menu_state.selected = 4;
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(demo_recording, 1);
    EXPECT_FALSE(console_has("Can't record"));
    // No Human gate: Gate 1.
    set_gates({GRID_ROBOT});
    frame();
    menu_state.page = PAGE_PLAYBACK;
    menu_state.selected = 4;
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(local_slot(), 0);
}

TEST_F(race_pages, PlaybackPagesWithSevenDemos) {
    demos(7);
    menu_state.page = PAGE_PLAYBACK;
    frame();
    EXPECT_EQ(playback_rows[6].label, names[6].c_str());
    EXPECT_EQ(playback_rows[7].label, nullptr);
    EXPECT_EQ(playback_rows[7].hit.x0, -1);
    menu_state.selected = 9;  // the seventh row
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(menu_state.selected, 23);  // Next Page
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(playback_list_page, 0);  // one block only
    EXPECT_EQ(menu_state.page, PAGE_PLAYBACK);
    press(SDL_SCANCODE_UP);
    EXPECT_EQ(menu_state.selected, 9);
    // With 27 demos the second block shows the last seven.
    demos(27);
    menu_state.selected = 23;
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(playback_list_page, 1);
    EXPECT_EQ(playback_rows[0].label, names[20].c_str());
    menu_state.selected = 2;
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(playback_list_page, 0);
}

// Opening the page from the main menu lists the demos afresh: one recorded
// since start-up is offered at once.
race_pages *rescanning_pages;
TEST_F(race_pages, OpeningThePlaybackPageListsTheDemosAfresh) {
    demos(2);
    rescanning_pages = this;
    playback_list_rescan = [] { rescanning_pages->demos(3, "@demos/default.rvdemo"); };
    menu_state.page = PAGE_MAIN;
    menu_state.selected = 1;
    frame();
    press(SDL_SCANCODE_RETURN);
    playback_list_rescan = nullptr;
    ASSERT_EQ(menu_state.page, PAGE_PLAYBACK);
    EXPECT_EQ(demo_count, 3);
    frame();
    EXPECT_EQ(playback_rows[2].label, names[2].c_str());
    EXPECT_NE(playback_rows[2].hit.x0, -1);
}

TEST_F(race_pages, SeriesFirstEventGridAndOneEntryUntilTheResult) {
    add_series("Cup", 3, {false, true, true});
    menu_state.page = PAGE_SERIES_LIST;
    frame();
    // Up from the first row goes to Back: Prev Page is not shown on the first block.
    EXPECT_EQ(series_list_prev_button.hit.x0, -1);
    menu_state.selected = 2;
    press(SDL_SCANCODE_UP);
    EXPECT_EQ(menu_state.selected, 0);
    press(SDL_SCANCODE_DOWN);
    EXPECT_EQ(menu_state.selected, 2);
    press(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_state.page, PAGE_SERIES);
    EXPECT_EQ(series_selected, 0);

    enter_series(0, 1);
    EXPECT_EQ(menu_state.page, PAGE_NONE);
    EXPECT_EQ(series_running, 0);
    EXPECT_EQ(series_running_event, 0);
    // Robots in places 0..N-1 in the series' order, the player at N.
    EXPECT_EQ(occupied(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(local_slot(), 3);
    EXPECT_EQ(race_clock.extra_laps, 2);
    EXPECT_EQ(track_choice.selected, 0);
    // A second Enter before the result is recorded does nothing.
    race_clock.extra_laps = 77;
    enter_series(0, 1);
    EXPECT_EQ(menu_state.page, PAGE_SERIES);
    EXPECT_EQ(race_clock.extra_laps, 77);
    // Practice always starts the event and makes nothing running.
    series_running = series_running_event = -1;
    enter_series(0, 2);
    EXPECT_EQ(race_clock.extra_laps, 2);
    EXPECT_EQ(series_running, -1);
}

TEST_F(race_pages, LaterEventsPlaceTheLastFinishersFirst) {
    // Fifteen robots: table B. Robot 14 finished last (place 15 of 16), the
    // player first.
    series_t &s = add_series("Field", 15, {true, true});
    std::vector<int> finishing;
    for (int i = 0; i < 15; i++) finishing.push_back(i + 1);
    finishing.push_back(0);
    result(events[0][0], finishing);
    s.completed = 1;
    series_selected = 0;
    menu_state.page = PAGE_NONE;
    ASSERT_EQ(start_series_event(), 1);
    // The last finisher stands at gate place 10, the winner (the player) at 2.
    EXPECT_EQ(local_slot(), 2);
    EXPECT_NE(rider_slot_table[10].bike, nullptr);
    EXPECT_EQ(occupied().size(), 16u);
    // Three robots: table A, places 6, 8, 10, 12 from the last finisher on.
    series_t &small = add_series("Small", 3, {true, true});
    result(events[1][0], {0, 3, 1, 2});  // robot 1 last, player third
    small.completed = 1;
    series_selected = 1;
    ASSERT_EQ(start_series_event(), 1);
    EXPECT_EQ(occupied(), (std::vector<int>{6, 8, 10, 12}));
    EXPECT_EQ(local_slot(), 8);
}

TEST_F(race_pages, ResetPointsStartsOverAndAFinishedSeriesOnlyClosesTheMenu) {
    series_t &s = add_series("Cup", 3, {true, true});
    result(events[0][0], {1, 0, 2, 3});
    s.completed = 2;
    char heading[1024];
    series_heading_text(&s, heading, sizeof heading);
    EXPECT_STREQ(heading, "Cup Final Standings");
    for (int item : {1, 2}) {
        track_unload();
        enter_series(0, item);
        EXPECT_EQ(menu_state.page, PAGE_NONE);
        EXPECT_TRUE(occupied().empty()) << item;
        EXPECT_EQ(series_running, -1);
    }
    enter_series(0, 3);  // Reset Points
    EXPECT_EQ(s.completed, 0);
    EXPECT_EQ(menu_state.page, PAGE_SERIES);
    series_heading_text(&s, heading, sizeof heading);
    EXPECT_STREQ(heading, "Next Event: Moto");
    enter_series(0, 1);
    EXPECT_EQ(local_slot(), 3);  // the first event's grid again
    EXPECT_EQ(series_running, 0);
}

TEST_F(race_pages, ASeriesBiggerThanTheGridIsRefused) {
    add_series("Crowd", 40, {true});
    series_selected = 0;
    EXPECT_EQ(start_series_event(), 0);
    EXPECT_TRUE(occupied().empty());
    EXPECT_TRUE(console_has("more riders than the starting grid has places"));
    add_series("Full", 39, {true});
    series_selected = 1;
    EXPECT_EQ(start_series_event(), 1);
    EXPECT_EQ(occupied().size(), 40u);
}

TEST_F(race_pages, TenRoundsMakeTwoGroupsWithTotalsOverAll) {
    series_t &s = add_series("Ten", 2, std::vector<bool>(10, true));
    // Robot 20 wins every round, robot 21 is second, the player third.
    for (auto &e : events[0]) result(e, {0, 1, 2}, {0, 1, 2});
    s.completed = 10;
    series_table_group groups[4];
    ASSERT_EQ(series_table_groups(&s, groups, 4), 2);
    EXPECT_EQ(groups[0].columns, 8);
    EXPECT_EQ(groups[1].columns, 2);
    EXPECT_EQ(groups[1].first_round, 8);
    series_total totals[3];
    series_group_totals(&s, groups[0], totals);
    EXPECT_EQ(totals[0].rider, 0);
    EXPECT_EQ(totals[0].total, 8 * 40);
    series_group_totals(&s, groups[1], totals);
    EXPECT_EQ(totals[0].total, 10 * 40);
    EXPECT_EQ(totals[1].rider, 1);
    EXPECT_EQ(totals[1].total, 10 * 39);
    EXPECT_EQ(totals[2].rider, 2);
    char cell[64];
    series_cell_text(&s, groups[1], 1, 2, cell, sizeof cell);
    EXPECT_STREQ(cell, "38 (3)");
    // The page draws both groups without trouble.
    menu_state.page = PAGE_SERIES;
    series_selected = 0;
    frame();
}

TEST_F(race_pages, CellsOfPartlyRunRounds) {
    // Round 1: two motos; round 2: three motos.
    series_t &s = add_series("Motos", 2, {false, true, false, false, true});
    result(events[0][0], {1, 0, 2});
    result(events[0][1], {0, 2, 1}, {0, 2, 1});
    result(events[0][2], {2, 1, 0});
    series_table_group g;
    ASSERT_EQ(series_table_groups(&s, &g, 1), 1);
    ASSERT_EQ(g.columns, 2);
    struct {
        int completed, column, rider;
        const char *text;
    } cells[] = {
        {0, 0, 0, "-"},        {1, 0, 0, "- (2-)"}, {2, 0, 0, "40 (2-1)"},
        {2, 0, 1, "38 (1-3)"}, {2, 1, 0, "-"},      {4, 1, 0, "-"},
    };
    for (auto &c : cells) {
        s.completed = c.completed;
        char cell[64];
        series_cell_text(&s, g, c.column, c.rider, cell, sizeof cell);
        EXPECT_STREQ(cell, c.text) << c.completed << " " << c.column << " " << c.rider;
    }
    result(events[0][3], {0, 1, 2});
    result(events[0][4], {1, 0, 2}, {1, 0, 2});
    s.completed = 5;
    char cell[64];
    series_cell_text(&s, g, 1, 0, cell, sizeof cell);
    EXPECT_STREQ(cell, "39 (3-1-2)");
    // Totals: equal points go to the better place in the closing moto.
    series_total totals[3];
    series_group_totals(&s, g, totals);
    EXPECT_EQ(totals[0].total, 79);
    EXPECT_EQ(totals[0].rider, 0);  // 40 + 39
    EXPECT_EQ(totals[1].rider, 1);  // 38 + 40 = 78
}
