// Shared helpers of the test programs: scratch folders, file fixtures and
// running the game as a child process.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace rvtest {

// A fresh, empty folder under the system's temporary folder, removed with its
// contents when the object goes. The path ends in "/".
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    std::string file(const std::string &relative) const { return path + relative; }
};

// Writes bytes to a file, creating its folders; returns true on success.
bool write_file(const std::string &path, const std::string &bytes);
// Reads a whole file; an empty string when it can't be read.
std::string read_file(const std::string &path);

// How many times the text holds what (overlapping places counted).
int count_of(const std::string &text, const std::string &what);
bool file_exists(const std::string &path);
// Whether the text holds the parts one after another (each found after the
// end of the one before).
bool holds_in_order(const std::string &text, const std::vector<std::string> &parts);
// Whether the file (a game's log, say) holds the text at least count times.
bool file_holds(const std::string &path, const std::string &text, int count = 1);

// Every non-empty line of the console ring, each ended by a line feed.
std::string console_text();

// The generated sample game data of this build (ends in "/").
std::string data_dir();

struct run_result {
    int status = -1;       // exit status, or 128 + signal number
    std::string out, err;  // what the child wrote to stdout and stderr
};

struct run_options {
    std::vector<std::string> env;    // "NAME=value" added to the environment
    std::vector<std::string> unset;  // names removed from the environment
    double timeout_seconds = 60;     // the child is killed after this long
    double sigterm_after = -1;       // when >= 0: SIGTERM the child after this many seconds
    std::string sigterm_once_file;   // when set: SIGTERM the child 1 s after this file appears
    // When set: SIGTERM the child as soon as this holds for what it has
    // written to stdout so far (asked after every read and every 50 ms).
    std::function<bool(const std::string &out)> sigterm_when;
    // Then again every time sigterm_when is asked and holds, until the child
    // has closed its stdout.
    bool sigterm_repeatedly = false;
    // A slow reader: after each read of the child's stdout (at most 4096
    // bytes) the next waits this long, so that a child writing faster finds
    // the pipe full. sigterm_when is then asked at the end of each pause,
    // when the child has had the whole pause to fill the pipe again, and a
    // SIGTERM starts another pause.
    double stdout_read_pause = 0;
    // When set: the count of bytes read from the child's stdout so far, kept
    // up to date as they come, for a thread that paces itself by the child's
    // output (a game's recorded frames, say).
    std::atomic<size_t> *stdout_bytes = nullptr;
    // Counts stdout without keeping it (a long run of recorded frames).
    bool discard_stdout = false;
    // When set: the reader goes away, closing its end of the child's stdout,
    // as soon as this holds for what it has read so far (asked after every
    // read); the child's later writes to stdout find no reader.
    std::function<bool(const std::string &out)> close_stdout_when;
};

// A sigterm_when that holds once the file (a game's log, say) holds the
// text count times.
std::function<bool(const std::string &out)> once_file_holds(const std::string &path, const std::string &text,
                                                            int count = 1);

// Runs a program with arguments (argv[0] included) and waits for it.
run_result run_program(const std::vector<std::string> &argv, const run_options &opts = {});
// "LSAN_OPTIONS=..." naming the suppression file for the game when a test
// runs it whole (support/child_leaks.supp: system libraries only).
std::string child_leak_suppressions();
// The options that run the built game whole and offscreen with its home in
// `home` (the data folder's data, dummy audio, the leak check on).
run_options offscreen_game(const std::string &home);

}  // namespace rvtest
