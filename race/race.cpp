// NOT YET BUILT: minimal stand-in until the race logic is built.
// What it does now: `race_reset` loads the chosen track through the track
// loader, makes the bikes of the occupied grid entries and stands them on the
// track's starting grid; `race_tick` collides them with the terrain and the
// track's objects and each other, steps the world and every bike and advances
// the clock. Robot riders, gate progress, the starting gate's drop, demos,
// standings by gates and particles are left out: robot bikes stand on their
// spots, feet down and brakes held, and the gates stay down.
#include "race/race.h"

#include "race/autopilot.h"
#include "race/learning.h"
#include "race/lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/stream.h"
#include "core/util.h"
#include "front/front.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "net/net.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/collide.h"
#include "vehicle/packed_state.h"
#include "vehicle/roost.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

char **track_folders;
char **track_descriptions;
int track_count;
char **demo_paths;
char **demo_names;
int demo_count;
demo_player_t demo_player;
const char *demo_file_to_play;
int demo_playing;
int demo_recording;

namespace {

// The grid spot of place p: rows 10 ft apart behind the gates, or, on a track
// without gates, a line along x from the terrain's centre, 5 ft apart.
void grid_spot(int p, float *x, float *z, float *heading) {
    if (start_gate_count > 0) {
        const start_gate &g = start_gates[p % start_gate_count];
        float back = 10.0f * ((float)(p / start_gate_count) + 0.0625f);
        *heading = g.heading;
        *x = g.position[0] + back * std::sin(g.heading);
        *z = g.position[2] + back * std::cos(g.heading);
    } else {
        float size = (float)(track_terrain.samples_per_side - 1) * track_terrain.spacing;
        *heading = 0;
        *x = size / 2 + 5.0f * (float)p;
        *z = size / 2;
    }
}

// Stands the bike at the spot, turned to the heading: the lowest height of
// the ground, + 0.25, ... at which it touches nothing.
void stand_on_grid(bike *b, float x, float z, float heading) {
    bike_reset(b);
    bike_rotate(b, 0, 1, 0, heading);
    bike_stand_on_ground(b, x, z, 0);
}

const char *choice_text(const choice_widget &c) {
    if (!c.options || c.selected < 0 || c.selected >= c.option_count) return nullptr;
    return c.options[c.selected];
}

// The data name that a skin choice selects; null for "default".
const char *skin_path(int list) {
    const texture_variants &v = skin_lists[list];
    int i = skin_choices[list].selected;
    if (i <= 0 || i >= v.count || !v.paths) return nullptr;
    return v.paths[i];
}

void free_bikes() {
    for (int i = 0; i < RIDER_SLOTS; i++) {
        // A slot's engine sound goes before its bike.
        if (engine_sounds[i].sample) {
            sample_free(engine_sounds[i].sample);
            engine_sounds[i].sample = nullptr;
        }
        if (rider_slot_table[i].bike) {
            bike_destroy(rider_slot_table[i].bike);
            rider_slot_table[i].bike = nullptr;
        }
    }
    race_state.live_count = 0;
}

// Makes and places the rider of one slot request; 1 when a bike was made.
int make_rider(int slot, int request, int robot_number) {
    rider_slot &s = rider_slot_table[slot];
    const char *id;
    char robot_text[16];
    const char *number = robot_text;
    const char *gear = nullptr, *helmet = nullptr, *graphics = nullptr, *wheels = nullptr;
    if (request == 1) {
        const char *chosen = choice_text(bike_choice);
        id = bike_alias_apply(chosen ? chosen : "450sxf(2013)");
        number = setup_number_field.text;
        gear = skin_path(SKIN_GEAR);
        helmet = skin_path(SKIN_HELMET);
        graphics = skin_path(SKIN_BIKE);
        wheels = skin_path(SKIN_WHEELS);
    } else {
        // Without the robot roster: two-strokes for plain and 2-stroke
        // requests, a four-stroke for the 4-stroke request.
        id = request == 4 ? "crf250(2008)" : "kx125";
        std::snprintf(robot_text, sizeof robot_text, "%d", robot_number);
    }
    bike *b = bike_create(id, slot, number, gear, helmet, graphics, wheels);
    if (!b) {
        s.kind = SLOT_REMOTE;
        return 0;
    }
    s.bike = b;
    s.kind = request == 1 ? SLOT_LOCAL : SLOT_ROBOT;
    engine_sound_init(&engine_sounds[slot], b, graphics);
    float x, z, heading;
    grid_spot(slot, &x, &z, &heading);
    stand_on_grid(b, x, z, heading);
    bike_set_active(b);
    // NOT YET BUILT: without the robot roster the robots take brell, tovik
    // and ranza in turn ("tester" in practice).
    if (request != 1) {
        static const char *const stand_in_roster[] = {"brell", "tovik", "ranza"};
        autopilot_set_personality(b, render_settings.practice_mode ? "tester" : stand_in_roster[(robot_number - 20) % 3]);
    }
    return 1;
}

// NOT YET BUILT: a remote rider from the identity table, inactive, with the
// handling of a rider placed from its states.
void make_remote_rider(int slot) {
    const rider_identity &id = rider_identity_table[slot];
    auto text = [](const char *t) { return t[0] ? t : nullptr; };
    bike *b = bike_create(bike_alias_apply(id.bike_id[0] ? id.bike_id : "450sxf(2013)"), slot, id.number,
                          text(id.riding_gear), text(id.helmet), text(id.bike_graphics), text(id.wheel_graphics));
    rider_slot_table[slot].kind = SLOT_REMOTE;
    if (!b) return;
    rider_slot_table[slot].bike = b;
    float x, z, heading;
    grid_spot(slot, &x, &z, &heading);
    stand_on_grid(b, x, z, heading);
    bike_set_inactive(b);
    bike_set_roll_damping(b, 100);
    bike_set_full_lock_speed(b, 5);
    bike_set_restricted_lock_speed(b, 50);
    bike_set_restricted_lock_angle(b, 0.0436332f);
}

// NOT YET BUILT: the newest state of each slot.
struct newest_state {
    uint8_t state[PACKED_STATE_BYTES];
    int tick;
    int filled;
};
newest_state newest_states[RIDER_SLOTS];

int slot_is_simulated(int i) { return rider_slot_table[i].bike && rider_slot_table[i].kind != SLOT_REMOTE; }

}  // namespace

