/*
 * Runs child processes in a controlled environment and searches the text they leave behind.
 * run_program forks the child, then one loop both drains its two pipes and decides when to signal
 * it, until both pipes end or the time runs out. An unreadable file reads as empty text, so
 * file_holds, and the predicate once_file_holds builds on it for that loop, can be asked before a
 * log exists. offscreen_game only prepares options; the home folder it is given must outlast the
 * run.
 */
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "core/util.h"

extern char **environ;

namespace rvtest {

namespace fs = std::filesystem;

temp_dir::temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "rvtest-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
    // byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) std::abort();
    path = std::string(buf.data()) + "/";
}

temp_dir::~temp_dir() {
    // With an error code remove_all reports failure without throwing, which matters in a
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool write_file(const std::string &path, const std::string &bytes) {
    std::error_code ec;
    fs::path p(path);
    // A failure to create the folders is not checked here; it shows when the file can't be opened.
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)f;
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    // Moving on by one character finds overlapping places: "aa" is found 3 times in "aaaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool file_exists(const std::string &path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool holds_in_order(const std::string &text, const std::vector<std::string> &parts) {
    size_t at = 0;
    for (const std::string &part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos) return false;
        // Skipping the whole part keeps matches apart: "ab" then "ba" is not found in "aba". An
        // empty list of parts holds.
        at += part.size();
    }
    return true;
}

bool file_holds(const std::string &path, const std::string &text, int count) {
    return count_of(read_file(path), text) >= count;
}

std::string data_dir() { return RV_DATA_DIR; }

std::string console_text() {
    std::string all;
    // Lines are joined by their index in the array, which need not be their age.
    for (int i = 0; i < CONSOLE_LINES; i++)
        if (console.lines[i][0]) all += std::string(console.lines[i]) + "\n";
    return all;
}

