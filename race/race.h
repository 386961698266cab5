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
#include "race/flaggers.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/race_state.h"
#include "race/track.h"
#include "race/track_cameras.h"
#include "race/track_lighting.h"

struct bike;
struct data_stream;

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

// "lines_novice", "lines_amateur" or "lines_expert" once lines are loaded, else null.
extern const char *loaded_lines_name;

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
// NOT YET BUILT (a stand-in): the crossing search of one tick with the
// line-learning hooks; finishes a rider after the race's laps.
void bike_update_gates(bike *b);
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
