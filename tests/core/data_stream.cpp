// Data streams: opening by data name through the roots, the index and the
// variants, gzip and archive-member reading, seeking, writing and backups.
#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "support/test_support.h"

namespace {

// Checks data streams against real files in scratch folders. Tests place files in the home root,
// which is searched first, or in the data root, open them by "@" name or by path, and compare what
// comes back; written files are read straight from disk instead, so the stream code does not vouch
// for itself. The helpers assemble gzip files and .saf archives byte by byte, which lets a test
// choose header flags, damage and member order. SetUp only sets the environment and names the home
// folder without creating it, and it has to run before the first open.
struct stream_fixture : ::testing::Test {
    rvtest::temp_dir user, data;
    std::string home;  // search root 0
    void SetUp() override {
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("RV_HOME", data.path.c_str(), 1);
        home = user.path + "Rutvane/";
    }
};

std::string read_all(data_stream *s) {
    std::string out;
    // Stops at the first negative result, so a damaged stream yields whatever was decoded before
    // its end.
    for (int c; (c = stream_getc(s)) >= 0;) out += (char)c;
    return out;
}

std::string read_name(const char *name) {
    data_stream *s = stream_open(name, "rb");
    // A name that does not open gives this marker, while an empty file gives an empty string.
    if (!s) return "<none>";
    std::string out = read_all(s);
    stream_close(s);
    return out;
}

std::string raw_deflate(const std::string &plain) {
    z_stream z{};
    // Negative window bits ask zlib for bare deflate data without header or trailer; gzip_bytes
    // puts its own around it.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, plain.size()) + 16, '\0');
    z.next_in = (Bytef *)plain.data();
    z.avail_in = (uInt)plain.size();
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Lowest byte first, the order of both numbers in a gzip trailer.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = (char)(v >> (8 * i));
    return s;
}

// A gzip file with the given header flags and optional parts.
std::string gzip_bytes(const std::string &plain, int flags = 0, const std::string &extra = "",
                       bool good_trailer = true) {
    std::string g = "\x1f\x8b\x08";
    g += (char)flags;
    // The length is given because a plain literal would end at its first zero byte. With the three
    // bytes and the flags before it, this completes the fixed 10-byte header.
    g += std::string("\0\0\0\0\0\3", 6);
    // The optional parts must come in the order gzip sets: extra field, name, comment, header
    // check. The extra field starts with its length, low byte first, so 20000 is written as 0x20
    // 0x4e.
    if (flags & 4) {
        g += (char)(extra.size() & 0xff);
        g += (char)(extra.size() >> 8);
        g += extra;
    }
    // The count of 9 takes in the closing zero, which marks where the name ends.
    if (flags & 8) g += std::string("name.txt\0", 9);
    if (flags & 16) g += std::string("a comment\0", 10);
    // Fixed bytes, not a computed checksum. The tests expect such files to open, so the reader has
    // to step over the field without comparing it.
    if (flags & 2) g += "\x12\x34";
    g += raw_deflate(plain);
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)plain.data(), (uInt)plain.size());
    // The trailer is the checksum and then the length of the plain text. The bad one has a made-up
    // checksum and a length of 0.
    g += good_trailer ? le32(crc) + le32((uint32_t)plain.size()) : std::string("\xde\xad\xbe\xef\0\0\0\0", 8);
    return g;
}

// A text that compresses, but not to nothing.
std::string sample_text(size_t n) {
    std::string s;
    uint32_t x = 1;
    while (s.size() < n) {
        // A fixed start value and wrapping unsigned arithmetic give the same text in each run, so
        // sizes and damage offsets stay the same too.
        x = x * 1103515245u + 12345u;
        s += "word" + std::to_string(x % 1000) + ((x >> 16) % 7 ? " " : "\n");
    }
    // The last word may run past n, so the text is cut to the exact length.
    s.resize(n);
    return s;
}

std::string archive(const std::vector<std::pair<std::string, std::string>> &members) {
    std::string dir, body;
    for (const auto &m : members) {
        // Only sizes are stored, no offsets: a member starts at the sum of the sizes before it,
        // counted from the end of the "-" line. Directory and bodies must therefore keep the same
        // order.
        dir += std::to_string(m.second.size()) + " " + m.first + "\n";
        body += m.second;
    }
    return dir + "-\n" + body;
}

}  // namespace

