// Demos: the file of a recorded race (a text header naming the track, the
// clock and the riders, then records of timed rider states and chat lines),
// its recorder, its player with the replayed riders' table, and seeking back
// and forth in a demo being played. Format 6 is written; 4, 5 and 6 are read.
#pragma once

#include <cstdint>

#include "race/race_state.h"

struct data_stream;

// The demo the recorder writes outside a time trial, and its older copies.
#define DEMO_DEFAULT_NAME "@demos/default.rvdemo"
#define DEMO_BACKUP_NAME_FORMAT "@demos/default%02d.rvdemo"
// The lap demos of a time trial, in the track folder.
#define DEMO_LAST_LAP_FILE "lastlap.rvdemo"
#define DEMO_FAST_LAP_FILE "fastlap.rvdemo"

// Record types.
enum { DEMO_RECORD_STATES = 1, DEMO_RECORD_TEXT = 2 };
// A record's header (length word, tick, type) and one state entry (demo
// index, tick, packed state).
enum { DEMO_RECORD_HEADER_BYTES = 9, DEMO_STATE_ENTRY_BYTES = 44 };
// The opening of a demo whose first record sets the race clock (a replayed
// race), in place of the tick its first state is put at (a ghost).
enum { DEMO_OWN_CLOCK = -1 };
// Header lines are read with at most this many characters.
enum { DEMO_LINE_CHARS = 1023 };
enum { DEMO_NAME_CHARS = 1023 };

struct demo_player_t {
    data_stream *file;               // the demo being played, null when none
    char track[256];                 // the demo's track folder
    int rider_count;                 // riders in its header
    int tick_offset;                 // added to every record tick (a time trial's ghost)
    int first_state_at;              // the tick the first state is put at; DEMO_OWN_CLOCK none
    int first_record_tick;           // -1 before the first state record
    int next_tick;                   // tick of the next state to read
    int format;                      // 4, 5 or 6
    uint32_t previous_length;        // payload length of the last record read
    int64_t records_offset;          // position of the next record (4, 5: where the states begin)
    int64_t header_length;           // where the first record begins
    char name[DEMO_NAME_CHARS + 1];  // the data name opened
};
extern demo_player_t demo_player;

// A rider of the demo being played, as its header names it. Names that could
// reach outside the data (paths in bike ids, texture names that are not
// plain "@" data names) are dropped when the header is read.
struct demo_rider {
    const char *bike_id;
    char number[4];
    const char *name;
    const char *riding_gear, *helmet, *bike_graphics, *wheel_graphics;
    int slot;  // given by the race reset, -1 none
};
extern demo_rider demo_riders[RIDER_SLOTS];

struct demo_recorder_t {
    data_stream *file;                       // null when not recording
    uint32_t previous_length;                // payload length of the last record written
    char pending_name[DEMO_NAME_CHARS + 1];  // the default demo's name when it stops; empty none
    int default_file;                        // the file is the default demo (not a lap demo)
};
extern demo_recorder_t demo_recorder;

// The demo to play (the command line's or the Playback page's), null when none.
extern const char *demo_file_to_play;
// The numbered backups of the last race's demo kept when a new one is
// recorded (a setting; 0 at start).
extern int demo_backups;
// 1 while a demo is played / recorded.
extern int demo_playing;
extern int demo_recording;
// "--accurate-skip": formats 4 and 5 skip forward by running the race too.
extern int demo_accurate_skip;

// Opens the file (a time trial's lap demo, else the default demo), writes the header.
void demo_record_start();
// Every 4 ticks (or when forced) the recorded riders' states go to their
// histories; every 16 (or when forced) what is pending goes to the file.
void demo_record_tick(int forced);
// A chat line as a text record at the current tick (nothing for an empty one).
void demo_record_text(const char *text);
// Closes the file; the default demo takes the pending name, if any.
void demo_record_stop();
// The console's demo name: a plain file name ("demos/" is added, and
// ".rvdemo" unless it ends so); anything with "/", "\" or ".." is refused,
// since the name's old file is removed when the demo takes it. 1 when taken.
int demo_set_save_name(const char *name);

// Opens and reads the header of the demo to play; 1 on success. With
// DEMO_OWN_CLOCK its first state record sets the race clock; otherwise its
// states are moved onto the running race, the first one to first_state_tick
// (a time trial's ghost).
[[nodiscard]] int demo_playback_open(int first_state_tick);
void demo_playback_close();
// Reads ahead of the race clock into the replayed riders' histories.
void demo_playback_tick();
// Jumps by seconds, only while nothing but replayed riders are in the race
// and nothing is recorded; it runs the race with the tick below, and does
// nothing while that is null.
void demo_seek(float seconds);
// The whole race tick (race/race.h's race_tick), set at start-up by
// race/race.h's race_install_hooks.
extern void (*demo_seek_tick)();
// The packed-state version placing uses: 4 while a format-4 demo plays, else 5.
int demo_state_version();
// Clears the demo rider entry of a slot.
void demo_rider_clear(int slot);
