// NOT YET BUILT: minimal stand-in until the race logic is built.
// What it does now: `race_reset` loads the chosen track through the track
// loader, makes the bikes of the occupied grid entries and stands them on the
// track's starting grid; `race_tick` collides them with the terrain and the
// track's objects and each other, steps the world and every bike and advances
// the clock. Robot riders, gate progress, the starting gate's drop, demos,
// standings by gates and particles are left out: robot bikes stand on their
// spots, feet down and brakes held, and the gates stay down.
#include "race/race.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "core/stream.h"
#include "core/util.h"
#include "core/view.h"
#include "front/front.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "net/net.h"
#include "platform/log.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/collide.h"
#include "vehicle/roost.h"
#include "vehicle/setup.h"

const char *loaded_lines_name;
demo_player_t demo_player;
const char *demo_file_to_play;
int demo_playing;
int demo_recording;
current_track_t current_track;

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

// The height sample under (x, z), the grid indices clamped into the terrain.
float ground_sample(float x, float z) {
    const terrain &t = track_terrain;
    int c = t.samples_per_side;
    auto index = [&](float v) {
        float f = std::floor(v / t.spacing);
        if (!(f >= 0)) return 0;
        return f > (float)(c - 1) ? c - 1 : (int)f;
    };
    return t.heights[(size_t)index(z) * (size_t)c + (size_t)index(x)];
}

// Stands the bike at the spot: the lowest height of y, y + 0.25, ... at which
// it touches nothing. The search gives up 100 ft up (a broken ground).
void stand_on_grid(bike *b, float x, float z, float heading) {
    float y = ground_sample(x, z);
    for (int tries = 0; tries < 400; tries++) {
        bike_reset(b);
        bike_rotate(b, 0, 1, 0, heading);
        bike_translate(b, x, y, z);
        if (!bike_collide_terrain(b)) break;
        y += 0.25f;
    }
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
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (rider_slot_table[i].bike) {
            bike_destroy(rider_slot_table[i].bike);
            rider_slot_table[i].bike = nullptr;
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
    float x, z, heading;
    grid_spot(slot, &x, &z, &heading);
    stand_on_grid(b, x, z, heading);
    bike_set_active(b);
    // NOT YET BUILT: a robot has no driver yet; it puts its feet down and
    // holds both brakes so that it stays on its spot.
    if (request != 1) {
        bike_set_dab_when_stopped(b, 1);
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
    }
    return 1;
}

int slot_is_simulated(int i) { return rider_slot_table[i].bike && rider_slot_table[i].kind != SLOT_REMOTE; }

}  // namespace

int race_reset(const int *grid, int demo, int record, int time_limit_ticks, int laps, int skill) {
    (void)demo; (void)record; (void)time_limit_ticks; (void)skill;
    free_bikes();
    race_clock.tick = 0;
    race_clock.start_board_tick = START_BOARD_TICK;
    race_clock.start_tick = 0;
    race_clock.race_length = 0;
    race_clock.extra_laps = laps;
    race_clock.half_way_lap = (laps + 1) / 2;
    race_clock.total_laps = laps;
    race_state.results_final = 0;
    if (track_choice.option_count <= 0 || track_choice.selected < 0 || track_choice.selected >= track_count)
        return 0;
    const char *folder = track_folders[track_choice.selected];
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
        if (net_client.socket != -1) track_terrain.edits_locked = 1;
    }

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
    // NOT YET BUILT: robots can't ride yet, so a race without a Human entry
    // (as start-up's, one robot behind the menus) gives the player the first
    // occupied entry instead of leaving every bike standing.
    if (human < 0 && net_client.socket == -1) {
        human = first == RIDER_SLOTS ? 0 : first;
        request[human] = 1;
    }
    if (human >= 0) viewed_slot = human;

    int robots = 0;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        rider_slot_table[i].kind = SLOT_REMOTE;
        int r = request[i];
        if (r == 1 || (r >= 2 && r <= 4) || r >= 1000) {
            if (make_rider(i, r == 1 ? 1 : r >= 1000 ? 2 : r, 20 + robots) && r != 1) robots++;
        }
    }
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
    for (int i = 0; i < count; i++) bike_step(rider_slot_table[occupied[i]].bike);
    race_clock.tick++;
}
void time_trial_reposition() {}
void place_rider_from_history(int, int) {}
int demo_playback_open() { return 0; }
void demo_playback_close() { demo_playing = 0; }
void demo_seek(float) {}
void demo_record_stop() { demo_recording = 0; }
void series_load_files() {}
void series_record_race_result() {}
void lines_write(const char *) {}
void lines_free() { loaded_lines_name = nullptr; }
int rider_is_ghost(int) { return 0; }
int bike_gates_passed(bike *) { return 0; }
int bike_check_finished(bike *) { return 0; }
int segment_of_gate_count(int) { return 0; }
void demo_rider_clear(int) {}
