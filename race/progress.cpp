// Gate progress and laps: the crossing search that follows every rider
// through the timing gates, the gate tick lists, laps, lap times, the finish
// and the line segments a rider has completed.
#include "race/progress.h"

#include "platform/array.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/race_state.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

// Null until the race installs them (race.cpp's race_install_hooks).
progress_hooks_t progress_hooks;

namespace {

// The tick stored in a tick list entry that the crossing search stamps.
int &entry_at(bike *b, int g) { return *growable_array_at<int>(&b->gate_ticks, g); }

int first_lap_count() { return gate_sequence.first_lap_count; }
int lap_count() { return gate_sequence.lap_count; }

gate_tick_list tick_list_of(bike *b) { return {(const int *)b->gate_ticks.items, b->gate_ticks.count}; }

// Appends skipped entries until the list holds entry g; 1 when it does.
int grow_to(bike *b, int g) {
    const int skipped = GATE_SKIPPED;
    while (b->gate_ticks.count <= g)
        if (!growable_array_append(&b->gate_ticks, &skipped)) return 0;
    return 1;
}

int entry_passed(bike *b, int g) { return race_gate_tick(b, g) != GATE_SKIPPED; }

// The crossing test in the x-z plane: inside the gate's radius and on the
// side its direction points to; height does not count.
int crosses(const checkpoint &c, const dReal *wheel) {
    float dx = (float)wheel[0] - c.position[0], dz = (float)wheel[2] - c.position[2];
    return dx * dx + dz * dz <= c.radius * c.radius && dx * c.direction[0] + dz * c.direction[2] >= 0;
}

}  // namespace

int race_gate_entry_value(int g) { return gate_sequence_value(&gate_sequence, g); }

int race_finish_entry() {
    if (race_clock.total_laps == 0) return 0;
    return lap_end_entry(first_lap_count(), lap_count(), race_clock.total_laps);
}

int race_lap_of_entry(int g) { return laps_completed(first_lap_count(), lap_count(), g); }

int race_gates_passed(bike *b) { return b ? b->gates_passed : 0; }

int race_gate_tick(bike *b, int g) { return b ? gate_tick_at(tick_list_of(b), g) : GATE_SKIPPED; }

void race_set_gate_tick(bike *b, int g, int tick) {
    if (!b || g < 0 || g >= GATE_ENTRY_LIMIT) return;
    grow_to(b, g);
    if (g < b->gate_ticks.count) entry_at(b, g) = tick;
}

void race_set_gates_passed(bike *b, int n) {
    if (!b) return;
    if (n < 0) n = 0;
    if (b->gates_passed > n) b->finished = 0;
    if (b->gate_ticks.count > n) b->gate_ticks.count = n;
    b->gates_passed = n;
    b->stall_flag = 0;
}

int race_laps_completed(bike *b) {
    if (!b || checkpoint_count <= 0) return 0;
    return laps_completed(first_lap_count(), lap_count(), b->gates_passed);
}

float race_lap_time(bike *b, int lap) {
    if (!b || checkpoint_count <= 0) return 0.0f;
    return lap_seconds(first_lap_count(), lap_count(), race_clock.start_tick, tick_list_of(b), b->gates_passed, lap);
}

int race_rider_finished(bike *b) {
    if (!b) return 0;
    if (b->finished) return 1;
    if (race_state.live_count <= 0) return 0;
    const standings_entry &leader = race_state.live_standings[0];
    int f = race_finish_entry();
    if (leader.gates <= f) return 0;
    bike *lb = slot_bike(leader.slot);
    int leader_tick = race_gate_tick(lb, f);
    if (leader_tick == GATE_SKIPPED) return 0;
    int own = race_gate_tick(b, latest_lap_end_entry(first_lap_count(), lap_count(), b->gates_passed));
    if (own == GATE_SKIPPED || own < leader_tick) return 0;
    b->finished = 1;
    return 1;
}

int race_segment_of_gate_count(int n) { return segments_completed(&gate_sequence, n); }

void race_check_gate_crossings(bike *b) {
    if (!b || checkpoint_count <= 0 || b->finished) return;
    // Line learning looks at the ride first.
    if (progress_hooks.sample) progress_hooks.sample(b);
    if (b->stall_flag == 1) {
        b->stall_flag = 2;
        if (progress_hooks.book_mishap) progress_hooks.book_mishap(b);
    }
    int F = first_lap_count(), L = lap_count();
    const dReal *wheel = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    int n = b->gates_passed, missed = 0, accepted = -1, how = 0;
    // The gate just passed (n - 1) is never tried again.
    static const int tries[] = {-3, -2, 0, 1, 2};
    for (int i : tries) {
        int k = n + i;
        if (k < 0) continue;
        int value = race_gate_entry_value(k);
        if (value < 0) continue;
        int passed = entry_passed(b, k);
        if (!passed) missed = 1;
        int index = entry_checkpoint(value);
        if (index < 0 || index >= checkpoint_count) continue;
        if (crosses(checkpoints[index], wheel)) {
            // Riding back through a gate counts only to take one that was skipped.
            if (i < 0 && !missed) continue;
            accepted = k;
            how = i;
            break;
        }
        // A lap line not yet passed can't be ridden around.
        if (entry_ends_lap(F, L, k) && !passed) break;
    }
    if (accepted < 0) return;
    int k = accepted;
    if (b->stall_flag != 0 && progress_hooks.spoil_segment) progress_hooks.spoil_segment(b);
    b->gates_passed = k;
    if (grow_to(b, k)) entry_at(b, k) = race_clock.tick;
    if (entry_ends_segment(race_gate_entry_value(k)) && progress_hooks.end_of_segment)
        progress_hooks.end_of_segment(b, k, how == 0);
    b->gates_passed = k + 1;
    if (entry_ends_lap(F, L, k) && !b->finished) {
        int f = race_finish_entry();
        if ((race_state.live_count > 0 && race_state.live_standings[0].gates > f) ||
            laps_completed(F, L, k + 1) >= race_clock.total_laps) {
            b->finished = 1;
            if (progress_hooks.finished) progress_hooks.finished(b);
        }
    }
    if (progress_hooks.gate_accepted) progress_hooks.gate_accepted();
    b->stall_flag = 0;
}
