// Small services every subsystem uses: the console message channel, allocation
// that cannot fail, string interning, sorting, suffixes and random numbers.
#pragma once

#include <cstddef>

enum { CONSOLE_LINES = 1000, CONSOLE_LINE_BYTES = 128 };

struct console_ring {
    char lines[CONSOLE_LINES][CONSOLE_LINE_BYTES];
    int write_index;      // the line written next
    int visible;          // lines currently shown on screen
    double deadline;      // game_clock time when the next shown line drops
};

extern console_ring console;
extern int message_lines;  // setting "message_lines", default 5

// Shows a text to the user: the log and the console ring.
void console_print(const char *text);
// printf-style convenience over console_print.
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Empties every line of the ring (start-up).
void console_clear();
// The frame loop's per-frame step: hides one line once the deadline has passed.
void console_update_visible(double now);

// Never returns null: on failure closes audio and the window, shows
// "Error" / "Out of virtual memory" and exits with status 1.
void *xmalloc(size_t size);
void *xrealloc(void *block, size_t size);
char *xstrdup(const char *text);
// The fatal out-of-memory exit itself, for callers whose own allocation failed.
[[noreturn]] void out_of_memory();

const char *intern_string(const char *text);

typedef int (*heap_compare_fn)(const void *a, const void *b);
void heap_sort(void *base, int count, int elem_size, heap_compare_fn compare);

// A new string (from xmalloc) with old_suffix replaced by new_suffix, or null.
char *replace_suffix(const char *name, const char *old_suffix, const char *new_suffix);

void rng_seed(unsigned int seed);
unsigned int rng_next();

void set_working_set();
