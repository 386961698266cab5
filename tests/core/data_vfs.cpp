// The file index and ".saf" archives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/vfs.h"
#include "platform/array.h"
#include "support/test_support.h"

namespace {

// Gives each test two fresh roots, the user's own folder and the game data, so nothing on the
// machine's real disk reaches the index. The tests below rely on the resulting ranks: 0 for files
// under home, 1 for files under data, then 2 and up for the archives of the data folder.
struct vfs_fixture : ::testing::Test {
    rvtest::temp_dir user, data;
    std::string home;
    void SetUp() override {
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("RV_HOME", data.path.c_str(), 1);
        // Plain concatenation, so user.path has to end in a slash. Files meant for the user root
        // are written under this subfolder, not under user.path itself.
        home = user.path + "Rutvane/";
    }
    // Builds the index, then turns the found position into a pointer into the index's own storage.
    // Callers keep earlier results across later calls, so a repeated build has to leave existing
    // entries where they are.
    const vfs_entry *find(const char *name) {
        vfs_build_index();
        int at = vfs_find(&vfs_index, name);
        return at < 0 ? nullptr : growable_array_at<vfs_entry>(&vfs_index, at);
    }
    // Scans the index as it stands and builds nothing, so find or vfs_build_index has to run
    // first. Duplicates from other roots and archives count separately.
    int count_named(const char *name) {
        int n = 0;
        for (int i = 0; i < vfs_index.count; i++)
            if (!strcasecmp(growable_array_at<vfs_entry>(&vfs_index, i)->name, name)) n++;
        return n;
    }
};

std::string read_name(const char *name) {
    data_stream *s = stream_open(name, "rb");
    if (!s) return "<none>";
    std::string out;
    for (int c; (c = stream_getc(s)) >= 0;) out += (char)c;
    stream_close(s);
    return out;
}

}  // namespace

TEST_F(vfs_fixture, MemberLinesOffsetsAndRanks) {
    // Leading blanks before a size, a doubled "/" in a name, and the data
    // right after the "-" line in directory order.
    std::string dir = "  5 one.txt\n12 a//b.txt\n3\tt/three\n-\n";
    ASSERT_TRUE(rvtest::write_file(data.file("m.saf"), dir + "11111" + "222222222222" + "333"));
    ASSERT_TRUE(rvtest::write_file(home + "loose.txt", "home"));
    // The directory text is 12 + 12 + 10 + 2 = 36 bytes long, so the three members start at 36, 41
    // and 53. The lookup in capitals has to reach the member stored as "t/three".
    const vfs_entry *one = find("one.txt"), *ab = find("a/b.txt"), *three = find("T/THREE");
    ASSERT_TRUE(one && ab && three);
    EXPECT_EQ(one->offset, (int)dir.size());
    EXPECT_EQ(one->size, 5);
    EXPECT_EQ(ab->offset, (int)dir.size() + 5);
    EXPECT_EQ(ab->size, 12);
    EXPECT_EQ(three->offset, (int)dir.size() + 17);
    EXPECT_EQ(one->rank, 2);  // two roots, first archive
    EXPECT_EQ(find("m.saf")->rank, 1);
    EXPECT_EQ(find("loose.txt")->rank, 0);
    EXPECT_EQ(read_name("@a/b.txt"), "222222222222");
    EXPECT_EQ(read_name("@t/three"), "333");
}

