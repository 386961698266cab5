// The learned racing lines between races: the "lines_<skill>" files of a
// track folder (reading, writing, thinning out crowded first-lap segments),
// and the graph the lines of consecutive segments form: circle centres,
// compatibility, line costs per line-choice mode, the chain programme and
// the three best chains.
#pragma once

#include <cstdint>

#include "vehicle/course.h"

struct autopilot_line;
struct autopilot_segment;
struct data_stream;

// The skill whose lines are in the table: -1 until the first race reset.
extern int lines_skill;
// Learning mode ("--learn"): only then are the lines files written.
extern int lines_learning;
// "lines_novice", "lines_amateur" or "lines_expert" once lines are loaded, else null.
extern const char *loaded_lines_name;
// The lines file names by skill 0 to 2.
extern const char *const lines_file_names[3];
// The lines file of a skill, held to 0..2.
const char *lines_file_of_skill(int skill);

// A record whose point count is above this is refused like a short one.
enum { LINE_POINTS_MAX = 65536 };
// Statistics bounds applied on reading.
constexpr int LINE_TOTAL_TICKS_MAX = 100000000;
constexpr int LINE_COUNT_MAX = 65535;
// Above this many lines a first-lap segment is thinned out.
enum { LINES_CROWDED = 43 };

// Writes the table to "@<folder>/<name>" of the loaded track (learning mode
// only), beside the old file first and then over it; 1 when written.
int lines_write_file(const char *name);
// The same without a result (the reset and shutdown).
void lines_write(const char *name);
// Empties the table; no lines file is loaded then.
void lines_free();
// Reads "@<folder>/<name>" of the loaded track into the (empty) table; 1 when
// the header matched. A segment ends at its first record of fewer than nine
// numbers, so that reading stops where the data does whatever count the
// segment claims.
int lines_read(const char *name);
// Records lines_read looked at in its last call, whole or not: the work the
// file cost.
extern int lines_records_scanned;
// What lines_read_slot made of a record.
enum line_record_result {
    LINE_RECORD_SHORT = -1,   // fewer than nine numbers: nothing more of the segment is read
    LINE_RECORD_REFUSED = 0,  // nine numbers, but a bad point count or point line: the slot stays as it was
    LINE_RECORD_READ = 1,     // a whole record
};
// Reads one record into slot (null: read past it).
line_record_result lines_read_slot(data_stream *stream, autopilot_line *slot);
// Empties every slot of every segment.
void lines_empty_all();
// Thins out every first-lap segment with more than 43 lines.
void lines_prune();
// 1 when c and d lie strictly on different sides of the line through a and b (x-z).
int segments_cross_xz(const line_point *a, const line_point *b, const line_point *c, const line_point *d);
// Occupied slots of a table segment.
int lines_occupied(const autopilot_segment *segment);

// ---- the line graph ----

enum { CHAIN_NONE = 100000000, LINE_COST_UNKNOWN = 1000000, LINE_COST_FAILING = 100000 };
// Centre in x-z of the circle through the three points; y is p0's.
line_point circle_centre_xz(const line_point &p0, const line_point &p1, const line_point &p2);
// 1 when line j can follow line i.
int lines_compatible(const autopilot_line *i, const autopilot_line *j);
// The cost of a slot under a line-choice mode.
int autopilot_line_cost(const autopilot_line *line, int mode);
// The chain programme over segment numbers first .. first + count - 1; back
// holds (count - 1) x 2025 bytes, cost 45 x 45.
void autopilot_line_dp(uint8_t *back, int *cost, int first, int count, int mode);
// One mode's best chain into out (F + L ids).
void autopilot_best_path(int *out, int mode);
void autopilot_compute_best_paths();
