// The rider state history: for every rider slot a ring of its 128 newest
// timed packed states, filled from the network, from a demo being played and
// by the demo recorder; placing a rider that is not simulated here at any
// tick by interpolating the two states around it.
#pragma once

#include <cstdint>

#include "race/race_state.h"
#include "vehicle/packed_state.h"

enum { HISTORY_ENTRIES = 128 };
// A ring entry with no state.
enum { HISTORY_EMPTY_TICK = -1 };
// How far past the newest state the position is carried on (0.5 s).
enum { HISTORY_EXTRAPOLATION_TICKS = 64 };

struct slot_history {
    uint8_t states[HISTORY_ENTRIES][PACKED_STATE_BYTES];
    int ticks[HISTORY_ENTRIES];  // HISTORY_EMPTY_TICK: empty
    int head;                    // index of the newest entry
    int pending;                 // newest entries not yet written to the demo being recorded
};
extern slot_history state_history[RIDER_SLOTS];

// Head 0, nothing pending, every entry empty.
void state_history_clear(int slot);
// Stores a copy of the 39-byte state at the tick, in tick order; a tick
// already held keeps its first state. A slot outside 0..159 is reported on
// the console and nothing is stored.
void add_state_to_history(int slot, const uint8_t *state, int tick);
// The state between a (older) and b (newer) at fraction f; above 1 only the
// position goes on.
void interpolate_packed_state(uint8_t out[PACKED_STATE_BYTES], const uint8_t *a, const uint8_t *b, float f);
// The packed-state version placing and interpolating read: the demo player's
// answer (race/demo.h's demo_state_version), set at start-up by race/race.h's
// race_install_hooks; while it is null, version 5.
extern int (*history_state_version)();
// Poses the slot's bike at the tick from its history; an empty ring leaves it.
void place_rider_from_history(int slot, int tick);
// Tick of the newest entry, HISTORY_EMPTY_TICK when the ring is empty.
int state_history_newest_tick(int slot);
// Tick of the oldest entry at or after the tick, HISTORY_EMPTY_TICK when
// none is.
int state_history_first_at_or_after(int slot, int tick);
// The ticks of the two states placing would use at the tick; 0 when the
// ring is empty.
int state_history_bracket(int slot, int tick, int *older_tick, int *newer_tick);
