// The race HUD of the viewed rider (tachometer and gear, pit board, lapping
// strip, remote rider's name, lean indicator, track map, opening title) and
// the text overlay over every race view (results table, frame rate, race
// time, ping, render statistics, console lines). Every text comes from a pure
// builder over a snapshot of the race, so it can be checked without drawing.
#pragma once

#include <cstddef>

#include "race/race_state.h"

struct bike;

// What the overlays read of one rider slot.
struct hud_rider {
    int present;  // the slot has a bike
    int gates_passed;
    const int *gate_ticks;  // gate_tick_count entries; -1 for a skipped gate
    int gate_tick_count;
    const char *number;  // race number text
    int finished;
};

// A snapshot of the race for the text builders.
struct hud_race {
    int first_lap_count, lap_count;  // gates of the first lap and of each later one
    int checkpoints;                 // 0: the track has no gates (no laps)
    int tick, start_tick;
    int race_length, extra_laps;
    int time_trial, time_trial_best, time_trial_last;
    const standings_entry *standings;  // the list shown (final once results_final)
    int count;
    int results_final;
    hud_rider riders[RIDER_SLOTS];
};
// Fills the snapshot from the race records.
void hud_race_gather(hud_race *race);

// Rider progress.
int hud_laps_completed(const hud_race *race, int gates_passed);
int hud_gate_tick(const hud_rider *rider, int gate);
// A lap's time in seconds (0 when not completed or an end is missing).
float hud_lap_time(const hud_race *race, const hud_rider *rider, int lap);
// The fastest of laps 2 to the last completed one (a time of 0 ignored);
// 0 and lap 0 before two laps.
float hud_best_lap(const hud_race *race, const hud_rider *rider, int *lap);
// The viewed slot's index in the standings, the count when absent.
int hud_position(const hud_race *race, int slot);
// The tick difference other - this at the last gate both passed (at their
// last gates when equal); 0 when either has passed none or a tick is not
// above 0.
int hud_tick_gap(const hud_race *race, const standings_entry &self, const standings_entry &other);

// "%d:%02d.%d" (tenths) and "%d:%02d.%03d" of seconds, milliseconds truncated.
void format_tenths(char *out, size_t size, float seconds);
void format_millis(char *out, size_t size, float seconds);

struct pit_board_text {
    char number[16];
    char place[32];  // "L%d P%d", or "P%d" in a time trial
    char gap[32];    // "%+.1f "
    char last[48];   // "Last - m:ss.t ", empty when none
    char best[48];   // "Best - m:ss.t", empty when none
};
void hud_pit_board(const hud_race *race, int slot, pit_board_text *text);
// The leaders about to lap the rider, " %.5s (%.1f) " each; empty when none.
void hud_lapping_text(const hud_race *race, int slot, char *out, size_t size);
// "%d minutes + %d laps", "%d minutes" or "%d laps".
void format_race_length(char *out, size_t size, int race_length_ticks, int extra_laps);
// The title's alpha: 1 up to 2 s, fading out to 0 at 3 s.
float hud_title_alpha(int tick);
// The shifter texture is a grid of HUD_GEAR_GRID x HUD_GEAR_GRID gear tiles.
constexpr int HUD_GEAR_GRID = 3;
// The shifter texture's tile of a gear: column and row.
void hud_gear_tile(int gear, int *column, int *row);
// The rows of the pit board picture the board shows, as fractions of its
// height from the top: the picture's content belongs between them.
constexpr float HUD_PIT_BOARD_TOP_ROW = 0.1875f, HUD_PIT_BOARD_BOTTOM_ROW = 0.875f;
// The tachometer needle's clockwise turn in degrees.
float hud_needle_degrees(float rpm);

// The lean indicator's band for a lean (radians): angles and whether it is red.
struct lean_band {
    float a0, a1;
    int red;
};
lean_band hud_lean_band(float lean);

// The results table.
struct results_row {
    int slot;
    char position[16], number[16], laps[16], gap[24], best[24], best_lap[16];
};
// 1 when the table is shown (a list whose first rider has finished).
int results_shown(const hud_race *race);
// The rows in order (unofficial results: finishers only); their count.
int results_rows(const hud_race *race, results_row *rows, int max_rows);
const char *results_title(const hud_race *race);
void results_total_time(const hud_race *race, char *out, size_t size);
// The cut penalty lines of the final results; their count.
int results_penalty_lines(const hud_race *race, char (*lines)[128], int max_lines);

// The statistics lines.
void stats_fps_line(double longest_frame, char *out, size_t size);
void stats_time_line(int tick, int start_tick, char *out, size_t size);
// "Ping - %dms (%dms offset)" from the own ping and the server tick estimate
// minus the current tick, both in ticks.
void stats_ping_line(int ping_ticks, int offset_ticks, char *out, size_t size);
// Race ticks in whole milliseconds, towards zero; wide, since a server may
// make a tick count large.
long long stats_ticks_to_ms(int ticks);

// The overlay lines the command line switches on.
struct overlay_options_t {
    int draw_fps, draw_time, draw_render_stats, draw_ping;
};
extern overlay_options_t overlay_options;
// The frame loop's extremes of the frame step since the last reset; the
// overlay reads the longest and resets both (longest 0, shortest 1).
extern double frame_step_min;
extern double frame_step_max;
// Render statistics maxima since the last reset.
struct render_stats_max_t {
    int ground, models, billboards, decals, texture_changes, shader_changes;
};
extern render_stats_max_t render_stats_max;

void draw_race_hud(int slot);
void draw_lean_indicator(bike *b);
void draw_arc_band(float a0, float a1, float r0, float r1, const float inner[4], const float outer[4]);
void draw_results_table(int slot);
