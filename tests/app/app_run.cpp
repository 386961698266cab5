// The built game as a black box: start-up offscreen, the log, shutdown on
// SIGTERM, the game-data check and the command line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

rvtest::run_options game_options(const rvtest::temp_dir &home, const std::string &data,
                                 const std::vector<std::string> &extra_env) {
    rvtest::run_options opts;
    // A sanitizer-built game is checked for leaks at its exit too: a leak
    // ends it with the checker's status instead of its own.
    opts.env = {"XDG_DATA_HOME=" + home.path,
                "RV_HOME=" + data,
                "SDL_VIDEODRIVER=offscreen",
                "SDL_AUDIODRIVER=dummy",
                "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0",
                rvtest::child_leak_suppressions()};
    opts.env.insert(opts.env.end(), extra_env.begin(), extra_env.end());
    opts.unset = {"DISPLAY", "WAYLAND_DISPLAY", "DORL_LOGFILE", "DORL_LOGFILE_FLAGS"};
    opts.timeout_seconds = 60;
    return opts;
}

// A run that ends by itself (killed, when it does not, after the timeout).
rvtest::run_result run_game(const rvtest::temp_dir &home, const std::string &data, std::vector<std::string> args,
                            std::vector<std::string> extra_env = {}) {
    rvtest::run_options opts = game_options(home, data, extra_env);
    args.insert(args.begin(), RV_EXE);
    return rvtest::run_program(args, opts);
}

// A run ended by SIGTERM once its log holds the text, however long a loaded
// machine takes to get there.
rvtest::run_result run_game_until_logged(const rvtest::temp_dir &home, std::vector<std::string> args,
                                         const std::string &logged) {
    rvtest::run_options opts = game_options(home, rvtest::data_dir(), {});
    opts.sigterm_when = rvtest::once_file_holds(home.path + "Rutvane/lastlog.txt", logged);
    args.insert(args.begin(), RV_EXE);
    return rvtest::run_program(args, opts);
}

// Logged once the window's OpenGL context is made, past the data check and
// the command line.
const char *const window_made = "GL_VENDOR: ";
// Logged by every race set-up, the track loaded.
const char *const race_set_up = "MB texture memory used";

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Position of the first line from `from` on containing the text, or -1.
int line_with(const std::vector<std::string> &lines, const std::string &text, int from = 0) {
    for (size_t i = (size_t)from; i < lines.size(); i++)
        if (lines[i].find(text) != std::string::npos) return (int)i;
    return -1;
}

// A copy of the generated game data that a test may change.
std::string copy_data(const rvtest::temp_dir &dir) {
    std::string to = dir.path + "data/";
    fs::copy(rvtest::data_dir(), to, fs::copy_options::recursive);
    return to;
}

TEST(AppRun, OffscreenRunEndsInOrderOnSigterm) {
    rvtest::temp_dir home;
    // Ended once the loop has drawn a frame (recorded on standard output).
    rvtest::run_options opts = game_options(home, rvtest::data_dir(), {});
    opts.sigterm_when = [](const std::string &out) { return !out.empty(); };
    rvtest::run_result r = rvtest::run_program(
        {RV_EXE, "--debug", "--password", "hunter2-not-logged", "--track", "rabbithill", "--record-video"}, opts);
    EXPECT_EQ(r.status, 0) << r.err;

    std::string log = rvtest::read_file(home.path + "Rutvane/lastlog.txt");
    ASSERT_FALSE(log.empty()) << r.err;
    std::vector<std::string> lines = lines_of(log);
    const std::regex prefix(R"(^\[\d+:\d\d:\d\d\.\d\d\] )");
    for (const std::string &line : lines) EXPECT_TRUE(std::regex_search(line, prefix)) << line;

    EXPECT_GE(line_with(lines, "GL_VENDOR: "), 0);
    EXPECT_GE(line_with(lines, "rabbithill -> Rabbit Hill"), 0);  // the track list at debug level
    EXPECT_EQ(log.find("hunter2-not-logged"), std::string::npos);

    // The loop ran some frames, then shutdown went in its order (the race
    // set-up before the loop frees bikes too).
    int loop_end = line_with(lines, "Frame loop ended after ");
    ASSERT_GE(loop_end, 0);
    EXPECT_EQ(lines[loop_end].find("after 0 frames"), std::string::npos);
    int dealloc = line_with(lines, "Deallocating bikes", loop_end);
    int finished = line_with(lines, "Finished deallocating bikes", loop_end);
    EXPECT_GT(dealloc, loop_end);
    EXPECT_GT(finished, dealloc);

    // "@config" was written into the home folder.
    EXPECT_TRUE(rvtest::file_exists(home.path + "Rutvane/config"));
}

