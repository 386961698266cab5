// System services over POSIX: folders, the file browser, memory, signals,
// whole writes.
#include "platform/system.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/log.h"

namespace {

int copy_out(const std::string &text, char *buffer, int size) {
    if (!buffer || size <= 0 || text.size() + 1 > (size_t)size) return 0;
    memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

volatile sig_atomic_t quit_signal;

void on_quit_signal(int) { quit_signal = 1; }

}  // namespace

int platform_user_data_folder(char *buffer, int size) {
    // Relative values of XDG_DATA_HOME are invalid and ignored.
    const char *xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return copy_out(without_trailing_slashes(xdg), buffer, size);
    std::string home;
    const char *env_home = getenv("HOME");
    if (env_home && env_home[0] == '/') {
        home = env_home;
    } else {
        passwd pw, *found = nullptr;
        char scratch[4096];
        if (getpwuid_r(getuid(), &pw, scratch, sizeof scratch, &found) != 0 || !found || !found->pw_dir ||
            found->pw_dir[0] != '/')
            return 0;
        home = found->pw_dir;
    }
    home = without_trailing_slashes(home);
    if (home == "/") home.clear();
    return copy_out(home + "/.local/share", buffer, size);
}

int platform_program_folder(char *buffer, int size) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || n >= (ssize_t)sizeof path) return 0;
    std::string p(path, n);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return 0;
    p.resize(slash == 0 ? 1 : slash);
    return copy_out(p, buffer, size);
}

int platform_open_folder_with(const char *opener, const char *path) {
    if (!opener || !*opener || !path) return 0;
    // A pipe that closes on exec tells whether the opener could be started.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    if (pid == 0) {
        close(fds[0]);
        platform_child_default_signals();
        char *argv[] = {const_cast<char *>(opener), const_cast<char *>(path), nullptr};
        execvp(opener, argv);
        int e = errno;
        ssize_t ignored = write(fds[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    close(fds[1]);
    int child_errno = 0;
    ssize_t got;
    do got = read(fds[0], &child_errno, sizeof child_errno);
    while (got < 0 && errno == EINTR);
    close(fds[0]);
    if (got == (ssize_t)sizeof child_errno) {
        waitpid(pid, nullptr, 0);
        log_printf("Can't run %s: %s\n", opener, strerror(child_errno));
        return 0;
    }
    // The opener normally hands the folder on and ends at once; wait a little
    // for its status, and leave it be when it keeps running.
    for (int i = 0; i < 100; i++) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
            log_printf("%s failed for \"%s\"\n", opener, path);
            return 0;
        }
        if (r < 0 && errno != EINTR) return 1;
        timespec ts{0, 50 * 1000000L};
        nanosleep(&ts, nullptr);
    }
    return 1;
}

int platform_open_folder(const char *path) { return platform_open_folder_with("xdg-open", path); }

uint64_t platform_physical_memory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return (uint64_t)pages * (uint64_t)page_size;
}

int platform_set_working_set_range(uint64_t, uint64_t) { return 1; }

void platform_install_quit_signals() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a sleeping frame loop wakes at once. A write they cut
    // short is finished by platform_write_whole.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A recording's reader that goes away (a pipe closed early) makes the
    // write fail with EPIPE, which stops that recording; the game goes on.
    signal(SIGPIPE, SIG_IGN);
}

void platform_child_default_signals() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
}

int platform_quit_signalled() { return quit_signal != 0; }

int platform_write_whole(int fd, const void *bytes, size_t count) {
    const char *at = (const char *)bytes;
    while (count > 0) {
        ssize_t n = write(fd, at, count);
        if (n > 0) {
            at += n;
            count -= (size_t)n;
        } else if (n < 0 && errno == EINTR) {
            // A quit signal: its flag is set, the rest is still owed.
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor waits until it takes more; a poll
            // that fails for another reason than a signal fails the write,
            // or the next write would find it full again and never wait.
            pollfd ready = {fd, POLLOUT, 0};
            if (poll(&ready, 1, -1) < 0 && errno != EINTR) return 0;
        } else {
            // EPIPE among them: the reader is gone.
            return 0;
        }
    }
    return 1;
}
