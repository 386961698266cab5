// The log file (naming, modes, commands, flushing, prefix, whole lines across threads),
// the platform options and the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "support/test_support.h"

namespace {

// Exercises the log through its one entry point, log_printf, then the option lookup and the clock,
// mostly by reading back the file that was written. The first log call of a process settles
// whether and where the log is written, and option text is read once, so the tests that depend on
// either count on a process where nothing has been logged or looked up yet. They therefore set or
// clear the environment variables before the first call. Small helpers split the file into lines,
// strip the time prefix and time a wait; the clock tests check lower bounds on every timing but
// upper bounds on the quickest only.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text of a log line after its "[h:mm:ss.cc] " prefix; empty when the
// prefix is missing.
std::string after_prefix(const std::string &line) {
    // The hours may have any number of digits, while the other fields have exactly two. The anchor
    // makes the match start at 0, so its length is also where the text begins.
    static const std::regex prefix(R"(^\[\d+:\d\d:\d\d\.\d\d\] )");
    std::smatch m;
    if (!std::regex_search(line, m, prefix)) return "";
    return line.substr(m.length());
}

// How long `wait` takes in milliseconds of the log's clock, at its quickest:
// it is timed again, up to five times in all, while it took `within` or
// longer. A loaded machine can hold the process back during one timing,
// hardly during five in a row, while a wait that really is too long is so
// every time: an upper bound is checked on the quickest. Every timing is
// handed to `each` first, for the bounds that hold every time (a wait is
// never shorter for the load).
template <class Wait, class Each>
int64_t quickest_ms(int64_t within, Wait wait, Each each) {
    // Starts at the largest value so that the first attempt runs whatever the limit is.
    int64_t quickest = INT64_MAX;
    for (int attempt = 0; attempt < 5 && quickest >= within; attempt++) {
        int64_t start = time_now_ms();
        wait();
        int64_t took = time_now_ms() - start;
        each(took);
        quickest = std::min(quickest, took);
    }
    return quickest;
}

}  // namespace

TEST(LogPrefix, FormatsHoursMinutesSecondsHundredths) {
    struct {
        int64_t ms;
        const char *expected;
    } cases[] = {
        {3723456, "[1:02:03.45] "}, {0, "[0:00:00.00] "},           {59999, "[0:00:59.99] "},
        {3599990, "[0:59:59.99] "}, {360000000, "[100:00:00.00] "},
    };
    for (auto &c : cases) {
        char buffer[64];
        // Splits milliseconds into seconds and microseconds: 3723456 becomes 3723 and 456000. The
        // expected "[1:02:03.45] " shows that the hundredths are cut, not rounded to 46.
        int n = log_format_prefix(buffer, sizeof buffer, (int)(c.ms / 1000), (int)(c.ms % 1000) * 1000);
        EXPECT_EQ(std::string(buffer), c.expected) << c.ms;
        // The result is the number of characters written, without the terminating zero.
        EXPECT_EQ(n, (int)strlen(c.expected));
    }
}

TEST(LogNaming, DoubleGreaterThanAppendsToTheNamedFile) {
    rvtest::temp_dir dir;
    // Both variables take precedence over what a naming message asks for, so they must be gone for
    // ">>" to decide.
    unsetenv("DORL_LOGFILE");
    unsetenv("DORL_LOGFILE_FLAGS");
    ASSERT_TRUE(rvtest::write_file(dir.file("a.log"), "earlier run\n"));
    log_printf("DORL_LOGFILE=>>%s", dir.file("a.log").c_str());
    log_printf("hello %d\n", 42);
    log_close();
    auto lines = lines_of(rvtest::read_file(dir.file("a.log")));
    // The old line, then two lines the log adds on opening (file name and banner), then the
    // message. The name is logged without its ">>".
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_EQ(after_prefix(lines[1]), "Logfile \"" + dir.file("a.log") + "\" opened");
    EXPECT_EQ(after_prefix(lines[2]), "DORL 0.31");
    EXPECT_EQ(after_prefix(lines[3]), "hello 42");
    // The naming message itself is never written.
    EXPECT_EQ(rvtest::read_file(dir.file("a.log")).find("DORL_LOGFILE="), std::string::npos);
}

