// The HUD's and the results overlay's texts from race states: the pit board
// (lap, place, gap, last and best lap), the lapping strip, the title's race
// length, result rows, total time, penalty lines and statistics lines; the
// gear tile, the needle and the lean band.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/hud.h"
#include "race/race_state.h"

namespace {

// A course of 3 first-lap gates and 3 gates a lap, the gate dropping at tick 640.
struct hud_text : ::testing::Test {
    hud_race race{};
    std::vector<int> ticks[RIDER_SLOTS];
    std::vector<standings_entry> list;
    char numbers[RIDER_SLOTS][12];  // room for any int

    void SetUp() override {
        race.first_lap_count = 3;
        race.lap_count = 3;
        race.checkpoints = 6;
        race.start_tick = 640;
        race.tick = 20000;
    }
    // A rider in a slot with its gate ticks (every gate passed).
    void rider(int slot, std::vector<int> gate_ticks, bool finished = false) {
        ticks[slot] = std::move(gate_ticks);
        std::snprintf(numbers[slot], sizeof numbers[slot], "%d", 10 + slot);
        hud_rider &h = race.riders[slot];
        h.present = 1;
        h.gates_passed = (int)ticks[slot].size();
        h.gate_ticks = ticks[slot].data();
        h.gate_tick_count = (int)ticks[slot].size();
        h.number = numbers[slot];
        h.finished = finished;
    }
    // Standings in the given slot order, from each rider's gates.
    void standings(std::initializer_list<int> slots) {
        list.clear();
        for (int s : slots) {
            const hud_rider &h = race.riders[s];
            list.push_back({s, h.gates_passed, h.gates_passed ? ticks[s][h.gates_passed - 1] : 0});
        }
        race.standings = list.data();
        race.count = (int)list.size();
    }
    pit_board_text board(int slot) {
        pit_board_text t;
        hud_pit_board(&race, slot, &t);
        return t;
    }
};

}  // namespace

TEST_F(hud_text, PitBoardShowsLastAndBestOnlyOnceTwoLapsAreDone) {
    // Lap 1 ends at gate entry 2, lap 2 at 5, lap 3 at 8 (ticks 1/128 s).
    struct {
        std::vector<int> ticks;
        const char *place, *last, *best;
    } cases[] = {
        {{}, "L1 P1", "", ""},
        {{1000, 2000, 3000}, "L2 P1", "", ""},  // one lap: no Last, no Best
        {{1000, 2000, 3000, 4000, 5000, 5640}, "L3 P1", "Last - 0:20.6 ", "Best - 0:20.6"},
        // Lap 2 took 2640 ticks (20.6 s), lap 3 1920 (15.0 s): the best of laps 2 and 3.
        {{1000, 2000, 3000, 4000, 5000, 5640, 6000, 7000, 7560}, "L4 P1", "Last - 0:15.0 ", "Best - 0:15.0"},
        // A skipped lap end makes lap 2's time 0, which never counts as best.
        {{1000, 2000, 3000, 4000, 5000, -1, 6000, 7000, 9000}, "L4 P1", "", ""},
        {{1000, 2000, 3000, 4000, 5000, 5640, 6000, 7000, 10000}, "L4 P1", "Last - 0:34.0 ", "Best - 0:20.6"},
    };
    for (auto &c : cases) {
        rider(0, c.ticks);
        standings({0});
        pit_board_text t = board(0);
        SCOPED_TRACE(c.place);
        EXPECT_STREQ(t.number, "10");
        EXPECT_STREQ(t.place, c.place);
        EXPECT_STREQ(t.gap, "+0.0 ");
        EXPECT_STREQ(t.last, c.last);
        EXPECT_STREQ(t.best, c.best);
    }
    // With the skipped end, lap 3 is still the best one it has.
    rider(0, {1000, 2000, 3000, 4000, 5000, -1, 6000, 7000, 9000});
    int lap = -1;
    EXPECT_FLOAT_EQ(hud_best_lap(&race, &race.riders[0], &lap), 0.0f);
    EXPECT_EQ(lap, 0);
    rider(0, {1000, 2000, 3000, 4000, 5000, -1, 6000, 7000, 9000, 9500, 10000, 11000});
    EXPECT_FLOAT_EQ(hud_best_lap(&race, &race.riders[0], &lap), 2000.0f / 128);
    EXPECT_EQ(lap, 4);
}

