// System services: the per-user data folder, the program folder, opening a
// folder without a shell, physical memory, the quit signals and whole writes
// into pipes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "support/test_support.h"

namespace {

void set_or_unset(const char *name, const char *value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// A stand-in for the desktop's opener: records its arguments, one per line
// after their count, in a file.
std::string write_fake_opener(const rvtest::temp_dir &dir, int exit_status = 0) {
    std::string script = dir.file("opener.sh");
    std::string record = dir.file("args.txt");
    rvtest::write_file(script,
                       "#!/bin/sh\n"
                       "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                           record + "'\nexit " + std::to_string(exit_status) + "\n");
    chmod(script.c_str(), 0755);
    return script;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void sleep_ms(long ms) {
    timespec pause = {0, ms * 1000000L};
    nanosleep(&pause, nullptr);
}

// A pipe whose buffer is filled to the last byte, so that the next write to
// it waits with nothing written; its write end is left blocking unless
// asked otherwise.
struct full_pipe {
    int read_fd = -1, write_fd = -1;
    std::string held;  // what fills it
    explicit full_pipe(bool non_blocking = false) {
        int fds[2];
        if (pipe(fds) != 0) return;
        read_fd = fds[0];
        write_fd = fds[1];
        int flags = fcntl(write_fd, F_GETFL);
        fcntl(write_fd, F_SETFL, flags | O_NONBLOCK);
        const std::string chunk(4096, 'h');
        for (size_t size : {chunk.size(), (size_t)1})
            while (write(write_fd, chunk.data(), size) == (ssize_t)size) held.append(chunk, 0, size);
        if (!non_blocking) fcntl(write_fd, F_SETFL, flags);
    }
    ~full_pipe() {
        close_write();
        if (read_fd >= 0) close(read_fd);
    }
    void close_write() {
        if (write_fd >= 0) close(write_fd);
        write_fd = -1;
    }
};

// Everything read from the descriptor up to its end.
std::string read_to_end(int fd) {
    std::string all;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            all.append(buf, (size_t)n);
        else if (n == 0 || errno != EINTR)
            return all;
    }
}

// Whether the thread is now blocked in a write to the descriptor, as the
// kernel shows it: the call's number, then its arguments in hex.
bool blocked_in_write(pid_t thread, int fd) {
    std::istringstream call(rvtest::read_file("/proc/self/task/" + std::to_string(thread) + "/syscall"));
    long number = -1;
    std::string first;
    call >> number >> first;
    return number == SYS_write && std::strtol(first.c_str(), nullptr, 16) == fd;
}

}  // namespace

TEST(UserDataFolder, XdgDataHomeElseHomeLocalShare) {
    struct {
        const char *xdg, *home;
        const char *expected;  // null: none
    } cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg"},
        {"/data/xdg//", "/home/u", "/data/xdg"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {nullptr, "/home/u/", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {"relative/dir", "/home/u", "/home/u/.local/share"},  // not an absolute path: ignored
        {"/folder with spaces", nullptr, "/folder with spaces"},
    };
    for (auto &c : cases) {
        set_or_unset("XDG_DATA_HOME", c.xdg);
        set_or_unset("HOME", c.home);
        char buffer[256];
        int ok = platform_user_data_folder(buffer, sizeof buffer);
        ASSERT_EQ(ok, 1) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_STREQ(buffer, c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(UserDataFolder, WithoutHomeTheAccountsFolderIsUsed) {
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    char buffer[4096];
    if (platform_user_data_folder(buffer, sizeof buffer)) {
        std::string path = buffer;
        EXPECT_EQ(path.front(), '/');
        EXPECT_EQ(path.substr(path.size() - 13), "/.local/share");
    }
}

TEST(UserDataFolder, APathTooLongForTheBufferFailsInsteadOfBeingCut) {
    setenv("XDG_DATA_HOME", "/exactly/ten", 1);  // 12 characters
    char buffer[13];
    EXPECT_EQ(platform_user_data_folder(buffer, 13), 1);
    EXPECT_STREQ(buffer, "/exactly/ten");
    EXPECT_EQ(platform_user_data_folder(buffer, 12), 0);
    EXPECT_EQ(platform_user_data_folder(nullptr, 100), 0);
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
    char buffer[4096];
    ASSERT_EQ(platform_program_folder(buffer, sizeof buffer), 1);
    char real_expected[4096];
    ASSERT_NE(realpath(RV_BINARY_DIR "/tests", real_expected), nullptr);
    EXPECT_STREQ(buffer, real_expected);
    char small[4];
    EXPECT_EQ(platform_program_folder(small, sizeof small), 0);
}

TEST(OpenFolder, PathReachesTheOpenerAsOneArgumentUntouched) {
    rvtest::temp_dir dir;
    std::string opener = write_fake_opener(dir);
    const std::string paths[] = {
        dir.file("home folder/with spaces"),
        dir.file("a;touch ") + dir.file("pwned1") + " #",
        dir.file("$(touch ") + dir.file("pwned2") + ")",
        dir.file("`touch x`|&><*?'\"\\"),
        "-not-an-option",
    };
    for (const std::string &path : paths) {
        ASSERT_EQ(platform_open_folder_with(opener.c_str(), path.c_str()), 1) << path;
        auto args = lines_of(rvtest::read_file(dir.file("args.txt")));
        ASSERT_EQ(args.size(), 2u) << path;
        EXPECT_EQ(args[0], "1");
        EXPECT_EQ(args[1], path);
    }
    EXPECT_FALSE(rvtest::file_exists(dir.file("pwned1")));
    EXPECT_FALSE(rvtest::file_exists(dir.file("pwned2")));
}

TEST(OpenFolder, FailuresOfTheOpenerAreReported) {
    rvtest::temp_dir dir;
    std::string failing = write_fake_opener(dir, 3);
    EXPECT_EQ(platform_open_folder_with(failing.c_str(), "/tmp"), 0);
    EXPECT_EQ(platform_open_folder_with(dir.file("no-such-opener").c_str(), "/tmp"), 0);
    EXPECT_EQ(platform_open_folder_with("rv-no-such-program-anywhere", "/tmp"), 0);
    EXPECT_EQ(platform_open_folder_with(nullptr, "/tmp"), 0);
    EXPECT_EQ(platform_open_folder(nullptr), 0);
}

TEST(OpenFolder, TheDesktopOpenerIsFoundThroughThePath) {
    rvtest::temp_dir dir;
    std::string opener = write_fake_opener(dir);
    ASSERT_EQ(symlink(opener.c_str(), dir.file("xdg-open").c_str()), 0);
    std::string path = dir.path.substr(0, dir.path.size() - 1) + ":" + (getenv("PATH") ? getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(platform_open_folder("/some home/Rutvane"), 1);
    auto args = lines_of(rvtest::read_file(dir.file("args.txt")));
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1], "/some home/Rutvane");
}

TEST(OpenFolder, TheOpenerIsEndedByAClosedPipeAsAnyProgramIs) {
    // The game ignores SIGPIPE for itself only: a program it starts has it
    // back, as a shell would have started it.
    platform_install_quit_signals();
    rvtest::temp_dir dir;
    std::string opener = dir.file("opener.sh"), status = dir.file("status.txt");
    rvtest::write_file(opener, "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > '" + status + "'\n");
    chmod(opener.c_str(), 0755);
    ASSERT_EQ(platform_open_folder_with(opener.c_str(), "/tmp"), 1);
    std::istringstream line(rvtest::read_file(status));
    std::string key, mask;
    line >> key >> mask;
    ASSERT_EQ(key, "SigIgn:");
    unsigned long long ignored = std::stoull(mask, nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << mask;
}

TEST(Memory, PhysicalMemoryIsKnownAndTheWorkingSetCallSucceeds) {
    uint64_t bytes = platform_physical_memory();
    EXPECT_GE(bytes, 64ull << 20);
    EXPECT_EQ(bytes % (uint64_t)sysconf(_SC_PAGESIZE), 0u);
    EXPECT_EQ(platform_set_working_set_range(1ull << 30, 2ull << 30), 1);
}

TEST(QuitSignals, TermAndIntOnlySetTheFlag) {
    EXPECT_EQ(platform_quit_signalled(), 0);
    platform_install_quit_signals();
    EXPECT_EQ(platform_quit_signalled(), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(platform_quit_signalled(), 1);  // and the process lives on
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(platform_quit_signalled(), 1);
}

TEST(QuitSignals, ASleepingChildWakesAndEndsInOrder) {
    // The child installs the handlers and waits in a loop on the flag, as the
    // frame loop does; SIGTERM must end it with status 0, not kill it. The
    // signal goes once the child says its handlers are in: a child that a
    // loaded machine has not yet run that far would die of it instead.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        platform_install_quit_signals();
        if (write(ready[1], "r", 1) != 1) _exit(3);
        close(ready[1]);
        for (int i = 0; i < 1000 && !platform_quit_signalled(); i++) usleep(10000);
        _exit(platform_quit_signalled() ? 0 : 2);
    }
    close(ready[1]);
    char said = 0;
    ssize_t n;
    while ((n = read(ready[0], &said, 1)) < 0 && errno == EINTR) {}
    close(ready[0]);
    ASSERT_EQ(n, 1);
    // Most likely into the child's sleep; a signal before it ends the wait too.
    usleep(100000);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WholeWrites, AQuitSignalOnAWriteWaitingWithNothingWrittenIsFollowedByTheWrite) {
    platform_install_quit_signals();
    full_pipe p;
    ASSERT_GE(p.write_fd, 0);
    ASSERT_FALSE(p.held.empty());
    const std::string record = "one whole record of the stream";  // shorter than the pipe's atomic size
    const pid_t writer = gettid();
    const pthread_t writer_thread = pthread_self();
    std::string read;
    bool signalled = false;
    std::thread reader([&] {
        // The signal comes once the write waits in the full pipe, and the
        // reader takes nothing until its handler has run: the write has then
        // been cut with nothing written (room made any sooner would let the
        // write go on instead).
        for (int i = 0; i < 60000 && !signalled; i++) {
            if (blocked_in_write(writer, p.write_fd))
                signalled = pthread_kill(writer_thread, SIGTERM) == 0;
            else
                sleep_ms(1);
        }
        for (int i = 0; i < 60000 && signalled && !platform_quit_signalled(); i++) sleep_ms(1);
        read = read_to_end(p.read_fd);
    });
    int written = platform_write_whole(p.write_fd, record.data(), record.size());
    p.close_write();
    reader.join();
    ASSERT_TRUE(signalled);
    EXPECT_EQ(platform_quit_signalled(), 1);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(read, p.held + record);
}

TEST(WholeWrites, ANonBlockingPipeIsWaitedOnUntilItTakesEverything) {
    full_pipe p(true);
    ASSERT_GE(p.write_fd, 0);
    std::string stream;
    for (int i = 0; stream.size() < 256 * 1024; i++) stream += std::to_string(i) + ",";
    std::string read;
    std::thread reader([&] { read = read_to_end(p.read_fd); });
    int written = platform_write_whole(p.write_fd, stream.data(), stream.size());
    p.close_write();
    reader.join();
    EXPECT_EQ(written, 1);
    EXPECT_EQ(read, p.held + stream);
}

TEST(WholeWrites, AWaitThatFailsFailsTheWriteInsteadOfTryingForever) {
    // No descriptor may be waited on beyond the open-file limit: with the
    // limit at 0 the wait of a full non-blocking pipe fails at once.
    full_pipe p(true);
    ASSERT_GE(p.write_fd, 0);
    std::atomic<bool> returned{false};
    // Should the write go on trying, the pipe is emptied after a while and
    // the write then succeeds, which fails the test instead of hanging it.
    std::thread reader([&] {
        for (int i = 0; i < 10000 && !returned; i++) sleep_ms(1);
        read_to_end(p.read_fd);
    });
    rlimit files;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    rlimit none = files;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const char record[] = "a record that does not fit";
    int written = platform_write_whole(p.write_fd, record, sizeof record);
    setrlimit(RLIMIT_NOFILE, &files);
    returned = true;
    p.close_write();
    reader.join();
    EXPECT_EQ(written, 0);
}

TEST(WholeWrites, APipeWithoutAReaderFailsTheWriteAndTheProcessLivesOn) {
    platform_install_quit_signals();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const char record[] = "nobody reads this";
    // Not ended by SIGPIPE: the write fails and says so.
    EXPECT_EQ(platform_write_whole(fds[1], record, sizeof record), 0);
    close(fds[1]);
}
