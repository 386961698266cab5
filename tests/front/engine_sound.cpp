// Engine sound: the pipe bands, the ".braap" and "SOUNDTABLE" readers with
// their sharing and their failures, the description lookup from real bikes,
// and the synthesis into a stream of the read-back recorder, which the tests
// advance block by block so that play positions are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/util.h"
#include "front/engine_sound.h"
#include "platform/audio.h"
#include "platform/mixer.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/vehicle_fixture.h"
#include "vehicle/world.h"

namespace {

// The bike test plays one block for each 1/128 s physics step, so sound time and simulated time
// stay together: 88320 / 128 = 690.
const int block_frames = 690;  // one 1/128 s block of the recorder at 88320 Hz

// The sample data as the second root, a scratch home for the test's own files.
struct sound_test : ::testing::Test {
    // Each test gets its own folder, so files written by put cannot leak from one test into the
    // next.
    rvtest::temp_dir home;
    void SetUp() override {
        vtest::use_roots(home.path, rvtest::data_dir());
        console_clear();
    }
    // engine_sounds and app_audio are globals and outlive the fixture, so every test has to leave
    // them empty. The samples go first, while the device they were made on is still open, and the
    // cache goes last because the blocks in the slots point at its tables and sample data.
    void TearDown() override {
        for (engine_sound_state &s : engine_sounds)
            if (s.sample) {
                sample_free(s.sample);
                s.sample = nullptr;
            }
        if (app_audio) audio_close(app_audio);
        app_audio = nullptr;
        engine_sound_cache_free();
    }
    // A file under the home folder, named "@" + name.
    void put(const std::string &name, const std::string &bytes) {
        // ASSERT_TRUE returns from put alone, so after a failed write the calling test is marked
        // as failed but still runs on.
        ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/" + name), bytes));
    }
    void open_recorder() {
        app_audio = audio_open_readback(nullptr, 88320, block_frames);
        ASSERT_NE(app_audio, nullptr);
    }
    // A block parsed from the text, starting from the four-stroke engine.
    engine_sound_block parse(const std::string &text) {
        // Every call overwrites the same file, so a test can parse several texts one after another
        // without an older text showing through.
        put("test.braap", text);
        // A copy is parsed into, because the built-in block is shared and other tests compare
        // against it. Whatever the text leaves out therefore keeps its four-stroke value.
        engine_sound_block b = *engine_sound_builtin_block(ENGINE_BLOCK_FOUR_STROKE);
        data_stream *s = stream_open("@test.braap", "rb");
        // A fatal assertion needs a function returning void, so this one only records the failure
        // and the if below keeps a null stream from being used.
        EXPECT_NE(s, nullptr);
        if (s) {
            engine_sound_parse_description(&b, s);
            stream_close(s);
        }
        return b;
    }
};

// Packs samples low byte first, whatever the byte order of the host. Going through uint16_t makes
// the shift of a negative sample well defined: -2000 is 0xF830 and gives the bytes 30 F8.
std::string raw16(const std::vector<int16_t> &v) {
    std::string bytes;
    for (int16_t x : v) {
        bytes += (char)((uint16_t)x & 0xff);
        bytes += (char)((uint16_t)x >> 8);
    }
    return bytes;
}

// Looks at the bytes the mixer plays, which are separate from the float ring in the slot. One byte
// is one sample, and 128 is silence.
const uint8_t *stream_bytes(const engine_sound_state &s) { return mixer_sample_bytes((const mixer_sample *)s.sample); }

// The listener stands at the origin with +x on the right, so a source at positive x pans right.
const engine_sound_listener still_listener = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
// Serves both as a position and as a velocity. Used for both it puts the source right at the
// listener, where neither distance nor motion changes the sound.
const float at_rest[3] = {0, 0, 0};

}  // namespace

// ---- Pipe ---------------------------------------------------------------------

TEST(EngineSoundPipe, BandsFromLengthSpreadAndGain) {
    // The delay is an offset into the ring, so a longer pipe gives a smaller number: 32633 for
    // length 1.75 but 32382 for length 5. The spread shortens the pipe towards the last band,
    // which raises the delay from 32382 to 32453. The gain is shared out over the bands, -0.85 /
    // 16 = -0.053125, so a range of one band gets the plain length and the whole -0.85.
    struct band_case {
        float length, spread, gain;
        int first, last;
        int band;
        int delay;
        float band_gain;
    } cases[] = {
        {5.0f, 0.918207f, -0.85f, 0, 15, 0, 32382, -0.053125f},
        {5.0f, 0.918207f, -0.85f, 0, 15, 1, 32386, -0.053125f},
        {5.0f, 0.918207f, -0.85f, 0, 15, 15, 32453, -0.053125f},
        {1.75f, 0.3f, -0.75f, 0, 15, 0, 32633, -0.046875f},
        {1.75f, 0.3f, -0.75f, 0, 15, 15, 32656, -0.046875f},
        {5.0f, 0.918207f, -0.85f, 7, 7, 7, 32382, -0.85f},
        // Out of range bands are clamped: 20..30 is band 15 alone.
        {5.0f, 0.918207f, -0.85f, 20, 30, 15, 32382, -0.85f},
    };
    for (const band_case &c : cases) {
        // Starting from zero for each case keeps a band that was not set from passing on the
        // values of the case before.
        engine_sound_block b = {};
        set_pipe_bands(&b, c.length, c.spread, c.gain, c.first, c.last);
        EXPECT_EQ(b.pipe_delays[c.band], c.delay) << c.length << " band " << c.band;
        EXPECT_FLOAT_EQ(b.pipe_gains[c.band], c.band_gain) << c.length << " band " << c.band;
    }
}

