/*
 * Gives a test its own X display and drives the game's window on it through xdotool. The fixture
 * starts the server and writes the game's configuration into the scratch home; game_window_options
 * then points a run at both. The waiting functions follow progress through the game's log alone,
 * so the game has to be running while they wait, for instance with run_program on another thread.
 * Focus the window before typing, since the keys go to whichever window has the focus.
 */
#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "test_support.h"

namespace rvtest {

bool executable(const char *path) { return access(path, X_OK) == 0; }

int run_quietly(const std::vector<std::string> &argv, const std::string &display) {
    run_options opts;
    // Replaces any inherited DISPLAY, so the command can't reach the desktop the tests were
    // started from.
    opts.env = {"DISPLAY=" + display};
    opts.timeout_seconds = 20;
    return run_program(argv, opts).status;
}

void game_window_test::SetUp() {
    if (!executable("/usr/bin/Xvfb") || !executable("/usr/bin/xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
    if (!x.start()) GTEST_SKIP() << "Xvfb did not start";
    // game_window_options makes this home the XDG_DATA_HOME, under which the file lies. The size
    // is read only now, so a derived fixture's constructor can still change it.
    ASSERT_TRUE(write_file(home.file("Rutvane/config"), "video_mode=Windowed\nxres=" + std::to_string(window_width) +
                                                            "\nyres=" + std::to_string(window_height) + "\n"));
}

bool x_server::start() {
    // Xvfb chooses a free display and writes its number to the pipe, so
    // tests running side by side never race for one.
    int fds[2];
    if (pipe(fds)) return false;
    pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        // The write end stays open across execl, and Xvfb is told its descriptor number as text.
        std::string fd = std::to_string(fds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
              (char *)nullptr);
        _exit(127);
    }
    // With the parent's copy closed, an Xvfb that dies early ends the pipe and the loop below
    // stops at once, without waiting out the 15 seconds.
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        // Short waits let the deadline be checked about ten times a second while nothing arrives.
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        // The line feed ends the number: "99" and a line feed give the display ":99".
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        stop();
        return false;
    }
    display = ":" + number;
    return true;
}

void x_server::stop() {
    // Makes a second stop harmless, as when the destructor follows an explicit one. It also keeps
    // kill from getting -1, which would signal every process this user may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    // Waiting reaps the server, so no zombie stays behind and it has really ended on return.
    waitpid(pid, &status, 0);
    pid = -1;
}

run_options game_window_options(const std::string &home, const std::string &display, double timeout_seconds,
                                bool leak_check) {
    run_options opts;
    opts.env = {
        "XDG_DATA_HOME=" + home,
        "HOME=" + home,
        "RV_HOME=" + data_dir(),
        "DISPLAY=" + display,
        "SDL_VIDEODRIVER=x11",
        "SDL_AUDIODRIVER=dummy",
        leak_check ? "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0" : "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"};
    if (leak_check) opts.env.push_back(child_leak_suppressions());
    // An inherited WAYLAND_DISPLAY would name the desktop's own session, not the private display.
    opts.unset = {"WAYLAND_DISPLAY", "DORL_LOGFILE", "DORL_LOGFILE_FLAGS", "DORL_OPTIONS"};
    opts.timeout_seconds = timeout_seconds;
    return opts;
}

namespace {

// Waits until the text appears at least count times in the file.
bool wait_for_count(const std::string &path, const std::string &text, int count, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    for (;;) {
        // The file is looked at before the deadline is, so even a wait of 0 seconds checks once.
        if (count_of(read_file(path), text) >= count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

std::vector<double> logged_rpms_between(const std::string &log, size_t from, size_t to) {
    std::vector<double> rpms;
    // A failed find gives npos, which is never below to, so the loop ends there even when to is
    // npos itself. The 7 skips "Engine ": "Engine 1500 rpm" yields 1500.
    for (size_t at = log.find("Engine ", from); at < to; at = log.find("Engine ", at + 1))
        rpms.push_back(std::atof(log.c_str() + at + 7));
    return rpms;
}

bool focus_game_window_once_set_up(const std::string &display, const std::string &log_path, int set_ups,
                                   double wait_seconds) {
    // xdotool waits for a window of that name and for the focus to reach it; %1 is the first
    // window found. Its status is not used, and wait_seconds starts only after it returns.
    run_quietly({"/usr/bin/xdotool", "search", "--sync", "--name", "Rutvane", "windowfocus", "--sync", "%1"}, display);
    return wait_for_count(log_path, "MB texture memory used", set_ups, wait_seconds);
}

bool start_new_race_on_the_menu(const std::string &display, const std::string &log_path, double wait_seconds) {
    // Every race set-up reports the texture memory it uses.
    const std::string set_up = "MB texture memory used";
    if (!wait_for_count(log_path, set_up, 1, wait_seconds)) return false;
    // Each key in a frame of its own: a press in the frame that changes the
    // page is not taken by the new page.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const char *key : {"Return", "Down", "Return"}) {
        run_quietly({"/usr/bin/xdotool", "key", key}, display);
        // Return gets the longer pause because it opens a page or starts the race, while Down only
        // moves the selection.
        std::this_thread::sleep_for(std::chrono::milliseconds(key[0] == 'R' ? 1000 : 400));
    }
    // The count covers the whole log, so 2 means the start-up race and the new one. Each of the
    // two waits may take the full wait_seconds.
    return wait_for_count(log_path, set_up, 2, wait_seconds);
}

}  // namespace rvtest
