// The race's life: the reset that frees the riders, sets the clock, (re)loads
// the track and makes the riders on the grid, and the race tick that places,
// collides and steps every rider, follows them through the gates, drops the
// starting gate and advances the clock; the course as the vehicle asks for
// it, and the one place that installs the hooks by which the race's lower
// parts, and the vehicle, call the higher ones.
#include "race/race.h"
#include "race/autopilot.h"
#include "race/lines.h"
#include "race/online.h"
#include "race/race_hooks.h"
#include "race/race_setup.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/clamp.h"
#include "core/settings.h"
#include "core/util.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "platform/assert.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/ghosts.h"
#include "race/grid.h"
#include "race/history.h"
#include "race/learning.h"
#include "race/objects.h"
#include "race/progress.h"
#include "race/race_state.h"
#include "race/series.h"
#include "race/standings.h"
#include "race/time_trial.h"
#include "race/track.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/collide.h"
#include "vehicle/course.h"
#include "vehicle/roost.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

char **demo_paths;
char **demo_names;
int demo_count;
int viewed_slot;

namespace {

// The clock of a time trial starts long after the gate has dropped (300 s).
constexpr int TIME_TRIAL_START_TICK = 300 * sim_ticks_per_second;
// The gate drops 13 s to just under 15 s after the reset offline.
constexpr double GATE_DROP_EARLIEST_SECONDS = 13.0;
constexpr double GATE_DROP_SPREAD_SECONDS = 2.0;
// A learned line that has never been picked.
constexpr int NEVER_PICKED_TICK = -1000000;
// The starting gate: raised, falls 1/16 a tick, turned up to 3 pi / 16 about
// its hinge.
constexpr float GATE_RAISED = 1.0f;
constexpr float GATE_FALL_PER_TICK = 8.0f / sim_ticks_per_second;
constexpr float GATE_RAISED_ANGLE = 0.5890486f;
// Spectators see the race 127 ticks late.
constexpr int SPECTATOR_DELAY_TICKS = 127;
// Online, the standings are brought up to date every 512 ticks.
constexpr int ONLINE_STANDINGS_PERIOD = 512;
// A false start: 3 ft from the grid place before the drop (squared), held
// until 15 s after the drop.
constexpr double FALSE_START_DISTANCE_SQUARED = 9.0;
constexpr int FALSE_START_HOLD_TICKS = 15 * sim_ticks_per_second;

// Without a front end the reset shows nothing.
void no_loading_frame(const char *) {}

int is_discovered_track(const char *folder) {
    if (!folder || !folder[0]) return 0;
    for (int i = 0; i < track_count; i++)
        if (track_folders && track_folders[i] && !std::strcmp(track_folders[i], folder)) return 1;
    return 0;
}

// The folder a demo or the server names, when it is a track that was found;
// otherwise the loaded track stays.
const char *outside_track(const char *folder, const char *from) {
    if (is_discovered_track(folder)) return folder;
    log_printf("Track '%.200s' from the %s is not an installed track; keeping the loaded track\n", folder ? folder : "",
               from);
    return track_loaded ? current_track.folder : nullptr;
}

void empty_line_table() {
    for (int s = 0; s < autopilot_segment_count && autopilot_segments; s++)
        for (autopilot_line &l : autopilot_segments[s].lines) autopilot_line_empty(&l);
}

void end_reset() {
    set_working_set();
    log_printf(
        "\x13"
        "NOFLUSH");
}

}  // namespace

void race_free_riders() {
    log_printf("Deallocating bikes\n");
    for (int i = 0; i < RIDER_SLOTS; i++) {
        // What the front end keeps of a slot goes before its bike.
        if (race_hooks.rider_freeing) race_hooks.rider_freeing(i);
        if (rider_slot_table[i].bike) {
            bike_destroy(rider_slot_table[i].bike);
            rider_slot_table[i].bike = nullptr;
        }
    }
    race_state.live_count = 0;
    log_printf("Finished deallocating bikes\n");
}

void (*reset_loading_screen)(const char *caption) = no_loading_frame;

int race_ticks_of_minutes(double minutes) { return (int)(60.0 * minutes / sim_dt); }

