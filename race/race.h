// The race as a whole: its reset and tick, the demo list found at start-up
// and the reset's loading-screen hook. The
// race's parts (riders' progress, standings, demos, the track, robots and
// their lines...) each have a header of their own.
#pragma once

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

// The demos the application finds at start-up: "@" paths and display names.
extern char **demo_paths;
extern char **demo_names;
extern int demo_count;

// The rider slot whose view, HUD and sounds are in front: the reset picks
// the local rider, else the first rider of the slot list, else the leader;
// the view changes it.
extern int viewed_slot;

// Start-up: sets every hook by which the race's lower parts and the vehicle
// call up into the race (the gate progress, the state history, a demo seek,
// the course queries); the list is at its definition in race.cpp.
void race_install_hooks();

// What a race reset starts; a field left out is 0 (or null).
struct race_options {
    const int *slot_list = nullptr;  // a grid request per rider slot; null: a time trial, the human alone
    int play_demo = 0;               // 1: the opened demo replays, on its own track
    int record_demo = 0;             // 1: the race is recorded into a demo
    int race_length = 0;             // time limit in ticks; 0 for a race of laps only
    int laps = 0;                    // laps of a lap race, or laps after the time expires
    int skill = 0;                   // the robots' skill, 0 .. 2 (held to that range)
};

// Starts a race, or restarts it: frees every rider, sets the clock, loads
// the track when needed, makes the riders of the slot list on the grid and
// updates the standings. 1, or 0 when the track does not load (then no rider
// exists).
[[nodiscard]] int race_reset(const race_options &options);
// A race length of so many minutes as ticks of the simulation (rounded down),
// as race_options' race_length takes it.
int race_ticks_of_minutes(double minutes);
// Frees every slot's engine sound and bike (kinds unchanged) and empties the
// standings, between the log lines "Deallocating bikes" and "Finished
// deallocating bikes": the reset and shutdown.
void race_free_riders();
// One simulation step of the whole race.
void race_tick();
// One frame of the loading screen with the caption, when a frame can be
// begun; the reset shows its steps through it.
extern void (*reset_loading_screen)(const char *caption);