static double now_seconds() {
    timespec ts;
    // The monotonic clock keeps timeouts right when the system's time of day is changed.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

std::function<bool(const std::string &)> once_file_holds(const std::string &path, const std::string &text, int count) {
    // Path and text are captured as copies, so the predicate may outlive the arguments. It ignores
    // the stdout text it is handed.
    return [=](const std::string &) { return file_holds(path, text, count); };
}

run_result run_program(const std::vector<std::string> &argv, const run_options &opts) {
    run_result r;
    int outp[2], errp[2];
    if (pipe(outp) || pipe(errp)) return r;

    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) {
        std::string s = *e;
        bool drop = false;
        // The "=" belongs to the comparison, so removing HOME leaves a longer name such as
        // HOMEPAGE alone.
        for (auto &u : opts.unset)
            if (s.compare(0, u.size() + 1, u + "=") == 0) drop = true;
        // An inherited value has to go when the options set the same name: with both in the list,
        // getenv would normally find the earlier, inherited one.
        for (auto &a : opts.env) {
            auto eq = a.find('=');
            if (s.compare(0, eq + 1, a.substr(0, eq + 1)) == 0) drop = true;
        }
        if (!drop) envs.push_back(s);
    }
    for (auto &a : opts.env) envs.push_back(a);

    // These arrays point into argv and envs, so neither may change before execve has used them.
    std::vector<char *> cargv, cenv;
    for (auto &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto &e : envs) cenv.push_back(const_cast<char *>(e.c_str()));
    cenv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        close(outp[0]);
        close(outp[1]);
        close(errp[0]);
        close(errp[1]);
        // execve does not search PATH, so argv[0] must be the program's path. If it fails, the
        // child ends with status 127.
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    // The parent must give up its write ends, or the pipes would never report their end after the
    // child exits.
    close(outp[1]);
    close(errp[1]);
    double start = now_seconds();
    bool termed = false, open_out = true, open_err = true;
    double file_seen = -1;     // when the file of sigterm_once_file appeared
    double next_out_read = 0;  // a slow reader's next read of stdout
    bool read_since_sigterm = true;
    // A slow reader takes 4096 bytes at a time; otherwise as much as is there.
    char buf[65536];
    const size_t chunk = opts.stdout_read_pause > 0 ? 4096 : sizeof buf;
    while (open_out || open_err) {
        double t = now_seconds() - start;
        bool read_out = open_out && t >= next_out_read;
        // poll ignores a negative descriptor, so a closed pipe, or stdout during a slow reader's
        // pause, is left out while stderr is still drained.
        pollfd fds[2] = {{read_out ? outp[0] : -1, POLLIN, 0}, {open_err ? errp[0] : -1, POLLIN, 0}};
        int wait_ms = 50;
        // Wakes when the pause ends but at least every 50 ms: with 10.5 ms left it waits 11 ms.
        // The added 1 makes up for the fraction cut off.
        if (open_out && !read_out) wait_ms = std::clamp((int)((next_out_read - t) * 1000) + 1, 1, 50);
        int n = poll(fds, 2, wait_ms);
        if (n > 0) {
            for (int i = 0; i < 2; ++i) {
                // A hang-up counts as readable too, so that read can return the remaining bytes
                // and then the 0 that marks the pipe closed.
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                ssize_t k = read(fds[i].fd, buf, i == 0 ? chunk : sizeof buf);
                if (k <= 0) {
                    (i == 0 ? open_out : open_err) = false;
                    continue;
                }
                // With discard_stdout r.out stays empty, so the predicates below are handed empty
                // text; stderr is kept regardless.
                if (i == 1 || !opts.discard_stdout) (i == 0 ? r.out : r.err).append(buf, (size_t)k);
                if (i == 0) {
                    if (opts.stdout_bytes) *opts.stdout_bytes += (size_t)k;
                    next_out_read = now_seconds() - start + opts.stdout_read_pause;
                    read_since_sigterm = true;
                    if (opts.close_stdout_when && opts.close_stdout_when(r.out)) {
                        close(outp[0]);
                        // The -1 keeps the clean-up after the loop from closing this descriptor a
                        // second time.
                        outp[0] = -1;
                        open_out = false;
                    }
                }
            }
        }
        t = now_seconds() - start;
        // Only the first sighting is recorded, so the one-second delay below does not start again
        // on each pass.
        if (file_seen < 0 && !opts.sigterm_once_file.empty() && file_exists(opts.sigterm_once_file)) file_seen = t;
        // A slow reader asks at the end of its pauses only, and after a
        // SIGTERM reads once more before it asks again.
        bool ask = opts.sigterm_when && (!termed || (opts.sigterm_repeatedly && open_out && read_since_sigterm)) &&
                   (opts.stdout_read_pause <= 0 || !open_out || t >= next_out_read);
        if (ask && opts.sigterm_when(r.out)) {
            kill(pid, SIGTERM);
            termed = true;
            read_since_sigterm = false;
            // The child meets the signal with the pipe still full.
            next_out_read = t + opts.stdout_read_pause;
        }
        // Both timed signals share termed with sigterm_when, so neither is sent once any SIGTERM
        // has gone out.
        if (!termed &&
            ((opts.sigterm_after >= 0 && t >= opts.sigterm_after) || (file_seen >= 0 && t >= file_seen + 1))) {
            kill(pid, SIGTERM);
            termed = true;
        }
        if (t >= opts.timeout_seconds) {
            // Leaving the loop here stops the reading even if a process started by the child still
            // holds a pipe open. The status becomes 128 + 9 = 137.
            kill(pid, SIGKILL);
            break;
        }
    }
    if (outp[0] >= 0) close(outp[0]);
    close(errp[0]);
    int st = 0;
    // A signal caught by this process can interrupt the wait, which would leave the child unreaped
    // and st unset.
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        r.status = 128 + WTERMSIG(st);
    return r;
}

}  // namespace rvtest

std::string rvtest::child_leak_suppressions() {
    // Dynamic thread-local blocks are not followed, as in the tests
    // themselves (tools/sanitizer_options.cpp).
    return std::string("LSAN_OPTIONS=intercept_tls_get_addr=0:suppressions=") + RV_SOURCE_DIR +
           "/tests/support/child_leaks.supp";
}

rvtest::run_options rvtest::offscreen_game(const std::string &home) {
    run_options opts;
    // abort_on_error=0 makes an AddressSanitizer report end the game with an exit status and not
    // with SIGABRT.
    opts.env = {"XDG_DATA_HOME=" + home,     "HOME=" + home,          "RV_HOME=" + data_dir(),
                "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0",
                child_leak_suppressions()};
    opts.unset = {"DISPLAY", "WAYLAND_DISPLAY", "DORL_LOGFILE", "DORL_LOGFILE_FLAGS"};
    return opts;
}
