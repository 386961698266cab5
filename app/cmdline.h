// The command line: the word cursor, option matching and the option loop
// that overrides the configured settings for this run.
#pragma once

// The word cursor that cmdline_match works on.
struct cmdline_cursor {
    int left;            // words left
    char **word;         // the current word
    int end_of_options;  // "--" was seen
};

// Returns 1 and advances the cursor when the current word is the option.
// value null: a flag, which must equal the name exactly. Otherwise the value
// is the next word ("--name value") or the text after "=" ("--name=value");
// *value is null when the option is the last word. A word "--" sets the
// end-of-options flag, is consumed and matches nothing.
int cmdline_match(cmdline_cursor *cursor, const char *name, const char **value);

// The values other subsystems read.
struct app_options_t {
    const char *file_to_play;  // a demo file to play, or null
    int print_orientation;
    const char *password;  // never logged
    const char *connect_target;
    int accurate_skip;
    int draw_render_stats;
    int draw_time;
    int draw_fps;
    int draw_ping;  // 1
    int editor;
    int rotate_lineup;
    int fake_loss;    // percent
    double fake_lag;  // seconds
    int learn;
};
extern app_options_t app_options;

// The program's own option values, read by start-up and the frame loop.
struct main_options_t {
    float lock_fps;  // frames per second, 0 = off
    int warp;
    int glfinish;
    int show_hud;             // 1
    int show_paused_caption;  // 1
    int record_video;
    const char *record_audio_file;
    int nosound;
};
extern main_options_t main_options;

// debug_level ("--debug", "--super-debug") is the console utilities' (core/util.h).

// Parses the words after the program name. Returns 1 to go on; 0 to end the
// program with *exit_status (1 after a message on standard error for a bad
// command line, 0 after "--open-home").
[[nodiscard]] int cmdline_parse(int count, char **words, int *exit_status);
