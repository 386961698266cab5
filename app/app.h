// The program's entry: start-up, the frame loop's owner and shutdown, with the
// program-wide handles and settings that every subsystem reads.
#pragma once

#include "race/race_state.h"

struct dorl_window;
struct audio_handle;
struct data_stream;

// app_window, the window, is a scene record (gfx/scene.h).
// app_audio, the sound output, is the engine sound's (front/engine_sound.h).

// The rider requested for each starting-gate position (grid_request codes).
extern int grid_entries[RIDER_SLOTS];

// The tracks and demos found at start-up are the race's lists (race/race.h).

// Folder name of the track loaded when none is named; the config key "track".
extern char default_track[256];

// Drawable size of the last frame.
extern int drawable_width;
extern int drawable_height;

// Configured window size ("xres", "yres"), depth bits and the Video Mode entry
// the window was opened in (1 = "Windowed").
extern int config_window_width;
extern int config_window_height;
extern int window_colour_depth;
extern int window_depth_bits;
extern int window_video_mode;

// The "--record-audio" capture stream (null when none): 8-bit stereo at
// 88320 frames a second, one block of 690 frames (1380 bytes) a tick.
extern data_stream *audio_capture_stream;
const int audio_capture_rate = 88320;            // frames per second
const int audio_capture_frames_per_block = 690;  // frames per 1/128 s tick
const int audio_capture_block_bytes = audio_capture_frames_per_block * 2;

// Returns 1 when `folder` is one of the discovered track folders.
int app_is_track_folder(const char *folder);

// Start-up steps that tests call on their own.
// Derives render_settings from the menu settings.
void app_derive_render_settings();
// Finds the tracks (and their descriptions), and the demos in the file index
// with those written under a data folder's "demos" since it was built.
void app_discover_tracks();
void app_discover_demos();
// Frees the track and demo lists (shutdown, and a start with no tracks).
void app_free_discovered_lists();
// One line on the console (and so in the log) and on stderr, for a problem
// the player must see: a file named on the command line or found bad.
void app_report(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Makes the opened demo's track the current track; 0 (and nothing changed)
// when it names no discovered track folder.
int app_take_demo_track();

// Points the race's hooks and client queries at the front end, the network
// client and the editor (start-up; the tests and tools that race in-process
// call it too).
void app_install_race_hooks();

// The whole program: start-up, frame loop, shutdown. Returns the exit status.
int app_main(int argc, char **argv);
