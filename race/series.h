// Points series: the ".series" files of the game data with their
// "_standings" files, the finishing positions of every moto, round standings
// from the points, and the result of the running event stored when its race
// ends or is left.
#pragma once

enum { SERIES_RIDERS_MAX = 160, SERIES_POINTS = 40, SERIES_EVENTS_MAX = 1000 };
// A series grid has 40 places.
enum { SERIES_GRID_PLACES = 40 };

struct series_event {
    const char *name;                     // interned
    int track;                            // index into track_folders
    int minutes;                          // 0: a race of laps only
    int laps;                             // laps, or laps after the time
    int moto_points[SERIES_RIDERS_MAX];   // by finishing position
    int round_points[SERIES_RIDERS_MAX];  // a non-zero first value closes a round
    // Per series rider (the robots in number order, then the player at
    // rider_count), 0-based.
    int positions[SERIES_RIDERS_MAX];
    int round_positions[SERIES_RIDERS_MAX];
};

struct series_t {
    const char *name;      // interned
    char *standings_file;  // "@" + the series file's data name + "_standings"
    int event_count;
    series_event *events;
    int completed;    // events with results
    int skill;        // 0 Novice, 1 Amateur, 2 Expert
    int rider_count;  // N robots
    int numbers[SERIES_RIDERS_MAX];
};

extern series_t *series_list;
extern int series_count;
// The series the menus show, the series and event whose race runs (-1 none).
extern int series_selected;
extern int series_running;
extern int series_running_event;

// Reads every ".series" file of the data and its standings; always 1.
int series_load_files();
// Stores the running event's result from the final (or else the live)
// standings, once; rewrites the standings file.
void series_record_race_result();
// Recomputes a series' round positions from its completed events.
void series_compute_rounds(series_t *s);
// Frees every series.
void series_free();
