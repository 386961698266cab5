// The race state record, the staleness of remote riders and the tick's
// profile.
#include "race/race_state.h"

#include "vehicle/world.h"

rider_slot rider_slot_table[RIDER_SLOTS];
race_state_t race_state;
int track_reload_pending;
race_tick_profile_t race_tick_profile;

int state_is_stale(int tick, int newest_state_tick) {
    // Compared in seconds.
    return (double)(tick - newest_state_tick) * sim_dt >= 1.0;
}
