// The log file, the platform options of "DORL_OPTIONS" and the millisecond clock.
#pragma once

#include <cstdint>

// Writes one message to the log with its "[h:mm:ss.cc] " prefix. The first call
// names and opens the log; a null format closes it. Safe from any thread: each
// message is written whole, prefix and text together. The file is flushed
// after every message unless "\x13NOFLUSH" switched that off ("\x13FLUSH"
// switches it on); while it is off a message reaches the file about a second
// after it was written at the latest.
int log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Logs "Error: %s\n" and keeps a copy of the text as the last error.
void log_error(const char *text);
const char *log_last_error();
void log_close();

// Writes the log prefix "[h:mm:ss.cc] " for a clock reading into buffer;
// returns its length.
int log_format_prefix(char *buffer, int size, int seconds, int microseconds);

int option_bool(const char *name, int default_value);
int option_int(const char *name, int default_value);

// Seconds and microseconds of the millisecond clock; returns 1.
int time_now(int *seconds, int *microseconds);
// The millisecond clock itself (CLOCK_MONOTONIC).
int64_t time_now_ms();
// Returns after at least that long; negative durations return at once.
void sleep_for(int seconds, int microseconds);