TEST_F(stream_fixture, HomeFolderHidesTheGameData) {
    ASSERT_TRUE(rvtest::write_file(home + "config", "home copy"));
    ASSERT_TRUE(rvtest::write_file(data.file("config"), "data copy"));
    // A root's variants come before the next root.
    ASSERT_TRUE(rvtest::write_file(home + "tracks/t.txt.gz", gzip_bytes("home gzip")));
    ASSERT_TRUE(rvtest::write_file(data.file("tracks/t.txt"), "data plain"));
    ASSERT_TRUE(rvtest::write_file(data.file("only_data.txt"), "data only"));
    EXPECT_EQ(read_name("@config"), "home copy");
    // The compressed copy in the home folder wins over the plain one under the data root, so the
    // order of roots counts for more than the order of variants.
    EXPECT_EQ(read_name("@tracks/t.txt"), "home gzip");
    EXPECT_EQ(read_name("@only_data.txt"), "data only");
    EXPECT_EQ(read_name("@missing.txt"), "<none>");
}

TEST_F(stream_fixture, IndexPrefersLooseFilesThenTheFirstArchive) {
    // Loose "x/loose.txt" under the data root beats members of both archives;
    // "x/both.txt" is plain in b.saf and gzip in A.saf, which sorts first.
    ASSERT_TRUE(rvtest::write_file(
        data.file("A.saf"), archive({{"x/both.txt.gz", gzip_bytes("from A, gzip")}, {"x/loose.txt", "member A"}})));
    ASSERT_TRUE(rvtest::write_file(
        data.file("b.saf"),
        archive({{"x/both.txt", "from b, plain"}, {"x/loose.txt", "member b"}, {"x/b_only.txt", "b only"}})));
    ASSERT_TRUE(rvtest::write_file(data.file("x/loose.txt"), "loose"));
    EXPECT_EQ(read_name("@x/loose.txt"), "loose");
    // The archive's place in the order outweighs the variant: a gzip member of the first archive
    // hides a plain member of the second.
    EXPECT_EQ(read_name("@x/both.txt"), "from A, gzip");
    EXPECT_EQ(read_name("@X/B_ONLY.TXT"), "b only");  // the index ignores case
}

TEST_F(stream_fixture, ArchiveMemberEndsAtItsSizeAndSeeksWithinIt) {
    ASSERT_TRUE(rvtest::write_file(data.file("m.saf"), archive({{"one", "0123456789"}, {"two", "ABCDEFGHIJ"}})));
    data_stream *s = stream_open("@one", "rb");
    ASSERT_NE(s, nullptr);
    char buf[64] = {};
    // 64 bytes are asked for and the next member follows directly, so a read that missed the limit
    // would go on with "ABC".
    EXPECT_EQ(stream_read(s, buf, 64), 10);
    EXPECT_STREQ(buf, "0123456789");
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_EQ(stream_peekc(s), -1);
    EXPECT_EQ(stream_gets(s, buf, sizeof buf), nullptr);
    EXPECT_EQ(stream_seek(s, 10), 0);  // at the limit
    // Offsets 0 to 9 are valid. Seeking back must also clear the end state that the reads above
    // ran into.
    ASSERT_EQ(stream_seek(s, 3), 1);
    EXPECT_EQ(stream_getc(s), '3');
    EXPECT_EQ(stream_peekc(s), '4');
    // If the peeked '4' were kept, read_all would return "49".
    ASSERT_EQ(stream_seek(s, 9), 1);  // drops the peeked character
    EXPECT_EQ(read_all(s), "9");
    stream_close(s);
    EXPECT_EQ(read_name("@two"), "ABCDEFGHIJ");
}

TEST_F(stream_fixture, PeekedCharacterComesFirstAndCountsInTheRequest) {
    ASSERT_TRUE(rvtest::write_file(data.file("p.txt"), "abcdef"));
    data_stream *s = stream_open("@p.txt", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_peekc(s), 'a');
    EXPECT_EQ(stream_peekc(s), 'a');
    // Peeking fetches a character but does not move the reported position.
    EXPECT_EQ(stream_tell(s), 0u);
    char buf[8] = {};
    // The held 'a' counts as one of the three, so two more come from the file.
    EXPECT_EQ(stream_read(s, buf, 3), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(stream_tell(s), 3u);
    stream_peekc(s);
    char one = 0;
    // The held character alone fills this request; nothing further may be taken from the file.
    EXPECT_EQ(stream_read(s, &one, 1), 1);
    EXPECT_EQ(one, 'd');
    EXPECT_EQ(stream_read(s, buf, 0), 0);
    char line[4];
    // The buffer has room for three characters and the terminator. The line ends at the end of the
    // file, without a newline.
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "ef");
    stream_close(s);
}