int race_reset(const race_options &options) {
    const int *const slot_list = options.slot_list;
    const int play_demo = options.play_demo, record_demo = options.record_demo;
    RV_ASSERT((play_demo == 0 || play_demo == 1) && (record_demo == 0 || record_demo == 1),
              "the demo flags of a reset are neither 0 nor 1");
    RV_ASSERT(reset_loading_screen, "a race reset before the loading screen hook is set");
    log_printf(
        "\x13"
        "FLUSH");
    series_record_race_result();
    reset_loading_screen("Resetting...");
    roster_shuffle();
    reset_loading_screen("Remembering lines...");
    if (track_loaded) {
        if (lines_skill != -1) lines_write(lines_file_of_skill(lines_skill));
        empty_line_table();
        demo_playback_close();
    }
    demo_record_stop();
    demo_playback_close();
    reset_loading_screen("Cleaning up...");
    race_free_riders();

    const int online_list = slot_list != nullptr && slot_list == net_slot_list;
    race_clock_t &c = race_clock;
    c.tick = 0;
    c.race_length = options.race_length;
    c.extra_laps = options.laps;
    c.start_board_tick = START_BOARD_TICK;
    if (online_list) {
        c.start_tick = race_client_start_delay();
    } else {
        double u = (double)(rng_next() & 0x7fffffffu) / 2147483648.0;
        c.start_tick = (int)((GATE_DROP_EARLIEST_SECONDS + GATE_DROP_SPREAD_SECONDS * u) * sim_ticks_per_second);
    }
    race_state.time_trial = slot_list == nullptr;
    race_state.false_start_hold = 0;
    if (!online_list) race_client_clear_tables();

    // The track: the demo's, the server's or the Track choice's.
    const char *folder = nullptr;
    if (play_demo && demo_playback_open(DEMO_OWN_CLOCK)) {
        folder = outside_track(demo_player.track, "demo");
    } else if (online_list) {
        folder = outside_track(race_client_track_name(), "server");
    } else {
        const int chosen_track = race_setup_read()->track;
        if (track_folders && chosen_track >= 0 && chosen_track < track_count) folder = track_folders[chosen_track];
    }
    // A copy: the chosen name may be the loaded track's own.
    char chosen[sizeof current_track.folder];
    std::snprintf(chosen, sizeof chosen, "%s", folder ? folder : "");
    if (folder) folder = chosen;
    int reload = !track_loaded || !folder || std::strcmp(folder, current_track.folder) != 0 ||
                 (online_list && track_terrain.heights_edited) || track_reload_pending;
    if (reload) {
        track_reload_pending = 0;
        if (track_loaded) track_unload();
        texture_generation++;
        model_generation++;
        texture_bytes_used = 0;
        std::snprintf(current_track.folder, sizeof current_track.folder, "%s", folder ? folder : "");
        if (!folder || !track_load()) {
            // The lists the load made before the terrain failed go too; no rider exists.
            track_unload();
            current_track.folder[0] = 0;
            end_reset();
            return 0;
        }
    }
    if (online_list) track_terrain.edits_locked = 1;

    int request[RIDER_SLOTS];
    if (race_state.time_trial) {
        race_state.time_trial_best = race_state.time_trial_last = 0;
        for (int &r : request) r = GRID_EMPTY;
        request[0] = GRID_HUMAN;
        c.tick = TIME_TRIAL_START_TICK;
    } else {
        std::memcpy(request, slot_list, sizeof request);
    }
    grid_settle_requests(request, demo_playing && demo_player.rider_count > 0);

    lines_skill = clamp_int(options.skill, 0, 2);
    loaded_lines_name = lines_file_of_skill(lines_skill);
    lines_read(loaded_lines_name);
    reset_loading_screen("Analyzing lines...");
    lines_prune();
    autopilot_compute_best_paths();
    reset_loading_screen("Loading bikes...");
    grid_make_riders(request, online_list);
    for (int i = 0; i < RIDER_SLOTS; i++) state_history_clear(i);
    if (record_demo) demo_record_start();
    if (race_hooks.riders_made) race_hooks.riders_made();
    for (int s = 0; s < autopilot_segment_count && autopilot_segments; s++)
        for (autopilot_line &l : autopilot_segments[s].lines) l.last_picked_tick = NEVER_PICKED_TICK;
    console_printf("%d MB texture memory used\n", (int)(texture_bytes_used >> 20));
    texture_purge_unused();
    model_purge_unused();
    // The laps as the clock holds them: a played demo's header may have set them.
    if (c.race_length == 0) {
        c.total_laps = c.extra_laps;
        c.half_way_lap = (c.extra_laps + 1) / 2;
    } else {
        c.total_laps = c.half_way_lap = LAPS_UNREACHED;
    }
    for (int g = 0; g < start_gate_count; g++) start_gates[g].drop = GATE_RAISED;
    statues_clear_contacts();
    if (race_state.time_trial) time_trial_reposition();
    demo_record_tick(1);
    demo_playback_tick();
    race_state.results_final = 0;
    race_update_standings();
    if (!slot_bike(viewed_slot))
        if (race_state.live_count > 0) viewed_slot = race_state.live_standings[0].slot;
    if (contact_group) dJointGroupEmpty(contact_group);
    bike *viewed = slot_bike(viewed_slot);
    if (viewed && rider_slot_table[viewed_slot].kind == SLOT_LOCAL) setup_apply_to_bike(viewed);
    if (race_hooks.reset_done) race_hooks.reset_done(viewed);
    end_reset();
    return 1;
}

