// The scanf-style reader over data streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/stream.h"
#include "support/test_support.h"

namespace {

// Every test reads a loose file by path; the search roots point at empty
// scratch folders so that building the file index touches nothing else.
struct scan_fixture : ::testing::Test {
    rvtest::temp_dir home, data;
    data_stream *stream = nullptr;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("RV_HOME", data.path.c_str(), 1);
    }
    void TearDown() override {
        if (stream) stream_close(stream);
    }
    data_stream *open_text(const std::string &text) {
        if (stream) stream_close(stream);
        std::string path = home.file("input.txt");
        EXPECT_TRUE(rvtest::write_file(path, text));
        stream = stream_open(path.c_str(), "rb");
        EXPECT_NE(stream, nullptr);
        return stream;
    }
};

// Destination kinds: i int32, h int16, f float, d double, L long double,
// s text, 2 two chars without terminator. Each destination starts filled
// with 0x55 bytes, so an untouched int reads 1431655765.
struct scan_case {
    const char *format;
    const char *input;
    int result;
    const char *kinds;
    const char *stored;  // the destinations, "|"-separated, "?" = don't care
    int next;            // stream_getc after the call
};

std::string describe(char kind, const unsigned char *b) {
    char out[128];
    switch (kind) {
    case 'i': std::snprintf(out, sizeof out, "%d", *(const int32_t *)b); break;
    case 'h': std::snprintf(out, sizeof out, "%d", *(const int16_t *)b); break;
    case 'f': std::snprintf(out, sizeof out, "%.9g", *(const float *)b); break;
    case 'd': std::snprintf(out, sizeof out, "%.17g", *(const double *)b); break;
    case 'L': std::snprintf(out, sizeof out, "%.21Lg", *(const long double *)b); break;
    case 's': return std::string((const char *)b, strnlen((const char *)b, 64));
    case '2': std::snprintf(out, sizeof out, "%c%c", b[0], b[1]); break;
    }
    return out;
}

