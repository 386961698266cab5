// Off-course and ghost rules: a rider is off course when its time through a
// gate exceeds the reference rider's time there by the online race's factor
// and bias; online, stale, finished and off-course remote riders are left out
// of the collisions; ghosts are drawn see-through and ride silent.
#include "race/ghosts.h"

#include "race/history.h"
#include "race/online.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "vehicle/course.h"
#include "vehicle/world.h"

float off_course_bias = default_off_course_bias;
float off_course_scale = default_off_course_scale;

namespace {

// Ticks outside its recorded states after which a replayed rider is a ghost (1 s).
constexpr int GHOST_HISTORY_MARGIN_TICKS = sim_ticks_per_second;

// 1 once the race has run off_course_bias seconds past the drop, with more
// than one rider: from then on the off-course rules apply.
int off_course_rules_apply() {
    return race_state.live_count > 1 && (race_clock.tick - race_clock.start_tick) * sim_dt >= (double)off_course_bias;
}

}  // namespace

int is_off_course(bike *b, int n) {
    if (!b) return 0;
    int t_prev = race_clock.start_tick;
    for (int j = n - 1; j >= n - 3 && j >= 0; j--) {
        int t = race_gate_tick(b, j);
        if (t != GATE_SKIPPED) {
            t_prev = t;
            break;
        }
    }
    int t_next = race_clock.tick;
    for (int j = n; j < race_gates_passed(b); j++) {
        int t = race_gate_tick(b, j);
        if (t != GATE_SKIPPED) {
            t_next = t;
            break;
        }
    }
    for (int i = 0; i < race_state.live_count; i++) {
        bike *r = slot_bike(race_state.live_standings[i].slot);
        if (!r) continue;
        if (race_gates_passed(r) <= n) return 0;
        int a = race_gate_tick(r, n - 1), c = race_gate_tick(r, n);
        if (a == GATE_SKIPPED || c == GATE_SKIPPED) continue;
        float allowed = (float)((c - a) * sim_dt * off_course_scale + off_course_bias);
        return t_next * sim_dt >= t_prev * sim_dt + allowed;
    }
    return 0;
}

int is_off_course_lately(bike *b) {
    int n = race_gates_passed(b);
    for (int m = n - 3 > 1 ? n - 3 : 1; m <= n; m++)
        if (is_off_course(b, m)) return 1;
    return 0;
}

int remote_rider_is_solid(int slot) {
    int own = race_client_own_slot();
    bike *local = slot_bike(own);
    if (!local) return 1;
    if (slot != own && state_is_stale(race_clock.tick, (int)net_rider_timing[slot].newest_tick)) return 0;
    if (!off_course_rules_apply()) return 1;
    // While the local rider is done or lost, everybody is solid again.
    if (race_rider_finished(local) || race_gates_passed(local) == 0 || is_off_course_lately(local)) return 1;
    bike *remote = slot_bike(slot);
    if (race_rider_finished(remote) || race_gates_passed(remote) == 0 || is_off_course_lately(remote)) return 0;
    return 1;
}

int rider_is_ghost(int slot) {
    bike *b = slot_bike(slot);
    if (!b) return 1;
    int kind = rider_slot_table[slot].kind;
    if (race_spectating() && kind == SLOT_LOCAL && slot != viewed_slot) return 1;
    if (kind == SLOT_LOCAL || kind == SLOT_ROBOT) return 0;
    int older, newer;
    if (!state_history_bracket(slot, race_clock.tick, &older, &newer)) return 1;
    if (race_clock.tick < older - GHOST_HISTORY_MARGIN_TICKS || race_clock.tick > newer + GHOST_HISTORY_MARGIN_TICKS)
        return 1;
    if (race_online()) return !remote_rider_is_solid(slot);
    return 0;
}