namespace {

// 1 when every slot holds one of the three slot kinds.
int slot_kinds_known() {
    for (const rider_slot &s : rider_slot_table)
        if (s.kind != SLOT_LOCAL && s.kind != SLOT_REMOTE && s.kind != SLOT_ROBOT) return 0;
    return 1;
}

// Online, the local rider may not leave its grid place before the drop; a
// rider that did is held, brakes on, until 15 s after the drop.
void false_start_rule(bike *b) {
    race_state_t &r = race_state;
    if (r.false_start_hold > 0) {
        r.false_start_hold--;
        bike_set_front_brake(b, 1.0f);
        bike_set_rear_brake(b, 1.0f);
        bike_set_back_up(b, 0);
        bike_set_clutch(b, 0);
        bike_set_throttle(b, 0);
        bike_set_sit_dab(b, 1.0f);
        return;
    }
    if (race_clock.tick > race_clock.start_tick) return;
    const dReal *p = dBodyGetPosition(bike_frame_body(b));
    double d2 = 0;
    for (int k = 0; k < 3; k++) d2 += (p[k] - r.false_start_origin[k]) * (p[k] - r.false_start_origin[k]);
    if (d2 >= FALSE_START_DISTANCE_SQUARED) {
        r.false_start_hold = FALSE_START_HOLD_TICKS + (race_clock.start_tick - race_clock.tick);
        console_print("15 second false start penalty");
    }
}

void collide_offline() {
    bike *list[RIDER_SLOTS];
    int n = 0;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        bike *b = slot_bike(i);
        // A replayed rider passes through everything.
        if (!b || rider_slot_table[i].kind == SLOT_REMOTE) continue;
        list[n++] = b;
        collide_bike_with_track(b);
    }
    heap_sort(list, n, sizeof list[0], compare_bike_speed);
    // Collisions move no body: each bike's reach holds for every pair it is in.
    float reach[RIDER_SLOTS];
    for (int i = 0; i < n; i++) reach[i] = bike_reach(list[i]);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) bike_collide_bike_reach(list[i], list[j], 0, reach[i], reach[j]);
}

void collide_online() {
    bike *list[RIDER_SLOTS];
    int n = 0;
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (slot_bike(i) && rider_slot_table[i].kind == SLOT_REMOTE && remote_rider_is_solid(i))
            list[n++] = slot_bike(i);
    int own = race_client_own_slot();
    bike *mine = slot_bike(own);
    if (!mine) return;
    collide_bike_with_track(mine);
    if (race_spectating()) return;
    heap_sort(list, n, sizeof list[0], compare_bike_speed);
    // Remote riders never collide with each other; one that is not woken
    // does not touch the ground here.
    for (int i = 0; i < n; i++) {
        if (bike_collide_bike(mine, list[i], 1)) bike_wake(list[i]);
        if (bike_is_active(list[i])) collide_bike_with_track(list[i]);
    }
}