TEST(LogNaming, SingleGreaterThanOverwrites) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    ASSERT_TRUE(rvtest::write_file(dir.file("c.log"), "old contents\n"));
    log_printf("DORL_LOGFILE=>%s", dir.file("c.log").c_str());
    log_printf("new\n");
    log_close();
    std::string text = rvtest::read_file(dir.file("c.log"));
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    EXPECT_NE(text.find("] new\n"), std::string::npos);
}

TEST(LogNaming, EnvironmentOverridesTheNamingMessage) {
    rvtest::temp_dir dir;
    setenv("DORL_LOGFILE", dir.file("b.log").c_str(), 1);
    log_printf("DORL_LOGFILE=%s", dir.file("ignored.log").c_str());
    log_printf("to b\n");
    log_close();
    EXPECT_FALSE(rvtest::file_exists(dir.file("ignored.log")));
    auto lines = lines_of(rvtest::read_file(dir.file("b.log")));
    // Opening line, banner and "to b": the naming message lost to the variable, yet it is still
    // taken as one and not written.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(after_prefix(lines[2]), "to b");
}

TEST(LogNaming, FlagsVariableReplacesTheOpenMode) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    // The ">" in the message below would empty the file; the "a" given here wins, so the old text
    // stays.
    setenv("DORL_LOGFILE_FLAGS", "a", 1);
    ASSERT_TRUE(rvtest::write_file(dir.file("d.log"), "kept\n"));
    log_printf("DORL_LOGFILE=>%s", dir.file("d.log").c_str());
    log_printf("added\n");
    log_close();
    std::string text = rvtest::read_file(dir.file("d.log"));
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the file begins with the old text.
    EXPECT_EQ(text.rfind("kept\n", 0), 0u);
    EXPECT_NE(text.find("] added\n"), std::string::npos);
}

TEST(LogNaming, FirstMessageThatNamesNothingLeavesTheRunWithoutALog) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    log_printf("not a naming message\n");
    // The log is settled for the run: a later naming message opens nothing.
    log_printf("DORL_LOGFILE=%s", dir.file("late.log").c_str());
    log_printf("dropped\n");
    log_close();
    EXPECT_FALSE(rvtest::file_exists(dir.file("late.log")));
}

TEST(LogNaming, FirstMessageIsWrittenAfterTheBannerWhenTheVariableNamesTheFile) {
    rvtest::temp_dir dir;
    setenv("DORL_LOGFILE", dir.file("e.log").c_str(), 1);
    log_printf("first words\n");
    log_close();
    auto lines = lines_of(rvtest::read_file(dir.file("e.log")));
    // Unlike the case without the variable, a first message that names nothing is kept here,
    // because the file is already known.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(after_prefix(lines[1]), "DORL 0.31");
    EXPECT_EQ(after_prefix(lines[2]), "first words");
}

TEST(LogNaming, UnopenableFileDropsEverythingQuietly) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    // The call still returns 1 when the file can't be opened, and the missing folders are not
    // created.
    EXPECT_EQ(log_printf("DORL_LOGFILE=%s", dir.file("missing/dir/x.log").c_str()), 1);
    log_printf("nowhere\n");
    log_close();
    EXPECT_FALSE(rvtest::file_exists(dir.file("missing/dir/x.log")));
}

TEST(LogClose, NullFormatClosesAndLaterMessagesGoNowhere) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    log_printf("DORL_LOGFILE=%s", dir.file("f.log").c_str());
    log_printf("before\n");
    // A null format closes the log for good. The file is read below without log_close, since this
    // call has already done its work.
    log_printf(nullptr);
    log_printf("after\n");
    log_printf("DORL_LOGFILE=%s", dir.file("f.log").c_str());  // not reopened
    log_printf("after again\n");
    std::string text = rvtest::read_file(dir.file("f.log"));
    EXPECT_NE(text.find("] before\n"), std::string::npos);
    EXPECT_EQ(text.find("after"), std::string::npos);
}