TEST_F(vfs_fixture, MalformedArchivesContributeNothingAndKeepTheirOrdinal) {
    // Every broken archive sorts between a.saf and z.saf; z.saf's rank shows
    // that each took its ordinal anyway.
    std::string long_line = std::string(1100, '7') + " x\n";
    // The bytes are a std::string with its own length because one case holds a zero byte.
    // Rejection covers the whole archive: in f_past_end.saf the first member fits its three bytes,
    // yet it goes too because the next one claims 100.
    struct bad {
        const char *file;
        std::string bytes;
    } broken[] = {
        {"b_no_end.saf", "3 bad1\nabc"},
        {"c_letter.saf", "3 ok\nx bad2\n-\nabc"},
        {"d_digits_only.saf", "3\n-\nabc"},
        {"e_negative.saf", "-3 bad3\n-\nabc"},
        {"f_past_end.saf", "3 bad4\n100 bad5\n-\nabc"},
        {"g_long_line.saf", long_line + "-\n"},
        {"h_no_final_feed.saf", "3 bad6\n-"},
        {"i_empty.saf", ""},
        {"j_binary.saf", std::string("\0\xff\x80\n", 4)},
        {"k_huge.saf", "99999999999 bad7\n-\n"},
    };
    ASSERT_TRUE(rvtest::write_file(data.file("a.saf"), "2 first\n-\nAA"));
    for (const bad &b : broken) ASSERT_TRUE(rvtest::write_file(data.file(b.file), b.bytes));
    ASSERT_TRUE(rvtest::write_file(data.file("z.saf"), "2 last\n-\nZZ"));
    // The folder sorts before z.saf but takes no ordinal, and its contents are indexed as ordinary
    // files under the path "y.saf/".
    ASSERT_EQ(mkdir(data.file("y.saf").c_str(), 0755), 0);  // a folder, not an archive
    ASSERT_TRUE(rvtest::write_file(data.file("y.saf/inside"), "in"));
    vfs_build_index();
    for (int i = 0; i < vfs_index.count; i++) {
        const vfs_entry *e = growable_array_at<vfs_entry>(&vfs_index, i);
        EXPECT_NE(std::strncmp(e->name, "bad", 3), 0) << e->name;
        EXPECT_NE(std::string(e->name), "ok");
    }
    ASSERT_NE(find("first"), nullptr);
    EXPECT_EQ(find("first")->rank, 2);
    ASSERT_NE(find("last"), nullptr);
    // a.saf has rank 2, the ten broken archives take 3 to 12, and z.saf lands on 13. Counting the
    // y.saf folder would make it 14.
    EXPECT_EQ(find("last")->rank, 2 + 1 + 10);
    EXPECT_EQ(read_name("@last"), "ZZ");
    EXPECT_EQ(read_name("@y.saf/inside"), "in");
}

TEST_F(vfs_fixture, UnsafeMemberNamesAreDroppedAlone) {
    // Five members of two bytes each. "fine" is the fourth, so its data starts six bytes into
    // "1122334455". Two dots inside a longer name part are no parent step, so "also..fine" stays.
    ASSERT_TRUE(
        rvtest::write_file(data.file("u.saf"), "2 ../up\n2 /abs\n2 a/../../b\n2 fine\n2 also..fine\n-\n1122334455"));
    EXPECT_EQ(find("../up"), nullptr);
    EXPECT_EQ(find("/abs"), nullptr);
    EXPECT_EQ(find("a/../../b"), nullptr);
    EXPECT_EQ(read_name("@fine"), "44");  // the dropped members still take their bytes
    EXPECT_EQ(read_name("@also..fine"), "55");
}

TEST_F(vfs_fixture, PrecedenceAcrossRootsArchivesAndCase) {
    ASSERT_TRUE(rvtest::write_file(data.file("B.saf"), "1 same\n1 arch\n-\nBb"));
    ASSERT_TRUE(rvtest::write_file(data.file("a.saf"), "1 same\n1 ARCH\n-\nAa"));
    ASSERT_TRUE(rvtest::write_file(data.file("same"), "d"));
    ASSERT_TRUE(rvtest::write_file(home + "same", "h"));
    EXPECT_EQ(read_name("@same"), "h");
    EXPECT_EQ(read_name("@arch"), "a");  // a.saf sorts before B.saf
    EXPECT_EQ(find("ARCH")->rank, 2);
    // One entry each from home, data, a.saf and B.saf. Shadowed entries stay in the index, and
    // only the order by rank decides which one a lookup returns.
    EXPECT_EQ(count_named("same"), 4);

    // The names list holds each name once, in index order, as its first entry
    // (the lowest rank) writes it.
    std::vector<std::string> names;
    for (const char *const *n = vfs_list_names(); *n; n++) names.push_back(*n);
    std::vector<std::string> expected = {"a.saf", "ARCH", "B.saf", "same"};
    EXPECT_EQ(names, expected);
}

