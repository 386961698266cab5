// The race order: live standings after every gate, the lap counts of a timed
// race, the end of the race with the final standings and their course-cutting
// penalties, and the results file "@results.txt".
#pragma once

struct bike;
struct standings_entry;

void race_update_standings();
// The live leader's laps completed; 0 without standings.
int race_leader_laps();
// 1 when the race's records agree: the live standings hold every rider once,
// in race order, with the gates and last tick of the rider's own record; each
// rider's gate count and tick list stay within the list's limit; the final
// standings, once the results are in, hold the same riders in race order.
// Otherwise 0, with a log line for each record that disagrees. The debug and
// sanitizer builds assert it after every standings update.
int race_validate();
// heap_sort comparator on standings entries: more gates, then the earlier
// last gate, then the lower slot.
int compare_race_order(const void *a, const void *b);
// Mean ticks the riders of the live standings took from race entry `from`
// (-1: from tick 0) to entry `to`; 7680 (60 s) when nobody counts.
int expected_gate_time(int from, int to);
// Ticks of course-cutting penalty over the rider's first `gates` entries:
// for every gate reached after skipped ones, what the others took for that
// stretch plus 1 s, less what this rider took, when that is more.
int cut_penalty(bike *b, int gates);
// The results file name.
extern const char *const results_file_name;
