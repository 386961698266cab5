// Standings, penalties and the results file: the live race order, the laps
// of a timed race fixed at half time and at the time limit, the end of the
// race, the final order with course-cutting penalties (a whole best lap of
// penalty costs a lap instead) and "@results.txt".
#include "race/standings.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "core/stream.h"
#include "core/util.h"
#include "platform/assert.h"
#include "platform/log.h"
#include "race/gates.h"
#include "race/online.h"
#include "race/progress.h"
#include "race/race_state.h"
#include "race/series.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/world.h"

const char *const results_file_name = "@results.txt";

namespace {

// Expected times get a second more before a cut costs anything (ticks).
constexpr int CUT_ALLOWANCE_TICKS = sim_ticks_per_second;
// What a stretch is expected to take when nobody has ridden it (60 s).
constexpr int NO_EXPECTED_TIME_TICKS = 60 * sim_ticks_per_second;
// A bound on the laps the timed-race search walks (never reached in a race).
constexpr int LAP_SEARCH_LIMIT = 1 << 20;

int first_lap() { return gate_sequence.first_lap_count; }
int lap_length() { return gate_sequence.lap_count; }

// One entry per occupied slot in slot order, then sorted.
int build_order(standings_entry *list) {
    int count = 0;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        bike *b = rider_slot_table[i].bike;
        if (!b) continue;
        int gates = race_gates_passed(b);
        int last = gates > 0 ? race_gate_tick(b, gates - 1) : 0;
        list[count++] = {i, gates, last};
    }
    heap_sort(list, count, sizeof(standings_entry), compare_race_order);
    return count;
}

// The ticks between entries a and b of a rider when both were passed and
// everything between them too; -1 otherwise.
int stretch_of(bike *b, int a, int to) {
    int t0 = a < 0 ? 0 : race_gate_tick(b, a);
    int t1 = race_gate_tick(b, to);
    if (t0 == GATE_SKIPPED || t1 == GATE_SKIPPED) return -1;
    for (int g = a + 1; g < to; g++)
        if (race_gate_tick(b, g) == GATE_SKIPPED) return -1;
    return t1 - t0;
}

// A rider's own time for the stretch; -1 when it has none.
int rider_stretch_time(bike *b, int from, int to) {
    int F = first_lap(), L = lap_length();
    if (from < F) return stretch_of(b, from, to);
    if (L <= 0) return -1;
    int d = to - from, gates = race_gates_passed(b);
    long long sum = 0;
    int laps = 0;
    for (int a = gate_entry_position(F, L, from); a + d < gates; a += L) {
        int v = stretch_of(b, a, a + d);
        if (v < 0) continue;
        sum += v;
        laps++;
    }
    return laps > 0 ? (int)(sum / laps) : -1;
}

}  // namespace

int race_leader_laps() {
    if (race_state.live_count <= 0) return 0;
    return laps_completed(first_lap(), lap_length(), race_state.live_standings[0].gates);
}

