// The gate sequence of the loaded track and the rules every part of the game
// reads it by: the first-lap entries, then one lap's entries that repeat;
// which sequence value a race entry takes, which checkpoint that value
// names, laps completed, the entries that end a lap, lap times from a
// rider's gate ticks and the line segments completed.
#pragma once

// Gate entries of 100000 or more stand for checkpoint (value - 100000) and
// do not end a learned-line segment.
enum { GATE_NO_SEGMENT_END = 100000 };
// A gate tick list entry of a skipped gate.
enum { GATE_SKIPPED = -1 };

// One allocation: the first-lap entries, then one lap's entries.
struct gate_sequence_t {
    int *first_lap;
    int first_lap_count;
    int *lap;  // first_lap + first_lap_count
    int lap_count;
    int first_lap_segments;  // first-lap entries below 100000
    int lap_segments;
};
extern gate_sequence_t gate_sequence;

// With first_lap (F) first-lap entries and lap (L) entries per lap:
// the sequence position of race entry g (g for g < F, else F + (g - F) mod L).
// The same wrap numbers the line segments of a race from a lap's segments.
int gate_entry_position(int first_lap, int lap, int g);
// The sequence value of race entry g; -1 when g < 0 or the sequence has no
// entry there.
int gate_sequence_value(const gate_sequence_t *s, int g);
// Laps completed after n entries: 0 below F, else (n - F) div L + 1.
int laps_completed(int first_lap, int lap, int n);
// The entry that ends lap k (k >= 1): F - 1 + L (k - 1), held to the int range.
int lap_end_entry(int first_lap, int lap, int k);
// 1 when entry g ends a lap.
int entry_ends_lap(int first_lap, int lap, int g);
// The latest lap-ending entry among the first n: F - 1 + L ((n - F) div L)
// once the first lap is done (F - 1 on a sequence without lap entries), else
// entry 0.
int latest_lap_end_entry(int first_lap, int lap, int n);
// The latest entry before entry n at the same place of the lap as entry g,
// whole laps earlier: g - L ((g - n) div L + 1) for g >= n; g itself when it
// lies before n; -1 on a sequence without lap entries.
int same_place_entry_before(int lap, int g, int n);
// 1 when a sequence value ends a line segment (below 100000).
int entry_ends_segment(int value);
// The checkpoint index of a sequence value.
int entry_checkpoint(int value);
// The values among `count` entries that end a line segment.
int entries_ending_segments(const int *entries, int count);
// Line segments completed after n race entries.
int segments_completed(const gate_sequence_t *s, int n);

// A rider's gate tick list as the lap rules read it: entry g holds the tick
// at which race entry g was passed, GATE_SKIPPED for a skipped gate.
struct gate_tick_list {
    const int *ticks;  // null when there are none
    int count;
};
// The tick of entry g; GATE_SKIPPED when g is outside the list.
int gate_tick_at(gate_tick_list list, int g);
// Seconds of lap `lap` (negative: the last completed lap) of a rider with
// `passed` entries passed, the first lap timed from start_tick; 0 for a lap
// not completed or with a skipped end.
float lap_seconds(int first_lap, int lap_entries, int start_tick, gate_tick_list list, int passed, int lap);
