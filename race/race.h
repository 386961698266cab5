// NOT YET BUILT: minimal stand-in until the race logic is built.
// What it does now: loads the chosen track's terrain, stands the grid's bikes
// on it and ticks their physics (race/race.cpp says what is left out).
// The race logic's services: race set-up and tick, demos, the track loader,
// points series, learned lines and the program-wide race records.
#pragma once

#include <cstdint>

#include "platform/array.h"

struct bike;
struct data_stream;

enum { RIDER_SLOTS = 160 };

// Slot kinds.
enum { SLOT_LOCAL = 0, SLOT_REMOTE = 1, SLOT_ROBOT = 2 };

struct rider_slot {
    struct bike *bike;  // null when empty
    int kind;    // SLOT_LOCAL, SLOT_REMOTE (remote or replayed), SLOT_ROBOT
};
extern rider_slot rider_slot_table[RIDER_SLOTS];

struct race_clock_t {
    int tick;        // count of sim_dt, advanced once per race tick
    int start_tick;  // the tick at which the gate drops
    int laps;        // the race's total number of laps
};
extern race_clock_t race_clock;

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

struct line_point {
    float x, y, z;
    float speed;  // negative when both wheels are off the ground
    float lean;
};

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

struct track_lighting_t {
    float sun_direction[3];  // towards the sun
    float sun_colour[3];
    float ambient_colour[3];
    float global_ambient_colour[3];
    int dynamic_lighting;
};
extern track_lighting_t track_lighting;
extern const track_lighting_t default_track_lighting;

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

struct current_track_t {
    char folder[256];     // empty while no track is chosen
    char long_name[256];
};
extern current_track_t current_track;
// 1 while a track is loaded.
extern int track_loaded;

int race_reset(const int *grid, int demo, int record, int time_limit_ticks, int laps, int skill);
void race_tick();
void time_trial_reposition();
void place_rider_from_history(int slot, int tick);
int demo_playback_open();
void demo_playback_close();
void demo_seek(float seconds);
void demo_record_stop();
void track_unload();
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

// NOT YET BUILT: the loaded track's digest; all zero until the track loader
// computes it.
extern uint8_t track_hash[20];
// NOT YET BUILT: the state history keeps only each slot's newest state and
// its tick (-1 when none); placing poses the rider at that state.
void state_history_clear(int slot);
void add_state_to_history(int slot, const uint8_t *state, int tick);
int state_history_newest_tick(int slot);
// NOT YET BUILT: orders the standings by gates passed, then the earlier last
// gate tick, then the lower slot; no race end, laps or results yet.
void update_standings();
// Gate progress of a bike: entry g's tick (-1 when g is outside the list),
// storing a tick at entry g (the list grows with -1 entries), and setting the
// progress back to n gates.
int bike_gate_tick(bike *b, int g);
void bike_set_gate_tick(bike *b, int g, int tick);
void bike_reset_gates(bike *b, int n);
// NOT YET BUILT: a text record of the demo being recorded; does nothing until
// the demo recorder is built.
void demo_record_text(const char *text);