TEST(LogClose, NullFormatAsTheVeryFirstCallIsHarmless) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    // Even this call settles the log for the run, which is why the naming message after it opens
    // nothing.
    log_printf(nullptr);
    log_printf("DORL_LOGFILE=%s", dir.file("g.log").c_str());
    log_printf("x\n");
    EXPECT_FALSE(rvtest::file_exists(dir.file("g.log")));
}

TEST(LogCommands, NoFlushHoldsMessagesBackAndFlushWritesThemAtOnce) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    std::string path = dir.file("h.log");
    log_printf("DORL_LOGFILE=%s", path.c_str());
    log_printf("flushed\n");
    EXPECT_NE(rvtest::read_file(path).find("] flushed\n"), std::string::npos);
    // A command is a format that starts with the byte 0x13. This one stops the flush after each
    // message, so the next text is not yet in the file when it is read straight afterwards.
    log_printf(
        "\x13"
        "NOFLUSH");
    log_printf("buffered\n");
    EXPECT_EQ(rvtest::read_file(path).find("buffered"), std::string::npos);
    // The literal has to stay split: F is a hex digit, so in one piece the escape would be read as
    // \x13F and swallow the first letter of the command.
    log_printf(
        "\x13"
        "FLUSH");
    log_printf("flushed again\n");
    std::string text = rvtest::read_file(path);
    EXPECT_NE(text.find("] buffered\n"), std::string::npos);
    EXPECT_NE(text.find("] flushed again\n"), std::string::npos);
    // Commands are never written, and unknown ones do nothing.
    log_printf(
        "\x13"
        "NOFLUSHX");
    // Had NOFLUSHX been taken for NOFLUSH by its beginning, this message would be held back and
    // missing from the read below.
    log_printf("still flushed\n");
    text = rvtest::read_file(path);
    EXPECT_NE(text.find("] still flushed\n"), std::string::npos);
    EXPECT_EQ(text.find("FLUSH"), std::string::npos);
}

TEST(LogCommands, WithFlushingOffEachMessageStillReachesTheFileWithoutAnotherOne) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    std::string path = dir.file("n.log");
    log_printf("DORL_LOGFILE=%s", path.c_str());
    log_printf(
        "\x13"
        "NOFLUSH");
    // A game that runs on, or dies, with nothing more to log: each message
    // is written out by the log itself, the later one after the first was.
    for (const char *text : {"first of the race", "later in the race"}) {
        SCOPED_TRACE(text);
        log_printf("%s\n", text);
        bool seen = false;
        // Polls every 10 ms, up to 3000 times, so the log has at least 30 seconds to write the
        // message before the test gives up.
        for (int polls = 0; polls < 3000 && !seen; polls++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            seen = rvtest::read_file(path).find(std::string("] ") + text + "\n") != std::string::npos;
        }
        EXPECT_TRUE(seen);
    }
}

TEST(LogCommands, TextPassedThroughAFormatIsNeverACommand) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    std::string path = dir.file("i.log");
    log_printf("DORL_LOGFILE=%s", path.c_str());
    // Only the format itself is looked at for a command, and here that is "%s". If the expanded
    // text counted, the next message would be held back and the read would miss it.
    log_printf("%s",
               "\x13"
               "NOFLUSH");  // e.g. a chat line from another player
    log_printf("visible at once\n");
    EXPECT_NE(rvtest::read_file(path).find("] visible at once\n"), std::string::npos);
}

TEST(LogError, LogsTheTextAndKeepsItsOwnCopy) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    std::string path = dir.file("j.log");
    log_printf("DORL_LOGFILE=%s", path.c_str());
    EXPECT_STREQ(log_last_error(), "Unknown");
    {
        std::string text = "Can't create window!";
        log_error(text.c_str());
        // Overwrites the text at the same length, so a log that had kept only the pointer would
        // now report x's.
        text.assign(text.size(), 'x');  // the caller's buffer changes or goes
    }
    EXPECT_STREQ(log_last_error(), "Can't create window!");
    EXPECT_NE(rvtest::read_file(path).find("] Error: Can't create window!\n"), std::string::npos);
}

