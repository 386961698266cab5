// The log file, the platform options and the millisecond clock.
#include "platform/log.h"

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Everything about the log is guarded by one lock, so that a message from the
// audio or window thread is written whole and a close never races a write.
std::mutex log_lock;
FILE *log_file;
bool log_initialised;
bool log_flush = true;
char last_error[512] = "Unknown";

// With flushing after every message off (the race does that while it runs),
// a thread of the log's own flushes the buffer once its oldest message is
// this old: the file trails the game by about that much, and a game that
// dies loses no more of its log than that.
constexpr int64_t LOG_BUFFERED_MAX_MS = 1000;
int64_t buffered_since_ms = -1;  // when the oldest buffered message was written; -1: none
// Made with the flushing thread, which waits on it to the end of the process
// (so it is never destroyed).
std::condition_variable *flush_wake;

// The flushing thread's loop. It holds log_lock except while it waits.
void flush_when_due() {
    std::unique_lock<std::mutex> hold(log_lock);
    for (;;) {
        if (buffered_since_ms < 0) {
            flush_wake->wait(hold);
            continue;
        }
        int64_t wait_ms = buffered_since_ms + LOG_BUFFERED_MAX_MS - time_now_ms();
        if (wait_ms > 0) {
            flush_wake->wait_for(hold, std::chrono::milliseconds(wait_ms));
            continue;
        }
        if (log_file) fflush(log_file);
        buffered_since_ms = -1;
    }
}

// Marks a message as waiting in the buffer, starting the flushing thread the
// first time. The caller holds log_lock.
void note_buffered() {
    if (buffered_since_ms >= 0) return;
    buffered_since_ms = time_now_ms();
    if (!flush_wake) {
        flush_wake = new std::condition_variable;
        std::thread(flush_when_due).detach();
    }
    flush_wake->notify_one();
}

const char naming_prefix[] = "DORL_LOGFILE=";

// Formats into a string; false when the format itself fails.
bool format_message(std::string *out, const char *format, va_list args) {
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return false;
    if (n < (int)sizeof small) {
        out->assign(small, n);
        return true;
    }
    out->resize(n + 1);
    vsnprintf(out->data(), n + 1, format, args);
    out->resize(n);
    return true;
}

// Writes prefix and text with one call, then flushes when flushing is on
// (else the flushing thread does within LOG_BUFFERED_MAX_MS).
// The caller holds log_lock.
void write_line(const char *text, size_t length) {
    if (!log_file) return;
    int s, us;
    time_now(&s, &us);
    std::string line;
    char prefix[64];
    int p = log_format_prefix(prefix, sizeof prefix, s, us);
    line.reserve(p + length);
    line.append(prefix, p);
    line.append(text, length);
    fwrite(line.data(), 1, line.size(), log_file);
    if (log_flush) {
        fflush(log_file);
        buffered_since_ms = -1;
    } else {
        note_buffered();
    }
}

// The first message of the run names and opens the log. The caller holds
// log_lock. Returns true when the message was the naming one (not written).
bool initialise(const std::string &message) {
    log_initialised = true;
    const char *env_name = getenv("DORL_LOGFILE");
    const char *env_flags = getenv("DORL_LOGFILE_FLAGS");
    bool naming = message.compare(0, sizeof naming_prefix - 1, naming_prefix) == 0;
    std::string name;
    bool have_name = false;
    if (env_name) {
        name = env_name;
        have_name = true;
    } else if (naming) {
        name = message.substr(sizeof naming_prefix - 1);
        have_name = true;
    }
    if (have_name) {
        const char *mode = "w";
        if (name.compare(0, 2, ">>") == 0) {
            name.erase(0, 2);
            mode = "a";
        } else if (name.compare(0, 1, ">") == 0) {
            name.erase(0, 1);
        }
        if (env_flags) mode = env_flags;
        log_file = fopen(name.c_str(), mode);
        std::string opened = "Logfile \"" + name + "\" opened\n";
        write_line(opened.data(), opened.size());
        write_line("DORL 0.31\n", 10);
    }
    return naming;
}

}  // namespace

