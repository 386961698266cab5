// NOT YET BUILT: minimal stand-in until the race logic is built.
// What it does now: `race_reset` loads the chosen track's terrain, makes the
// bikes of the occupied grid entries and stands them on the grid; `race_tick`
// collides, steps the world and every bike and advances the clock;
// `track_unload` frees the terrain and the bikes. Robot riders, timing gates,
// demos, standings by gates and the track's other files are left
// out: robot bikes stand on their spots, feet down and brakes held.
#include "race/race.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/stream.h"
#include "core/util.h"
#include "front/front.h"
#include "front/particles.h"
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
#include "vehicle/world.h"

rider_slot rider_slot_table[RIDER_SLOTS];
char **track_folders;
char **track_descriptions;
int track_count;
char **demo_paths;
char **demo_names;
int demo_count;
standings_entry standings[RIDER_SLOTS];
int standings_count;
checkpoint *checkpoints;
int checkpoint_count;
gate_sequence_t gate_sequence;
autopilot_segment *autopilot_segments;
int autopilot_segment_count;
const char *loaded_lines_name;
growable_array track_cameras;
growable_array camera_keyframes;
growable_array statue_merge_lists[2];
int *checkpoint_cameras;
demo_player_t demo_player;
const char *demo_file_to_play;
int demo_playing;
int demo_recording;
int track_loaded;
growable_array billboards;
growable_array billboard_sort_scratch;
growable_array statues;
uint32_t sky_textures[SKY_FACES];
uint32_t environment_texture;
float fog_colour[4];
float fog_density;
growable_array flares;

namespace {

// NOT YET BUILT: the track loader's share that the drawing needs now: the
// default sky faces and environment picture, and the 2000 blank billboards
// the dirt particles own; no "lighting", "billboards" or "statues" files.
void track_objects_stand_in() {
    static const char *const sky_names[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                     "@sky-u.ppm"};
    for (int i = 0; i < SKY_FACES; i++) sky_textures[i] = texture_load(sky_names[i]);
    environment_texture = texture_load("@sky-env.ppm");
    for (growable_array *a : {&billboards, &billboard_sort_scratch, &statues, &flares}) growable_array_free(a);
    growable_array_init(&billboards, sizeof(billboard));
    growable_array_init(&billboard_sort_scratch, sizeof(int32_t));
    growable_array_init(&statues, sizeof(statue));
    growable_array_init(&flares, sizeof(flare));
    billboard blank = {};
    blank.aspect = 1;
    for (int i = 0; i < PARTICLE_BILLBOARDS; i++) {
        if (!growable_array_append(&billboards, &blank)) break;
        growable_array_append(&billboard_sort_scratch, nullptr);
        growable_array_append(&billboard_sort_scratch, nullptr);
    }
}

// The starting grid read from the track's "timing_gates" ("startinggate:"
// section only): a position and heading per gate.
struct grid_gate {
    float x, z, heading;
};
grid_gate grid_gates[RIDER_SLOTS];
int grid_gate_count;

const float pi = 3.14159265358979f;

void grid_gates_load(const char *folder) {
    grid_gate_count = 0;
    char name[300];
    std::snprintf(name, sizeof name, "@%s/timing_gates", folder);
    data_stream *in = stream_open(name, "rb");
    if (!in) return;
    char line[1024];
    int in_section = 0;
    while (grid_gate_count < RIDER_SLOTS && stream_gets(in, line, sizeof line)) {
        char word[81];
        if (!in_section) {
            // The file must begin with the section.
            if (std::sscanf(line, " %80s", word) != 1 || std::strcmp(word, "startinggate:") != 0) break;
            in_section = 1;
            continue;
        }
        float x, y, z, h;
        if (std::sscanf(line, " [ %f %f %f ] %f", &x, &y, &z, &h) != 4) break;
        if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(h)) break;
        if (h < -pi || h > pi) {
            float f = (h + pi) / (2 * pi);
            h = (f - std::floor(f)) * 2 * pi - pi;
        }
        grid_gates[grid_gate_count++] = {x, z, h};
    }
    stream_close(in);
}

