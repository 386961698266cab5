// System services: the per-user data folder, the program folder, opening a
// folder without a shell, physical memory and the quit signals.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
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
    // frame loop does; SIGTERM must end it with status 0, not kill it.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform_install_quit_signals();
        for (int i = 0; i < 1000 && !platform_quit_signalled(); i++) usleep(10000);
        _exit(platform_quit_signalled() ? 0 : 2);
    }
    usleep(100000);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