TEST_F(stream_fixture, GzipReadsThroughTheSmallWindow) {
    // Well over the 1024-byte window and the 16384-byte input block, in a
    // loose file and as an archive member followed by another member.
    std::string plain = sample_text(100000);
    std::string gz = gzip_bytes(plain);
    // Guards the test itself: if the text compressed better, the input block would never be
    // refilled and the reads below would prove less.
    ASSERT_GT(gz.size(), 16384u);
    ASSERT_TRUE(rvtest::write_file(data.file("big.txt.gz"), gz));
    ASSERT_TRUE(rvtest::write_file(data.file("g.saf"), archive({{"member.txt.gz", gz}, {"after", "tail"}})));
    for (const char *name : {"@big.txt", "@member.txt"}) {
        SCOPED_TRACE(name);
        data_stream *s = stream_open(name, "rb");
        ASSERT_NE(s, nullptr);
        // Ten bytes more than there are, so the return value has to be the true length and not the
        // requested one.
        std::string got(plain.size() + 10, '\0');
        EXPECT_EQ(stream_read(s, got.data(), (int)got.size()), (int)plain.size());
        got.resize(plain.size());
        EXPECT_TRUE(got == plain);
        EXPECT_EQ(stream_getc(s), -1);
        // Gzip streams refuse to seek, even to the start.
        EXPECT_EQ(stream_seek(s, 0), 0);
        stream_close(s);
    }
    // Mixed piece sizes and single characters give the same bytes.
    data_stream *s = stream_open("@big.txt", "rb");
    ASSERT_NE(s, nullptr);
    std::string got;
    // Sizes below, at and above the 1024-byte window, so requests begin and end at changing places
    // in it.
    const int pieces[] = {1, 7, 1023, 1024, 1025, 3000};
    for (int i = 0; got.size() < plain.size(); i++) {
        char buf[3000];
        int n = stream_read(s, buf, pieces[i % 6]);
        // Without this a stream that ended early would keep the loop running, since got would stop
        // growing.
        if (n <= 0) break;
        got.append(buf, (size_t)n);
        // A single-character read between the blocks checks that both ways of reading share one
        // position.
        int c = stream_getc(s);
        if (c >= 0) got += (char)c;
    }
    EXPECT_TRUE(got == plain);
    stream_close(s);
}

TEST_F(stream_fixture, GzipHeadersAndDamage) {
    std::string plain = "gzip body text\n";
    std::string big_extra(20000, 'e');
    std::string truncated = gzip_bytes(sample_text(50000));
    // Half the file is gone, the trailer with it, but the header is whole, so the open succeeds
    // and the data runs out later.
    truncated.resize(truncated.size() / 2);
    std::string corrupt = gzip_bytes(sample_text(50000));
    // The damage starts well behind the 10-byte header, so the file still opens. XOR with a
    // nonzero value is sure to change each byte.
    for (size_t i = 200; i < 260; i++) corrupt[i] = (char)(corrupt[i] ^ 0x5a);
    // The rows fix where an error shows. Unknown flag bits such as 32 and 64, an extra field
    // longer than the 16384-byte input block, and a wrong or short header fail at the open. A bad
    // trailer goes unnoticed and the full text is returned.
    struct gz_case {
        const char *what;
        std::string bytes;
        bool opens;
        std::string text;  // what a whole read gives, when checked
    } cases[] = {
        {"plain header", gzip_bytes(plain), true, plain},
        {"extra field", gzip_bytes(plain, 4, "xyz"), true, plain},
        {"file name and comment", gzip_bytes(plain, 8 | 16), true, plain},
        {"header check", gzip_bytes(plain, 2), true, plain},
        {"every flag", gzip_bytes(plain, 2 | 4 | 8 | 16, "ab"), true, plain},
        {"bad trailer", gzip_bytes(plain, 0, "", false), true, plain},
        {"flags 32", gzip_bytes(plain, 32), false, ""},
        {"flags 1|64", gzip_bytes(plain, 64 | 1), false, ""},
        {"extra past the first block", gzip_bytes(plain, 4, big_extra), false, ""},
        {"bad magic", "\x1f\x8c\x08" + gzip_bytes(plain).substr(3), false, ""},
        {"not deflate", "\x1f\x8b\x07" + gzip_bytes(plain).substr(3), false, ""},
        {"header cut short", std::string("\x1f\x8b\x08\x00\x00", 5), false, ""},
        {"empty file", "", false, ""},
        {"truncated data", truncated, true, "?"},
        {"corrupt data", corrupt, true, "?"},
    };
    int i = 0;
    for (const gz_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "case" + std::to_string(i++) + ".txt";
        ASSERT_TRUE(rvtest::write_file(data.file(name + ".gz"), c.bytes));
        // A plain path without the .gz suffix, so the variants must be tried for paths as well as
        // for data names.
        data_stream *s = stream_open(data.file(name).c_str(), "rb");
        EXPECT_EQ(s != nullptr, c.opens);
        if (!s) continue;
        std::string got = read_all(s);
        if (c.text != "?") {
            EXPECT_EQ(got, c.text);
        } else {
            // For damaged data the exact amount is left open; it only has to be less than the full
            // 50000 bytes.
            EXPECT_LT(got.size(), 50000u);
        }
        // The end is sticky and never waits for more data.
        EXPECT_EQ(stream_getc(s), -1);
        char buf[16];
        EXPECT_EQ(stream_read(s, buf, 16), 0);
        stream_close(s);
    }
}