TEST(EngineSoundPipe, ReversedBandsSetOnlyTheFirst) {
    engine_sound_block b = {};
    // Recognisable values, different in each band, show afterwards which bands were touched.
    for (int i = 0; i < ENGINE_SOUND_PIPE_BANDS; i++) b.pipe_delays[i] = 1000 + i, b.pipe_gains[i] = 0.5f;
    // With first 10 and last 3 the range counts as the single band 10, which gets the undivided
    // gain just as 7 to 7 does.
    set_pipe_bands(&b, 5.0f, 0.918207f, -0.85f, 10, 3);
    for (int i = 0; i < ENGINE_SOUND_PIPE_BANDS; i++) {
        if (i == 10) {
            EXPECT_EQ(b.pipe_delays[i], 32382);
            EXPECT_FLOAT_EQ(b.pipe_gains[i], -0.85f);
        } else {
            EXPECT_EQ(b.pipe_delays[i], 1000 + i) << i;
            EXPECT_EQ(b.pipe_gains[i], 0.5f) << i;
        }
    }
}

TEST(EngineSoundPipe, ExtremeLengthsStayInsideTheRing) {
    engine_sound_block b = {};
    // A huge length would push the delay far below zero and a negative one would push it past the
    // end, so both are held at the limits, 0 and ENGINE_SOUND_RING. The length is also far outside
    // the range of int, so the limit has to hold before a conversion could overflow.
    set_pipe_bands(&b, 1e30f, 1.0f, -0.5f, 0, 15);
    for (int i = 0; i < 16; i++) EXPECT_EQ(b.pipe_delays[i], 0);
    set_pipe_bands(&b, -50.0f, 1.0f, -0.5f, 0, 15);
    for (int i = 0; i < 16; i++) EXPECT_EQ(b.pipe_delays[i], ENGINE_SOUND_RING);
}

TEST(EngineSoundPipe, BuiltInBlocks) {
    const engine_sound_block *four = engine_sound_builtin_block(ENGINE_BLOCK_FOUR_STROKE);
    const engine_sound_block *two = engine_sound_builtin_block(ENGINE_BLOCK_TWO_STROKE);
    const engine_sound_block *fifty = engine_sound_builtin_block(ENGINE_BLOCK_50CC);
    // The same delay as length 5 with spread 0.918207 gives at band 0; the two-stroke's 32656 is
    // that of length 1.75 with spread 0.3 at band 15.
    EXPECT_EQ(four->pipe_delays[0], 32382);
    EXPECT_EQ(two->pipe_delays[15], 32656);
    // A four-stroke fires once in two revolutions and a two-stroke in every one. The firing rates
    // expected further down follow from these factors.
    EXPECT_FLOAT_EQ(four->cycles_per_revolution, 0.5f);
    EXPECT_FLOAT_EQ(two->cycles_per_revolution, 1.0f);
    EXPECT_FLOAT_EQ(fifty->high_torque, 1.5f);
    EXPECT_FLOAT_EQ(two->high_torque, 3.5f);
    // The 50cc block plays the very same table as the two-stroke; of the values checked here only
    // the upper torque sets them apart.
    EXPECT_EQ(fifty->table, two->table);
    // One row, columns at load 0 and 1; the quiet cell is a quarter of the full one.
    const sound_table *t = four->table;
    // These two are fatal because the cells are indexed right after them.
    ASSERT_EQ(t->rows, 1);
    ASSERT_EQ(t->columns, 2);
    EXPECT_EQ(t->cells[0].sample_count, 1024);
    EXPECT_EQ(t->cells[1].period, 1);
    EXPECT_FLOAT_EQ(t->cells[1].column_key, 1.0f);
    // A step of 97 samples the 1024 values at 11 places, from 0 to 970.
    for (int i = 0; i < 1024; i += 97) EXPECT_FLOAT_EQ(t->cells[0].samples[i], t->cells[1].samples[i] * 0.25f) << i;
    // The two-stroke pulse is over after the first quarter.
    EXPECT_EQ(two->table->cells[1].samples[600], 0.0f);
    EXPECT_NE(two->table->cells[1].samples[100], 0.0f);
}

// ---- Descriptions ---------------------------------------------------------------

TEST_F(sound_test, PipeLineTakesTheDefaultsOfMissingValues) {
    // Only the length is given, so the spread and the gain are the defaults: band 15 lies 71 above
    // band 0, as it does for length 5, and -0.85 is shared by 16 bands.
    engine_sound_block b = parse("pipe 3\n");
    EXPECT_EQ(b.pipe_delays[0], 32537);
    EXPECT_EQ(b.pipe_delays[15], 32608);
    EXPECT_FLOAT_EQ(b.pipe_gains[0], -0.85f / 16);
    // No pipe line: no echo at all. A pipe without numbers is no pipe line.
    for (const char *text : {"minrpm 1200\n", "pipe\n", "pipe x 2\n", " pipe 3\n"}) {
        b = parse(text);
        for (int i = 0; i < 16; i++) EXPECT_EQ(b.pipe_gains[i], 0.0f) << text;
    }
}