TEST(LogThreads, LinesStayWholeWhenThreadsWriteTogether) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    std::string path = dir.file("k.log");
    log_printf("DORL_LOGFILE=%s", path.c_str());
    log_printf(
        "\x13"
        "NOFLUSH");
    const int threads = 4, per_thread = 400;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([t] {
            // Each thread has its own letter and length (100, 137, 174 and 211 characters), so a
            // line mixed from two threads can't match the text rebuilt below.
            std::string filler(100 + t * 37, (char)('a' + t));
            for (int i = 0; i < per_thread; i++) log_printf("thread %d line %d %s\n", t, i, filler.c_str());
        });
    // All threads must be done before the log is closed, as messages after that are dropped and
    // the count would fall short.
    for (auto &th : pool) th.join();
    log_close();
    std::vector<int> next(threads, 0);
    int written = 0;
    for (auto &line : lines_of(rvtest::read_file(path))) {
        std::string text = after_prefix(line);
        ASSERT_FALSE(text.empty()) << "line without its prefix: " << line;
        int t = -1, i = -1;
        // Skips the opening line and the banner, which carry the prefix but no thread number.
        if (sscanf(text.c_str(), "thread %d line %d", &t, &i) != 2) continue;
        ASSERT_TRUE(t >= 0 && t < threads);
        std::string expected =
            "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(100 + t * 37, 'a' + t);
        ASSERT_EQ(text, expected);
        EXPECT_EQ(i, next[t]++);  // each thread's lines in its own order
        written++;
    }
    // 4 threads of 400 lines make 1600; a lost line shows up here even if the rest are whole.
    EXPECT_EQ(written, threads * per_thread);
}

TEST(LogMessages, LongMessagesAreWrittenInFull) {
    rvtest::temp_dir dir;
    unsetenv("DORL_LOGFILE");
    std::string path = dir.file("l.log");
    log_printf("DORL_LOGFILE=%s", path.c_str());
    std::string big(5000, 'z');
    log_printf("%s\n", big.c_str());
    log_close();
    // The end of the prefix, all 5000 characters and the newline must be adjacent, so a cut or
    // split message fails.
    EXPECT_NE(rvtest::read_file(path).find("] " + big + "\n"), std::string::npos);
}

