// Search roots, folder creation, the home folder and the game-data check.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/rmd160.h"
#include "core/roots.h"
#include "platform/log.h"
#include "support/test_support.h"

namespace {

// Copies the allocated result of path_join and frees it; a null result becomes visible text that
// can be compared.
std::string joined(const char *a, const char *b) {
    char *p = path_join(a, b);
    if (!p) return "<null>";
    std::string s = p;
    free(p);
    return s;
}

std::string game_data() { return rvtest::read_file(rvtest::data_dir() + "zzzz.saf"); }

}  // namespace

// Backslashes become slashes and runs of them fold into one, even across the seam. No separator is
// added between the parts, so "c:\games" and "Rutvane" run together and a caller has to supply the
// slash.
TEST(DataRoots, PathJoin) {
    EXPECT_EQ(joined("a\\", "/b"), "a/b");
    EXPECT_EQ(joined("/x//y\\\\", "\\\\z//w/"), "/x/y/z/w/");
    EXPECT_EQ(joined("", ""), "");
    EXPECT_EQ(joined("c:\\games", "Rutvane"), "c:/gamesRutvane");
    EXPECT_EQ(joined(nullptr, "x"), "<null>");
    EXPECT_EQ(joined("x", nullptr), "<null>");
}

// A name is refused if it is empty, begins with a slash, holds a backslash or has ".." as a whole
// component. Dots inside a longer component, as in "a..b" or "...", are allowed.
TEST(DataRoots, SafeDataNames) {
    struct {
        const char *name;
        int safe;
    } cases[] = {
        {"config", 1}, {"a/b/c.txt", 1}, {"./x", 1},  {"a..b/c", 1}, {"...", 1},  {"x/..y", 1},
        {"", 0},       {"..", 0},        {"../x", 0}, {"a/../b", 0}, {"a/..", 0}, {"/etc/passwd", 0},
        {"a\\b", 0},   {"a//..//b", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(data_name_is_safe(c.name), c.safe) << c.name;
}

TEST(DataRoots, HomeThenRvHome) {
    rvtest::temp_dir user, data;
    setenv("XDG_DATA_HOME", user.path.c_str(), 1);
    // The surplus slashes must fold away: the root is expected to equal data.path, which ends in a
    // single slash.
    setenv("RV_HOME", (data.path + "//").c_str(), 1);
    EXPECT_EQ(data_root_count(), 2);
    EXPECT_EQ(std::string(data_root_get(0)), user.path + "Rutvane/");
    EXPECT_EQ(std::string(data_root_get(1)), data.path);
    EXPECT_EQ(data_root_get(-1), nullptr);
    EXPECT_EQ(data_root_get(2), nullptr);
    // Built once: later changes to the environment change nothing.
    setenv("RV_HOME", "/elsewhere", 1);
    EXPECT_EQ(std::string(data_root_get(1)), data.path);
}

TEST(DataRoots, ProgramFolderWithoutRvHome) {
    rvtest::temp_dir user;
    setenv("HOME", user.path.c_str(), 1);
    // With XDG_DATA_HOME unset, the home root falls back to .local/share under HOME.
    unsetenv("XDG_DATA_HOME");
    unsetenv("RV_HOME");
    ASSERT_EQ(data_root_count(), 2);
    EXPECT_EQ(std::string(data_root_get(0)), user.path + ".local/share/Rutvane/");
    char exe[1024];
    // readlink writes no terminator, so one byte is kept free for the zero added below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string folder(exe);
    // Cuts after the last slash, since roots keep their trailing slash.
    folder.resize(folder.rfind('/') + 1);
    EXPECT_EQ(std::string(data_root_get(1)), folder);
}

TEST(DataRoots, MakeFolderPath) {
    rvtest::temp_dir t;
    // Only the part up to the last slash is made into folders; "file" is taken as a file name and
    // not created.
    make_folder_path((t.path + "a//b/c/file").c_str());
    struct stat st;
    EXPECT_EQ(stat((t.path + "a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(stat((t.path + "a/b/c/file").c_str(), &st), 0);
    std::string deep = t.path + std::string(1100, 'x') + "/y";
    make_folder_path(deep.c_str());  // too long: nothing is made
    EXPECT_FALSE(rvtest::file_exists(t.path + std::string(200, 'x')));
}

TEST(DataRoots, GeneratedGameDataHasTheExpectedDigest) {
    std::string bytes = game_data();
    // The digest covers exactly 1048576 bytes, so the file must hold at least that many before
    // they are read.
    ASSERT_GT(bytes.size(), 1048576u);
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, bytes.data(), 1048576);
    // A 160-bit digest takes 40 hex digits and a terminator.
    char hex[41];
    rmd160_to_hex(rmd160_final(&ctx), hex);
    EXPECT_STREQ(hex, game_data_digest);
    // The generator writes the same bytes every time.
    rvtest::temp_dir out;
    // The whole generator: slow in the sanitizer build on a loaded machine.
    rvtest::run_options datagen_run;
    datagen_run.timeout_seconds = 280;  // within the suite's 300 s per case
    rvtest::run_result r = rvtest::run_program({RV_DATAGEN_EXE, out.path}, datagen_run);
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared inside EXPECT_TRUE so that a failure doesn't print megabytes of data.
    EXPECT_TRUE(rvtest::read_file(out.file("zzzz.saf")) == bytes);
}

TEST(DataRoots, OnlyTheFirstMebibyteCounts) {
    rvtest::temp_dir t;
    std::string bytes = game_data();
    std::string path = t.file("zzzz.saf");
    struct {
        const char *what;
        size_t size;  // bytes kept
        long flip;    // offset of a changed byte, -1 none
        int matches;
    } cases[] = {
        {"as generated", bytes.size(), -1, 1},
        {"changed after the first MiB", bytes.size(), 1048576, 1},
        {"grown to 2 MiB", 2 * 1048576, 1500000, 1},
        {"cut to exactly 1 MiB", 1048576, -1, 1},
        {"changed in the first byte", bytes.size(), 0, 0},
        {"changed in the last counted byte", bytes.size(), 1048575, 0},
        {"one byte short", 1048575, -1, 0},
        {"empty", 0, -1, 0},
    };
    for (const auto &c : cases) {
        std::string b = bytes;
        // Sizing comes before the change, because the offset 1500000 may exist only after the file
        // has grown.
        b.resize(c.size, 'p');
        // Flipping one bit always changes the byte. Offset 1048575 is the last one the digest
        // covers and 1048576 the first one it ignores.
        if (c.flip >= 0) b[c.flip] = (char)(b[c.flip] ^ 1);
        ASSERT_TRUE(rvtest::write_file(path, b));
        EXPECT_EQ(game_data_file_matches(path.c_str()), c.matches) << c.what;
    }
    EXPECT_EQ(game_data_file_matches(t.file("missing.saf").c_str()), 0);
}

TEST(DataRoots, StartUpTestsEveryRootHomeFirst) {
    rvtest::temp_dir user, data;
    setenv("XDG_DATA_HOME", user.path.c_str(), 1);
    setenv("RV_HOME", data.path.c_str(), 1);
    // Cleared so that the result doesn't depend on a value inherited from whoever runs the tests.
    unsetenv("DORL_LOGFILE");
    std::string home = user.path + "Rutvane/";
    // The second root holds a file of the right name with the wrong content, which must not spoil
    // the match in the home folder.
    ASSERT_TRUE(rvtest::write_file(data.file("zzzz.saf"), "not the game data"));
    ASSERT_TRUE(rvtest::write_file(home + "zzzz.saf", game_data()));
    EXPECT_EQ(startup_open_log_and_find_data(), 1);
    log_printf("checking the log\n");
    log_close();
    EXPECT_TRUE(rvtest::file_exists(home + "lastlog.txt"));
}

TEST(DataRoots, StartUpFindsDataInTheSecondRoot) {
    rvtest::temp_dir user, data;
    setenv("XDG_DATA_HOME", user.path.c_str(), 1);
    setenv("RV_HOME", data.path.c_str(), 1);
    // The home folder has no data file and doesn't even exist yet, so the search has to go on to
    // the second root.
    ASSERT_TRUE(rvtest::write_file(data.file("zzzz.saf"), game_data()));
    EXPECT_EQ(startup_open_log_and_find_data(), 1);
    struct stat st;
    EXPECT_EQ(stat((user.path + "Rutvane").c_str(), &st), 0);  // the home folder is made
}

TEST(DataRoots, StartUpWithoutGameData) {
    rvtest::temp_dir user, data;
    setenv("XDG_DATA_HOME", user.path.c_str(), 1);
    setenv("RV_HOME", data.path.c_str(), 1);
    std::string bytes = game_data();
    // Offset 1000 lies within the counted first MiB, so this one changed bit is enough for the
    // file to be rejected.
    bytes[1000] = (char)(bytes[1000] ^ 0x40);
    ASSERT_TRUE(rvtest::write_file(data.file("zzzz.saf"), bytes));
    EXPECT_EQ(startup_open_log_and_find_data(), 0);
}

TEST(DataRoots, OpenHomeFolderPassesThePathAsOneArgument) {
    // A stand-in browser records its arguments; the path holds characters a
    // shell would act on.
    rvtest::temp_dir bin, user;
    std::string odd = user.path + "we$(touch pwned) ird;x";
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    // Each argument gets a line of its own, so a path split at its space would show as several
    // lines.
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + bin.file("args") + "'\n";
    ASSERT_TRUE(rvtest::write_file(bin.file("xdg-open"), script));
    ASSERT_EQ(chmod(bin.file("xdg-open").c_str(), 0755), 0);
    setenv("PATH", (bin.path + ":/usr/bin:/bin").c_str(), 1);
    setenv("XDG_DATA_HOME", odd.c_str(), 1);
    // If a shell did run the "touch pwned" in the path, the file would appear in the current
    // folder, which is where the last check looks.
    ASSERT_EQ(chdir(user.path.c_str()), 0);
    EXPECT_EQ(open_home_folder(), 1);
    // The path is passed without the trailing slash that the root itself carries.
    EXPECT_EQ(rvtest::read_file(bin.file("args")), odd + "/Rutvane\n");
    EXPECT_TRUE(rvtest::file_exists(odd + "/Rutvane"));
    EXPECT_FALSE(rvtest::file_exists(user.file("pwned")));
}

TEST(DataRoots, OpenHomeFolderRefusesAPathTooLongToHold) {
    // A per-user folder so long that the home folder passes 1023 characters:
    // the browser must not be shown a cut-off path, which names another folder.
    rvtest::temp_dir bin;
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + bin.file("args") + "'\n";
    ASSERT_TRUE(rvtest::write_file(bin.file("xdg-open"), script));
    ASSERT_EQ(chmod(bin.file("xdg-open").c_str(), 0755), 0);
    setenv("PATH", (bin.path + ":/usr/bin:/bin").c_str(), 1);
    std::string user = bin.path;
    // Fills the path to exactly 1018 characters in components of at most 200, within the usual
    // limit of 255 for a file name. Adding "/Rutvane/" makes 1027, or 1026 if a doubled slash is
    // folded, and both pass 1023.
    while (user.size() < 1018) {
        user += '/';
        user.append(std::min<size_t>(200, 1018 - user.size()), 'u');
    }
    setenv("XDG_DATA_HOME", user.c_str(), 1);
    ASSERT_NE(data_root_get(0), nullptr);
    // Makes sure the root really is kept whole and too long; otherwise the refusal below would
    // prove nothing.
    ASSERT_GT(std::strlen(data_root_get(0)), 1023u);
    EXPECT_EQ(open_home_folder(), 0);
    EXPECT_FALSE(rvtest::file_exists(bin.file("args")));
}
