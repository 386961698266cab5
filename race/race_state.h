// The race in progress: the 160 rider slots, the race clock, the live and
// final standings with the results flag, the time-trial members and the
// online false-start hold; the staleness test of remote riders and the race
// tick's profile.
#pragma once

#include "vehicle/course.h"
#include "vehicle/world.h"
struct bike;

enum { RIDER_SLOTS = 160, NO_SLOT = 160 };

// Slot kinds.
enum slot_kind { SLOT_LOCAL = 0, SLOT_REMOTE = 1, SLOT_ROBOT = 2 };

struct rider_slot {
    struct bike *bike;  // null when empty
    slot_kind kind;     // SLOT_LOCAL, SLOT_REMOTE (remote or replayed), SLOT_ROBOT
};
extern rider_slot rider_slot_table[RIDER_SLOTS];
// The slot's bike; null for an empty slot and for a slot outside 0..159.
inline bike *slot_bike(int slot) { return slot >= 0 && slot < RIDER_SLOTS ? rider_slot_table[slot].bike : nullptr; }

// The race clock (race_clock) is read by the vehicle too: vehicle/course.h.

// Ticks after the reset at which the start board begins (5 s).
enum { START_BOARD_TICK = 5 * sim_ticks_per_second };
// A half-way or total lap count that no rider reaches (a timed race before its time is up).
enum { LAPS_UNREACHED = 1000000 };

struct standings_entry {
    int slot;
    int gates;      // gates passed
    int last_tick;  // tick at the last gate passed, 0 when none
};

struct race_state_t {
    standings_entry live_standings[RIDER_SLOTS];  // race order, rebuilt by every standings update
    int live_count;
    standings_entry final_standings[RIDER_SLOTS];  // with cut penalties, once the race ended
    int results_final;
    int time_trial;
    int time_trial_best;   // ticks, 0 none
    int time_trial_last;   // ticks, 0 none
    int false_start_hold;  // ticks the local rider is still held online
    float false_start_origin[3];
};
extern race_state_t race_state;

// Set by the console's "forcereload": the next reset reloads the track.
extern int track_reload_pending;

// Ticks after which a remote rider's newest state counts as stale (1 s).
enum { STALE_STATE_TICKS = sim_ticks_per_second };
// 1 when the state ticks of a remote rider are 1 s or more behind the race tick.
int state_is_stale(int tick, int newest_state_tick);

// Seconds spent in the parts of the race tick while `enabled` is set (the
// benchmark's split): collisions, the world step, the riders' own dynamics
// (drivers and bike steps), gate progress, standings updates, the rest.
struct race_tick_profile_t {
    int enabled;
    double collisions, world_step, riders, gates, standings, other;
};
extern race_tick_profile_t race_tick_profile;