TEST(AppRun, TheDisplaysModesAreChoicesFromTheStart) {
    rvtest::temp_dir home;
    // 1024 x 768: the offscreen display's desktop mode, saved as the video mode.
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/config"), "video_mode=1024x768\n"));
    rvtest::run_result r = run_game_until_logged(home, {"--nosound"}, window_made);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(rvtest::read_file(home.path + "Rutvane/lastlog.txt"));
    int listed = line_with(lines, "Registry mode is 1024x768x");
    EXPECT_GE(listed, 0);
    EXPECT_LT(listed, line_with(lines, "Creating window"));
    // The saved mode was found among the choices, so it is kept as it was.
    std::string config = rvtest::read_file(home.path + "Rutvane/config");
    EXPECT_NE(config.find("video_mode=1024x768\n"), std::string::npos) << config;
}

TEST(AppRun, MissingOrChangedGameDataIsAFailedStart) {
    rvtest::temp_dir empty;
    rvtest::temp_dir changed;
    std::string data = copy_data(changed);
    std::string saf = rvtest::read_file(data + "zzzz.saf");
    ASSERT_GT(saf.size(), 1048576u);
    saf[700000] ^= 0x01;
    ASSERT_TRUE(rvtest::write_file(data + "zzzz.saf", saf));

    for (const std::string &root : {empty.path, data}) {
        SCOPED_TRACE(root);
        rvtest::temp_dir home;
        rvtest::run_result r = run_game(home, root, {});
        EXPECT_NE(r.status, 0);
        EXPECT_LT(r.status, 128) << "ended by a signal, not by itself";
        EXPECT_NE(r.err.find("Problem starting Rutvane"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Can't find game data"), std::string::npos) << r.err;
        EXPECT_FALSE(rvtest::file_exists(home.path + "Rutvane/config"));
    }
}

// The box that says so is up until the player answers it, or until the
// program is told to quit: SIGTERM takes the box down and the game ends by
// itself. The box is shown by a stand-in for the desktop's dialog helper.
TEST(AppRun, TheMissingGameDataBoxEndsOnSigterm) {
    rvtest::temp_dir empty, home, bin;
    std::string pid_file = bin.file("helper.pid");
    ASSERT_TRUE(rvtest::write_file(bin.file("zenity"), "#!/bin/sh\necho $$ > '" + pid_file + "'\nexec sleep 60\n"));
    ASSERT_EQ(chmod(bin.file("zenity").c_str(), 0755), 0);
    const char *path = std::getenv("PATH");
    rvtest::run_options opts;
    opts.env = {"XDG_DATA_HOME=" + home.path,
                "RV_HOME=" + empty.path,
                "SDL_AUDIODRIVER=dummy",
                "WAYLAND_DISPLAY=rutvane-test-none",
                "XDG_RUNTIME_DIR=" + bin.path,
                "PATH=" + bin.path + ":" + (path ? path : "/usr/bin:/bin"),
                "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0",
                rvtest::child_leak_suppressions()};
    opts.unset = {"DISPLAY", "SDL_VIDEODRIVER", "DORL_LOGFILE", "DORL_LOGFILE_FLAGS"};
    opts.sigterm_once_file = pid_file;
    opts.timeout_seconds = 30;
    rvtest::run_result r = rvtest::run_program({RV_EXE, "--nosound"}, opts);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Can't find game data"), std::string::npos) << r.err;
    // The helper showing the box went with it: the signal it was sent ends
    // it once it runs, which on a loaded machine can be a moment after the
    // game is gone; its own sleep would last a minute.
    std::string helper = rvtest::read_file(pid_file);
    ASSERT_FALSE(helper.empty()) << "the box was never shown";
    const std::string stat_path = "/proc/" + std::to_string(std::atoi(helper.c_str())) + "/stat";
    auto gone = [](const std::string &stat) {
        size_t close = stat.rfind(')');
        return stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
    };
    std::string stat = rvtest::read_file(stat_path);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !gone(stat) && std::chrono::steady_clock::now() < deadline; stat = rvtest::read_file(stat_path))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(gone(stat)) << stat;
}

TEST(AppRun, ByteAfterTheFirstMibDoesNotCount) {
    rvtest::temp_dir dir;
    std::string data = copy_data(dir);
    std::string saf = rvtest::read_file(data + "zzzz.saf");
    ASSERT_GT(saf.size(), 1048576u);
    saf[1048576] ^= 0x01;
    ASSERT_TRUE(rvtest::write_file(data + "zzzz.saf", saf));
    rvtest::temp_dir home;
    rvtest::run_options opts = game_options(home, data, {});
    opts.sigterm_when = rvtest::once_file_holds(home.path + "Rutvane/lastlog.txt", window_made);
    rvtest::run_result r = rvtest::run_program({RV_EXE, "--nosound"}, opts);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Can't find game data"), std::string::npos) << r.err;
}

TEST(AppRun, DataWithoutTracks) {
    rvtest::temp_dir dir;
    std::string data = copy_data(dir);
    std::vector<fs::path> tracks;
    for (const auto &entry : fs::recursive_directory_iterator(data))
        if (entry.path().filename().string().rfind("terrain.hf", 0) == 0) tracks.push_back(entry.path().parent_path());
    ASSERT_FALSE(tracks.empty());
    for (const fs::path &folder : tracks) fs::remove_all(folder);
    rvtest::temp_dir home;
    rvtest::run_result r = run_game(home, data, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No tracks found\n"), std::string::npos) << r.err;
}

TEST(AppRun, CommandLineMessages) {
    const struct {
        std::vector<std::string> args;
        const char *message;
    } bad[] = {
        {{"--frob"}, "bad option '--frob'\n"},
        {{"--texture-detail=abc"}, "Bad arg for --texture-detail\n"},
        {{"--lod-bias", "nan"}, "Bad arg for --lod-bias\n"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.args[0]);
        rvtest::temp_dir home;
        rvtest::run_result r = run_game(home, rvtest::data_dir(), c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Nothing is written back after a bad command line.
        EXPECT_FALSE(rvtest::file_exists(home.path + "Rutvane/config"));
    }

    rvtest::temp_dir home;
    rvtest::run_result r = run_game_until_logged(home, {"--bikes", "--nosound"}, window_made);
    EXPECT_NE(r.err.find("--bikes doesn't do anything anymore\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(rvtest::file_exists(home.path + "Rutvane/config"));
}

TEST(AppRun, UnknownTrackIsNamedAndTheGameStartsAnyway) {
    rvtest::temp_dir home;
    rvtest::run_result r = run_game_until_logged(home, {"--track", "no_such_track", "--nosound"}, race_set_up);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Track 'no_such_track' not found\n"), std::string::npos) << r.err;
    std::string log = rvtest::read_file(home.path + "Rutvane/lastlog.txt");
    std::vector<std::string> lines = lines_of(log);
    EXPECT_GE(line_with(lines, "Track 'no_such_track' not found"), 0) << log;
    // The Track choice's own track is loaded in its place.
    EXPECT_NE(rvtest::read_file(home.path + "Rutvane/config").find("track=rabbithill"), std::string::npos);

    rvtest::temp_dir home2;
    r = run_game_until_logged(home2, {"--track", "flats", "--nosound"}, race_set_up);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
}

TEST(AppRun, TheEditorWithoutATrackOpensOnTheTrackChoicesTrack) {
    for (const char *configured : {"", "flats"}) {
        SCOPED_TRACE(configured);
        rvtest::temp_dir home;
        if (configured[0]) {
            ASSERT_TRUE(rvtest::write_file(home.path + "Rutvane/config", std::string("track=") + configured + "\n"));
        }
        rvtest::run_result r = run_game_until_logged(home, {"--editor", "--nosound"}, race_set_up);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines = lines_of(rvtest::read_file(home.path + "Rutvane/lastlog.txt"));
        EXPECT_GE(line_with(lines, "Loading track..."), 0);
        EXPECT_NE(rvtest::read_file(home.path + "Rutvane/config")
                      .find(std::string("track=") + (configured[0] ? configured : "rabbithill") + "\n"),
                  std::string::npos);
    }
}

// A demo named on the command line that can't be played says which and why.
TEST(AppRun, ADemoOnTheCommandLineThatCantBePlayedIsNamed) {
    rvtest::temp_dir dir;
    std::string garbage = dir.file("garbage.rvdemo");
    ASSERT_TRUE(rvtest::write_file(garbage, "not a demo at all"));
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {dir.file("missing.rvdemo"), "No such file or directory"},
        {garbage, "not a demo file this game can read"},
        {dir.path, "not a demo file this game can read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        rvtest::temp_dir home;
        std::string line = "Demo \"" + c.file + "\": " + c.message + "\n";
        rvtest::run_result r = run_game_until_logged(home, {"--nosound", c.file}, line.substr(0, line.size() - 1));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        std::vector<std::string> lines = lines_of(rvtest::read_file(home.path + "Rutvane/lastlog.txt"));
        EXPECT_GE(line_with(lines, line.substr(0, line.size() - 1)), 0);
    }
}

TEST(AppRun, OpenHomeShowsTheHomeFolderAndEndsAtOnce) {
    rvtest::temp_dir home, bin;
    // A stand-in for the desktop's opener, found first in PATH.
    std::string record = bin.file("args.txt");
    ASSERT_TRUE(rvtest::write_file(bin.file("xdg-open"),
                                   "#!/bin/sh\n{ echo \"$#\"; printf '%s\\n' \"$@\"; } > '" + record + "'\n"));
    ASSERT_EQ(chmod(bin.file("xdg-open").c_str(), 0755), 0);
    const char *path = std::getenv("PATH");
    rvtest::run_result r = run_game(home, rvtest::data_dir(), {"--open-home", "--nosound"},
                                    {"PATH=" + bin.path + ":" + (path ? path : "/usr/bin:/bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> args = lines_of(rvtest::read_file(record));
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "1");
    EXPECT_EQ(args[1], home.path + "Rutvane");
    // Nothing else was started: no window, no configuration written back.
    std::string log = rvtest::read_file(home.path + "Rutvane/lastlog.txt");
    EXPECT_EQ(log.find("Creating window"), std::string::npos);
    EXPECT_FALSE(rvtest::file_exists(home.path + "Rutvane/config"));
}

}  // namespace