TEST_F(sound_test, DescriptionLines) {
    std::string hundred_and_one = "scale";
    // One number more than the list holds: the count has to stop at 100 with the value 100 in the
    // last place, and the 101 is dropped.
    for (int i = 1; i <= 101; i++) hundred_and_one += " " + std::to_string(i);
    engine_sound_block b = parse(
        "# a comment line\n"
        "minrpm 1500 # the rest is comment\n"
        "# minrpm 9999\n"
        "lowtorque -4\n"
        "hightorque 6.5\n"
        "  bias 1 2 x 3\n" +
        hundred_and_one + "\n");
    EXPECT_FLOAT_EQ(b.min_rpm, 1500);
    EXPECT_FLOAT_EQ(b.low_torque, -4);
    EXPECT_FLOAT_EQ(b.high_torque, 6.5f);
    // The list ends at the first word that is not a number, so the 3 behind the x is lost. The
    // blanks before the keyword do no harm here, unlike those before minrpm or pipe.
    ASSERT_EQ(b.bias_count, 2);
    EXPECT_FLOAT_EQ(b.bias[0], 1);
    EXPECT_FLOAT_EQ(b.bias[1], 2);
    ASSERT_EQ(b.scale_count, 100);
    EXPECT_FLOAT_EQ(b.scale[99], 100);

    // Keywords need white space after them; the "%f" forms start the line.
    b = parse("biased 5\nbias\t7 8\nscale2 3\n minrpm 3000\nminrpm4000\n");
    ASSERT_EQ(b.bias_count, 2);
    EXPECT_FLOAT_EQ(b.bias[0], 7);
    EXPECT_EQ(b.scale_count, 1);  // unchanged from the built-in block
    EXPECT_FLOAT_EQ(b.min_rpm, 4000);

    // Non-finite numbers leave the value as it was.
    b = parse("minrpm 1200\nminrpm inf\nlowtorque nan\nhightorque -inf\npipe nan 1\n");
    EXPECT_FLOAT_EQ(b.min_rpm, 1200);
    // -2.5 and 2.5 are the torques of the built-in four-stroke block. The minimum rpm stays at the
    // 1200 set by the line before, not at the built-in value.
    EXPECT_FLOAT_EQ(b.low_torque, -2.5f);
    EXPECT_FLOAT_EQ(b.high_torque, 2.5f);
    for (int i = 0; i < 16; i++) EXPECT_EQ(b.pipe_gains[i], 0.0f);
}

TEST_F(sound_test, RestOfAnOverlongLineIsDropped) {
    // 1030 characters: what follows the first 1024 would read as a line of its own.
    std::string line = "minrpm 2000" + std::string(1024 - 11, ' ') + "minrpm 777\n";
    engine_sound_block b = parse(line + "lowtorque -1\n");
    EXPECT_FLOAT_EQ(b.min_rpm, 2000);
    // Only the rest of that one line is skipped; the line after it is read as usual.
    EXPECT_FLOAT_EQ(b.low_torque, -1);
}

TEST_F(sound_test, EmptyListsBecomeZeroAndOne) {
    put("empty-lists.braap", "bias\nscale # none\n");
    // The description is found by the texture's name, with .braap in place of .png. This test goes
    // through engine_sound_init, since what counts is the finished block: both lists have at least
    // one entry there, whatever the file says.
    engine_sound_init(&engine_sounds[0], nullptr, "@empty-lists.png");
    const engine_sound_block &b = engine_sounds[0].block;
    ASSERT_EQ(b.bias_count, 1);
    EXPECT_EQ(b.bias[0], 0.0f);
    ASSERT_EQ(b.scale_count, 1);
    EXPECT_EQ(b.scale[0], 1.0f);
}

// ---- Tables ---------------------------------------------------------------------

TEST_F(sound_test, RemapEntriesTakenModuloThePeriod) {
    put("s.raw", raw16(std::vector<int16_t>(64, 1000)));
    // The header gives rows and columns, then come the row keys and the column keys, then one line
    // per cell: remap entries closed by -1, the period and the sample file. With period 4 the
    // entries 5 and 7 become 1 and 3.
    put("remap.table", "SOUNDTABLE 1 2\n5000\n0 1\n5 7 -1 4 @s.raw\n-1 2.9 @s.raw\n");
    const sound_table *t = engine_sound_table_load("@remap.table");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cells[0].remap_count, 2);
    EXPECT_EQ(t->cells[0].remap[0], 1);
    EXPECT_EQ(t->cells[0].remap[1], 3);
    EXPECT_EQ(t->cells[0].period, 4);
    // A cell whose line starts with the closing -1 has no remap, which is told by the null
    // pointer.
    EXPECT_EQ(t->cells[1].remap, nullptr);
    EXPECT_EQ(t->cells[1].period, 2);  // truncated
    // Samples are scaled to floats by 1 / 32768, so a 16-bit value lies within -1 and 1.
    EXPECT_FLOAT_EQ(t->cells[0].samples[0], 1000 / 32768.0f);
    EXPECT_FLOAT_EQ(t->cells[1].row_key, 5000);
    EXPECT_FLOAT_EQ(t->cells[1].column_key, 1);
}