int race_reset(const int *grid, int demo, int record, int time_limit_ticks, int laps, int skill) {
    (void)demo; (void)record; (void)time_limit_ticks;
    // The lines of the skill being left, then an empty table.
    if (track_loaded && lines_skill >= 0 && lines_skill <= 2) lines_write(lines_file_names[lines_skill]);
    lines_empty_all();
    free_bikes();
    rng_seed((unsigned)race_clock.tick);
    race_clock.tick = 0;
    race_clock.start_board_tick = START_BOARD_TICK;
    race_clock.start_tick = (int)((13 + 2 * ((double)(rng_next() & 0x7fffffff) / 2147483648.0)) * 128);
    race_clock.race_length = 0;
    race_clock.extra_laps = laps;
    race_clock.half_way_lap = (laps + 1) / 2;
    race_clock.total_laps = laps;
    race_state.results_final = 0;
    int online_list = grid == net_slot_list;
    if (!online_list) net_clear_race_tables();
    const char *folder;
    if (online_list) {
        // An online race gets its track and start from the server.
        if (!net_client.track_name) return 0;
        folder = net_client.track_name;
        race_clock.start_tick = net_client.start_delay;
    } else {
        if (track_choice.option_count <= 0 || track_choice.selected < 0 || track_choice.selected >= track_count)
            return 0;
        folder = track_folders[track_choice.selected];
    }
    if (!track_loaded || std::strcmp(folder, current_track.folder) != 0 || track_terrain.heights_edited) {
        if (track_loaded) track_unload();
        texture_generation++;
        model_generation++;
        texture_bytes_used = 0;
        std::snprintf(current_track.folder, sizeof current_track.folder, "%s", folder);
        if (!track_load()) {
            // The lists made before the terrain failed go now.
            track_unload();
            return 0;
        }
        if (online_list) track_terrain.edits_locked = 1;
    }
    lines_skill = std::clamp(skill, 0, 2);
    loaded_lines_name = lines_file_names[lines_skill];
    lines_read(loaded_lines_name);
    lines_prune();
    autopilot_compute_best_paths();

    // The requests: the first Human is the local player, later ones are
    // dropped; with no entry at all entry 0 becomes a Robot.
    int request[RIDER_SLOTS];
    for (int i = 0; i < RIDER_SLOTS; i++) request[i] = grid ? grid[i] : 0;
    int first = 0;
    while (first < RIDER_SLOTS && request[first] == 0) first++;
    if (first == RIDER_SLOTS) request[0] = 2;
    else viewed_slot = first;
    int human = -1;
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (request[i] == 1) {
            if (human < 0) human = i;
            else request[i] = 0;
        }
    if (human >= 0) viewed_slot = human;

    int robots = 0;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        rider_slot_table[i].kind = SLOT_REMOTE;
        int r = request[i];
        if (r == 5) make_remote_rider(i);
        else if (r == 1 || (r >= 2 && r <= 4) || r >= 1000) {
            if (make_rider(i, r == 1 ? 1 : r >= 1000 ? 2 : r, 20 + robots) && r != 1) robots++;
        }
    }
    if (autopilot_segments)
        for (int s = 0; s < autopilot_segment_count; s++)
            for (autopilot_line &l : autopilot_segments[s].lines) l.last_picked_tick = -1000000;
    dJointGroupEmpty(contact_group);
    // Standings by slot until gate progress exists.
    race_state.live_count = 0;
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (rider_slot_table[i].bike) race_state.live_standings[race_state.live_count++] = {i, 0, 0};
    if (viewed_slot < 0 || viewed_slot >= RIDER_SLOTS || !rider_slot_table[viewed_slot].bike)
        viewed_slot = race_state.live_count > 0 ? race_state.live_standings[0].slot : 0;
    bike *local = rider_slot_table[viewed_slot].bike;
    if (local && rider_slot_table[viewed_slot].kind == SLOT_LOCAL) {
        setup_apply_to_bike(local);
        const dReal *p = dBodyGetPosition(bike_frame_body(local));
        chase_camera_eye[0] = (float)p[0];
        chase_camera_eye[1] = (float)p[1] + 5;
        chase_camera_eye[2] = (float)p[2];
    }
    console_printf("%d MB texture memory used\n", (int)(texture_bytes_used >> 20));
    texture_purge_unused();
    model_purge_unused();
    return 1;
}