const scan_case cases[] = {
    // Counting: a mismatch after a value, a literal that does not match, the end.
    {"%d %d", "5 x", 1, "ii", "5|1431655765", 'x'},
    {"%d,%d", "1;2", -1, "ii", "1|1431655765", ';'},
    {"%d", "", -1, "i", "1431655765", -1},
    {"%d", "  \n\t", -1, "i", "1431655765", -1},
    {"%d %d", "7", 1, "ii", "7|1431655765", -1},
    {"%d%u", "4 5", 1, "ii", "4|1431655765", ' '},
    // Bases and prefixes.
    {"%i", "0x1A", 1, "i", "26", -1},
    {"%i", "017", 1, "i", "15", -1},
    {"%i", "0", 1, "i", "0", -1},
    {"%i", "-0x10,", 1, "i", "-16", ','},
    {"%x", "0x1A", 1, "i", "0", 'x'},
    {"%X", "fF9", 1, "i", "4089", -1},
    {"%o", "0178", 1, "i", "15", '8'},
    {"%i", "0x", 0, "i", "1431655765", -1},
    {"%i", "z", 0, "i", "1431655765", 'z'},
    // Widths count the sign; a sign alone is no number.
    {"%3d", "-1234", 1, "i", "-12", '3'},
    {"%1d", "-5", 0, "i", "1431655765", '5'},
    {"%d", "+ ", 0, "i", "1431655765", ' '},
    {"%2d%d", "12345", 2, "ii", "12|345", -1},
    // Sizes and wrapping.
    {"%hd", "70000", 1, "h", "4464", -1},
    {"%d", "4294967297", 1, "i", "1", -1},
    {"%ld", "-2147483648", 1, "i", "-2147483648", -1},
    {"%*d %d", "1 2", 1, "i", "2", -1},
    // Floating point.
    {"%f", "1.5e3", 1, "f", "1500", -1},
    {"%f", "-.25", 1, "f", "-0.25", -1},
    {"%f", ".", 1, "f", "0", -1},
    {"%f", "1e", 1, "f", "1", -1},
    {"%f", "2.5E-2x", 1, "f", "0.0250000004", 'x'},
    {"%f", "e5", 0, "f", "?", -1},
    {"%f", "+", -1, "f", "?", -1},
    {"%3f", "1.2345", 1, "f", "1.20000005", '3'},
    {"%lf", "0.1", 1, "d", "0.10000000000000001", -1},
    {"%Lf", "0.1", 1, "L", "0.100000000000000000001", -1},
    {"%lf", "0e5000", 1, "d", "0", -1},
    {"%lf", "1e-5000", 1, "d", "0", -1},
    // Scan sets.
    {" %1[#]%*[^\n]", "#abc\nx", 1, "s", "#", '\n'},
    {" %1[#]%*[^\n]", "#\n", 1, "s", "#", '\n'},
    {" %1[#]%*[^\n]", "5", 0, "s", "?", '5'},
    {"%*[a-z]%n", "abc1", 0, "i", "3", '1'},
    {"%[]a]", "]a]b", 1, "s", "]a]", 'b'},
    {"%[a-]", "a-b", 1, "s", "a-", 'b'},
    {"%[-a]", "-ab", 1, "s", "-a", 'b'},
    {"%[^,]", "hello, x", 1, "s", "hello", ','},
    {"%3[a-z]", "abcdef", 1, "s", "abc", 'd'},
    {"%[", "abc", 0, "s", "?", 'a'},
    {"%[abc", "abc", 0, "s", "?", 'a'},
    {"%[a]", "", -1, "s", "?", -1},
    // Strings and characters.
    {"%5s", "abcdefg", 1, "s", "abcde", 'f'},
    {"%7s", "  ab cd", 1, "s", "ab", ' '},
    {"%c", " x", 1, "2", "?", 'x'},
    {"%2c", "a", -1, "2", "?", -1},
    {"%2c", "ab", 1, "2", "ab", -1},
    {"%d%2c", "1a", 1, "i2", "1|?", -1},
    // Literals, "%%" and counts.
    {"%%", "%a", 0, "", "", 'a'},
    {"%%", "x", -1, "", "", 'x'},
    {"a%d", "b1", -1, "i", "1431655765", 'b'},
    {"%d%n", "12 3", 1, "ii", "12|2", ' '},
    {"%d %hn", "12   3", 1, "ih", "12|5", '3'},
    {"%d%q", "9z", 1, "i", "9", 'z'},
    {"%d%", "9z", 1, "i", "9", 'z'},
};

}  // namespace

TEST_F(scan_fixture, ConversionTable) {
    for (const scan_case &c : cases) {
        SCOPED_TRACE(std::string("format \"") + c.format + "\" on \"" + c.input + "\"");
        data_stream *s = open_text(c.input);
        ASSERT_NE(s, nullptr);
        alignas(16) unsigned char dest[3][64];
        std::memset(dest, 0x55, sizeof dest);
        int r = stream_scanf(s, c.format, dest[0], dest[1], dest[2]);
        EXPECT_EQ(r, c.result);
        std::string stored;
        for (size_t k = 0; k < std::strlen(c.kinds); k++) {
            if (k) stored += "|";
            stored += describe(c.kinds[k], dest[k]);
        }
        // Compare only the destinations the row cares about.
        std::string want = c.stored;
        size_t wi = 0, si = 0;
        for (size_t k = 0; k < std::strlen(c.kinds); k++) {
            size_t we = want.find('|', wi), se = stored.find('|', si);
            std::string w = want.substr(wi, we == std::string::npos ? std::string::npos : we - wi);
            std::string g = stored.substr(si, se == std::string::npos ? std::string::npos : se - si);
            if (w != "?") {
                EXPECT_EQ(g, w) << "destination " << k;
            }
            wi = we == std::string::npos ? want.size() : we + 1;
            si = se == std::string::npos ? stored.size() : se + 1;
        }
        EXPECT_EQ(stream_getc(s), c.next);
    }
}