int log_format_prefix(char *buffer, int size, int seconds, int microseconds) {
    long long s = seconds;
    int n = snprintf(buffer, size, "[%lld:%02lld:%02lld.%02d] ", s / 3600, s / 60 % 60, s % 60, microseconds / 10000);
    if (n < 0) return 0;
    return n < size ? n : size - 1;
}

int log_printf(const char *format, ...) {
    std::lock_guard<std::mutex> hold(log_lock);
    if (!format) {
        log_initialised = true;
        if (log_file) fclose(log_file);
        log_file = nullptr;
        buffered_since_ms = -1;
        return 1;
    }
    std::string message;
    va_list args;
    va_start(args, format);
    bool ok = format_message(&message, format, args);
    va_end(args);
    if (!ok) return 0;
    if (!log_initialised && initialise(message)) return 1;
    // Commands are told by the format, so no text passed through "%s" can act
    // as one.
    if (format[0] == 0x13) {
        if (strcmp(format + 1, "FLUSH") == 0)
            log_flush = true;
        else if (strcmp(format + 1, "NOFLUSH") == 0)
            log_flush = false;
        return 1;
    }
    if (!log_file) return 0;
    write_line(message.data(), message.size());
    return 1;
}

void log_error(const char *text) {
    if (!text) text = "(null)";
    log_printf("Error: %s\n", text);
    std::lock_guard<std::mutex> hold(log_lock);
    snprintf(last_error, sizeof last_error, "%s", text);
}

const char *log_last_error() { return last_error; }

void log_close() {
    std::lock_guard<std::mutex> hold(log_lock);
    log_initialised = true;
    if (log_file) fclose(log_file);
    log_file = nullptr;
    buffered_since_ms = -1;
}

// ---- Options ----

namespace {

std::once_flag options_once;
std::string options_text;

const char *option_value(const char *name) {
    std::call_once(options_once, [] {
        const char *text = getenv("DORL_OPTIONS");
        options_text = text ? text : "";
    });
    std::string key = "[";
    key.append(name, strnlen(name, 60));
    key += ':';
    size_t at = options_text.find(key);
    if (at == std::string::npos) return nullptr;
    return options_text.c_str() + at + key.size();
}

}  // namespace

int option_bool(const char *name, int default_value) {
    const char *value = option_value(name);
    if (!value) return default_value;
    if (!strncmp(value, "yes]", 4) || !strncmp(value, "on]", 3)) return 1;
    if (!strncmp(value, "no]", 3) || !strncmp(value, "off]", 4)) return 0;
    log_printf("unrecognized setting for %s\n", name);
    return default_value;
}

int option_int(const char *name, int default_value) {
    const char *value = option_value(name);
    if (!value) return default_value;
    char *end = nullptr;
    errno = 0;
    long v = strtol(value, &end, 10);
    if (end == value) {
        log_printf("unrecognized setting for %s\n", name);
        return default_value;
    }
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return (int)v;
}

// ---- Time ----

int64_t time_now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int time_now(int *seconds, int *microseconds) {
    int64_t ms = time_now_ms();
    if (seconds) *seconds = (int)(ms / 1000);
    if (microseconds) *microseconds = (int)(ms % 1000) * 1000;
    return 1;
}

void sleep_for(int seconds, int microseconds) {
    if (seconds < 0) seconds = 0;
    if (microseconds < 0) microseconds = 0;
    // Deadline and clock in microseconds, 64-bit so nothing wraps.
    int64_t start = time_now_ms() * 1000;
    int64_t deadline = start + (int64_t)seconds * 1000000 + microseconds;
    int64_t n = (int64_t)seconds * 1000 + microseconds / 1000;
    int64_t coarse = n <= 1 ? n : n - 1;
    if (coarse > 0) {
        timespec ts{(time_t)(coarse / 1000), (long)(coarse % 1000) * 1000000};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
    }
    while (time_now_ms() * 1000 < deadline) sched_yield();
}