// The pieces of the starting gate fall once the gate drops; a piece a rider
// touches holds for that tick. A piece that is down stays as it lies; one that
// is still up falls on as soon as nobody touches it, however long a rider
// leant on it, so no rider is ever shut in behind its gate.
void animate_starting_gate() {
    int s = race_clock.start_tick + (race_spectating() ? SPECTATOR_DELAY_TICKS : 0);
    int tick = race_clock.tick;
    for (int g = 0; g < start_gate_count; g++) {
        start_gate &gate = start_gates[g];
        if (gate.gate_piece < 0 || gate.gate_piece >= statues.count || gate.drop <= 0) continue;
        statue *piece = growable_array_at<statue>(&statues, gate.gate_piece);
        if (tick > s) {
            if (piece->contact_tick == tick) continue;
            gate.drop = gate.drop - GATE_FALL_PER_TICK > 0 ? gate.drop - GATE_FALL_PER_TICK : 0;
        }
        float A[9];
        terrain_aligned_matrix(A, piece->x, piece->z, piece->angle);
        float a = gate.drop * GATE_RAISED_ANGLE, ca = std::cos(a), sa = std::sin(a);
        const float R[9] = {1, 0, 0, 0, ca, sa, 0, -sa, ca};
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++) {
                float sum = 0;
                for (int k = 0; k < 3; k++) sum += A[row * 3 + k] * R[k * 3 + col];
                piece->orientation[row * 3 + col] = sum;
            }
    }
}

}  // namespace

namespace {

// The time since the last mark, added to a part of the profile.
struct tick_timer {
    std::chrono::steady_clock::time_point mark = std::chrono::steady_clock::now();
    void add(double *part) {
        if (!race_tick_profile.enabled) return;
        auto now = std::chrono::steady_clock::now();
        *part += std::chrono::duration<double>(now - mark).count();
        mark = now;
    }
};

}  // namespace

void race_tick() {
    RV_ASSERT(race_state.live_count >= 0 && race_state.live_count <= RIDER_SLOTS, "more live riders than slots");
    RV_ASSERT(slot_kinds_known(), "a rider slot of no known kind");
    race_clock_t &c = race_clock;
    race_tick_profile_t &profile = race_tick_profile;
    tick_timer timer;
    const int is_online = race_online();
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (slot_bike(i) && rider_slot_table[i].kind == SLOT_REMOTE)
            place_rider_from_history(i, race_spectating() ? c.tick - SPECTATOR_DELAY_TICKS : c.tick);
    int laps_before[2] = {0, 0};
    if (race_state.time_trial)
        for (int s = 0; s < 2; s++) laps_before[s] = slot_bike(s) ? race_laps_completed(slot_bike(s)) : 0;
    timer.add(&profile.other);
    if (is_online)
        collide_online();
    else
        collide_offline();
    timer.add(&profile.collisions);
    // Dirt: the rider served first moves on with the tick.
    int occupied[RIDER_SLOTS], n = 0;
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (slot_bike(i)) occupied[n++] = i;
    for (int i = 0; i < n; i++) {
        int s = occupied[(unsigned)(c.tick + i) % (unsigned)n];
        bike_emit_roost(slot_bike(s), rider_slot_table[s].kind != SLOT_REMOTE);
    }
    timer.add(&profile.other);
    if (ode_world) dWorldStep(ode_world, sim_dt);
    if (contact_group) dJointGroupEmpty(contact_group);
    timer.add(&profile.world_step);
    if (render_settings.erode_rate > 0.0f)
        for (int i = 0; i < n; i++)
            if (rider_slot_table[occupied[i]].kind != SLOT_REMOTE) bike_dig_ruts(slot_bike(occupied[i]));
    timer.add(&profile.other);
    double standings_before = profile.standings;
    for (int i = 0; i < n; i++) {
        int s = occupied[i];
        bike *b = slot_bike(s);
        if (!b) continue;  // a time-trial lap may have taken a ghost away
        int kind = rider_slot_table[s].kind;
        if (kind == SLOT_ROBOT) autopilot_drive(b);
        if (is_online && kind == SLOT_REMOTE) bike_decay_activity(b);
        if (is_online && kind == SLOT_LOCAL) false_start_rule(b);
        bike_step(b);
        timer.add(&profile.riders);
        if (!is_online || kind == SLOT_LOCAL) race_check_gate_crossings(b);
        timer.add(&profile.gates);
    }
    // The standings updates of the crossings are counted on their own.
    profile.gates -= profile.standings - standings_before;
    if (race_hooks.tick_done) race_hooks.tick_done();
    animate_starting_gate();
    c.tick++;
    timer.add(&profile.other);
    if (is_online && c.tick % ONLINE_STANDINGS_PERIOD == ONLINE_STANDINGS_PERIOD - 1) race_update_standings();
    timer.mark = std::chrono::steady_clock::now();
    demo_record_tick(0);
    demo_playback_tick();
    if (race_state.time_trial) time_trial_step(laps_before[0], laps_before[1]);
    timer.add(&profile.other);
}