TEST_F(scan_fixture, CharacterConversionKeepsWhiteSpaceAndLongDoubleIsExtended) {
    data_stream *s = open_text(" x1e4000");
    char c = 0;
    ASSERT_EQ(stream_scanf(s, "%c", &c), 1);
    EXPECT_EQ(c, ' ');
    ASSERT_EQ(stream_scanf(s, "%c", &c), 1);
    EXPECT_EQ(c, 'x');
    long double big = 0;
    ASSERT_EQ(stream_scanf(s, "%Lf", &big), 1);
    EXPECT_GT(big, 1e3999L);  // far beyond a double
}

TEST_F(scan_fixture, MixesWithCharacterAndLineReads) {
    // The character that ended a conversion stays for the next reader.
    data_stream *s = open_text("12abc\n3.5 rest of line\n#tail");
    int32_t v = 0;
    ASSERT_EQ(stream_scanf(s, "%d", &v), 1);
    EXPECT_EQ(v, 12);
    char line[64];
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "abc\n");
    float f = 0;
    ASSERT_EQ(stream_scanf(s, "%f", &f), 1);
    EXPECT_FLOAT_EQ(f, 3.5f);
    char word[8];
    ASSERT_EQ(stream_scanf(s, "%7s", word), 1);
    EXPECT_STREQ(word, "rest");
    char rest[64] = {};
    EXPECT_EQ(stream_read(s, rest, 9), 9);
    EXPECT_STREQ(rest, " of line\n");
    EXPECT_EQ(stream_getc(s), '#');
}

TEST_F(scan_fixture, ReadIntAndCommentSkipping) {
    data_stream *s = open_text("  # first comment\n\t# second\n42 x\n#\n7 # trailing comment\n");
    EXPECT_EQ(stream_skip_comments(s), 0);
    EXPECT_EQ(stream_read_int(s), 42);
    EXPECT_EQ(stream_read_int(s), INT32_MIN);  // "x" is no number and stays
    EXPECT_EQ(stream_getc(s), 'x');
    // An empty comment line ends the skipping right after its "#".
    EXPECT_EQ(stream_skip_comments(s), 0);
    EXPECT_EQ(stream_read_int(s), 7);
    EXPECT_EQ(stream_skip_comments(s), 0);  // takes the comment after the 7 too
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_EQ(stream_read_int(s), INT32_MIN);
}

TEST_F(scan_fixture, BoundedWordNeverOverrunsItsBuffer) {
    std::string long_word(5000, 'w');
    data_stream *s = open_text("  " + long_word + " next");
    char buffer[16];
    std::memset(buffer, 0x7f, sizeof buffer);
    ASSERT_EQ(stream_scan_word(s, buffer, 8), 1);
    EXPECT_STREQ(buffer, "wwwwwww");
    EXPECT_EQ(buffer[8], 0x7f);
    EXPECT_EQ(stream_getc(s), 'w');  // the rest of the word stays
    char small[1];
    EXPECT_EQ(stream_scan_word(s, small, 1), 0);
    open_text("   ");
    EXPECT_EQ(stream_scan_word(stream, buffer, 8), -1);
}

TEST_F(scan_fixture, LargeTextParsesQuickly) {
    // Several megabytes of numbers, as a track object list would have.
    std::string text;
    for (int i = 0; i < 200000; i++) text += std::to_string(i) + " " + std::to_string(i) + ".5\n";
    data_stream *s = open_text(text);
    int32_t n = 0;
    float f = 0;
    long long sum = 0;
    int rows = 0;
    while (stream_scanf(s, "%d %f", &n, &f) == 2) {
        sum += n;
        rows++;
    }
    EXPECT_EQ(rows, 200000);
    EXPECT_EQ(sum, 199999LL * 200000 / 2);
    EXPECT_FLOAT_EQ(f, 199999.5f);
}