TEST_F(hud_text, PlaceAndGapFollowTheStandings) {
    rider(0, {1000, 2000, 3000, 4000});
    rider(1, {1100, 2100, 3256});
    rider(2, {1200, 2300, 3600});
    rider(3, {1300});
    standings({0, 1, 2});
    // The leader's gap to the second at their last common gate (entry 2): positive.
    EXPECT_STREQ(board(0).gap, "+2.0 ");
    EXPECT_STREQ(board(0).place, "L2 P1");
    // Everyone else: negative, to the rider ahead.
    EXPECT_STREQ(board(1).gap, "-2.0 ");
    EXPECT_STREQ(board(2).gap, "-2.7 ");
    // A slot missing from the standings is placed at count + 1.
    EXPECT_STREQ(board(3).place, "L1 P4");
    // Riders level on gates compare their last-gate ticks.
    rider(1, {1100, 2100, 3256, 4128});
    standings({0, 1});
    EXPECT_STREQ(board(1).gap, "-1.0 ");
    // When either has passed no gate there is no common gate: 0, and nothing
    // is read before the tick lists.
    rider(4, {});
    standings({0, 4});
    EXPECT_STREQ(board(0).gap, "+0.0 ");
    EXPECT_STREQ(board(4).gap, "+0.0 ");
    standings({4, 0});
    EXPECT_EQ(hud_tick_gap(&race, list[0], list[1]), 0);
    // Alone in the standings: 0.
    standings({0});
    EXPECT_STREQ(board(0).gap, "+0.0 ");
}

TEST_F(hud_text, TimeTrialBoardShowsThePlaceAndItsOwnLapTimes) {
    race.time_trial = 1;
    rider(0, {1000, 2000, 3000});
    standings({0});
    race.time_trial_last = 2000;
    race.time_trial_best = 1930;
    pit_board_text t = board(0);
    EXPECT_STREQ(t.place, "P1");
    EXPECT_STREQ(t.last, "Last - 0:15.6 ");
    EXPECT_STREQ(t.best, "Best - 0:15.0");
    race.time_trial_last = race.time_trial_best = 0;
    t = board(0);
    EXPECT_STREQ(t.last, "");
    EXPECT_STREQ(t.best, "");
}

TEST_F(hud_text, LappingStripNamesLeadersLessThanThreeSecondsBehind) {
    // The viewed rider (slot 2) reached gate entry 3 at tick 4000; the leader
    // (slot 0) passed that same gate a lap later, 2 s after; slot 1 did so 5 s after.
    rider(0, {1000, 1500, 2000, 2500, 3000, 3500, 4256});
    rider(1, {1000, 1500, 2000, 2500, 3000, 3500, 4640});
    rider(2, {2000, 3000, 3500, 4000});
    standings({0, 1, 2});
    char text[1024];
    hud_lapping_text(&race, 2, text, sizeof text);
    EXPECT_STREQ(text, " 10 (2.0) ");
    // Not on the first lap yet: nothing.
    rider(2, {2000, 3000});
    hud_lapping_text(&race, 2, text, sizeof text);
    EXPECT_STREQ(text, "");
    // Long numbers are cut to five characters.
    rider(2, {2000, 3000, 3500, 4000});
    std::strcpy(numbers[0], "1234567");
    hud_lapping_text(&race, 2, text, sizeof text);
    EXPECT_STREQ(text, " 12345 (2.0) ");
}

TEST_F(hud_text, TitleShowsTheRaceLengthAndFadesOutByThreeSeconds) {
    struct {
        int ticks, laps;
        const char *text;
    } lengths[] = {{76800, 2, "10 minutes + 2 laps"},
                   {76800, 0, "10 minutes"},
                   {0, 5, "5 laps"},
                   {76800 + 3840, 0, "11 minutes"},
                   {76800 + 3800, 1, "10 minutes + 1 laps"}};
    for (auto &l : lengths) {
        char text[64];
        format_race_length(text, sizeof text, l.ticks, l.laps);
        EXPECT_STREQ(text, l.text);
    }
    EXPECT_FLOAT_EQ(hud_title_alpha(0), 1);
    EXPECT_FLOAT_EQ(hud_title_alpha(256), 1);
    EXPECT_FLOAT_EQ(hud_title_alpha(320), 0.5f);
    EXPECT_FLOAT_EQ(hud_title_alpha(384), 0);
    EXPECT_FLOAT_EQ(hud_title_alpha(1000), 0);
}

TEST_F(hud_text, InstrumentsPickTheGearTileNeedleAndLeanBand) {
    struct {
        int gear, column, row;
    } tiles[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 0, 1}, {4, 1, 1}, {5, 2, 1}};
    for (auto &t : tiles) {
        int column, row;
        hud_gear_tile(t.gear, &column, &row);
        EXPECT_EQ(column, t.column) << t.gear;
        EXPECT_EQ(row, t.row) << t.gear;
    }
    EXPECT_FLOAT_EQ(hud_needle_degrees(8000), 0);
    EXPECT_FLOAT_EQ(hud_needle_degrees(0), -135);
    EXPECT_FLOAT_EQ(hud_needle_degrees(16000), 135);
    const float pi = 3.14159265f;
    lean_band red = hud_lean_band(0.7f), black = hud_lean_band(0.6f), left = hud_lean_band(-0.7f);
    EXPECT_TRUE(red.red);
    EXPECT_FALSE(black.red);
    EXPECT_TRUE(left.red);
    EXPECT_FLOAT_EQ(red.a0, 0.7f - pi / 2);
    EXPECT_FLOAT_EQ(red.a1, -pi / 2);
    EXPECT_FLOAT_EQ(left.a0, pi / 2);
    EXPECT_FLOAT_EQ(left.a1, -0.7f + pi / 2);
}

