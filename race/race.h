// NOT YET BUILT: minimal stand-in until the race logic is built.
// What it does now: loads the chosen track's terrain, stands the grid's bikes
// on it and ticks their physics (race/race.cpp says what is left out).
// The race logic's services: race set-up and tick, demos, the track loader,
// points series, learned lines and the program-wide race records.
#pragma once

#include <cstdint>

#include "gfx/scene.h"
#include "platform/array.h"
#include "terrain/terrain_file.h"
#include "vehicle/course.h"

struct bike;
struct data_stream;

enum { RIDER_SLOTS = 160 };

// A slot request of the slot list the race reset takes: who rides from that
// place on the grid.
enum grid_request {
    GRID_EMPTY = 0,          // nobody, or the next replayed demo rider
    GRID_HUMAN = 1,          // the local rider
    GRID_ROBOT = 2,
    GRID_ROBOT_2STROKE = 3,
    GRID_ROBOT_4STROKE = 4,
    GRID_REMOTE = 5,
    GRID_ROBOT_NUMBER = 1000  // plus n: the robot with race number n
};

// Slot kinds.
enum { SLOT_LOCAL = 0, SLOT_REMOTE = 1, SLOT_ROBOT = 2 };

struct rider_slot {
    struct bike *bike;  // null when empty
    int kind;    // SLOT_LOCAL, SLOT_REMOTE (remote or replayed), SLOT_ROBOT
};
extern rider_slot rider_slot_table[RIDER_SLOTS];


struct standings_entry {
    int slot;
    int gates_passed;
    int last_gate_tick;
};
extern standings_entry standings[RIDER_SLOTS];
extern int standings_count;

struct checkpoint {
    float position[3];
    float direction[3];
    float radius;
};

// An entry of 100000 or more is a checkpoint number plus 100000 and does not
// end a learned-line segment.
struct gate_sequence_t {
    int *first_lap;
    int first_lap_count;
    int *lap;
    int lap_count;
};
extern checkpoint *checkpoints;
extern int checkpoint_count;
extern gate_sequence_t gate_sequence;

enum { LINE_SLOTS = 45 };
struct autopilot_line {
    line_point *points;
    int point_count;
    float time;
};
struct autopilot_segment {
    autopilot_line lines[LINE_SLOTS];
};
// First-lap segments, then one lap's.
extern autopilot_segment *autopilot_segments;
extern int autopilot_segment_count;
// "lines_novice", "lines_amateur" or "lines_expert" once lines are loaded, else null.
extern const char *loaded_lines_name;

// NOT YET BUILT: the track's objects and light beyond the terrain, as the
// track loader will fill them; until it is built every list stays empty, the
// sky and environment textures are 0 and there is no fog.
struct billboard {
    float x;
    float base_height;  // world height of the bottom edge
    float z;
    float height;
    float y_offset;     // above the terrain
    float aspect;       // width / height
    int depth_key;      // written by the world view's sort
    uint32_t texture;   // 0: not drawn
    uint8_t tint[4];    // red, green, blue, alpha
};

struct mesh_part;
struct shape;
struct statue {
    mesh_part *model;       // null: none
    shape *sphere_set;      // null: none
    uint32_t texture;
    uint32_t normal_map;
    uint32_t specular_map;
    float x;
    float base_height;      // terrain height at (x, z) + y offset
    float z;
    float y_offset;
    float angle;            // heading
    float orientation[9];   // row-major; its columns are the model's axes in the world
    float facing_distance;  // 0, or the distance beyond which it faces the viewer
    int contact_tick;
};

// The dirt particles own the first 2000 billboards.
enum { PARTICLE_BILLBOARDS = 2000 };
extern growable_array billboards;              // billboard
extern growable_array billboard_sort_scratch;  // int32, two per billboard
extern growable_array statues;                 // statue

enum { SKY_NORTH, SKY_EAST, SKY_SOUTH, SKY_WEST, SKY_UP, SKY_FACES };
extern uint32_t sky_textures[SKY_FACES];
extern uint32_t environment_texture;
extern float fog_colour[4];
extern float fog_density;  // 0: no fog

enum { FLARE_ELEMENTS = 8 };
struct flare {
    float position[3];  // a point, or a direction for a directional flare
    float screen_x, screen_y;
    float placement[FLARE_ELEMENTS][2];  // offset across the flare axis, position along it
    float colour[FLARE_ELEMENTS][3];
    float size[FLARE_ELEMENTS];
    uint32_t texture[FLARE_ELEMENTS];
    int element_count;
    int directional;
    float visibility;
};
extern growable_array flares;  // flare

struct track_camera {
    float x, y, z;
    float yaw, pitch;
    float yaw_rate, pitch_rate;
    float fov;
    float auto_fov_size;
};
extern growable_array track_cameras;      // track_camera, capacity 16
extern growable_array camera_keyframes;   // 36-byte records, capacity 16
extern growable_array statue_merge_lists[2];  // 4-byte elements, capacity 16
extern int *checkpoint_cameras;           // per checkpoint, -1 none


struct demo_player_t {
    data_stream *file;
    char track[256];
    int rider_count;
};
extern demo_player_t demo_player;
// The file-to-play option (null when none).
extern const char *demo_file_to_play;
extern int demo_playing;
extern int demo_recording;

// 1 while a track is loaded.
extern int track_loaded;

// The tracks and demos (the application finds them at start-up).
// Tracks: folder names and, in parallel, their descriptions
// (the option texts of the Track choice).
extern char **track_folders;
extern char **track_descriptions;
extern int track_count;

// Demos found at start-up: "@" paths and display names.
extern char **demo_paths;
extern char **demo_names;
extern int demo_count;

// Start-up: points the vehicle's course queries at the race's gates and lines.
void race_install_hooks();

// NOT YET BUILT (the stand-in's behaviour): loads the chosen track's terrain,
// puts a bike on each grid gate that has a request and returns 1; 0 when no
// track could be loaded.
int race_reset(const int *grid, int demo, int record, int time_limit_ticks, int laps, int skill);
// NOT YET BUILT: collides, steps the world and every bike, digs ruts and
// counts the tick; no gates, standings or robots.
void race_tick();
// Frees the track's bikes and terrain; no result.
void track_unload();
// NOT YET BUILT, each a stand-in that does nothing and returns 0 where it has
// a result: demos (demo_playback_open gives 0, no demo opens), the time
// trial, the state history, points series, learned lines, ghosts (nobody is
// one), gate progress (0 gates, never finished) and segments (always 0).
void time_trial_reposition();
void place_rider_from_history(int slot, int tick);
int demo_playback_open();
void demo_playback_close();
void demo_seek(float seconds);
void demo_record_stop();
void series_load_files();
void series_record_race_result();
void lines_write(const char *name);
void lines_free();
int rider_is_ghost(int slot);
int bike_gates_passed(bike *b);
int bike_check_finished(bike *b);
int segment_of_gate_count(int gates);
// Clears the demo rider entry of a slot (start-up).
void demo_rider_clear(int slot);
// NOT YET BUILT: the start and lap boards and the flaggers follow the race
// once per rendered view; until built nothing changes.
void update_boards_and_flaggers();
