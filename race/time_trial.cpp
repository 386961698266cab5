// The time trial: the flying start, the lap handler with its lap times and
// lap demos, and the ghost of the fastest lap.
#include "race/time_trial.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/roots.h"
#include "core/stream.h"
#include "platform/log.h"
#include "race/demo.h"
#include "race/gates.h"
#include "race/history.h"
#include "race/progress.h"
#include "race/race_hooks.h"
#include "race/race_state.h"
#include "race/standings.h"
#include "race/track.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/collide.h"
#include "vehicle/world.h"

namespace {

// The flying start is lifted this much at a time until it touches nothing,
// and given up (where it stands) after this many tries.
constexpr float LIFT_STEP_FEET = 0.25f;
constexpr int LIFT_TRIES = 4000;
constexpr int COPY_BLOCK_BYTES = 1024;
const char *const GHOST_DEFAULT_BIKE = "450sxf(2013)";

int first_lap_entries() { return gate_sequence.first_lap_count; }
int lap_entries() { return gate_sequence.lap_count; }

// The ghosts go: every slot but the player's, with the states read for it,
// so that the next ghost in the slot replays its own lap alone.
void remove_ghosts() {
    for (int i = 1; i < RIDER_SLOTS; i++) {
        state_history_clear(i);
        if (race_hooks.rider_freeing) race_hooks.rider_freeing(i);
        if (rider_slot_table[i].bike) bike_destroy(rider_slot_table[i].bike);
        rider_slot_table[i].bike = nullptr;
        rider_slot_table[i].kind = SLOT_REMOTE;
    }
}

void stop_demos() {
    demo_playback_close();
    demo_record_tick(1);
    demo_record_stop();
}

// The timed lap's first entry (the lap line) and its last.
int lap_start_entry() { return first_lap_entries() - 1 < 0 ? 0 : first_lap_entries() - 1; }
int lap_end_entry() { return first_lap_entries() + lap_entries() - 1; }

// The lap from the lap line (entry F - 1) to entry F + L - 1 in ticks; 0
// unless every entry of it was passed.
int timed_lap(bike *b) {
    for (int g = lap_start_entry(); g <= lap_end_entry(); g++)
        if (race_gate_tick(b, g) < 0) return 0;
    return race_gate_tick(b, lap_end_entry()) - race_gate_tick(b, lap_start_entry());
}

// The tick at which the ghost in a slot passed race entry g by the states it
// replays. Its crossing is seen on a pose blended between two recorded
// states, which can be over the line a tick or two before the newer state
// was: the entry goes to the first recorded state at or after the tick it
// was seen at (to that tick when no state is). The lap line the ghost
// begins on is passed by its start, which no state dates.
int ghost_gate_tick(int slot, int g) {
    int seen = race_gate_tick(slot_bike(slot), g);
    if (seen < 0 || g <= lap_start_entry()) return seen;
    int state = state_history_first_at_or_after(slot, seen);
    return state == HISTORY_EMPTY_TICK ? seen : state;
}

// The lap of the ghost in a slot, timed by the states it replays; 0 unless
// it passed every entry of it.
int ghost_lap(int slot) {
    bike *ghost = slot_bike(slot);
    if (!ghost || timed_lap(ghost) <= 0) return 0;
    return ghost_gate_tick(slot, lap_end_entry()) - race_gate_tick(ghost, lap_start_entry());
}

// The gates the ghost in a slot had passed at a tick by the states it
// replays (-1 without a ghost): one its blended pose was seen through before
// its rider's state was over it is not passed yet.
int ghost_gates_passed_at(int slot, int tick) {
    bike *ghost = slot_bike(slot);
    if (!ghost) return -1;
    int n = race_gates_passed(ghost);
    while (n > lap_start_entry() + 1 && ghost_gate_tick(slot, n - 1) > tick) n--;
    return n;
}

void keep_best(int d) {
    if (d > 0 && (d < race_state.time_trial_best || race_state.time_trial_best == 0)) race_state.time_trial_best = d;
}

int file_exists(const std::string &name) {
    data_stream *s = stream_open(name.c_str(), "rb");
    if (!s) return 0;
    stream_close(s);
    return 1;
}

// Removes a file of the home folder by its "@" data name.
void remove_home_file(const std::string &name) {
    const char *home = data_root_get(0);
    if (!home || name.empty() || name[0] != '@') return;
    std::remove((std::string(home) + name.substr(1)).c_str());
}

// The ghosts of the fastest-lap demo, in slots 1 and up, their lap begun
// with the player's at the lap line: entry `gates` passed at this tick.
void make_ghosts(int gates) {
    int n = demo_player.rider_count < RIDER_SLOTS - 1 ? demo_player.rider_count : RIDER_SLOTS - 1;
    for (int i = 0; i < n; i++) {
        demo_rider &d = demo_riders[i];
        int slot = i + 1;
        bike *b = bike_create(bike_alias_apply(d.bike_id ? d.bike_id : GHOST_DEFAULT_BIKE), slot, d.number,
                              d.riding_gear, d.helmet, d.bike_graphics, d.wheel_graphics);
        if (!b) continue;
        rider_slot_table[slot].bike = b;
        if (race_hooks.rider_made) race_hooks.rider_made(slot, b, d.bike_graphics);
        bike_set_inactive(b);
        race_set_gates_passed(b, gates);
        race_set_gate_tick(b, gates, race_clock.tick);
        race_set_gates_passed(b, gates + 1);
        d.slot = slot;
    }
}

}  // namespace

