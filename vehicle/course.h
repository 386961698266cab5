// What the vehicle reads of the race: the race clock and the course queries
// that dabbing and realigning after a fall need (where the next gate is, the
// fastest learned line ahead, whether the rider has finished). The race fills
// the clock every tick and sets the queries at start-up (race/race.h's
// race_install_hooks); until then there is no course: no gate, no line,
// nobody finishes.
#pragma once

struct bike;

// All counts in ticks of 1/128 s but the two lap counts.
struct race_clock_t {
    int tick;              // advanced once per race tick
    int start_board_tick;  // the start board and the robots begin their start sequence
    int start_tick;        // the tick at which the gate drops
    int race_length;       // time limit; 0 for a race of laps only
    int extra_laps;        // laps of a lap race, or laps after the time expires
    int half_way_lap;
    int total_laps;  // laps a rider must complete to finish
};
extern race_clock_t race_clock;

// One sample of a racing line.
struct line_point {
    float x, y, z;
    float speed;  // negative when both wheels are off the ground
    float lean;
};

struct course_queries_t {
    // The position of the gate a rider heads for after `gates_passed` gate
    // entries; 0 when the course has none.
    int (*next_gate_position)(int gates_passed, float out[3]);
    // The fastest learned line of the segment `ahead` segments after the one
    // a rider is in after `gates_passed` entries (wrapped into the lap), with
    // its point count; null when that segment has no line.
    const line_point *(*fastest_line)(int gates_passed, int ahead, int *point_count);
    // Marks the rider finished when the race says so.
    void (*check_finished)(bike *b);
};
extern course_queries_t course_queries;
