#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/assert.h"
#include "platform/log.h"
#include "support/test_support.h"

// A holding condition passes quietly; in release builds it is not even
// evaluated, so an assertion costs nothing there.
TEST(Assertion, HoldingConditionPassesQuietly) {
    int calls = 0;
    RV_ASSERT(++calls == 1, "the count moved");
#ifdef NDEBUG
    EXPECT_EQ(calls, 0);
#else
    EXPECT_EQ(calls, 1);
#endif
}

TEST(Assertion, FailureAbortsNamingTheConditionAndPlace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef NDEBUG
    // Compiled out: the condition is not evaluated, nothing is written and
    // the program goes on.
    EXPECT_EXIT(
        {
            int calls = 0;
            RV_ASSERT(++calls == 3, "sums broke");
            std::exit(calls);
        },
        ::testing::ExitedWithCode(0), "^$");
#else
    EXPECT_DEATH(RV_ASSERT(1 + 1 == 3, "sums broke"),
                 "Assertion failed: 1 \\+ 1 == 3 \\(.*assert\\.cpp:[0-9]+\\): sums broke");
#endif
}

TEST(Assertion, FailureWritesOutTheLogsBufferedLinesBeforeAborting) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    std::string path = dir.file("a.log");
    log_printf("DORL_LOGFILE=%s", path.c_str());
    // In a child, as in a race (flushing off) that meets a failed assertion.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        log_printf(
            "\x13"
            "NOFLUSH");
        log_printf("the tick before\n");
        platform_assert_failed("laps >= 0", "laps went negative", "race.cpp", 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    std::string log = rvtest::read_file(path);
    EXPECT_NE(log.find("] the tick before\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] Assertion failed: laps >= 0 (race.cpp:12): laps went negative\n"), std::string::npos) << log;
}