void race_tick() {
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (rider_slot_table[i].bike && rider_slot_table[i].kind == SLOT_REMOTE) place_rider_from_history(i, race_clock.tick);
    // Collisions: every simulated bike with the ground and the track's
    // objects, then each pair, the fastest first.
    bike *list[RIDER_SLOTS];
    int n = 0;
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (slot_is_simulated(i)) {
            list[n++] = rider_slot_table[i].bike;
            collide_bike_with_track(list[n - 1]);
        }
    heap_sort(list, n, sizeof list[0], compare_bike_speed);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) bike_collide_bike(list[i], list[j], 0);
    // Dirt, starting at a slot that moves on with the tick.
    int occupied[RIDER_SLOTS], count = 0;
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (rider_slot_table[i].bike) occupied[count++] = i;
    for (int i = 0; i < count; i++) {
        int s = occupied[(race_clock.tick + i) % count];
        bike_emit_roost(rider_slot_table[s].bike, rider_slot_table[s].kind != SLOT_REMOTE);
    }
    // Before start-up made the world (or after shutdown) only the clock runs.
    if (ode_world) dWorldStep(ode_world, sim_dt);
    if (contact_group) dJointGroupEmpty(contact_group);
    if (render_settings.erode_rate > 0)
        for (int i = 0; i < count; i++)
            if (rider_slot_table[occupied[i]].kind != SLOT_REMOTE) bike_dig_ruts(rider_slot_table[occupied[i]].bike);
    for (int i = 0; i < count; i++) {
        bike *b = rider_slot_table[occupied[i]].bike;
        if (rider_slot_table[occupied[i]].kind == SLOT_ROBOT) autopilot_drive(b);
        bike_step(b);
        if (rider_slot_table[occupied[i]].kind != SLOT_REMOTE) bike_update_gates(b);
    }
    race_clock.tick++;
}
void time_trial_reposition() {}
void place_rider_from_history(int slot, int) {
    if (slot < 0 || slot >= RIDER_SLOTS || !rider_slot_table[slot].bike || !newest_states[slot].filled) return;
    const uint8_t *s = newest_states[slot].state;
    bike_drive_from_states(rider_slot_table[slot].bike, s, s, s, 1, 5);
}
int demo_playback_open() { return 0; }
void demo_playback_close() { demo_playing = 0; }
void demo_seek(float) {}
void demo_record_stop() { demo_recording = 0; }
void series_load_files() {}
void series_record_race_result() {}
int rider_is_ghost(int) { return 0; }
int bike_gates_passed(bike *b) { return b ? b->gates_passed : 0; }
int bike_gate_tick(bike *b, int g) {
    if (!b || g < 0 || g >= b->gate_ticks.count) return -1;
    return *growable_array_at<int>(&b->gate_ticks, g);
}
void bike_set_gate_tick(bike *b, int g, int tick) {
    if (!b || g < 0) return;
    const int skipped = -1;
    while (b->gate_ticks.count <= g)
        if (!growable_array_append(&b->gate_ticks, &skipped)) break;
    if (g < b->gate_ticks.count) *growable_array_at<int>(&b->gate_ticks, g) = tick;
}
void bike_reset_gates(bike *b, int n) {
    if (!b) return;
    if (n < 0) n = 0;
    if (b->gate_ticks.count > n) b->gate_ticks.count = n;
    b->gates_passed = n;
}
uint8_t track_hash[20];
void state_history_clear(int slot) {
    if (slot >= 0 && slot < RIDER_SLOTS) newest_states[slot].filled = 0;
}
void add_state_to_history(int slot, const uint8_t *state, int tick) {
    if (slot < 0 || slot >= RIDER_SLOTS) {
        console_print("add_state_to_history: slot out of range");
        return;
    }
    if (newest_states[slot].filled && tick <= newest_states[slot].tick) return;
    std::memcpy(newest_states[slot].state, state, PACKED_STATE_BYTES);
    newest_states[slot].tick = tick;
    newest_states[slot].filled = 1;
}
int state_history_newest_tick(int slot) {
    return slot >= 0 && slot < RIDER_SLOTS && newest_states[slot].filled ? newest_states[slot].tick : -1;
}
void update_standings() {
    standings_entry *list = race_state.live_standings;
    int &count = race_state.live_count;
    count = 0;
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (rider_slot_table[i].bike) {
            bike *b = rider_slot_table[i].bike;
            int gates = b->gates_passed;
            list[count++] = {i, gates, gates > 0 ? bike_gate_tick(b, gates - 1) : 0};
        }
    std::stable_sort(list, list + count, [](const standings_entry &a, const standings_entry &b) {
        if (a.gates != b.gates) return a.gates > b.gates;
        return a.last_tick < b.last_tick;
    });
}
void demo_record_text(const char *) {}
int bike_check_finished(bike *b) { return b && b->finished; }
int segment_of_gate_count(int n) {
    const gate_sequence_t &g = gate_sequence;
    int F = g.first_lap_count, L = g.lap_count, count = 0;
    if (n <= 0 || F + L <= 0) return 0;
    if (n < F || L <= 0) {
        for (int i = 0; i < std::min(n, F); i++) count += g.first_lap[i] < GATE_NO_SEGMENT_END;
        return count;
    }
    int q = (n - F) / L, r = (n - F) % L;
    count = g.first_lap_segments + q * g.lap_segments;
    for (int i = 0; i < r; i++) count += g.lap[i] < GATE_NO_SEGMENT_END;
    return count;
}