TEST(Options, ValuesDefaultsAndWarnings) {
    rvtest::temp_dir dir;
    // Warnings about options go to the log, so its file is named before the first lookup.
    setenv("DORL_LOGFILE", dir.file("o.log").c_str(), 1);
    // The longer name dinputsticksonly stands before dinput, so a lookup that matched only the
    // beginning of a name would stop at the wrong entry. Text outside the brackets is passed over.
    setenv("DORL_OPTIONS",
           "[dsnd:maybe] [sound-rate:44100x] xx[dinputsticksonly:no] [dinput:off] junk [threaded:on]"
           "[waveout:yes][sound-channels:][sound-mixahead: -5][fullscreen:YES][big:99999999999]",
           1);
    struct {
        const char *name;
        bool is_bool;
        int default_value, expected;
        bool warns;
    } cases[] = {
        {"dsnd", true, 1, 1, true},                  // unrecognised: the default
        {"sound-rate", false, 22050, 44100, false},  // trailing characters ignored
        {"dinputsticksonly", true, 1, 0, false},
        {"dinput", true, 1, 0, false},
        {"threaded", true, 0, 1, false},
        {"waveout", true, 0, 1, false},
        {"sound-channels", false, 16, 16, true},    // empty value: warning and default
        {"sound-mixahead", false, 125, -5, false},  // blanks and a sign
        {"fullscreen", true, 0, 0, true},           // values are case sensitive
        {"big", false, 1, 2147483647, false},
        {"absent", true, 1, 1, false},
        {"absent-int", false, 7, 7, false},
    };
    for (auto &c : cases) {
        int got = c.is_bool ? option_bool(c.name, c.default_value) : option_int(c.name, c.default_value);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    log_close();
    std::string log = rvtest::read_file(dir.file("o.log"));
    for (auto &c : cases) {
        // The newline ends the name, so a warning for a longer name can't count for a shorter one.
        // Options that are absent give their default without a warning.
        bool warned = log.find("] unrecognized setting for " + std::string(c.name) + "\n") != std::string::npos;
        EXPECT_EQ(warned, c.warns) << c.name;
    }
}

TEST(Options, TextIsReadOnceAndAMissingVariableMeansDefaults) {
    unsetenv("DORL_OPTIONS");
    EXPECT_EQ(option_bool("threaded", 0), 0);
    // Set after the first lookup, so it has no effect: the missing variable was already taken as
    // empty options.
    setenv("DORL_OPTIONS", "[threaded:on]", 1);
    EXPECT_EQ(option_bool("threaded", 0), 0);
}

TEST(Options, NamesAreCutAtSixtyCharacters) {
    std::string name(60, 'n');
    setenv("DORL_OPTIONS", ("[" + name + ":7]").c_str(), 1);
    // The 64 characters asked for are cut to the 60 n's, which match the entry, so 7 comes back
    // and not the default 1.
    EXPECT_EQ(option_int((name + "tail").c_str(), 1), 7);
}

TEST(Clock, TimeNowGivesWholeMillisecondsThatAdvance) {
    // The advance is timed with time_now itself: the quickest of a few
    // 30 ms sleeps stays within a second.
    int64_t quickest = INT64_MAX;
    for (int attempt = 0; attempt < 5 && quickest >= 1000000; attempt++) {
        int s0, us0, s1, us1;
        EXPECT_EQ(time_now(&s0, &us0), 1);
        sleep_for(0, 30000);
        time_now(&s1, &us1);
        // The microseconds are whole milliseconds, so their last three digits are zero.
        EXPECT_EQ(us0 % 1000, 0);
        EXPECT_TRUE(us0 >= 0 && us0 < 1000000);
        // Works across a change of second: from 5 s 990000 us to 6 s 20000 us is 1000000 - 970000
        // = 30000 us.
        int64_t elapsed = ((int64_t)s1 - s0) * 1000000 + (us1 - us0);
        EXPECT_GE(elapsed, 30000);
        quickest = std::min(quickest, elapsed);
    }
    EXPECT_LT(quickest, 1000000);
}

TEST(Clock, SleepForWaitsAtLeastTheTimeAsked) {
    struct {
        int s, us;
        int64_t at_least_ms;
    } cases[] = {{0, 20000, 20}, {0, 1500, 1}, {1, 0, 1000}, {0, 999999, 999}};
    for (auto &c : cases) {
        int64_t quickest = quickest_ms(
            c.at_least_ms + 500, [&] { sleep_for(c.s, c.us); },
            [&](int64_t took) { EXPECT_GE(took, c.at_least_ms) << c.s << "s " << c.us << "us"; });
        EXPECT_LT(quickest, c.at_least_ms + 500) << c.s << "s " << c.us << "us";
    }
}

TEST(Clock, HalfAMillisecondWaitsForTheClockToTick) {
    // Repeated so that the sleeps begin at different points within a millisecond; even one begun
    // just after a tick must last until the clock has moved on.
    for (int i = 0; i < 20; i++) {
        // The limit is 51 because timings are retried while they reach it, which matches the check
        // for at most 50 below.
        int64_t quickest = quickest_ms(
            51, [] { sleep_for(0, 500); }, [](int64_t took) { EXPECT_GE(took, 1); });
        EXPECT_LE(quickest, 50);
    }
}

TEST(Clock, NegativeOrZeroSleepsReturnAtOnce) {
    // All three calls are timed together, and there is no lower bound to check, so the second
    // function does nothing.
    int64_t quickest = quickest_ms(
        50,
        [] {
            sleep_for(-5, 0);
            sleep_for(0, -1000);
            sleep_for(0, 0);
        },
        [](int64_t) {});
    EXPECT_LT(quickest, 50);
}