namespace {

// A timed race: the half-way lap once half the time has passed, and the last
// lap from the first lap completed at or after the time limit.
void fix_timed_laps() {
    race_clock_t &c = race_clock;
    if (c.race_length == 0) return;
    // Wide sums: a server's or a demo's start tick and time limit may each be
    // as large as a tick count goes.
    const int64_t start = c.start_tick, end = start + c.race_length;
    if (c.half_way_lap == LAPS_UNREACHED && c.tick >= start + c.race_length / 2)
        c.half_way_lap = race_leader_laps() + 1;
    if (c.tick < end) return;
    int r = race_leader_laps() - 1;
    if (r > c.total_laps) r = c.total_laps;
    if (r < 1) r = 1;
    for (int guard = 0; guard < LAP_SEARCH_LIMIT; guard++, r++) {
        int t = lap_end_entry(first_lap(), lap_length(), r);
        int m = 0;
        for (int i = 0; i < race_state.live_count; i++) {
            int tick = race_gate_tick(slot_bike(race_state.live_standings[i].slot), t);
            if (tick != GATE_SKIPPED && (m == 0 || tick < m)) m = tick;
        }
        if (m == 0) return;
        if (m >= end) {
            if (r + c.extra_laps < c.total_laps) c.total_laps = r + c.extra_laps;
            return;
        }
        if (r + c.extra_laps + 1 > c.total_laps) c.total_laps = r + c.extra_laps + 1;
    }
}

// 1 when every rider still counted has finished.
int race_is_over() {
    for (int i = 0; i < race_state.live_count; i++) {
        int slot = race_state.live_standings[i].slot;
        bike *b = slot_bike(slot);
        if (race_rider_finished(b)) continue;
        int kind = rider_slot_table[slot].kind;
        if (race_online()) {
            // A remote rider that stopped sending doesn't hold up the end.
            if (kind == SLOT_REMOTE && slot != race_client_own_slot() &&
                state_is_stale(race_clock.tick, (int)net_rider_timing[slot].newest_tick))
                continue;
            if (kind == SLOT_LOCAL && race_spectating()) continue;
        }
        return 0;
    }
    return 1;
}

// The best lap's number: 0 with at most one lap; lap 1 never counts.
int best_lap_of(bike *b, int laps) {
    if (laps <= 1) return 0;
    int best = 2;
    for (int k = 3; k <= laps; k++) {
        float tb = race_lap_time(b, best), tk = race_lap_time(b, k);
        if (tb == 0.0f)
            best = k;
        else if (tk == 0.0f)
            continue;
        else if (tb > tk)
            best = k;
    }
    return best;
}

void build_final_standings() {
    int F = first_lap(), L = lap_length();
    int count = 0;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        bike *b = rider_slot_table[i].bike;
        if (!b) continue;
        int gates = race_gates_passed(b);
        standings_entry e = {i, gates, gates > 0 ? race_gate_tick(b, gates - 1) : 0};
        int penalty = cut_penalty(b, gates);
        int best = best_lap_of(b, laps_completed(F, L, gates));
        if (best > 1) {
            int lap = race_gate_tick(b, lap_end_entry(F, L, best)) - race_gate_tick(b, lap_end_entry(F, L, best - 1));
            // Each whole best lap of penalty costs a lap instead, never below the first lap.
            while (lap > 0 && penalty > lap && e.gates > F) {
                penalty -= lap;
                e.gates -= L;
            }
        }
        e.last_tick += penalty;
        race_state.final_standings[count++] = e;
    }
    heap_sort(race_state.final_standings, count, sizeof(standings_entry), compare_race_order);
}

// Minutes, seconds and milliseconds of a whole number of milliseconds.
void put_time(data_stream *out, int ms) {
    if (ms < 0) ms = 0;
    stream_printf(out, "%3d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
}

void write_results() {
    data_stream *out = stream_open(results_file_name, "wb");
    if (!out) return;
    const race_clock_t &c = race_clock;
    int F = first_lap(), L = lap_length();
    stream_printf(out, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", c.race_length * sim_dt, c.extra_laps,
                  current_track.folder, (long)std::time(nullptr));
    stream_printf(out, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
                  "Best Time");
    int finishers[RIDER_SLOTS], count = 0;
    for (int i = 0; i < race_state.live_count; i++) {
        const standings_entry &e = race_state.final_standings[i];
        if (race_rider_finished(slot_bike(e.slot))) finishers[count++] = i;
    }
    for (int n = 0; n < count; n++) {
        const standings_entry &e = race_state.final_standings[finishers[n]];
        bike *b = slot_bike(e.slot);
        int laps = laps_completed(F, L, e.gates);
        float seconds = (float)((e.last_tick - c.start_tick) * sim_dt);
        int best = best_lap_of(b, race_laps_completed(b));
        stream_printf(out, "%4s | %12s | %4d | ", bike_number(b), bike_model_name(b), laps);
        put_time(out, (int)((double)seconds * 1000));
        stream_printf(out, " | %4d | ", best);
        put_time(out, (int)((double)race_lap_time(b, best) * 1000));
        stream_printf(out, "\r\n");
    }
    for (int n = 0; n < count; n++) {
        bike *b = slot_bike(race_state.final_standings[finishers[n]].slot);
        int gates = race_gates_passed(b);
        stream_printf(out, "\r\n%d\r\n", gates);
        for (int g = 0; g < gates; g++) {
            int tick = race_gate_tick(b, g);
            if (tick == GATE_SKIPPED)
                stream_printf(out, "%8d", -1);
            else
                stream_printf(out, "%8.3f", (tick - c.start_tick) * sim_dt);
            stream_printf(out, g + 1 < gates && race_lap_of_entry(g + 1) == race_lap_of_entry(g) ? " " : "\r\n");
        }
    }
    stream_close(out);
}

}  // namespace

int compare_race_order(const void *pa, const void *pb) {
    const standings_entry *a = static_cast<const standings_entry *>(pa), *b = static_cast<const standings_entry *>(pb);
    if (a->gates != b->gates) return a->gates > b->gates ? -1 : 1;
    if (a->last_tick != b->last_tick) return a->last_tick < b->last_tick ? -1 : 1;
    return a->slot < b->slot ? -1 : a->slot > b->slot ? 1 : 0;
}