// NOT YET BUILT: a stand-in for the gate progress until it is built: the
// crossing search over the entries n - 3 .. n + 2, the learning hooks, and
// a finish after the race's laps; standings by gates.
void bike_update_gates(bike *b) {
    const gate_sequence_t &g = gate_sequence;
    if (!b || checkpoint_count <= 0 || b->finished || g.first_lap_count + g.lap_count <= 0) return;
    learning_sample(b);
    if (b->stall_flag == 1) {
        b->stall_flag = 2;
        learning_book_mishap(b);
    }
    const int F = g.first_lap_count, L = g.lap_count, n = b->gates_passed;
    auto value = [&](int k) {
        int pos = gate_entry_position(F, L, k);
        return pos < F ? g.first_lap[pos] : g.lap[pos - F];
    };
    const dReal *w = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    int missed = 0, accepted = -1, step = 0;
    for (int i : {-3, -2, 0, 1, 2}) {
        int k = n + i;
        if (k < 0) continue;
        int passed = bike_gate_tick(b, k) >= 0;
        if (!passed) missed = 1;
        int c = entry_checkpoint(value(k));
        if (c < 0 || c >= checkpoint_count) continue;
        const checkpoint &cp = checkpoints[c];
        float dx = (float)w[0] - cp.position[0], dz = (float)w[2] - cp.position[2];
        bool crossed = dx * dx + dz * dz <= cp.radius * cp.radius && dx * cp.direction[0] + dz * cp.direction[2] >= 0;
        if (crossed) {
            if (i < 0 && !missed) continue;
            accepted = k;
            step = i;
            break;
        }
        if (entry_ends_lap(F, L, k) && !passed) break;
    }
    if (accepted < 0) return;
    int k = accepted;
    if (b->stall_flag != 0) learning_spoil_segment(b);
    b->gates_passed = k;
    bike_set_gate_tick(b, k, race_clock.tick);
    if (entry_ends_segment(value(k))) learning_end_of_segment(b, k, step == 0);
    b->gates_passed = k + 1;
    if (entry_ends_lap(F, L, k) && !b->finished && laps_completed(F, L, k + 1) >= race_clock.total_laps) {
        b->finished = 1;
        learning_end_of_race(b);
    }
    update_standings();
    b->stall_flag = 0;
}
void demo_rider_clear(int) {}