// The grid spot of place p: rows 10 ft apart behind the gates, or, on a track
// without gates, a line along x from the terrain's centre, 5 ft apart.
void grid_spot(int p, float *x, float *z, float *heading) {
    if (grid_gate_count > 0) {
        const grid_gate &g = grid_gates[p % grid_gate_count];
        float back = 10.0f * ((float)(p / grid_gate_count) + 0.0625f);
        *heading = g.heading;
        *x = g.x + back * std::sin(g.heading);
        *z = g.z + back * std::cos(g.heading);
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

const char *const old_bike_ids[4][2] = {
    {"crf250", "crf250(2008)"}, {"kx250f", "kx250f(2008)"}, {"rmz250", "rmz250(2008)"}, {"yz250f", "yz250f(2008)"}};

const char *current_bike_id(const char *id) {
    for (const auto &pair : old_bike_ids)
        if (!std::strcmp(id, pair[0])) return pair[1];
    return id;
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
    standings_count = 0;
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
        id = current_bike_id(chosen ? chosen : "450sxf(2013)");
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
    race_clock.start_tick = 0;
    race_clock.laps = laps;
    if (track_choice.option_count <= 0 || track_choice.selected < 0 || track_choice.selected >= track_count)
        return 0;
    const char *folder = track_folders[track_choice.selected];
    if (!track_loaded || std::strcmp(folder, current_track.folder) != 0 || track_terrain.heights_edited) {
        if (track_loaded) track_unload();
        texture_generation++;
        model_generation++;
        texture_bytes_used = 0;
        std::snprintf(current_track.folder, sizeof current_track.folder, "%s", folder);
        std::snprintf(current_track.long_name, sizeof current_track.long_name, "%s",
                      track_choice.options[track_choice.selected]);
        char name[300];
        std::snprintf(name, sizeof name, "@%s", folder);
        // The Terrain Rendering Method's items ask for modes 1, 2, 3, 2, 3.
        static const int modes[5] = {1, 2, 3, 2, 3};
        int method = terrain_method_choice.selected;
        int mode = method >= 0 && method < 5 ? modes[method] : 1;
        if (!terrain_load(&track_terrain, name, mode)) {
            current_track.folder[0] = 0;
            current_track.long_name[0] = 0;
            return 0;
        }
        grid_gates_load(folder);
        track_objects_stand_in();
        track_loaded = 1;
        if (net_online()) track_terrain.edits_locked = 1;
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
    if (human < 0 && !net_online()) {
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
    particles_reset();
    // Standings by slot until gate progress exists.
    standings_count = 0;
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (rider_slot_table[i].bike) standings[standings_count++] = {i, 0, 0};
    if (viewed_slot < 0 || viewed_slot >= RIDER_SLOTS || !rider_slot_table[viewed_slot].bike)
        viewed_slot = standings_count > 0 ? standings[0].slot : 0;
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
    // Collisions: every simulated bike with the ground, then each pair, the
    // fastest first (a bike takes part in one bike contact per tick).
    bike *list[RIDER_SLOTS];
    int n = 0;
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (slot_is_simulated(i)) {
            list[n++] = rider_slot_table[i].bike;
            bike_collide_terrain(list[n - 1]);
        }
    auto speed2 = [](bike *b) {
        const dReal *v = dBodyGetLinearVel(bike_frame_body(b));
        return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    };
    std::stable_sort(list, list + n, [&](bike *a, bike *b) { return speed2(a) > speed2(b); });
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
    update_particles();
    race_clock.tick++;
}
void time_trial_reposition() {}
void place_rider_from_history(int, int) {}
int demo_playback_open() { return 0; }
void demo_playback_close() { demo_playing = 0; }
void demo_seek(float) {}
void demo_record_stop() { demo_recording = 0; }
void track_unload() {
    free_bikes();
    terrain_free(&track_terrain);
    grid_gate_count = 0;
    for (growable_array *a : {&billboards, &billboard_sort_scratch, &statues, &flares}) growable_array_free(a);
    std::memset(sky_textures, 0, sizeof sky_textures);
    environment_texture = 0;
    track_loaded = 0;
    current_track.folder[0] = 0;
    current_track.long_name[0] = 0;
}
void series_load_files() {}
void series_record_race_result() {}
void lines_write(const char *) {}
void lines_free() { loaded_lines_name = nullptr; }
int rider_is_ghost(int) { return 0; }
int bike_gates_passed(bike *) { return 0; }
int bike_check_finished(bike *) { return 0; }
int segment_of_gate_count(int) { return 0; }
void demo_rider_clear(int) {}
void update_boards_and_flaggers() {}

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
        if (!best || l.time < best->time) best = &l;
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
