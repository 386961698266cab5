// The race state record, the slots' bikes, the staleness of remote riders
// and the tick's profile.
#include "race/race_state.h"

#include "vehicle/world.h"

rider_slot rider_slot_table[RIDER_SLOTS];
race_state_t race_state;
int track_reload_pending;
race_tick_profile_t race_tick_profile;

bike *slot_bike(int slot) { return slot >= 0 && slot < RIDER_SLOTS ? rider_slot_table[slot].bike : nullptr; }

int state_is_stale(int tick, int newest_state_tick) {
    // Compared in seconds.
    return (double)(tick - newest_state_tick) * sim_dt >= 1.0;
}