TEST_F(vfs_fixture, SortOrderFoldsCaseAndTakesBytesAsSigned) {
    // The byte 0xe0 is -32 as a signed char and sorts before every letter. "a/c" precedes "ab"
    // because "/" is 47 and "b" is 98. "A" beside the folder "a" needs a file system that tells
    // case apart.
    const char *files[] = {"b", "A", "\xe0z", "ab", "a/c", "B/x"};
    for (const char *f : files) ASSERT_TRUE(rvtest::write_file(data.file(f), f));
    std::vector<std::string> names;
    // Nothing has built the index in this test, so the list call has to do it before the lookups
    // below can succeed.
    for (const char *const *n = vfs_list_names(); *n; n++) names.push_back(*n);
    std::vector<std::string> expected = {"\xe0z", "A", "a/c", "ab", "b", "B/x"};
    EXPECT_EQ(names, expected);
    for (const char *f : files) EXPECT_GE(vfs_find(&vfs_index, f), 0) << f;
    // The three misses fall after the last entry, before the first (0x80 is -128) and between
    // "a/c" and "ab", so the search has to end properly on both sides and in the middle.
    EXPECT_EQ(vfs_find(&vfs_index, "zzz"), -1);
    EXPECT_EQ(vfs_find(&vfs_index, "\x80"), -1);
    EXPECT_EQ(vfs_find(&vfs_index, "aa"), -1);
    growable_array empty{};
    EXPECT_EQ(vfs_find(&empty, "a"), -1);
}

TEST_F(vfs_fixture, DescribeEntry) {
    char buf[256];
    EXPECT_EQ(vfs_describe_entry(0, buf, sizeof buf), 0);  // before the index exists
    ASSERT_TRUE(rvtest::write_file(data.file("desc.txt"), "x"));
    vfs_build_index();
    ASSERT_EQ(vfs_describe_entry(0, buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), "desc.txt -> " + data.file("desc.txt"));
    // The filler shows that the terminator is really written: a size of 10 leaves nine characters,
    // "desc.txt" and one blank. Cut text still returns 1, while 0 is kept for an index out of
    // range.
    std::memset(buf, 'q', sizeof buf);
    ASSERT_EQ(vfs_describe_entry(0, buf, 10), 1);
    EXPECT_STREQ(buf, "desc.txt ");
    EXPECT_EQ(vfs_describe_entry(1, buf, sizeof buf), 0);
    EXPECT_EQ(vfs_describe_entry(-1, buf, sizeof buf), 0);
}

TEST_F(vfs_fixture, SymlinkedFoldersNeverLoop) {
    rvtest::temp_dir outside;
    ASSERT_TRUE(rvtest::write_file(outside.file("shared.txt"), "shared"));
    ASSERT_TRUE(rvtest::write_file(data.file("sub/file.txt"), "f"));
    // Both links lead from sub back to the data root, one by absolute path and one by "..".
    // Following either would list sub/file.txt again under ever longer names.
    ASSERT_EQ(symlink(data.path.c_str(), data.file("sub/loop").c_str()), 0);
    ASSERT_EQ(symlink("..", data.file("sub/up").c_str()), 0);
    ASSERT_EQ(symlink(outside.path.c_str(), data.file("linked").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", data.file("dangling").c_str()), 0);
    vfs_build_index();
    EXPECT_EQ(count_named("sub/file.txt"), 1);
    // Just sub/file.txt and linked/shared.txt; the dangling link adds no entry.
    EXPECT_EQ(vfs_index.count, 2);
    EXPECT_EQ(read_name("@linked/shared.txt"), "shared");  // a folder link that is no loop is followed
}