// ---- The course as the vehicle sees it ----

namespace {

int wrap_segment(int s) {
    int first = entries_ending_segments(gate_sequence.first_lap, gate_sequence.first_lap_count);
    int lap = entries_ending_segments(gate_sequence.lap, gate_sequence.lap_count);
    return gate_entry_position(first, lap, s);
}

const autopilot_line *fastest_line_of_segment(int s) {
    if (!autopilot_segments || s < 0 || s >= autopilot_segment_count) return nullptr;
    const autopilot_line *best = nullptr;
    for (const autopilot_line &l : autopilot_segments[s].lines) {
        if (l.point_count < 1 || !l.points) continue;
        if (!best || l.learned_ticks < best->learned_ticks) best = &l;
    }
    return best;
}

int next_gate_position(int gates_passed, float out[3]) {
    int value = gate_sequence_value(&gate_sequence, gates_passed < 0 ? 0 : gates_passed);
    if (value < 0) return 0;
    int entry = entry_checkpoint(value);
    if (!checkpoints || entry < 0 || entry >= checkpoint_count) return 0;
    for (int k = 0; k < 3; k++) out[k] = checkpoints[entry].position[k];
    return 1;
}

const line_point *fastest_line_ahead(int gates_passed, int ahead, int *point_count) {
    const autopilot_line *line =
        fastest_line_of_segment(wrap_segment(race_segment_of_gate_count(gates_passed) + ahead));
    *point_count = line ? line->point_count : 0;
    return line ? line->points : nullptr;
}

void check_finished(bike *b) {
    if (checkpoint_count > 0) race_rider_finished(b);
}

}  // namespace

// ---- The race's hooks ----

// Every call that goes up the layers into the race, or up the race's own
// order, is set here and nowhere else; before start-up each is null (the
// course queries: a course with nothing on it), and its caller then goes
// on without it. Who calls up through what:
//   - the gate progress (progress.h's progress_hooks): the line learning's
//     sample every tick, its mishap booking, spoiled segment and end of
//     segment at a crossing, a finished robot's roll-out, and after any
//     accepted gate the standings;
//   - the state history (history.h's history_state_version): the demo
//     player's packed-state version, as it places a replayed rider;
//   - a demo seek (demo.h's demo_seek_tick): the whole race tick;
//   - the vehicle's dab and realign (vehicle/course.h's course_queries): the
//     next gate, the fastest learned line ahead, whether a rider finished.
// What the race tells or asks the layers above it (race_hooks.h's race_hooks,
// online.h's client queries) is set by them: app/app.h's
// app_install_race_hooks.
void race_install_hooks() {
    progress_hooks = {learning_sample,         learning_book_mishap,         learning_spoil_segment,
                      learning_end_of_segment, learning_slow_finished_robot, race_update_standings};
    history_state_version = demo_state_version;
    demo_seek_tick = race_tick;
    course_queries.next_gate_position = next_gate_position;
    course_queries.fastest_line = fastest_line_ahead;
    course_queries.check_finished = check_finished;
}
