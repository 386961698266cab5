/*
 * Writes small sphere files into a temporary data root and checks how they are parsed, refused,
 * cached and copied. A cached load hands out a shape shared by later requests under the same name,
 * so the tests compare pointers to tell a cache hit from a fresh read. A plain load gives a
 * separate block that the caller frees. The last test works on the real data directory instead and
 * runs the generator program to compare its output byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/rmd160.h"
#include "core/util.h"
#include "support/test_support.h"
#include "vehicle/shape.h"
#include "vehicle_fixture.h"

namespace {

struct shape_test : ::testing::Test {
    rvtest::temp_dir home, data;
    void SetUp() override {
        vtest::use_roots(home.path, data.path);
        console_clear();
    }
    // The cache outlives a test while the data root changes, so a name used again would otherwise
    // return the earlier test's shape.
    void TearDown() override { shape_cache_free(); }
    void write(const char *name, const std::string &text) { ASSERT_TRUE(rvtest::write_file(data.file(name), text)); }
};

}  // namespace

TEST_F(shape_test, ReadsSpheresAndBoundingRadius) {
    // The count comes first, then seven values a sphere: centre, radius, one more, kp and kd. The
    // line break inside the second sphere shows that any white space separates values.
    write("two.shp", "2\n3 4 0 1 0.5 2500 250\n -1 0 0\n 0.25 1 100 10\n");
    const shape *s = shape_load_cached("@two.shp");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 2);
    EXPECT_STREQ(shape_name(s), "@two.shp");
    EXPECT_EQ(s->master, nullptr);
    EXPECT_FLOAT_EQ(s->spheres[0].centre[0], 3);
    EXPECT_FLOAT_EQ(s->spheres[0].kp, 2500);
    EXPECT_FLOAT_EQ(s->spheres[1].radius, 0.25f);
    EXPECT_FLOAT_EQ(s->spheres[1].kd, 10);
    // The second sphere reaches only 1 + 0.25 = 1.25, so the first decides.
    EXPECT_FLOAT_EQ(shape_radius(s), 6);  // |(3,4,0)| + 1

    write("empty.shp", "0\n");
    const shape *e = shape_load_cached("@empty.shp");
    ASSERT_NE(e, nullptr);
    // A count of 0 is a valid shape, unlike a file with no count at all.
    EXPECT_EQ(e->count, 0);
    EXPECT_EQ(shape_radius(e), 0);
}

// Short, malformed or hostile files give none, are not cached, and the next
// request reads the file again.
TEST_F(shape_test, BadFilesAreRefusedAndNotCached) {
    struct {
        const char *text;
        // True where the count itself is refused, which names the file on the console; data that
        // is short or unreadable fails silently.
        bool message;
    } cases[] = {
        {"2\n0 0 0 1 1 1 1\n", false},  // one sphere short
        {"1\n0 0 0 1 1 x 1\n", false},  // a value that does not read
        {"", false},                    // no count
        {"abc\n", false},
        {"-1\n0 0 0 1 1 1 1\n", true},  // negative count
        {"-2147483648\n", true},
        {"2000000000\n0 0 0 1 1 1 1\n", true},  // absurd count
        {"10001\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        console_clear();
        write("bad.shp", c.text);
        EXPECT_EQ(shape_load_cached("@bad.shp"), nullptr);
        EXPECT_EQ(shape_load("@bad.shp"), nullptr);
        // Both loads above report, hence 2: the first failure does not silence the second.
        EXPECT_EQ(vtest::console_count("@bad.shp"), c.message ? 2 : 0);
    }
    EXPECT_EQ(shape_load_cached("@missing.shp"), nullptr);
    write("bad.shp", "1\n0 0 0 1 1 1 1\n");
    const shape *s = shape_load_cached("@bad.shp");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1);
}

TEST_F(shape_test, CacheReadsOnceAndKeysByExactName) {
    write("x.shp", "1\n1 0 0 0.5 1 2500 250\n");
    const shape *a = shape_load_cached("@x.shp");
    ASSERT_NE(a, nullptr);
    // Moving the centre from 1 to 9 makes a second read visible.
    write("x.shp", "1\n9 0 0 0.5 1 2500 250\n");
    EXPECT_EQ(shape_load_cached("@x.shp"), a);  // not read again
    EXPECT_FLOAT_EQ(a->spheres[0].centre[0], 1);
    const shape *b = shape_load_cached(data.file("x.shp").c_str());  // the same file by its path
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_FLOAT_EQ(b->spheres[0].centre[0], 9);
}

TEST_F(shape_test, EveryUserOwnsAnIndependentCopy) {
    write("set.shp", "3\n0 1 0 0.5 1 2500 250\n0 2 0 0.5 1 2500 250\n0 3 0 0.5 1 2500 250\n");
    shape *one = shape_load("@set.shp");
    shape *two = shape_load("@set.shp");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // The plain loads above already made this master, so the request finds it in the cache.
    const shape *master = shape_load_cached("@set.shp");
    EXPECT_EQ(one->master, master);
    EXPECT_NE(one, two);
    EXPECT_NE(one->spheres, master->spheres);
    EXPECT_EQ((void *)one->spheres, (void *)(one + 1));  // one block: header, spheres, name
    EXPECT_STREQ(shape_name(one), "@set.shp");
    EXPECT_NE(shape_name(one), shape_name(master));
    for (int i = 0; i < 3; i++) one->spheres[i].centre[1] = 100.0f + i;  // world positions
    EXPECT_FLOAT_EQ(master->spheres[2].centre[1], 3);
    EXPECT_FLOAT_EQ(two->spheres[2].centre[1], 3);
    // The radius stays 3 + 0.5 = 3.5 although the moved centres now lie 100 ft or more out.
    EXPECT_EQ(shape_radius(one), shape_radius(master));
    // One free releases the spheres and name too; the master stays with the cache.
    std::free(one);
    std::free(two);
    EXPECT_FLOAT_EQ(master->spheres[0].centre[1], 1);
}

// The generated stock files load, and their combined digest is the program's
// expected stock-shape digest.
TEST(StockShapes, GeneratorReproducesTheExpectedDigest) {
    rvtest::temp_dir home;
    vtest::use_roots(home.path, rvtest::data_dir());
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    for (const char *name : stock_shape_names) {
        std::string bytes = rvtest::read_file(rvtest::data_dir() + (name + 1));
        ASSERT_FALSE(bytes.empty()) << name;
        // The digest runs over all files joined together, so the order of the names matters.
        rmd160_update(&ctx, bytes.data(), (uint32_t)bytes.size());
        const shape *s = shape_load_cached(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_GT(s->count, 0);
        EXPECT_GT(shape_radius(s), 0);
    }
    // 20 digest bytes make 40 hex digits, plus the terminator.
    char hex[41];
    rmd160_to_hex(rmd160_final(&ctx), hex);
    EXPECT_STREQ(hex, stock_shape_digest_hex);
    unsigned char through_roots[20];
    // The program's own digest, found through the roots set above, must agree with the one built
    // here from the files.
    ASSERT_EQ(shape_stock_digest(through_roots), 1);
    EXPECT_EQ(rmd160_matches_hex(stock_shape_digest_hex, through_roots), 1);

    // A second run of the generator writes the same bytes.
    rvtest::temp_dir again;
    // The whole generator: slow in the sanitizer build on a loaded machine.
    rvtest::run_options datagen_run;
    datagen_run.timeout_seconds = 280;  // within the suite's 300 s per case
    rvtest::run_result r = rvtest::run_program({RV_DATAGEN_EXE, again.path}, datagen_run);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : stock_shape_names)
        EXPECT_EQ(rvtest::read_file(again.path + (name + 1)), rvtest::read_file(rvtest::data_dir() + (name + 1)));
    // This test has no fixture, so it empties the cache itself.
    shape_cache_free();
}