TEST_F(hud_text, NoTableWhileNobodyHasFinished) {
    rider(0, {1000, 2000});
    rider(1, {1100});
    standings({0, 1});
    EXPECT_FALSE(results_shown(&race));
    race.count = 0;
    EXPECT_FALSE(results_shown(&race));
}

TEST_F(hud_text, UnofficialResultsListFinishersByStandingsPlace) {
    // Five riders, the first two finished (three laps = 9 gates).
    rider(0, {100, 200, 300, 1000, 1100, 1200, 2000, 2100, 2200}, true);
    rider(1, {110, 210, 310, 1010, 1110, 1210, 2010, 2110, 2456}, true);
    rider(2, {120, 220, 320, 1020, 1120, 1220, 2020, 2120});
    rider(3, {130, 230, 330});
    rider(4, {140});
    standings({0, 1, 2, 3, 4});
    ASSERT_TRUE(results_shown(&race));
    EXPECT_STREQ(results_title(&race), "Unofficial Results");
    results_row rows[RIDER_SLOTS];
    ASSERT_EQ(results_rows(&race, rows, RIDER_SLOTS), 2);
    EXPECT_STREQ(rows[0].position, "1");
    EXPECT_STREQ(rows[1].position, "2");
    EXPECT_STREQ(rows[0].number, " 10");
    EXPECT_STREQ(rows[0].laps, "L3");
    EXPECT_STREQ(rows[0].gap, "  0.000");
    EXPECT_STREQ(rows[1].gap, "  2.000");
    // Laps 2 (900 ticks) and 3 (1000 ticks): the best is lap 2.
    EXPECT_STREQ(rows[0].best, "0:07.031");
    EXPECT_STREQ(rows[0].best_lap, "(2)");

    // Final results list everyone; under two laps the best is zero, lap (0).
    race.results_final = 1;
    EXPECT_STREQ(results_title(&race), "Final Results");
    ASSERT_EQ(results_rows(&race, rows, RIDER_SLOTS), 5);
    EXPECT_STREQ(rows[3].best, "0:00.000");
    EXPECT_STREQ(rows[3].best_lap, "(0)");
    EXPECT_STREQ(rows[4].laps, "L0");
    char total[64];
    results_total_time(&race, total, sizeof total);
    EXPECT_STREQ(total, "Total Race Time: 0:12.187");  // 2200 - 640 ticks
}

TEST_F(hud_text, CutPenaltiesGetOneRedLineEach) {
    rider(0, {100, 200, 300, 1000, 1100, 1200}, true);
    rider(1, {110, 210, 310, 1010, 1110, 1210}, true);
    rider(2, {120, 220, 320}, true);
    list = {{0, 6, 1200}, {1, 3, 1210 + 448}, {2, 3, 320}};
    race.standings = list.data();
    race.count = 3;
    race.results_final = 1;
    char lines[4][128];
    ASSERT_EQ(results_penalty_lines(&race, lines, 4), 1);
    // Docked one lap and 3.5 s.
    EXPECT_STREQ(lines[0], " 11 penalized 1 lap 3.50 seconds for cutting track");
    list[1].gates = 0;
    ASSERT_EQ(results_penalty_lines(&race, lines, 4), 1);
    EXPECT_STREQ(lines[0], " 11 penalized 2 laps 3.50 seconds for cutting track");
    list[1] = {1, 6, 1210 + 64};
    ASSERT_EQ(results_penalty_lines(&race, lines, 4), 1);
    EXPECT_STREQ(lines[0], " 11 penalized 0.50 seconds for cutting track");
}

TEST_F(hud_text, StatisticsLines) {
    char line[64];
    struct {
        double longest;
        const char *text;
    } fps[] = {{0.05, "FPS - 20"}, {0.125, "FPS - 8"}, {0.03, "FPS - 33"}, {0, "FPS - 0"}};
    for (auto &f : fps) {
        stats_fps_line(f.longest, line, sizeof line);
        EXPECT_STREQ(line, f.text);
    }
    stats_time_line(100, 640, line, sizeof line);
    EXPECT_STREQ(line, "Time - 0:00.0 ");
    stats_time_line(640 + 128 * 75 + 64, 640, line, sizeof line);
    EXPECT_STREQ(line, "Time - 1:15.5 ");
    // Ticks to milliseconds, truncated; an estimate behind the race is negative.
    struct {
        int ping, offset;
        const char *text;
    } ping[] = {{16, 0, "Ping - 125ms (0ms offset)"},
                {1, 3, "Ping - 7ms (23ms offset)"},
                {0, -128, "Ping - 0ms (-1000ms offset)"},
                {1 << 30, -(1 << 30), "Ping - 8388608000ms (-8388608000ms offset)"}};
    for (auto &p : ping) {
        stats_ping_line(p.ping, p.offset, line, sizeof line);
        EXPECT_STREQ(line, p.text);
    }
}