int expected_gate_time(int from, int to) {
    long long sum = 0;
    int riders = 0;
    for (int i = 0; i < race_state.live_count; i++) {
        int slot = race_state.live_standings[i].slot;
        bike *b = slot_bike(slot);
        if (!b) continue;
        if (rider_slot_table[slot].kind == SLOT_LOCAL && race_spectating()) continue;
        int v = rider_stretch_time(b, from, to);
        if (v < 0) continue;
        sum += v;
        riders++;
    }
    return riders > 0 ? (int)(sum / riders) : NO_EXPECTED_TIME_TICKS;
}

int cut_penalty(bike *b, int gates) {
    int penalty = 0, prev = 0, skipped = 0;
    for (int i = 0; i < gates; i++) {
        int t = race_gate_tick(b, i);
        if (t == GATE_SKIPPED) {
            skipped++;
            continue;
        }
        if (skipped > 0) {
            int expected = expected_gate_time(i - skipped - 1, i) + CUT_ALLOWANCE_TICKS;
            if (expected > t - prev) penalty += expected - (t - prev);
            skipped = 0;
        }
        prev = t;
    }
    return penalty;
}

namespace {

void update_standings_now() {
    race_state.live_count = build_order(race_state.live_standings);
    fix_timed_laps();
    if (!race_is_over()) return;
    build_final_standings();
    if (race_state.live_count > 0 && race_rider_finished(slot_bike(race_state.final_standings[0].slot)))
        write_results();
    race_state.results_final = 1;
    series_record_race_result();
}

}  // namespace

void race_update_standings() {
    if (race_state.results_final) return;
    if (!race_tick_profile.enabled) {
        update_standings_now();
    } else {
        auto start = std::chrono::steady_clock::now();
        update_standings_now();
        race_tick_profile.standings += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    RV_ASSERT(race_validate(), "the standings disagree with the riders' records (see the log)");
}

namespace {

// A list of standings entries holds each rider with a bike once, in race
// order, with the gates and last tick of the rider's record; the faults found.
int check_standings(const char *which, const standings_entry *list, int count, int riders, int own_records) {
    int faults = 0;
    if (count != riders) {
        log_printf("race_validate: %s standings hold %d riders of %d\n", which, count, riders);
        faults++;
    }
    bool seen[RIDER_SLOTS] = {};
    for (int i = 0; i < count; i++) {
        const standings_entry &e = list[i];
        bike *b = slot_bike(e.slot);
        if (!b || seen[e.slot]) {
            log_printf("race_validate: %s place %d holds slot %d, %s\n", which, i, e.slot,
                       b ? "twice" : "without a rider");
            faults++;
            continue;
        }
        seen[e.slot] = true;
        if (own_records) {
            int gates = race_gates_passed(b), last = gates > 0 ? race_gate_tick(b, gates - 1) : 0;
            if (e.gates != gates || e.last_tick != last) {
                log_printf("race_validate: %s place %d (slot %d) has %d gates at tick %d, the rider %d at %d\n", which,
                           i, e.slot, e.gates, e.last_tick, gates, last);
                faults++;
            }
        }
        if (i > 0 && compare_race_order(&list[i - 1], &e) >= 0) {
            log_printf("race_validate: %s place %d (slot %d) is out of race order\n", which, i, e.slot);
            faults++;
        }
    }
    return faults;
}

// A rider's gate record: the gates passed and the tick list within the
// list's limit, the finished flag a flag.
int check_rider(int slot, const bike *b) {
    if (b->gates_passed < 0 || b->gates_passed > GATE_ENTRY_LIMIT || b->gate_ticks.count < 0 ||
        b->gate_ticks.count > GATE_ENTRY_LIMIT || (b->finished != 0 && b->finished != 1)) {
        log_printf("race_validate: slot %d has %d gates passed, %d ticks and finished %d\n", slot, b->gates_passed,
                   b->gate_ticks.count, b->finished);
        return 1;
    }
    return 0;
}

}  // namespace

int race_validate() {
    const race_state_t &r = race_state;
    if (r.live_count < 0 || r.live_count > RIDER_SLOTS) {
        log_printf("race_validate: %d live standings entries\n", r.live_count);
        return 0;
    }
    int riders = 0, faults = 0;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        const bike *b = rider_slot_table[i].bike;
        if (!b) continue;
        riders++;
        faults += check_rider(i, b);
    }
    faults += check_standings("live", r.live_standings, r.live_count, riders, 1);
    // The final order carries the cut penalties: its gates and ticks are not the riders' own.
    if (r.results_final) faults += check_standings("final", r.final_standings, r.live_count, riders, 0);
    return faults == 0;
}
