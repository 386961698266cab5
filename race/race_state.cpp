// The race state record and the shared gate and lap arithmetic.
#include "race/race_state.h"

#include <climits>
#include <cstdint>

#include "vehicle/world.h"

rider_slot rider_slot_table[RIDER_SLOTS];
race_state_t race_state;
int track_reload_pending;

int gate_entry_position(int first_lap, int lap, int g) {
    if (g < first_lap || lap <= 0) return g;
    return first_lap + (g - first_lap) % lap;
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
    if (past < 0) return 0;
    if (lap <= 0) return past == 0;
    return past % lap == 0;
}

int entry_ends_segment(int value) { return value < GATE_NO_SEGMENT_END; }

int entry_checkpoint(int value) { return value >= GATE_NO_SEGMENT_END ? value - GATE_NO_SEGMENT_END : value; }

int state_is_stale(int tick, int newest_state_tick) {
    // Compared in seconds.
    return (double)(tick - newest_state_tick) * sim_dt >= 1.0;
}
