// How many bytes a stream can still deliver (the bound readers check declared
// sizes against), and rebuilding the file index.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <string>

#include "core/scram.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "platform/array.h"
#include "support/test_support.h"

namespace {

// Points the two data roots at fresh temporary folders. The roots are built once from the
// environment, so both variables must be set before the first call that looks up a root.
struct bytes_left : ::testing::Test {
    rvtest::temp_dir user, data;
    std::string home;
    void SetUp() override {
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("RV_HOME", data.path.c_str(), 1);
        home = user.path + "Rutvane/";
    }
};

std::string gzipped(const std::string &text) {
    // compressBound allows for zlib's own short wrapper; the extra 32 bytes leave room for the
    // longer gzip header and trailer. The single deflate call below needs space for the whole
    // output.
    uLongf size = compressBound((uLong)text.size()) + 32;
    std::string out(size, '\0');
    z_stream z{};
    // 31 is the largest window, 15, plus 16, which asks zlib for a gzip wrapper.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    z.next_in = (Bytef *)text.data();
    z.avail_in = (uInt)text.size();
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// scram_encode hands over an allocated buffer that must be freed here. A failure gives an empty
// string.
std::string scrambled(const std::string &text) {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if (!scram_encode(text.data(), (int32_t)text.size(), nullptr, &bytes, &size)) return "";
    std::string out((const char *)bytes, size);
    std::free(bytes);
    return out;
}

}  // namespace

TEST_F(bytes_left, exact_for_loose_files_members_and_scrambled_files_and_an_upper_bound_behind_gzip) {
    std::string text(5000, 'a');
    for (size_t i = 0; i < text.size(); i++) text[i] = (char)('a' + i * 7 % 26);
    ASSERT_TRUE(rvtest::write_file(home + "loose", text));
    // The archive lists a size and a name, ends its list with "-" and then holds the data. The
    // trailing bytes check that a member's count stops at its own 5000 bytes and not at the end of
    // the archive.
    ASSERT_TRUE(rvtest::write_file(data.file("pack.saf"), "5000 member\n-\n" + text + "trailing bytes"));
    ASSERT_TRUE(rvtest::write_file(home + "scram.scram", scrambled(text)));
    ASSERT_TRUE(rvtest::write_file(home + "packed.gz", gzipped(text)));
    // Gzip is the inner layer and scrambling the outer one, so reading has to undo them in the
    // reverse order.
    ASSERT_TRUE(rvtest::write_file(home + "both.gz.scram", scrambled(gzipped(text))));
    struct row {
        const char *name;
        bool exact;
    } cases[] = {{"@loose", true}, {"@member", true}, {"@scram", true}, {"@packed", false}, {"@both", false}};
    for (const row &c : cases) {
        data_stream *s = stream_open(c.name, "rb");
        ASSERT_NE(s, nullptr) << c.name;
        // After a peek, a short read and a longer one, the count still holds.
        int64_t at_start = stream_bytes_left(s);
        // A peek may pull a byte into the stream's buffer, but that byte is still to be delivered
        // and must stay in the count.
        stream_peekc(s);
        int64_t after_peek = stream_bytes_left(s);
        char buffer[1500];
        int got = stream_read(s, buffer, 10);
        int64_t after_ten = stream_bytes_left(s);
        // Full reads make got 10 + 1500 = 1510, which leaves 3490 for the exact streams.
        got += stream_read(s, buffer, (int)sizeof buffer);
        int64_t later = stream_bytes_left(s);
        int rest = 0;
        while (stream_getc(s) >= 0) rest++;
        EXPECT_EQ(got + rest, 5000) << c.name;
        // This holds behind gzip as well: once the end is reached the bound must drop to exactly
        // 0.
        EXPECT_EQ(stream_bytes_left(s), 0) << c.name << ": nothing is left at the end";
        if (c.exact) {
            EXPECT_EQ(at_start, 5000) << c.name;
            EXPECT_EQ(after_peek, 5000) << c.name;
            EXPECT_EQ(after_ten, 4990) << c.name;
            EXPECT_EQ(later, 5000 - got) << c.name;
        } else {
            // The unpacked size isn't known before all is unpacked, so the bound may be too high
            // but must never be less than what is still to come.
            EXPECT_GE(at_start, 5000) << c.name;
            EXPECT_GE(after_ten, 4990) << c.name;
            EXPECT_GE(later, 5000 - got) << c.name;
        }
        stream_close(s);
    }
}

TEST_F(bytes_left, a_short_gzip_file_cannot_promise_much) {
    // A few compressed bytes can't hold a picture of gigabytes: the bound
    // follows the compressed size.
    std::string big = gzipped(std::string(1 << 20, 'z'));
    ASSERT_TRUE(rvtest::write_file(home + "big.gz", big));
    data_stream *s = stream_open("@big", "rb");
    ASSERT_NE(s, nullptr);
    int64_t bound = stream_bytes_left(s);
    EXPECT_GE(bound, 1 << 20);
    // Deflate can't expand its input by more than about 1032 to 1, so the bound may grow only with
    // the compressed size, plus a fixed allowance for buffers.
    EXPECT_LE(bound, (int64_t)big.size() * 1032 + 65536 + 1024);
    stream_close(s);
}

TEST_F(bytes_left, the_file_index_is_built_again_after_it_is_freed) {
    ASSERT_TRUE(rvtest::write_file(data.file("one.saf"), "3 first\n-\nabc"));
    vfs_build_index();
    EXPECT_GE(vfs_find(&vfs_index, "first"), 0);
    EXPECT_LT(vfs_find(&vfs_index, "second"), 0);
    // Written while the first index stands, so only a rebuilt index can know this archive.
    ASSERT_TRUE(rvtest::write_file(data.file("two.saf"), "2 second\n-\nde"));
    vfs_free_index();
    // The count must return to 0, or the next build would start on top of freed entries.
    EXPECT_EQ(vfs_index.count, 0);
    vfs_build_index();
    EXPECT_GE(vfs_find(&vfs_index, "first"), 0);
    EXPECT_GE(vfs_find(&vfs_index, "second"), 0);
    data_stream *s = stream_open("@second", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_getc(s), 'd');
    stream_close(s);
    vfs_free_index();
    vfs_free_index();  // twice is harmless
}
