// The gate sequence record and the gate, lap and segment rules read from it.
#include "race/gate_sequence.h"

#include <climits>
#include <cstdint>

#include "vehicle/world.h"

// Turns a count of passed gates into sequence values, laps, segments and lap times, using the
// lengths of the first lap and of the lap that repeats. Entries count from 0, so after n entries
// the last one passed is n - 1 and the next is n. A lap length of 0 is handled apart wherever it
// would be a divisor.
gate_sequence_t gate_sequence;

int gate_entry_position(int first_lap, int lap, int g) {
    if (g < first_lap || lap <= 0) return g;
    // With 10 first-lap entries and 8 per lap, entry 20 gives 10 + 10 % 8 = 12.
    return first_lap + (g - first_lap) % lap;
}

int gate_sequence_value(const gate_sequence_t *s, int g) {
    if (g < 0) return -1;
    if (g < s->first_lap_count) return s->first_lap[g];
    if (s->lap_count <= 0) return -1;
    return s->lap[gate_entry_position(s->first_lap_count, s->lap_count, g) - s->first_lap_count];
}

int laps_completed(int first_lap, int lap, int n) {
    if (n < first_lap) return 0;
    if (lap <= 0) return 1;
    return (n - first_lap) / lap + 1;
}

int lap_end_entry(int first_lap, int lap, int k) {
    // Worked out wide: a server's or a demo's lap count may be as large as a
    // tick count; an entry past the int range is one no rider reaches.
    int64_t e = (int64_t)first_lap - 1 + (int64_t)lap * ((int64_t)k - 1);
    return e > INT_MAX ? INT_MAX : e < INT_MIN ? INT_MIN : (int)e;
}

int entry_ends_lap(int first_lap, int lap, int g) {
    int past = g + 1 - first_lap;
    // This has to come before the remainder test: -8 % 8 is 0 and would pass for a lap end.
    if (past < 0) return 0;
    if (lap <= 0) return past == 0;
    return past % lap == 0;
}

int latest_lap_end_entry(int first_lap, int lap, int n) {
    if (n < first_lap) return 0;
    return lap > 0 ? first_lap - 1 + lap * ((n - first_lap) / lap) : first_lap - 1;
}

int same_place_entry_before(int lap, int g, int n) {
    if (g < n) return g;
    if (lap <= 0) return -1;
    // With 8 entries per lap, g = 20 and n = 13 this gives 20 - 8 * (7 / 8 + 1) = 12. The result
    // can be negative when there is no such entry before n.
    return g - lap * ((g - n) / lap + 1);
}

int entry_ends_segment(int value) { return value < GATE_NO_SEGMENT_END; }

int entry_checkpoint(int value) { return value >= GATE_NO_SEGMENT_END ? value - GATE_NO_SEGMENT_END : value; }

int entries_ending_segments(const int *entries, int count) {
    int n = 0;
    for (int i = 0; i < count; i++)
        if (entry_ends_segment(entries[i])) n++;
    return n;
}

int segments_completed(const gate_sequence_t *s, int n) {
    int F = s->first_lap_count, L = s->lap_count;
    if (n <= 0) return 0;
    if (n < F) return entries_ending_segments(s->first_lap, n);
    int count = s->first_lap_segments;
    if (L <= 0) return count;
    // Whole repeated laps are counted by multiplication, and only the r entries of the unfinished
    // lap are looked at one by one.
    int q = (n - F) / L, r = (n - F) % L;
    count += q * s->lap_segments;
    return count + entries_ending_segments(s->lap, r);
}

int gate_tick_at(gate_tick_list list, int g) {
    if (!list.ticks || g < 0 || g >= list.count) return GATE_SKIPPED;
    return list.ticks[g];
}

float lap_seconds(int first_lap, int lap_entries, int start_tick, gate_tick_list list, int passed, int lap) {
    int done = laps_completed(first_lap, lap_entries, passed);
    if (lap < 0) lap = done;
    if (lap <= 0 || lap > done) return 0.0f;
    // A later lap begins at the entry that ended the one before: with 10 and 8 entries, lap 2 runs
    // from entry 9 to entry 17.
    int begin = lap == 1 ? start_tick : gate_tick_at(list, first_lap - 1 + lap_entries * (lap - 2));
    int end = gate_tick_at(list, first_lap - 1 + lap_entries * (lap - 1));
    if (begin == GATE_SKIPPED || end == GATE_SKIPPED) return 0.0f;
    return (float)((end - begin) * sim_dt);
}