TEST_F(stream_fixture, WritingCreatesFoldersInTheHomeFolder) {
    // Nothing has created the home folder yet, so this open must make it as well as a and a/b.
    data_stream *s = stream_open("@a/b/c.txt", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_putc(s, 'x'), 1);
    EXPECT_GE(stream_puts(s, "yz"), 0);
    EXPECT_EQ(stream_write(s, "123", 3), 3);
    // The result is the number of characters written: "-42-" is 4.
    EXPECT_EQ(stream_printf(s, "-%d-", 42), 4);
    EXPECT_EQ(stream_flush(s), 0);
    EXPECT_EQ(stream_close(s), 0);
    // Read only after the close, when no output can still be waiting in a buffer.
    EXPECT_EQ(rvtest::read_file(home + "a/b/c.txt"), "xyz123-42-");
    EXPECT_FALSE(rvtest::file_exists(data.file("a")));
    // A file written after the index was built is found through the roots.
    EXPECT_EQ(read_name("@a/b/c.txt"), "xyz123-42-");
}

TEST_F(stream_fixture, NumberedBackups) {
    std::string path = home + "demo.txt";
    // Each call closes its stream, so the next call finds a complete file to back up. The lambda
    // returns nothing because ASSERT_NE leaves it with a bare return.
    auto write_with_backup = [&](const std::string &text) {
        data_stream *s = stream_open("@demo.txt", "~wb");
        ASSERT_NE(s, nullptr);
        stream_puts(s, text.c_str());
        stream_close(s);
    };
    write_with_backup("first");  // a missing file is simply opened
    EXPECT_FALSE(rvtest::file_exists(path + ".~1~"));
    write_with_backup("second");
    EXPECT_EQ(rvtest::read_file(path + ".~1~"), "first");
    write_with_backup("third");
    EXPECT_EQ(rvtest::read_file(path + ".~2~"), "second");
    ASSERT_EQ(std::remove((path + ".~1~").c_str()), 0);  // the lowest free number is taken
    // Numbers 1 and 3 are free at this point. The copy made is of the content before this write,
    // which is "third".
    write_with_backup("fourth");
    EXPECT_EQ(rvtest::read_file(path + ".~1~"), "third");
    EXPECT_EQ(rvtest::read_file(path + ".~2~"), "second");
    EXPECT_EQ(rvtest::read_file(path), "fourth");
    // A big file is copied whole, across the copy's 64 KiB blocks.
    std::string big = sample_text(200000);
    write_with_backup(big);
    // The write of big moved "fourth" to number 3, so big itself becomes number 4. Its 200000
    // bytes are three full 64 KiB blocks and 3392 bytes more.
    write_with_backup("small");
    EXPECT_TRUE(rvtest::read_file(path + ".~4~") == big);
}