TEST_F(sound_test, TablesAndSamplesAreShared) {
    put("shared.raw", raw16(std::vector<int16_t>(32, -2000)));
    put("a.table", "SOUNDTABLE 1 1\n1000\n0\n-1 1 @shared.raw\n");
    put("b.table", "SOUNDTABLE 1 1\n2000\n0\n-1 1 @shared.raw\n");
    // The extra blanks around the name must be trimmed, or the same table would be looked up under
    // two names and loaded twice.
    put("one.braap", "soundtable  @a.table \n");
    put("two.braap", "soundtable @a.table\n");
    engine_sound_init(&engine_sounds[0], nullptr, "@one.png");
    engine_sound_init(&engine_sounds[1], nullptr, "@two.png");
    const sound_table *a = engine_sounds[0].block.table;
    ASSERT_STREQ(a->name, "@a.table");
    // Comparing the pointers proves that there is one table; equal contents would not. The slots
    // share it, so it has to stay loaded as long as either of them uses it.
    EXPECT_EQ(engine_sounds[1].block.table, a);
    // The sample file is read once: gone from the disk, it is still there for b.
    ASSERT_EQ(std::remove(home.file("Rutvane/shared.raw").c_str()), 0);
    const sound_table *b = engine_sound_table_load("@b.table");
    ASSERT_NE(b, nullptr);
    // Two different tables point at the same sample memory, so neither can free it by itself.
    EXPECT_EQ(b->cells[0].samples, a->cells[0].samples);
}

TEST_F(sound_test, OddLengthSampleFileLosesItsLastByte) {
    const sound_table *t = engine_sound_table_load("@sound/bad/odd.table");
    ASSERT_NE(t, nullptr);
    // Samples take two bytes, so a single byte at the end makes none and is left out without
    // failing the table.
    EXPECT_EQ(t->cells[0].sample_count, 64);
}

TEST_F(sound_test, MalformedTablesFailWithTheirMessagesAndKeepTheBlock) {
    // Written here: a cell longer than the voice phase can address, and a
    // period longer than its recording.
    put("big.raw", std::string((size_t)ENGINE_SOUND_MAX_CELL_SAMPLES * 2 + 2, '\0'));
    put("big.table", "SOUNDTABLE 1 1\n1000\n0\n-1 1 @big.raw\n");
    put("small.raw", raw16({1, 2, 3}));
    // The recording has three samples and the period is 4, so there would not be even one sample
    // per part.
    put("long_period.table", "SOUNDTABLE 1 1\n1000\n0\n-1 4 @small.raw\n");
    // The keys must rise strictly: two equal ones would leave no distance between the columns to
    // blend over.
    put("equal_keys.table", "SOUNDTABLE 1 2\n1000\n0.5 0.5\n-1 1 @small.raw\n-1 1 @small.raw\n");
    put("no_file_name.table", "SOUNDTABLE 1 1\n1000\n0\n-1 1\n");
    // The first cell is good, so the failure comes when part of the table is already read. The
    // message has to name row 0 and column 1, and the whole table is refused.
    put("two_cells_one_bad.table", "SOUNDTABLE 1 2\n1000\n0 1\n-1 1 @small.raw\n-1 0 @small.raw\n");
    struct bad_case {
        const char *table;
        const char *cell_message;  // null: the table message alone
    } cases[] = {
        {"@sound/bad/period0.table", "(0, 0) Error reading '@sound/bad/ok.raw'"},
        {"@sound/bad/remap_fraction.table", "(0, 0) Bad remap entry"},
        {"@sound/bad/remap_negative.table", "(0, 0) Bad remap entry"},
        {"@sound/bad/missing_sample.table", "(0, 0) Error reading '@sound/bad/nosuch.raw'"},
        {"@sound/bad/empty_sample.table", "(0, 0) Error reading '@sound/bad/empty.raw'"},
        {"@sound/bad/short_keys.table", nullptr},
        {"@sound/bad/bad_header.table", nullptr},
        {"@sound/bad/unordered_keys.table", nullptr},
        {"@big.table", "(0, 0) Error reading '@big.raw'"},
        {"@long_period.table", "(0, 0) Error reading '@small.raw'"},
        {"@equal_keys.table", nullptr},
        {"@no_file_name.table", "(0, 0) Error reading ''"},
        {"@two_cells_one_bad.table", "(0, 1) Error reading '@small.raw'"},
        {"@nosuch.table", nullptr},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.table);
        // The messages are counted below, so those of the case before must not be left in the
        // console.
        console_clear();
        // The bad table stands between two good settings, which shows that neither what was read
        // before it nor what comes after it is lost.
        put("bad.braap", std::string("lowtorque -7\nsoundtable ") + c.table + "\nhightorque 9\n");
        engine_sound_init(&engine_sounds[0], nullptr, "@bad.png");
        const engine_sound_block &b = engine_sounds[0].block;
        // The table failed; the rest of the description still applies.
        EXPECT_EQ(b.table, engine_sound_builtin_block(ENGINE_BLOCK_FOUR_STROKE)->table);
        EXPECT_FLOAT_EQ(b.low_torque, -7);
        EXPECT_FLOAT_EQ(b.high_torque, 9);
        if (c.cell_message) {
            EXPECT_EQ(vtest::console_count(c.cell_message), 1);
        }
        // Counted before the direct load below, so that messages from that second attempt cannot
        // be mixed in.
        EXPECT_EQ(vtest::console_count((std::string("Error reading '") + c.table + "'").c_str()), 1);
        // A table that failed must not come back from the cache half read.
        EXPECT_EQ(engine_sound_table_load(c.table), nullptr);
    }
}

// ---- Lookup from real bikes -----------------------------------------------------

struct bike_sound_test : vtest::world_test {
    void TearDown() override {
        for (engine_sound_state &s : engine_sounds)
            if (s.sample) {
                sample_free(s.sample);
                s.sample = nullptr;
            }
        if (app_audio) audio_close(app_audio);
        app_audio = nullptr;
        engine_sound_cache_free();
        // The base class takes the world down last, after the sounds and the device are gone.
        vtest::world_test::TearDown();
    }
};

