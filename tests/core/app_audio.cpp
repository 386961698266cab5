// The built game's sound as a black box: "--record-audio" writes the mixed
// stream, one 1380-byte block per race tick, and a missing sound device is
// reported in the log while the game runs on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const int block_bytes = 1380;   // 690 stereo frames of 8-bit samples: 1/128 s at 88320 Hz

rvtest::run_result run_game(const rvtest::temp_dir &home, std::vector<std::string> args, double sigterm_after,
                            const std::string &audio_driver = "dummy") {
    rvtest::run_options opts;
    opts.env = {"XDG_DATA_HOME=" + home.path, "RV_HOME=" + rvtest::data_dir(), "SDL_VIDEODRIVER=offscreen",
                "SDL_AUDIODRIVER=" + audio_driver, "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0"};
    opts.unset = {"DISPLAY", "WAYLAND_DISPLAY", "DORL_LOGFILE", "DORL_LOGFILE_FLAGS", "DORL_OPTIONS"};
    opts.sigterm_after = sigterm_after;
    opts.timeout_seconds = 60;
    args.insert(args.begin(), RV_EXE);
    return rvtest::run_program(args, opts);
}

std::string log_of(const rvtest::temp_dir &home) {
    return rvtest::read_file(home.path + "Rutvane/lastlog.txt");
}

}  // namespace

TEST(AppAudio, RecordingHoldsOneBlockPerRaceTick) {
    // A track puts a robot rider on the grid, which races behind the menu, so
    // race ticks run from the first frame. The recording takes the read-back
    // output even when "--nosound" is given as well.
    const double seconds = 6.0;
    const std::vector<std::vector<std::string>> extra = {{}, {"--nosound"}};
    for (const std::vector<std::string> &more : extra) {
        SCOPED_TRACE(more.empty() ? "plain" : more[0]);
        rvtest::temp_dir home, out;
        std::string file = out.file("race.raw");
        std::vector<std::string> args = {"--track", "rabbithill", "--record-audio", file};
        args.insert(args.end(), more.begin(), more.end());
        rvtest::run_result r = run_game(home, args, seconds);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string log = log_of(home);
        EXPECT_NE(log.find("Opening readback audio...\n"), std::string::npos) << log;

        ASSERT_TRUE(rvtest::file_exists(file));
        std::string raw = rvtest::read_file(file);
        EXPECT_GT(raw.size(), 0u) << log;
        EXPECT_EQ(raw.size() % block_bytes, 0u) << raw.size();
        // Never more ticks than the time the game ran: 128 a second, and a
        // frame advances at most 1/8 s.
        size_t blocks = raw.size() / block_bytes;
        EXPECT_LE(blocks, (size_t)(128 * seconds) + 16 + 1);
    }
}

TEST(AppAudio, NothingIsRecordedWhileNoRaceRuns) {
    // Without a track the title screen shows and no race tick runs: the file
    // is created and stays empty.
    rvtest::temp_dir home, out;
    std::string file = out.file("title.raw");
    rvtest::run_result r = run_game(home, {"--record-audio", file}, 3.0);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(rvtest::file_exists(file));
    EXPECT_EQ(rvtest::read_file(file).size(), 0u);
}

TEST(AppAudio, UnwritableRecordingIsSkippedQuietly) {
    // A capture file that can't be opened (its folder is a plain file) is not
    // reported; the game runs on with the recorder and writes nothing.
    rvtest::temp_dir home, out;
    ASSERT_TRUE(rvtest::write_file(out.file("plain"), "x"));
    std::string file = out.file("plain/race.raw");
    rvtest::run_result r = run_game(home, {"--track", "rabbithill", "--record-audio", file}, 4.0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(rvtest::file_exists(file));
    std::string log = log_of(home);
    EXPECT_NE(log.find("Frame loop ended after "), std::string::npos) << log;
    EXPECT_EQ(log.find("race.raw"), std::string::npos) << log;
    EXPECT_EQ(r.err.find("race.raw"), std::string::npos) << r.err;
}

TEST(AppAudio, NoSoundDeviceRunsSilentAndSaysSo) {
    rvtest::temp_dir home;
    rvtest::run_result r = run_game(home, {"--track", "rabbithill"}, 4.0, "no-such-driver");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string log = log_of(home);
    EXPECT_NE(log.find("running without sound"), std::string::npos) << log;
    EXPECT_NE(log.find("Frame loop ended after "), std::string::npos) << log;
}
