/*
 * Exercises the common helpers: the console ring and its log output, allocation that ends the
 * process on failure, interned strings, heap sort, suffix replacement, the random generator and
 * the working set rule. Much of this lives in process-wide state, such as console, message_lines,
 * game_clock, the fatal cleanup hook and the generator, so tests set or clear what they depend on
 * before checking it. Sorting and random numbers are compared with the standard library's results.
 * Tests that read the log create log_capture first, write, close the log and only then read the
 * file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/util.h"
#include "platform/log.h"
#include "support/test_support.h"

// Lets the out-of-memory tests ask for an impossible size under the address
// sanitizer, which otherwise reports the request instead of returning null.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Points the log at a file of a fresh folder; must run before anything logs.
struct log_capture {
    rvtest::temp_dir dir;
    // Initialised from dir, so it has to stay declared after it. The constructor body then runs
    // with both ready.
    std::string path = dir.file("log.txt");
    log_capture() { setenv("DORL_LOGFILE", path.c_str(), 1); }
    // Reads the file anew on each call. Callers use log_close first, so that everything logged is
    // in the file.
    std::string text() { return rvtest::read_file(path); }
};

// The index is a slot of the ring, not an age. The copy ends at the slot's terminator, so
// leftovers behind it don't show here.
std::string ring_line(int index) { return console.lines[index]; }

}  // namespace

// --- console ring --------------------------------------------------------

TEST(Console, RingWrapsAtTheThousandAndFirstMessage) {
    console_clear();
    // Message i goes to slot (i - 1) % 1000. Number 1001 therefore replaces message 1 in slot 0,
    // slot 1 still holds message 2, and the write index ends at 1.
    for (int i = 1; i <= 1001; i++) console_printf("message %d", i);
    EXPECT_EQ(ring_line(0), "message 1001");
    EXPECT_EQ(ring_line(1), "message 2");
    EXPECT_EQ(ring_line(999), "message 1000");
    EXPECT_EQ(console.write_index, 1);
    // The newest line is the one before the write index.
    console_print("message 1002");
    EXPECT_EQ(ring_line(console.write_index - 1), "message 1002");
}

TEST(Console, LongTextIsCutInTheRingButWholeInTheLog) {
    log_capture log;
    log_printf("DORL_LOGFILE=%s", log.path.c_str());
    console_clear();
    std::string long_text(200, 'x');
    // The mark lies beyond the 127 characters a slot keeps, so finding the whole text in the log
    // proves that the log line isn't cut to the ring's width.
    long_text[150] = 'y';
    // A long line first fills a slot, then a short one reuses a slot that
    // held a longer text: no tail of the old text may survive.
    for (int i = 0; i < CONSOLE_LINES; i++) console_print(long_text.c_str());
    // The loop filled every slot once and brought the write index back to 0, so these two lines
    // replace long texts in slots 0 and 1. Slot 2 keeps its long one for the check of the cut.
    console_print("short\n");
    console_print("\033[31mred");

    EXPECT_EQ(ring_line(0), "short\n");  // a trailing newline stays part of the text
    EXPECT_EQ(ring_line(1), "\033[31mred");
    EXPECT_EQ(ring_line(2), long_text.substr(0, 127));
    EXPECT_EQ(console.lines[2][127], 0);

    log_close();
    std::string text = log.text();
    EXPECT_NE(text.find(long_text + "\n"), std::string::npos);
    EXPECT_NE(text.find("] short\n["), std::string::npos);  // no doubled line end
    // In the log, text that starts with a colour code gets a reset before the line end, so the
    // colour doesn't run into later lines. The ring keeps the text without it.
    EXPECT_NE(text.find("] \033[31mred\033[0m\n"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

TEST(Console, FormatCharactersInTextAreShownAsIs) {
    console_clear();
    // console_print takes finished text. Were it used as a format, "%s" and "%n" would fetch
    // arguments that don't exist.
    console_print("100% %s %n done");
    EXPECT_EQ(ring_line(0), "100% %s %n done");
    std::string big(3000, 'b');
    console_printf("%s!", big.c_str());
    EXPECT_EQ(ring_line(1), big.substr(0, 127));
}

TEST(Console, VisibleLinesAndDecay) {
    console_clear();
    message_lines = 5;
    game_clock = 100;
    for (int i = 0; i < 6; i++) console_printf("line %d", i);
    EXPECT_EQ(console.visible, 5);
    // Each message sets the deadline to two seconds after game_clock, here 100 + 2. The sixth
    // message doesn't raise the count past message_lines.
    EXPECT_DOUBLE_EQ(console.deadline, 102);

    // Run the frame loop's step at 1/128 s frames and note when lines drop.
    const double step = 1.0 / 128;
    std::vector<double> drops;
    for (double t = 100; t < 140; t += step) {
        game_clock = t;
        int before = console.visible;
        console_update_visible(t);
        if (console.visible < before) drops.push_back(t);
    }
    // At most one entry is noted per frame and the count started at 5, so five entries mean that
    // the lines went one at a time.
    ASSERT_EQ(drops.size(), 5u);
    EXPECT_GT(drops[0], 102);
    EXPECT_LE(drops[0], 102 + step);
    for (size_t i = 1; i < drops.size(); i++) {
        // After the first drop each further line holds for five seconds. The slack of two frames
        // is there because a drop can happen only when a frame is run, never exactly at the
        // deadline.
        EXPECT_GE(drops[i] - drops[i - 1], 5) << i;
        EXPECT_LE(drops[i] - drops[i - 1], 5 + 2 * step) << i;
    }
    EXPECT_EQ(console.visible, 0);

    // A new message during the decay shows one more line and holds for 2 s.
    console_clear();
    game_clock = 200;
    console_print("a");
    console_print("b");
    // 203 is past the deadline of 202, yet one call removes just one of the two lines.
    console_update_visible(203);
    EXPECT_EQ(console.visible, 1);
    game_clock = 204;
    console_print("c");
    EXPECT_EQ(console.visible, 2);
    // The message at 204 moves the deadline to 206, replacing the longer wait that the drop at 203
    // began. So 205.5 keeps both lines and 206.01 drops one.
    console_update_visible(205.5);
    EXPECT_EQ(console.visible, 2);
    console_update_visible(206.01);
    EXPECT_EQ(console.visible, 1);

    // A smaller setting caps the count.
    console_clear();
    message_lines = 2;
    for (int i = 0; i < 4; i++) console_print("x");
    EXPECT_EQ(console.visible, 2);
}

// --- allocation ----------------------------------------------------------

TEST(Alloc, ZeroBytesAndCopies) {
    // The C library may answer a request for 0 bytes with null. The wrappers must not take that
    // for a lack of memory, nor hand it to the caller.
    void *p = xmalloc(0);
    EXPECT_NE(p, nullptr);
    p = xrealloc(p, 0);
    EXPECT_NE(p, nullptr);
    p = xrealloc(p, 4096);
    std::memset(p, 1, 4096);
    std::free(p);

    char *copy = xstrdup("wheel.png");
    EXPECT_STREQ(copy, "wheel.png");
    std::free(copy);
    // Null passes through as null, so an optional string can be copied without a check.
    EXPECT_EQ(xstrdup(nullptr), nullptr);
}

namespace {
// Writes to stderr because that is the stream EXPECT_EXIT matches its pattern against.
void note_cleanup() { std::fputs("cleanup ran\n", stderr); }
void cleanup_that_runs_short() {
    std::fputs("cleanup ran\n", stderr);
    xmalloc(SIZE_MAX / 2);  // fails again: must not loop
}
}  // namespace

TEST(Alloc, OutOfMemoryRunsCleanupShowsMessageAndExits1) {
    // In this style the child runs the test program anew and goes through this test up to the
    // statement under check, so the cleanup hook set before it is in place there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    util_set_fatal_cleanup(note_cleanup);
    // The pattern also fixes the order: the cleanup runs before the message is shown.
    EXPECT_EXIT(xmalloc(SIZE_MAX / 2), testing::ExitedWithCode(1), "cleanup ran.*Out of virtual memory");
    EXPECT_EXIT(xrealloc(nullptr, SIZE_MAX / 2), testing::ExitedWithCode(1), "Out of virtual memory");
    util_set_fatal_cleanup(cleanup_that_runs_short);
    // The request inside the cleanup fails as well. The process still has to show its message and
    // exit with 1 instead of entering the cleanup again and again.
    EXPECT_EXIT(xmalloc(SIZE_MAX / 2), testing::ExitedWithCode(1), "cleanup ran.*Out of virtual memory");
    // Takes the hook out, so later tests don't inherit it and the direct call below shows that the
    // exit works without one.
    util_set_fatal_cleanup(nullptr);
    EXPECT_EXIT(out_of_memory(), testing::ExitedWithCode(1), "Out of virtual memory");
}

// --- interning -----------------------------------------------------------

TEST(Intern, EqualTextsShareOneCopy) {
    char buffer[32];
    std::strcpy(buffer, "@colors/white.png");
    const char *a = intern_string(buffer);
    EXPECT_NE(a, buffer);
    std::strcpy(buffer, "@colors/black.png");  // the caller's text may change
    EXPECT_STREQ(a, "@colors/white.png");
    EXPECT_EQ(intern_string("@colors/white.png"), a);
    EXPECT_NE(intern_string("@colors/White.png"), a);  // case counts
    EXPECT_EQ(intern_string(""), intern_string(""));

    // Many more names than the pool's first room: every pointer stays the
    // same through the growth.
    std::vector<const char *> first;
    // The temporary string is gone after each call, so the pointers stay usable only because the
    // pool holds its own copies. 300 names force it to grow along the way.
    for (int i = 0; i < 300; i++) first.push_back(intern_string(("name" + std::to_string(i)).c_str()));
    for (int i = 299; i >= 0; i--) {
        ASSERT_EQ(intern_string(("name" + std::to_string(i)).c_str()), first[i]) << i;
        ASSERT_EQ(std::string(first[i]), "name" + std::to_string(i));
    }
    EXPECT_EQ(intern_string("@colors/white.png"), a);
}

// --- heap sort -----------------------------------------------------------

namespace {
int compare_ints(const void *a, const void *b) {
    int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    // Gives -1, 0 or 1 without subtracting, since x - y can overflow for ints of opposite sign.
    return (x > y) - (x < y);
}
// Shared by all uses of compare_counting, so a test sets it to 0 before it counts.
int compare_calls = 0;
int compare_counting(const void *a, const void *b) {
    compare_calls++;
    return compare_ints(a, b);
}

// An odd-sized record: the sort moves whole elements of any size.
struct record7 {
    unsigned char key[3];
    unsigned char payload[4];
};
// Members made of bytes alone need no padding. An odd size shows up any code that moves elements
// in whole words.
static_assert(sizeof(record7) == 7);
// Packs the key with its first byte highest, so numeric order equals byte order: {1, 2, 3} becomes
// 65536 + 512 + 3 = 66051.
int key7(const record7 &r) { return r.key[0] << 16 | r.key[1] << 8 | r.key[2]; }
int compare_record7(const void *a, const void *b) {
    int x = key7(*static_cast<const record7 *>(a)), y = key7(*static_cast<const record7 *>(b));
    return (x > y) - (x < y);
}
}  // namespace

TEST(HeapSort, SmallCounts) {
    int one = 42;
    compare_calls = 0;
    // A null base is fine with a count of 0. Neither 0 nor 1 element has a pair to compare, so the
    // callback must not run at all.
    heap_sort(nullptr, 0, sizeof(int), compare_counting);
    heap_sort(&one, 1, sizeof(int), compare_counting);
    EXPECT_EQ(compare_calls, 0);
    EXPECT_EQ(one, 42);

    struct {
        int a, b, first, second;
    } pairs[] = {{2, 1, 1, 2}, {1, 2, 1, 2}, {5, 5, 5, 5}, {-1, 7, -1, 7}, {7, -1, -1, 7}};
    for (const auto &p : pairs) {
        int v[2] = {p.a, p.b};
        heap_sort(v, 2, sizeof(int), compare_ints);
        EXPECT_EQ(v[0], p.first) << p.a << "," << p.b;
        EXPECT_EQ(v[1], p.second) << p.a << "," << p.b;
    }
}

TEST(HeapSort, RandomTablesAgreeWithStdSort) {
    // The fixed seed makes a failing table come back on the next run.
    std::mt19937 gen(7);
    for (int n : {3, 4, 5, 16, 17, 100, 1000, 4097}) {
        for (int range : {3, 1000000}) {  // many duplicates, then few
            std::vector<int> v(n);
            // Shifts the values around zero, so negative ones are sorted too: a range of 3 gives
            // -1, 0 and 1.
            for (int &x : v) x = (int)(gen() % range) - range / 2;
            std::vector<int> expected = v;
            std::sort(expected.begin(), expected.end());
            heap_sort(v.data(), n, sizeof(int), compare_ints);
            ASSERT_EQ(v, expected) << "n " << n << " range " << range;
        }
    }
    for (int n : {2, 9, 333}) {
        std::vector<record7> v(n);
        for (int i = 0; i < n; i++) {
            // Three bytes from 0 to 3 allow just 64 keys, so the 333 records hold many equal ones.
            // Heap sort may reorder those, which is harmless here because equal keys have equal
            // payloads.
            for (unsigned char &c : v[i].key) c = (unsigned char)(gen() % 4);
            // The payload is a function of the key: it must travel with it.
            for (int j = 0; j < 4; j++) v[i].payload[j] = (unsigned char)(key7(v[i]) * 31 + j);
        }
        heap_sort(v.data(), n, sizeof(record7), compare_record7);
        for (int i = 0; i < n; i++) {
            if (i) {
                ASSERT_LE(key7(v[i - 1]), key7(v[i]));
            }
            for (int j = 0; j < 4; j++) ASSERT_EQ(v[i].payload[j], (unsigned char)(key7(v[i]) * 31 + j));
        }
    }
}

// --- suffixes ------------------------------------------------------------

TEST(ReplaceSuffix, Table) {
    struct {
        const char *name, *old_suffix, *new_suffix, *result;
    } cases[] = {
        {"bike.png", ".png", "_norm.png", "bike_norm.png"},
        {"@bikes/450sxf.seq", ".seq", "_spec.seq", "@bikes/450sxf_spec.seq"},
        {"decal.png", ".png", "", "decal"},
        {"decal.png", "", "_x", "decal.png_x"},
        {".png", ".png", ".ppm", ".ppm"},
        {"bike.PNG", ".png", "_norm.png", nullptr},  // exact comparison
        {"bike.png", ".ppm", "_norm.ppm", nullptr},
        {"png", ".png", "_norm.png", nullptr},  // suffix longer than the name
        {"", ".png", "x", nullptr},
        {"bike.png.gz", ".png", "_norm.png", nullptr},  // only at the end
    };
    for (const auto &c : cases) {
        // Null means that the name doesn't end in the old suffix. A match gives a new string that
        // the caller frees. An empty old suffix matches any name and so simply appends.
        char *r = replace_suffix(c.name, c.old_suffix, c.new_suffix);
        if (c.result) {
            ASSERT_NE(r, nullptr) << c.name;
            EXPECT_STREQ(r, c.result);
        } else {
            EXPECT_EQ(r, nullptr) << c.name << " " << c.old_suffix;
        }
        // Runs for the null results too, where free does nothing.
        std::free(r);
    }
}

// --- random numbers ------------------------------------------------------

TEST(Rng, ReferenceSequence) {
    rng_seed(5489);
    EXPECT_EQ(rng_next(), 3499211612u);
    rng_seed(5489);
    unsigned int v = 0;
    for (int i = 0; i < 10000; i++) v = rng_next();
    // The C++ standard names this same value for the 10000th draw of a default std::mt19937, which
    // ties the generator to the standard algorithm.
    EXPECT_EQ(v, 4123659995u);

    // Against the standard library's MT19937 over several regenerations of
    // the 624 words, for seeds with and without high bits.
    for (uint32_t seed : {0u, 1u, 19650218u, 0xffffffffu}) {
        rng_seed(seed);
        std::mt19937 ref(seed);
        // 624 * 3 + 5 = 1877 draws use up three full sets of words and go five into a fourth, so a
        // mistake in refilling the state would show.
        for (int i = 0; i < 624 * 3 + 5; i++) ASSERT_EQ(rng_next(), ref()) << "seed " << seed << " draw " << i;
    }
}

TEST(Rng, UnseededRunsAsTheDefaultSeed) {
    std::mt19937 ref;  // seeded 5489
    // Holds only while nothing in the process has seeded the generator or drawn from it. 700 draws
    // pass the first refill at 624.
    for (int i = 0; i < 700; i++) ASSERT_EQ(rng_next(), ref()) << i;
}

// --- working set ---------------------------------------------------------

TEST(WorkingSet, RangeRule) {
    // Both limits are the physical memory less 32 MiB, with low capped at 1024 MiB and high at
    // 2016 MiB. 1536 MiB leaves 1504, so low becomes 1024 and high stays 1504. The caps have to
    // apply before the result is narrowed to 32 bits: 64 GiB is 2^36, whose low 32 bits are all
    // zero.
    const uint64_t MiB = 1024 * 1024;
    struct {
        uint64_t physical;
        int applies;
        uint64_t low, high;
    } cases[] = {
        {48 * MiB, 0, 0, 0},
        {64 * MiB - 1, 0, 0, 0},
        {64 * MiB, 1, 32 * MiB, 32 * MiB},
        {512 * MiB, 1, 480 * MiB, 480 * MiB},
        {1056 * MiB, 1, 1024 * MiB, 1024 * MiB},
        {1536 * MiB, 1, 1024 * MiB, 1504 * MiB},
        {2048 * MiB, 1, 1024 * MiB, 2016 * MiB},
        {64 * 1024 * MiB, 1, 1024 * MiB, 2016 * MiB},
    };
    for (const auto &c : cases) {
        // The 7s are markers: when the rule doesn't apply, both outputs must be left as they were.
        uint32_t low = 7, high = 7;
        ASSERT_EQ(working_set_range(c.physical, &low, &high), c.applies) << c.physical;
        if (c.applies) {
            EXPECT_EQ(low, c.low) << c.physical;
            EXPECT_EQ(high, c.high) << c.physical;
        } else {
            EXPECT_EQ(low, 7u);
            EXPECT_EQ(high, 7u);
        }
    }
}

TEST(WorkingSet, LogLines) {
    log_capture log;
    log_printf("DORL_LOGFILE=%s", log.path.c_str());
    set_working_set_for(48ull << 20);
    // 4 GiB is past both caps, so the logged range is 1024 MiB to 2016 MiB, written in bytes.
    set_working_set_for(4ull << 30);
    set_working_set();  // this machine: one of the outcomes, never a crash
    log_close();
    std::string text = log.text();
    // find returns the first match, so lines that the last call adds further down don't disturb
    // the order checked below.
    size_t left = text.find("] Working set left alone - less than 64 MB physical memory\n");
    size_t range = text.find("] Setting working set range to 1073741824 - 2113929216\n");
    size_t done = text.find("] Working set successfully updated\n");
    ASSERT_NE(left, std::string::npos) << text;
    ASSERT_NE(range, std::string::npos) << text;
    ASSERT_NE(done, std::string::npos) << text;
    EXPECT_LT(left, range);
    EXPECT_LT(range, done);
}