TEST_F(bike_sound_test, DescriptionLookupRunsFromTheTextureToTheClassDefault) {
    struct lookup_case {
        const char *bike;
        const char *texture;
        const char *table;  // null: the built-in table of the class
        float min_rpm;
        float low_torque;
    } cases[] = {
        {"yz125", "@yz125-red-stripes.png", "@sound/125.table", 1200, -4},  // the variant's
        {"yz125", "@yz125-blue.png", "@sound/125.table", 1200, -2},         // the bike's
        {"yz125", "@yz125.png", "@sound/125.table", 1200, -2},
        {"kx125", nullptr, "@sound/125.table", 1000, -2},  // the class default
        {"kx125", "@other/kx125-x.png", "@sound/125.table", 1000, -2},
        {"450sxf(2013)", nullptr, "@sound/450f.table", 1000, -3},
        {"250sx(2012)", nullptr, "@sound/250.table", 1000, -3},
        {"crf250(2013)", nullptr, "@sound/250f.table", 1000, -2},
        {"rs50kx", "@nodot", "@sound/50.table", 1000, -1},
        // Names from outside that may not be opened start nowhere.
        {"yz125", "@../yz125-red.png", "@sound/125.table", 1000, -2},
        {"yz125", "@/yz125-red.png", "@sound/125.table", 1000, -2},
        {"yz125", "@x\\yz125-red.png", "@sound/125.table", 1000, -2},
        {"yz125", "yz125-red.png", "@sound/125.table", 1000, -2},
    };
    for (const lookup_case &c : cases) {
        SCOPED_TRACE(std::string(c.bike) + " " + (c.texture ? c.texture : "(none)"));
        bike *b = bike_create(c.bike, 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        engine_sound_init(&engine_sounds[0], b, c.texture);
        const engine_sound_block &s = engine_sounds[0].block;
        // Fatal, because the name is read through this pointer on the next line.
        ASSERT_NE(s.table, nullptr);
        EXPECT_STREQ(s.table->name, c.table);
        EXPECT_FLOAT_EQ(s.min_rpm, c.min_rpm);
        EXPECT_FLOAT_EQ(s.low_torque, c.low_torque);
        bike_destroy(b);
    }
}

TEST_F(bike_sound_test, EachClassStartsFromItsBuiltInEngine) {
    // Class defaults in the home folder that say nothing hide the shipped
    // ones: what remains is the class's built-in block, without its pipe.
    for (const char *cls : {"50", "125", "250", "250f", "450f"})
        ASSERT_TRUE(rvtest::write_file(home.file(std::string("Rutvane/default") + cls + ".braap"), "# quiet\n"));
    struct class_case {
        const char *bike;
        int block;
    } cases[] = {{"450sxf(2013)", ENGINE_BLOCK_FOUR_STROKE},
                 {"crf250(2013)", ENGINE_BLOCK_FOUR_STROKE},
                 {"kx125", ENGINE_BLOCK_TWO_STROKE},
                 {"250sx(2012)", ENGINE_BLOCK_TWO_STROKE},
                 {"rs50kx", ENGINE_BLOCK_50CC}};
    for (const class_case &c : cases) {
        SCOPED_TRACE(c.bike);
        bike *b = bike_create(c.bike, 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        engine_sound_init(&engine_sounds[0], b, nullptr);
        const engine_sound_block &got = engine_sounds[0].block, &want = *engine_sound_builtin_block(c.block);
        EXPECT_EQ(got.table, want.table);
        EXPECT_EQ(got.cycles_per_revolution, want.cycles_per_revolution);
        EXPECT_EQ(got.low_torque, want.low_torque);
        EXPECT_EQ(got.high_torque, want.high_torque);
        EXPECT_EQ(got.min_rpm, 1000);
        for (int i = 0; i < 16; i++) EXPECT_EQ(got.pipe_gains[i], 0.0f);
        bike_destroy(b);
    }
    // No bike: the four-stroke block as it is built in, pipe and all.
    engine_sound_init(&engine_sounds[1], nullptr, nullptr);
    // Compares raw bytes, padding included, so it relies on the block being copied as a whole and
    // not field by field.
    EXPECT_EQ(std::memcmp(&engine_sounds[1].block, engine_sound_builtin_block(ENGINE_BLOCK_FOUR_STROKE),
                          sizeof(engine_sound_block)),
              0);
}

// ---- Synthesis ------------------------------------------------------------------

namespace {

// The slot's stream position and the ring distance the writer keeps ahead of it.
int lead_of(const engine_sound_state &s) {
    // Adding the ring length keeps the remainder from going negative once the writer has wrapped
    // and the player has not. With the player 10 before the end and the writer at 100 the lead is
    // 110.
    return (s.write_position - sample_get_position(s.sample) + ENGINE_SOUND_RING) % ENGINE_SOUND_RING;
}

void synthesise(engine_sound_state *s, float rpm, float torque) {
    engine_sound_synthesise(s, rpm, torque, 1.0f, &still_listener, at_rest, at_rest);
}

}  // namespace

TEST_F(sound_test, WritePositionReachesItsLeadAndKeepsItAsTheRecorderPlays) {
    open_recorder();
    engine_sound_state &s = engine_sounds[0];
    engine_sound_init(&s, nullptr, nullptr);
    ASSERT_NE(s.sample, nullptr);
    EXPECT_EQ(sample_get_position(s.sample), 0);
    EXPECT_EQ(s.write_position, 11025);
    // With the player standing still: 8820, 8820, 8513, then nothing.
    const int written[4] = {8820, 8820, 8513, 0};
    for (int call = 0; call < 4; call++) {
        int before = s.write_position;
        synthesise(&s, 3000, 0);
        EXPECT_EQ((s.write_position - before + ENGINE_SOUND_RING) % ENGINE_SOUND_RING, written[call]) << call;
    }
    EXPECT_EQ(lead_of(s), ENGINE_SOUND_LEAD);
    // The recorder plays on; every call writes what was played since.
    const uint8_t *bytes = stream_bytes(s);
    for (int block = 0; block < 300; block++) {
        ASSERT_NE(audio_read_block(app_audio), nullptr);
        // Two blocks go by between the calls around a skipped one. That is about 689 samples at
        // 44100 Hz, far below the 8820 a call may write, so one call always restores the lead.
        if (block % 3 == 0) continue;  // frames of a few blocks each
        synthesise(&s, 3000 + 20.0f * (float)block, 1);
        ASSERT_EQ(lead_of(s), ENGINE_SOUND_LEAD) << block;
    }
    // What was written is sound, not silence.
    int loud = 0;
    // The stream holds unsigned bytes with silence at 128, so anything else is sound.
    for (int i = 0; i < ENGINE_SOUND_RING; i++) loud += bytes[i] != 128;
    EXPECT_GT(loud, ENGINE_SOUND_RING / 4);
}

TEST_F(sound_test, IdleFiringRates) {
    open_recorder();
    struct idle_case {
        int block;
        float min_rpm, rpm;
        float rate;
        int step;
    } cases[] = {
        {ENGINE_BLOCK_FOUR_STROKE, 1000, 1000, 8.333333f, 3170},
        {ENGINE_BLOCK_FOUR_STROKE, 1000, 400, 8.333333f, 3170},  // held at the minimum rpm
        {ENGINE_BLOCK_TWO_STROKE, 1000, 1000, 16.666666f, 6341},
        {ENGINE_BLOCK_50CC, 1000, 1000, 16.666666f, 6341},
        {ENGINE_BLOCK_TWO_STROKE, 100, 200, 5.0f, 1902},  // never below 5 firings a second
    };
    for (const idle_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + " " + std::to_string(c.rpm));
        engine_sound_state &s = engine_sounds[0];
        // With a device open each init makes a new sample, so the one from the case before has to
        // be given back first.
        if (s.sample) sample_free(s.sample);
        engine_sound_init(&s, nullptr, nullptr);
        s.block = *engine_sound_builtin_block(c.block);
        s.block.min_rpm = c.min_rpm;
        // The speed is treated as already reached, so that no change from an earlier rpm enters
        // the measured rate.
        s.previous_rpm = c.rpm;
        for (int i = 0; i < 3; i++) synthesise(&s, c.rpm, 0);
        // More than one firing is needed, so that the rate comes from a cycle started under the
        // settings made above.
        EXPECT_GT(s.cycle_counter, 1);
        EXPECT_NEAR(s.cycle_rate, c.rate, 1e-4);
        // The rate per output sample in units of 1 / 2^24, rounded: 8.333333 / 44100 x 16777216 =
        // 3170.3 gives 3170.
        EXPECT_EQ((int)std::lround(s.cycle_rate / 44100.0 * 16777216.0), c.step);
    }
}

TEST_F(sound_test, CycleLengthInTheRingMatchesTheFiringRate) {
    open_recorder();
    // One cell of one short pulse per cycle, no pipe: every firing starts a pulse.
    std::vector<int16_t> pulse(100, 0);
    // One nonzero sample followed by zeros leaves silence between the firings, which is what makes
    // the onsets easy to find.
    pulse[0] = 16000;
    put("pulse.raw", raw16(pulse));
    put("pulse.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 @pulse.raw\n");
    put("pulse.braap", "soundtable @pulse.table\n");
    struct rate_case {
        float rpm;
        int cycle;  // samples between firings: 44100 / (rpm x 0.5 / 60)
    } cases[] = {{3000, 1764}, {6000, 882}, {12000, 441}};
    for (const rate_case &c : cases) {
        SCOPED_TRACE(c.rpm);
        engine_sound_state &s = engine_sounds[0];
        if (s.sample) sample_free(s.sample);
        engine_sound_init(&s, nullptr, "@pulse.png");
        s.previous_rpm = c.rpm;
        for (int i = 0; i < 3; i++) synthesise(&s, c.rpm, 0);
        // Onsets of the pulses over the last lap of the ring.
        std::vector<int> onsets;
        for (int k = 1; k < ENGINE_SOUND_RING - 8820; k++) {
            // Walks from old to new and ends one sample before the write position. The 8820
            // samples just ahead of the writer, the oldest in the ring, are left out.
            int i = (s.write_position + 8820 + k) % ENGINE_SOUND_RING;
            // Only the step from zero to nonzero counts, so a pulse that covers several samples is
            // still one onset.
            if (s.ring[i] != 0 && s.ring[(i + ENGINE_SOUND_RING - 1) % ENGINE_SOUND_RING] == 0) onsets.push_back(k);
        }
        ASSERT_GT(onsets.size(), 4u);
        for (size_t i = 1; i < onsets.size(); i++) {
            // A firing can fall between two samples, so the whole-number distance may be off by
            // one either way.
            EXPECT_GE(onsets[i] - onsets[i - 1], c.cycle - 1) << i;
            EXPECT_LE(onsets[i] - onsets[i - 1], c.cycle + 1) << i;
        }
    }
}

TEST_F(sound_test, VoiceWeightsFollowLoad) {
    open_recorder();
    struct load_case {
        float low, high, torque;
        float load;
    } cases[] = {
        {-2.5f, 2.5f, -5, 0},
        {-2.5f, 2.5f, 0, 0.5f},
        {-2.5f, 2.5f, 1.5f, 0.8f},
        {-2.5f, 2.5f, 10, 1},
        // Equal torques: 0 below, 1 at or above, never NaN.
        {2, 2, 1, 0},
        {2, 2, 2, 1},
        {2, 2, 3, 1},
        {-2.5f, 2.5f, NAN, 0},
    };
    for (const load_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + " " + std::to_string(c.high) + " " + std::to_string(c.torque));
        engine_sound_state &s = engine_sounds[0];
        if (s.sample) sample_free(s.sample);
        engine_sound_init(&s, nullptr, nullptr);  // the built-in four-stroke table
        s.block.low_torque = c.low;
        s.block.high_torque = c.high;
        synthesise(&s, 4000, c.torque);
        ASSERT_GT(s.cycle_counter, 0);
        // Voices 0 and 1 play the low load column and voices 2 and 3 the high one, with two rows
        // in each pair. The built-in table has a single row, so the second voice of each pair
        // carries the whole row weight.
        EXPECT_FLOAT_EQ(s.voices[0].weight, 0);
        EXPECT_FLOAT_EQ(s.voices[1].weight, 1 - c.load);
        EXPECT_FLOAT_EQ(s.voices[2].weight, 0);
        EXPECT_FLOAT_EQ(s.voices[3].weight, c.load);
        // A single NaN would go round through the pipe echo for good, so the whole ring is
        // checked.
        for (float x : s.ring) ASSERT_TRUE(std::isfinite(x));
    }
    // One row and one column: every voice plays the one cell, the last at weight 1.
    put("one.raw", raw16(std::vector<int16_t>(40, 3000)));
    put("one.table", "SOUNDTABLE 1 1\n5000\n0.5\n-1 2 @one.raw\n");
    put("one.braap", "soundtable @one.table\n");
    engine_sound_state &s = engine_sounds[0];
    sample_free(s.sample);
    engine_sound_init(&s, nullptr, "@one.png");
    // Both the rpm and the load lie off the only keys, 5000 and 0.5. With nothing to blend
    // between, the weight must still add up to 1.
    synthesise(&s, 8000, 0.3f);
    const float weights[4] = {0, 0, 0, 1};
    for (int v = 0; v < 4; v++) {
        EXPECT_EQ(s.voices[v].samples, s.block.table->cells[0].samples);
        EXPECT_FLOAT_EQ(s.voices[v].weight, weights[v]);
    }
}

