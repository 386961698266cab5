// The thread-fed driver: fragment and mix-ahead sizes, the settings it opens
// with, and a stalled device that is reset and still closes promptly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_thread.h"
#include "platform/log.h"
#include "support/test_support.h"

namespace {

struct logged {
    rvtest::temp_dir dir;
    std::string path = dir.file("log.txt");
    explicit logged(const char *options) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);  // unless a test chose a driver
        setenv("DORL_LOGFILE", path.c_str(), 1);
        if (options) setenv("DORL_OPTIONS", options, 1);
        log_printf("DORL_LOGFILE=%s", path.c_str());
    }
    std::string text() const { return rvtest::read_file(path); }
};

}  // namespace

TEST(Waveout, FragmentAndMixAheadSizes) {
    struct {
        int rate, frames;
    } rates[] = {{22050, 344}, {44100, 689}, {88320, 1380}, {8000, 125}};
    for (auto c : rates) EXPECT_EQ(waveout_fragment_frames(c.rate), c.frames) << c.rate;
    struct {
        int ms, fragments;
    } mixahead[] = {
        {125, 8}, {1000, 32}, {500, 32}, {100, 6}, {5, 1}, {0, 1}, {-3, 1}, {1 << 30, 32}, {-(1 << 30), 1},
    };
    for (auto c : mixahead) EXPECT_EQ(waveout_mixahead_fragments(c.ms), c.fragments) << c.ms;
    struct {
        int requested, rate;
    } bounds[] = {{22050, 22050}, {44100, 44100}, {0, 22050}, {-5, 22050}, {63, 22050}, {1000000, 22050}, {8000, 8000}};
    for (auto c : bounds) EXPECT_EQ(waveout_output_rate(c.requested), c.rate) << c.requested;
}

TEST(Waveout, OpensWithTheSettings) {
    logged log("[dsnd:no][sound-rate:44100][sound-mixahead:1000][sound-channels:24]");
    audio_handle *h = audio_open(nullptr);
    ASSERT_NE(h, nullptr);
    waveout_info info;
    ASSERT_EQ(waveout_get_info(&info), 1);
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.fragment_frames, 689);
    EXPECT_EQ(info.mixahead, 32);
    EXPECT_EQ(info.budget, 24);
    audio_close(h);
    EXPECT_EQ(waveout_get_info(&info), 0);
    std::string text = log.text();
    EXPECT_NE(text.find("Waveout rate: 44100\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Waveout channels: 24\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Waveout mixahead: 500\n"), std::string::npos) << text;
}

TEST(Waveout, UnusableRateFallsBackToTheDefault) {
    logged log("[dsnd:no][sound-rate:0][sound-mixahead:-40]");
    audio_handle *h = audio_open(nullptr);
    ASSERT_NE(h, nullptr);
    waveout_info info;
    ASSERT_EQ(waveout_get_info(&info), 1);
    EXPECT_EQ(info.rate, 22050);
    EXPECT_EQ(info.fragment_frames, 344);
    EXPECT_EQ(info.mixahead, 1);
    audio_close(h);
    EXPECT_NE(log.text().find("Waveout mixahead: 15\n"), std::string::npos);
}

TEST(Waveout, CloseWhenNotOpenIsReported) {
    logged log(nullptr);
    waveout_close(nullptr);
    EXPECT_NE(log.text().find("Can't close audio, not open\n"), std::string::npos);
}

TEST(Waveout, StalledDeviceIsResetAndStillCloses) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    rvtest::temp_dir out;
    setenv("SDL_DISKAUDIOFILE", out.file("out.raw").c_str(), 1);
    logged log("[dsnd:no]");
    audio_handle *h = audio_open(nullptr);
    ASSERT_NE(h, nullptr);
    waveout_hold_device(1);
    // About a second of waiting (in 15 ms sleeps, longer on a loaded
    // machine) ends in a reset; the deadline only guards against none.
    auto held = std::chrono::steady_clock::now();
    while (waveout_timeout_count() == 0 && std::chrono::steady_clock::now() - held < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - held).count();
    EXPECT_GE(waveout_timeout_count(), 1);
    EXPECT_GT(waited, 0.9);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(log.text().find("Audio thread: Timeout on fragment"), std::string::npos);
    // Still stuck: closing waits at most for the next reset, whatever time
    // a loaded machine takes for it; none after it.
    const int resets_before_close = waveout_timeout_count();
    audio_close(h);
    std::string text = log.text();
    EXPECT_LE(rvtest::count_of(text, "Audio thread: Timeout on fragment"), resets_before_close + 1);
    EXPECT_NE(text.find("Closing audio\n"), std::string::npos);
    EXPECT_NE(text.find("Audio thread end\n"), std::string::npos);
}

TEST(Waveout, RunningDeviceKeepsAtMostMixAheadQueued) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    rvtest::temp_dir out;
    setenv("SDL_DISKAUDIOFILE", out.file("out.raw").c_str(), 1);
    logged log("[dsnd:no]");
    // The clock starts before the thread does, so that a pause of this
    // thread on a loaded machine can only lengthen the time measured.
    auto t0 = std::chrono::steady_clock::now();
    audio_handle *h = audio_open(nullptr);
    ASSERT_NE(h, nullptr);
    waveout_info info;
    ASSERT_EQ(waveout_get_info(&info), 1);
    // Half a second of fragments beyond the 8 mixed ahead at the start,
    // however long a loaded machine takes to play them; the deadline only
    // guards against a thread that stopped feeding the device.
    const int wanted = 8 + 32;
    while (waveout_queued_count() < wanted && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // What the device has played (its file may trail it a little), then the
    // thread's count, then the time: read in this order, a pause of this
    // thread between them can only favour the bounds below.
    const long played = (long)std::filesystem::file_size(out.file("out.raw")) / (info.fragment_frames * info.channels);
    int queued = waveout_queued_count();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_GE(queued, wanted);
    // 64 fragments a second, plus the 8 mixed ahead at the start: never
    // ahead of the time, and feeding the device at least half as fast as it
    // plays (its own clock, which a loaded machine slows as well).
    EXPECT_LE(queued, (int)(seconds * 64 * 1.25) + 8 + 2);
    EXPECT_GE(queued, (int)(played * 0.5));
    EXPECT_EQ(waveout_timeout_count(), 0);
    audio_close(h);
}
