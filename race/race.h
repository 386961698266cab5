// The race logic's services: race set-up and tick, demos, the track loader,
// points series, learned lines and the program-wide race records.
#pragma once

#include <cstdint>

#include "gfx/scene.h"
#include "platform/array.h"
#include "race/demo.h"
#include "race/flaggers.h"
#include "race/gates.h"
#include "race/ghosts.h"
#include "race/grid.h"
#include "race/history.h"
#include "race/objects.h"
#include "race/progress.h"
#include "race/race_state.h"
#include "race/series.h"
#include "race/standings.h"
#include "race/time_trial.h"
#include "race/track.h"
#include "race/track_cameras.h"
#include "race/track_lighting.h"
#include "terrain/terrain_file.h"
#include "vehicle/course.h"

struct bike;
struct data_stream;

// A slot request of the slot list the race reset takes: who rides from that
// place on the grid.
enum grid_request {
    GRID_EMPTY = 0,  // nobody, or the next replayed demo rider
    GRID_HUMAN = 1,  // the local rider
    GRID_ROBOT = 2,
    GRID_ROBOT_2STROKE = 3,
    GRID_ROBOT_4STROKE = 4,
    GRID_REMOTE = 5,
    GRID_ROBOT_NUMBER = 1000  // plus n: the robot with race number n
};

// "lines_novice", "lines_amateur" or "lines_expert" once lines are loaded, else null.
extern const char *loaded_lines_name;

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

// Gate progress read from a bike's gate tick list: the tick of entry g (-1
// when g is outside the list), the laps completed (0 on a track without
// checkpoints) and the time of a lap in seconds (a negative lap: the last
// completed one; 0 for a lap not completed or with a skipped end).
int bike_gate_tick(bike *b, int g);
int bike_laps_completed(bike *b);
float bike_lap_time(bike *b, int lap);

// The points series are race/series.h's; a series grid has 40 places.
enum { SERIES_GRID_PLACES = 40 };

// The rider slot whose view, HUD and sounds are in front: the reset picks
// the local rider, else the first rider of the slot list, else the leader;
// the view changes it.
extern int viewed_slot;

// Start-up: points the vehicle's course queries at the race's gates and lines.
void race_install_hooks();

// Starts a race, or restarts it: frees every rider, sets the clock, loads
// the track when needed, makes the riders of the slot list (null: a time
// trial, the human alone) on the grid and updates the standings. 1, or 0
// when the track does not load (then no rider exists).
int race_reset(const int *slot_list, int play_demo, int record_demo, int race_length, int laps, int skill);
// Frees every slot's engine sound and bike (kinds unchanged) and empties the
// standings, between the log lines "Deallocating bikes" and "Finished
// deallocating bikes": the reset and shutdown.
void race_free_riders();
// One simulation step of the whole race.
void race_tick();
// Seconds spent in the parts of the race tick while `enabled` is set (the
// benchmark's split): collisions, the world step, the riders' own dynamics
// (drivers and bike steps), gate progress, standings updates, the rest.
struct race_tick_profile_t {
    int enabled;
    double collisions, world_step, riders, gates, standings, other;
};
extern race_tick_profile_t race_tick_profile;
// Frees the track's bikes and terrain; no result.
void track_unload();
// One frame of the loading screen with the caption, when a frame can be
// begun; the reset shows its steps through it.
extern void (*reset_loading_screen)(const char *caption);

// The skill whose learned lines are in the table (-1 before the first reset).
extern int lines_skill;
// The lines file of a skill 0..2: "lines_novice", "lines_amateur", "lines_expert".
const char *lines_file_of_skill(int skill);

// ---- Robot riders and learned lines: race/autopilot.h, race/lines.h, race/learning.h ----
#include "race/autopilot.h"
#include "race/learning.h"
#include "race/lines.h"
int rider_is_ghost(int slot);
int bike_gates_passed(bike *b);
int bike_check_finished(bike *b);
int segment_of_gate_count(int gates);
// Clears the demo rider entry of a slot (start-up).
void demo_rider_clear(int slot);

// ---- Demos, state history and time trials ----
// race/demo.h, race/history.h and race/time_trial.h.
