// The console: its page (the newest lines of the message ring over a dark
// backdrop, the input line), the input line's keys and history, and the
// commands and chat a submitted line becomes.
#pragma once

#include "core/settings.h"

enum {
    CONSOLE_SHOWN_LINES = 50,
    CONSOLE_INPUT_CHARS = 119,
    CONSOLE_HISTORY = 100,
    CONSOLE_HISTORY_BYTES = 120,
    CONSOLE_SCROLL_MAX = 1000 - CONSOLE_SHOWN_LINES  // the ring's lines minus those shown
};

// Lines the page is scrolled back from the newest, 0..CONSOLE_SCROLL_MAX.
extern int console_scroll;
// The input line labelled "> ".
extern text_field_widget console_field;
// Entry 0 the line being edited, 1 and up the submitted lines, newest first.
struct console_history_t {
    char entries[CONSOLE_HISTORY][CONSOLE_HISTORY_BYTES];
    int count;     // 1..CONSOLE_HISTORY
    int position;  // 0..count-1
};
extern console_history_t console_history;
// game_clock of the last chat line sent (chat closer than 2 s is refused).
extern double console_chat_time;

// What the console reaches of the program above the front end; start-up
// points them at the frame loop's records (null: nothing to show).
struct console_links_t {
    unsigned *frame_time_histogram;  // 8 counters, 128 fps first
};
extern console_links_t console_links;

// Back to the start: empty field and history, not scrolled, chat timer 0.
void console_reset();

void draw_console_screen();
// One key or button code while the console page is shown.
void console_input_key(int code);

// A submitted line: a command when it starts with "/" or "\", else chat.
// 1 when taken (cleared and kept in the history), 0 when it stays.
int console_line(const char *line);
// "namedemo": the text after the command word.
void console_namedemo(const char *text);
// "sendfile": the whole line.
void console_sendfile(const char *line);