void time_trial_reposition() {
    stop_demos();
    remove_ghosts();
    bike *b = rider_slot_table[0].bike;
    if (!b || checkpoint_count <= 0) return;
    int F = first_lap_entries();
    int g0 = F < 2 ? 0 : F - 2;
    int value = race_gate_entry_value(g0);
    int index = value < 0 ? 0 : entry_checkpoint(value);
    if (index < 0 || index >= checkpoint_count) index = 0;
    const checkpoint &c = checkpoints[index];
    float x = c.position[0], z = c.position[2];
    float heading = std::atan2(-c.direction[0], -c.direction[2]);
    const terrain &t = track_terrain;
    float y = 0;
    if (t.heights && t.samples_per_side > 0 && t.spacing > 0) {
        int last = t.samples_per_side - 1;
        int i = (int)(x / t.spacing), j = (int)(z / t.spacing);
        i = i < 0 ? 0 : i > last ? last : i;
        j = j < 0 ? 0 : j > last ? last : j;
        y = t.heights[j * t.samples_per_side + i];
    }
    for (int k = 0; k < LIFT_TRIES; k++, y += LIFT_STEP_FEET) {
        bike_reset(b);
        bike_rotate(b, 0, 1, 0, heading);
        bike_translate(b, x, y, z);
        if (!bike_collide_terrain(b)) break;
    }
    if (contact_group) dJointGroupEmpty(contact_group);
    race_set_gates_passed(b, g0);
    race_state.time_trial_last = 0;
    race_update_standings();
}

int time_trial_keep_last_lap() {
    const std::string last = track_file_name(DEMO_LAST_LAP_FILE), fast = track_file_name(DEMO_FAST_LAP_FILE);
    const std::string beside = fast + ".new";
    data_stream *in = stream_open(last.c_str(), "rb");
    if (!in) return 0;
    data_stream *out = stream_open(beside.c_str(), "wb");
    if (!out) {
        stream_close(in);
        return 0;
    }
    char block[COPY_BLOCK_BYTES];
    int n, ok = 1;
    while ((n = stream_read(in, block, sizeof block)) != 0) {
        if (n < 0) {
            ok = 0;  // a read error keeps the old fastest lap
            break;
        }
        stream_write(out, block, n);
    }
    stream_close(in);
    if (stream_close(out) != 0) ok = 0;
    if (ok && file_replace(beside.c_str(), fast.c_str())) return 1;
    remove_home_file(beside);
    return 0;
}

void time_trial_step(int player_laps_before, int ghost_laps_before) {
    bike *ghost = rider_slot_table[1].bike;
    if (ghost && race_laps_completed(ghost) != ghost_laps_before) keep_best(ghost_lap(1));
    bike *player = rider_slot_table[0].bike;
    if (!player || race_laps_completed(player) == player_laps_before) return;
    int p = race_gates_passed(player);
    // Against the ghost's gates as its rider passed them when the player crossed.
    int q = ghost_gates_passed_at(1, race_gate_tick(player, p - 1));
    stop_demos();
    remove_ghosts();
    if (checkpoint_count <= 0) return;
    int fastest_exists = file_exists(track_file_name(DEMO_FAST_LAP_FILE));
    int d = timed_lap(player);
    race_state.time_trial_last = d;
    keep_best(d);
    // Only a lap ridden whole becomes the fastest: never a partial one from
    // the flying start or an aborted attempt.
    if (d > 0 && (!fastest_exists || (p >= 0 && p > q)) && !time_trial_keep_last_lap())
        log_printf("Can't keep the last lap as the fastest\n");
    const int r = lap_start_entry();
    // A lap file begins with its rider's state on the lap line. Replayed
    // riders are placed before the tick's step and the player moves during
    // it, so the ghost's first state goes to the tick before this one: from
    // this tick on the ghost shows the pose its rider had as far into the lap
    // as the player is, in the picture and at the gates alike. Its states are
    // read at once, to be placed from this tick.
    if (demo_playback_open(race_clock.tick - 1)) {
        make_ghosts(r);
        demo_playback_tick();
    }
    race_set_gates_passed(player, r);
    race_check_gate_crossings(player);
    demo_record_start();
    demo_record_tick(1);
    race_update_standings();
}
