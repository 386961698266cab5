// NOT YET BUILT: minimal stand-in until the race logic is built.
// What it does now: loads the chosen track's terrain, stands the grid's bikes
// on it and ticks their physics (race/race.cpp says what is left out).
// The race logic's services: race set-up and tick, demos, the track loader,
// points series, learned lines and the program-wide race records.
#pragma once

#include "platform/array.h"
#include "race/flaggers.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/race_state.h"
#include "race/track.h"
#include "race/track_cameras.h"
#include "race/track_lighting.h"

struct bike;
struct data_stream;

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

struct current_track_t {
    char folder[256];     // the track to load or loaded; empty while none
};
extern current_track_t current_track;

int race_reset(const int *grid, int demo, int record, int time_limit_ticks, int laps, int skill);
void race_tick();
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
