// NOT YET BUILT: minimal stand-in until the race logic is built.
// Keeps the records and answers the calls of start-up, the frame loop and
// shutdown; no track is actually loaded and no rider moves.
#include "race/race.h"

#include <cstdio>
#include <cstring>

#include "core/app.h"
#include "front/front.h"

rider_slot rider_slot_table[RIDER_SLOTS];
race_clock_t race_clock;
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
const track_lighting_t default_track_lighting = {
    {0.577350f, 0.577350f, 0.577350f}, {1.0f, 1.0f, 1.0f}, {0.4f, 0.4f, 0.4f}, {0.2f, 0.2f, 0.2f}, 1};
track_lighting_t track_lighting = default_track_lighting;
demo_player_t demo_player;
const char *demo_file_to_play;
int demo_playing;
int demo_recording;
current_track_t current_track;
int track_loaded;

int race_reset(const int *grid, int demo, int record, int time_limit_ticks, int laps, int skill) {
    (void)grid; (void)demo; (void)record; (void)time_limit_ticks; (void)skill;
    race_clock.tick = 0;
    race_clock.start_tick = 0;
    race_clock.laps = laps;
    if (track_choice.option_count <= 0 || track_choice.selected < 0) return 0;
    // The stand-in only remembers which track was chosen.
    std::snprintf(current_track.folder, sizeof current_track.folder, "%s", track_folders[track_choice.selected]);
    std::snprintf(current_track.long_name, sizeof current_track.long_name, "%s",
                  track_choice.options[track_choice.selected]);
    track_loaded = 1;
    return 1;
}

void race_tick() { race_clock.tick++; }
void time_trial_reposition() {}
void place_rider_from_history(int, int) {}
int demo_playback_open() { return 0; }
void demo_playback_close() { demo_playing = 0; }
void demo_seek(float) {}
void demo_record_stop() { demo_recording = 0; }
void track_unload() {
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