TEST_F(stream_fixture, BackupThatCantBeMadeKeepsTheFile) {
    std::string path = home + "keep.txt";
    ASSERT_TRUE(rvtest::write_file(path, "precious"));
    // Every backup name taken by a folder: no backup, so no overwrite.
    ASSERT_EQ(mkdir((path + ".~1~").c_str(), 0755), 0);
    // Number 1 is a folder and 2 to 9999 are files, which leaves no free number for the backup.
    for (int n = 2; n <= 9999; n++) ASSERT_TRUE(rvtest::write_file(path + ".~" + std::to_string(n) + "~", ""));
    // A plain path has no other root to fall back on, so the open fails and the file stays as it
    // was.
    EXPECT_EQ(stream_open(path.c_str(), "~wb"), nullptr);
    EXPECT_EQ(rvtest::read_file(path), "precious");
    // By data name the write moves on to the next root that can take it.
    data_stream *s = stream_open("@keep.txt", "~wb");
    ASSERT_NE(s, nullptr);
    stream_puts(s, "new");
    stream_close(s);
    EXPECT_EQ(rvtest::read_file(path), "precious");
    // The data root held no keep.txt, so nothing had to be backed up there.
    EXPECT_EQ(rvtest::read_file(data.file("keep.txt")), "new");
}

TEST_F(stream_fixture, UnsafeOrTooLongNamesAreRefused) {
    // The file exists, so a refused read of it comes from the name and not from a missing target.
    ASSERT_TRUE(rvtest::write_file(user.file("outside.txt"), "outside"));
    ASSERT_TRUE(rvtest::write_file(home + "in.txt", "inside"));
    const char *refused[] = {"@../outside.txt", "@x/../../outside.txt",    "@..",
                             "@/etc/hostname",  "@x\\..\\..\\outside.txt", "@"};
    for (const char *name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(stream_open(name, "rb"), nullptr);
        // Writing is tried as well, because that mode could otherwise create folders or files
        // outside the root.
        EXPECT_EQ(stream_open(name, "wb"), nullptr);
    }
    EXPECT_FALSE(rvtest::file_exists(user.file("outside.txt.gz")));
    // A "." part is accepted; it does not leave the root.
    EXPECT_EQ(read_name("@./in.txt"), "inside");
    EXPECT_EQ(read_name("@x..y/../in.txt"), "<none>");

    // A name whose full path passes 511 characters is not opened under a cut
    // name, even when a file of the cut name exists.
    std::string rel;
    while (home.size() + rel.size() < 400) rel += std::string(60, 'd') + "/";
    // The number of characters a name may have before its full path reaches 511. The folders of 60
    // letters keep each path part within the usual limit of 255.
    size_t cut = 511 - home.size();
    // Makes rel 20 characters longer than fits, so its full path has 531 and cut_name is exactly
    // its first cut characters.
    rel += std::string(cut - rel.size() + 20, 'f');
    std::string cut_name = rel.substr(0, cut);
    ASSERT_TRUE(rvtest::write_file(home + cut_name, "cut"));
    // Exactly 511 characters still open, which pins the limit from below; the two opens after it
    // pin it from above.
    EXPECT_EQ(read_name(("@" + cut_name).c_str()), "cut");
    EXPECT_EQ(stream_open(("@" + rel).c_str(), "rb"), nullptr);
    EXPECT_EQ(stream_open(("@" + rel).c_str(), "wb"), nullptr);
    // A write under the shortened name would have emptied this file.
    EXPECT_EQ(rvtest::read_file(home + cut_name), "cut");
}

TEST_F(stream_fixture, FileReplaceKeepsTheTargetUntilTheNewFileIsInPlace) {
    ASSERT_TRUE(rvtest::write_file(home + "result.txt", "old"));
    ASSERT_TRUE(rvtest::write_file(home + "result.tmp", "new"));
    // A failed rename leaves the target alone.
    EXPECT_EQ(file_replace("@missing.tmp", "@result.txt"), 0);
    // The source was missing, so the target must not have been removed ahead of the rename.
    EXPECT_EQ(rvtest::read_file(home + "result.txt"), "old");
    EXPECT_EQ(file_replace("@result.tmp", "@result.txt"), 1);
    EXPECT_EQ(rvtest::read_file(home + "result.txt"), "new");
    // The new file is moved, not copied, so its old name is gone.
    EXPECT_FALSE(rvtest::file_exists(home + "result.tmp"));
    // A missing target is no error; plain paths work too.
    ASSERT_TRUE(rvtest::write_file(user.file("p.tmp"), "path"));
    EXPECT_EQ(file_replace(user.file("p.tmp").c_str(), user.file("p.txt").c_str()), 1);
    EXPECT_EQ(rvtest::read_file(user.file("p.txt")), "path");
    // The source exists by now, so the failure is due to the target name, which climbs out of the
    // root.
    EXPECT_EQ(file_replace("@result.txt", "@../escaped.txt"), 0);
    EXPECT_FALSE(rvtest::file_exists(user.file("escaped.txt")));
}
