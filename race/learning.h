// Line learning from laps: riders who are not robots leave their sampled
// segments as new lines; robots' runs score the lines they followed. The
// gate progress calls the hooks below from its per-tick crossing search,
// through race/progress.h's progress_hooks.
// Private to race/: the other layers' folders never include it.
#pragma once

struct autopilot_line;
struct autopilot_segment;
struct bike;

// The expected time in ticks of a slot over its segment and the next.
int autopilot_line_score(const autopilot_line *line);
// The slot of the segment to replace; -1 when none is occupied.
int autopilot_pick_slot_to_replace(const autopilot_segment *segment);

// The gate progress's hooks, each for one bike:
// every tick before the crossing search (samples a human every 32 ticks);
void learning_sample(bike *b);
// when the segment mishap is first seen (the caller turns 1 into 2);
void learning_book_mishap(bike *b);
// when a crossing is accepted while the mishap is set (gates passed not yet moved on);
void learning_spoil_segment(bike *b);
// when entry k, which ends a segment, was accepted: its tick stored, gates
// passed still k; as_next is 1 when it was the rider's next entry;
void learning_end_of_segment(bike *b, int k, int as_next);
// when a robot has just finished: the speeds of the rest of its path fall
// toward a quarter at its end, so that it rolls out.
void learning_slow_finished_robot(bike *b);
