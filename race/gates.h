// The course of the loaded track from its "timing_gates" file: the starting
// grid with its gate pieces, the timing gates (checkpoints), the gate
// sequence of the first lap and of every further lap, and the learned-line
// table sized from the sequence's segments; the file's reader and writer.
#pragma once

// line_point, a racing line's sample, is the vehicle's (vehicle/course.h).
#include "race/gate_sequence.h"
#include "vehicle/course.h"
struct line_point;

// One learned-line slot; empty when point_count is 0.
struct autopilot_line {
    line_point *points;  // owned by the slot
    int point_count;
    int learned_ticks;
    int learned_pair_ticks;
    int runs;
    int best_ticks;
    int best_pair_ticks;
    int total_ticks;
    int total_pair_ticks;
    int failures;
    int last_picked_tick;
    int line_id;
};

enum { LINE_SLOTS = 45, LINE_TIME_NONE = 1000000 };
struct autopilot_segment {
    autopilot_line lines[LINE_SLOTS];
};
// First-lap segments, then one lap's.
extern autopilot_segment *autopilot_segments;
extern int autopilot_segment_count;
// Three arrays of one line id per segment, line-choice modes 0, 1 and 2 one after the other.
extern int *best_chains;
// The id the next line that enters a slot takes after incrementing it; 0 after a load.
extern int line_id_counter;
// Puts a slot into its empty state (its points freed; last_picked_tick kept).
void autopilot_line_empty(autopilot_line *line);
// Frees the learned-line table and makes one of `count` segments in its
// place, every slot empty and every best chain 0 (none for a count of 0).
void autopilot_segments_make(int count);

enum { CHECKPOINTS_MAX = 256, GATE_LIST_MAX = 256, START_GATES_MAX = 160 };

struct checkpoint {
    float position[3];
    float direction[3];  // the side of the gate plane a rider must reach
    float radius;
    int flagged;  // set for one view while a rider in trouble heads here
};

extern checkpoint *checkpoints;
extern int checkpoint_count;

// One place of the starting grid.
struct start_gate {
    float position[3];
    float heading;   // radians in [-pi, pi]
    float drop;      // 1 raised, falling to 0 as the gate drops
    int gate_piece;  // index of its statue
};
extern start_gate start_gates[START_GATES_MAX];
extern int start_gate_count;
// Grid place p stands at gate p mod the gate count, in row p div the gate
// count; the rows stand this far apart (ft).
constexpr float grid_row_ft = 10.0f;

// The gate piece of a grid line that names none.
extern const char *const default_gate_model;
extern const char *const default_gate_texture;
extern const char *const default_gate_shape;

// Reads the file at path (a data name). Problems leave the gates empty; the
// grid places read before them stay.
void timing_gates_load(const char *path);
// Writes "@<folder>/timing_gates"; 1, or 0 with "Can't open 'timing_gates'".
[[nodiscard]] int timing_gates_save();
// Frees the checkpoints, the sequence, the learned-line table and the best
// chains, and empties the grid.
void timing_gates_free();
