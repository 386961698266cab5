// The log file, the platform options of "DORL_OPTIONS" and the millisecond clock.
#pragma once

// Writes one message to the log with its "[h:mm:ss.cc] " prefix. The first call
// names and opens the log; a null format closes it. Safe from any thread.
int log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Logs "Error: %s\n" and keeps the text (not a copy) as the last error.
void log_error(const char *text);
const char *log_last_error();
void log_close();

int option_bool(const char *name, int default_value);
int option_int(const char *name, int default_value);

// Seconds and microseconds of the millisecond clock; returns 1.
int time_now(int *seconds, int *microseconds);
// Returns after at least that long.
void sleep_for(int seconds, int microseconds);