TEST_F(sound_test, ZeroGainPipeOverASilentTableWritesOnlyTheSilenceByte) {
    open_recorder();
    put("quiet.raw", raw16(std::vector<int16_t>(400, 0)));
    put("quiet.table",
        "SOUNDTABLE 2 2\n1000 9000\n0 1\n-1 4 @quiet.raw\n-1 4 @quiet.raw\n-1 4 @quiet.raw\n"
        "3 2 -1 4 @quiet.raw\n");
    put("quiet.braap", "pipe 5 1 0\nsoundtable @quiet.table\n");
    engine_sound_state &s = engine_sounds[0];
    engine_sound_init(&s, nullptr, "@quiet.png");
    // The speeds 2000 to 8000 lie between the row keys, and the torques 0 to 3 give loads from 0.5
    // up to 1. So cells are blended in both directions, including the one with a remap.
    for (int i = 0; i < 4; i++) synthesise(&s, 2000.0f + 2000.0f * (float)i, (float)i);
    const uint8_t *bytes = stream_bytes(s);
    // The whole stream is checked, so silence is required of the bytes no call has reached as
    // well.
    for (int i = 0; i < ENGINE_SOUND_RING; i++) ASSERT_EQ(bytes[i], 128) << i;
}

TEST(EngineSoundPlace, DopplerVolumeAndPan) {
    const float c = engine_sound_speed_of_sound;
    struct place_case {
        const char *what;
        float gain;
        float source[3], source_velocity[3], listener_velocity[3];
        engine_sound_placement want;
    } cases[] = {
        {"at the source", 1, {0, 0, 0.01f}, {0, 0, 300}, {0, 0, 0}, {44100, 32767, 0}},
        {"49 ft ahead", 1, {0, 0, -49}, {0, 0, 0}, {0, 0, 0}, {44100, 16383, 0}},
        {"to the right", 1, {10, 0, 0}, {0, 0, 0}, {0, 0, 0}, {44100, 27593, 32767}},
        {"to the left, half gain", 0.5f, {-10, 0, 0}, {0, 0, 0}, {0, 0, 0}, {44100, 13796, -32767}},
        {"faster than sound toward", 1, {0, 0, -100}, {0, 0, 2000}, {0, 0, 0}, {5512, 10699, 0}},
        {"listener fleeing faster still", 1, {0, 0, -100}, {0, 0, 2000}, {0, 0, 101 * c}, {1000000, 10699, 0}},
        {"listener receding near sound", 1, {0, 0, -100}, {0, 0, 0}, {0, 0, 0.999f * c}, {100, 10699, 0}},
        {"gain above one", 4, {0, 0, -10}, {0, 0, 0}, {0, 0, 0}, {44100, 32767, 0}},
        {"negative gain", -1, {0, 0, -10}, {0, 0, 0}, {0, 0, 0}, {44100, 0, 0}},
    };
    for (const place_case &k : cases) {
        SCOPED_TRACE(k.what);
        engine_sound_listener l = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
        std::memcpy(l.velocity, k.listener_velocity, sizeof l.velocity);
        engine_sound_placement p = engine_sound_place(k.gain, &l, k.source, k.source_velocity);
        EXPECT_EQ(p.rate, k.want.rate);
        EXPECT_EQ(p.volume, k.want.volume);
        EXPECT_EQ(p.pan, k.want.pan);
    }
    // A source approaching at a tenth of the speed of sound sounds higher.
    engine_sound_listener l = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    const float ahead[3] = {0, 0, -100}, coming[3] = {0, 0, 0.1f * c};
    // The rate is divided by 1 - 0.1, which makes about 49000. The test divides in float and
    // truncates, just as the result has to.
    EXPECT_EQ(engine_sound_place(1, &l, ahead, coming).rate, (int)(44100 / 0.9f));
}