// ---- The course as the vehicle sees it ----

namespace {

// Segments of a gate list: every entry below 100000 ends one.
int segments_in(const int *entries, int count) {
    int n = 0;
    for (int i = 0; i < count; i++)
        if (entries[i] < 100000) n++;
    return n;
}

int wrap_segment(int s) {
    int first = segments_in(gate_sequence.first_lap, gate_sequence.first_lap_count);
    int lap = segments_in(gate_sequence.lap, gate_sequence.lap_count);
    if (s >= first && lap > 0) s = first + (s - first) % lap;
    return s;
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
    int g = gates_passed, entry;
    if (g < 0) g = 0;
    if (g < gate_sequence.first_lap_count && gate_sequence.first_lap) {
        entry = gate_sequence.first_lap[g];
    } else if (gate_sequence.lap_count > 0 && gate_sequence.lap) {
        entry = gate_sequence.lap[(g - gate_sequence.first_lap_count) % gate_sequence.lap_count];
    } else {
        return 0;
    }
    if (entry >= 100000) entry -= 100000;
    if (!checkpoints || entry < 0 || entry >= checkpoint_count) return 0;
    for (int k = 0; k < 3; k++) out[k] = checkpoints[entry].position[k];
    return 1;
}

const line_point *fastest_line_ahead(int gates_passed, int ahead, int *point_count) {
    const autopilot_line *line = fastest_line_of_segment(wrap_segment(segment_of_gate_count(gates_passed) + ahead));
    *point_count = line ? line->point_count : 0;
    return line ? line->points : nullptr;
}

void check_finished(bike *b) {
    if (checkpoint_count > 0) bike_check_finished(b);
}

}  // namespace

void race_install_hooks() {
    course_queries.next_gate_position = next_gate_position;
    course_queries.fastest_line = fastest_line_ahead;
    course_queries.check_finished = check_finished;
}
