// Every rider's progress through the timing gates: the per-tick crossing
// search on the front wheel, the gate tick list with its skipped entries,
// laps completed and lap times, the finish, and the line segments completed.
#pragma once

#include "race/gate_sequence.h"

struct bike;

// The most gate entries a rider's tick list takes: far beyond a race of a
// thousand laps of the longest lap list, so a wild entry number from outside
// can't make the list swallow the memory.
enum { GATE_ENTRY_LIMIT = 1 << 20 };

// What the crossing search tells the parts above it: the line learning (see
// race/learning.h) about each rider's ride, and the standings after every
// gate accepted. Set at start-up by race/race.h's race_install_hooks (all
// null before it); a null one is skipped, and the crossings count the same.
struct progress_hooks_t {
    void (*sample)(bike *b);                              // every tick, before the search
    void (*book_mishap)(bike *b);                         // the segment mishap first seen
    void (*spoil_segment)(bike *b);                       // a crossing accepted with the mishap set
    void (*end_of_segment)(bike *b, int k, int as_next);  // entry k, which ends a segment, accepted
    void (*finished)(bike *b);                            // the rider has just finished
    void (*gate_accepted)();                              // last, after any accepted gate
};
extern progress_hooks_t progress_hooks;

// The per-tick crossing search; accepting a gate updates the standings.
void race_check_gate_crossings(bike *b);
int race_gates_passed(bike *b);
// Tick of entry g; -1 when g < 0, beyond the list, or the gate was skipped.
int race_gate_tick(bike *b, int g);
// Stores the tick at entry g, padding the list with skipped entries; an
// entry at or beyond GATE_ENTRY_LIMIT is refused.
void race_set_gate_tick(bike *b, int g, int tick);
// Sets the progress back to n gates (the finished flag goes when gates are taken away).
void race_set_gates_passed(bike *b, int n);
// Laps completed; 0 on a track without checkpoints.
int race_laps_completed(bike *b);
// Seconds of lap `lap` (negative: the last completed lap); 0 for a lap not
// completed or with a skipped end.
float race_lap_time(bike *b, int lap);
// 1 once the rider has finished (and marks it so when it has now).
int race_rider_finished(bike *b);
// Line segments completed after n race entries.
int race_segment_of_gate_count(int n);

// The gate-sequence value of race entry g (-1 when the sequence has none there).
int race_gate_entry_value(int g);
// The race entry whose crossing finishes the leader: F - 1 + L (total_laps - 1), 0 without laps.
int race_finish_entry();
// The lap a race entry belongs to: 0 for the first lap's entries, then 1, 2, ...
int race_lap_of_entry(int g);