TEST_F(sound_test, StreamPlaysAtTheRateVolumeAndPanOfThePlace) {
    open_recorder();
    engine_sound_state &s = engine_sounds[0];
    engine_sound_init(&s, nullptr, nullptr);
    engine_sound_listener l = still_listener;
    const float right[3] = {10, 0, 0}, left[3] = {-10, 0, 0};
    // Three calls fill the lead, so the stream has sound in store when the levels are read.
    for (int i = 0; i < 3; i++) engine_sound_synthesise(&s, 3000, 0, 1, &l, right, at_rest);
    int left_level = 0, right_level = 0;
    mixer_sample_levels((const mixer_sample *)s.sample, &left_level, &right_level);
    EXPECT_GT(right_level, left_level);
    // At the base rate the stream moves half a sample per frame of the 88320 Hz
    // output (within the mixer's resampling step).
    int before = sample_get_position(s.sample);
    for (int i = 0; i < 64; i++) audio_read_block(app_audio);
    // 64 blocks are 44160 frames, half a second, so 22050 samples are expected; the 220 allows
    // about one percent. The product 44160 x 44100 still fits in a 32-bit int, but many more
    // blocks would overflow it. The distance must also stay below one lap, because the remainder
    // hides whole laps.
    EXPECT_NEAR((sample_get_position(s.sample) - before + ENGINE_SOUND_RING) % ENGINE_SOUND_RING,
                64 * block_frames * 44100 / 88320, 220);
    // A single call is enough to move the sound to the other side: the place is applied on every
    // call, even when few samples are written.
    engine_sound_synthesise(&s, 3000, 0, 1, &l, left, at_rest);
    mixer_sample_levels((const mixer_sample *)s.sample, &left_level, &right_level);
    EXPECT_GT(left_level, right_level);
    // The per-rider gain mutes it.
    s.gain = 0;
    engine_sound_synthesise(&s, 3000, 0, 1, &l, left, at_rest);
    mixer_sample_levels((const mixer_sample *)s.sample, &left_level, &right_level);
    EXPECT_EQ(left_level + right_level, 0);
}

