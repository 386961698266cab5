// Small services every subsystem uses: the console message channel, allocation
// that cannot fail, string interning, sorting, suffixes and random numbers.
#pragma once

// 0 normal, 1 "--debug", 2 "--super-debug"; the command line sets it.
extern int debug_level;

#include <cstddef>
#include <cstdint>

enum { CONSOLE_LINES = 1000, CONSOLE_LINE_BYTES = 128 };

struct console_ring {
    char lines[CONSOLE_LINES][CONSOLE_LINE_BYTES];
    int write_index;  // the line written next
    int visible;      // lines currently shown on screen
    double deadline;  // game_clock time when the next shown line drops
};

extern console_ring console;
extern int message_lines;  // setting "message_lines", default 5

// The game clock in seconds; the frame loop advances it by each frame step.
extern double game_clock;

// Shows a text to the user: the log and the console ring.
void console_print(const char *text);
// printf-style convenience over console_print.
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Empties every line of the ring (start-up).
void console_clear();
// The frame loop's per-frame step: hides one line once the deadline has passed.
void console_update_visible(double now);

// Start-up registers the step that closes audio and the window; the fatal
// out-of-memory exit calls it (once) before the message box. Null clears it.
void util_set_fatal_cleanup(void (*cleanup)());

// Never returns null: on failure closes audio and the window, shows
// "Error" / "Out of virtual memory" and exits with status 1.
void *xmalloc(size_t size);
void *xrealloc(void *block, size_t size);
char *xstrdup(const char *text);  // null for a null text
// The fatal out-of-memory exit itself, for callers whose own allocation failed.
[[noreturn]] void out_of_memory();

// The pool's shared copy of the text (equal texts give the same pointer);
// never freed, never to be changed by callers.
const char *intern_string(const char *text);

// compare(a, b) > 0 when a belongs after b. In place, not stable.
typedef int (*heap_compare_fn)(const void *a, const void *b);
void heap_sort(void *base, int count, int elem_size, heap_compare_fn compare);

// A new string (from xmalloc) with old_suffix replaced by new_suffix, or null.
[[nodiscard]] char *replace_suffix(const char *name, const char *old_suffix, const char *new_suffix);

// MT19937. Before the first rng_seed the generator runs as seeded with 5489.
void rng_seed(unsigned int seed);
unsigned int rng_next();

// Logs and applies the working-set range for this machine's physical memory.
void set_working_set();
// The same for a given amount of physical memory (in bytes).
void set_working_set_for(uint64_t physical_bytes);
// The range rule alone: 0 when the memory is below 64 MiB (left alone), else 1
// with low and high in bytes.
int working_set_range(uint64_t physical_bytes, uint32_t *low, uint32_t *high);