TEST_F(bike_sound_test, RevvingBikeDrivesTheSound) {
    // A real bike held in the air in neutral: the throttle revs its engine,
    // whose speed and torque the sound follows.
    app_audio = audio_open_readback(nullptr, 88320, block_frames);
    ASSERT_NE(app_audio, nullptr);
    bike *b = bike_create("450sxf(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    bike_reset(b);
    // High enough that the wheels do not touch the ground during the second the test runs.
    bike_translate(b, 0, 50, 0);
    engine_sound_state &s = engine_sounds[0];
    engine_sound_init(&s, b, nullptr);
    ASSERT_STREQ(s.block.table->name, "@sound/450f.table");
    // Fills the lead before time starts to run, so the check inside the loop holds from the first
    // tick.
    for (int i = 0; i < 3; i++) engine_sound_update(b, &s, 0, 1);
    b->clutch = 0;
    bike_set_throttle(b, 1);
    float first_rpm = bike_engine_rpm(b);
    float load_seen = 0;
    for (int tick = 0; tick < 128; tick++) {
        bike_step(b);
        dWorldStep(ode_world, 1.0 / 128);
        // Contact joints are good for one step only, so they are removed once the world has moved
        // on.
        dJointGroupEmpty(contact_group);
        audio_read_block(app_audio);
        // The sound is updated on every second tick, so each call has to make up for two blocks.
        if (tick % 2 == 0) {
            engine_sound_update(b, &s, 0, 1);
            ASSERT_EQ(lead_of(s), ENGINE_SOUND_LEAD) << tick;
            // The two voices of the high load column together weigh as much as the load itself.
            // The peak is kept because the torque can drop again as the engine nears its top
            // speed.
            load_seen = std::max(load_seen, s.voices[2].weight + s.voices[3].weight);
        }
    }
    float rpm = bike_engine_rpm(b);
    ASSERT_GT(rpm, first_rpm + 2000);
    // Firing once per two revolutions, within the description's jitter.
    EXPECT_NEAR(s.cycle_rate, rpm * 0.5f / 60, rpm * 0.5f / 60 * 0.05f);
    EXPECT_GT(load_seen, 0.5f);  // the open throttle's torque
    bike_destroy(b);
}
