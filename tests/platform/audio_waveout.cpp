// The thread-fed driver: fragment and mix-ahead sizes, the settings it opens
// with, and a stalled device that is reset and still closes promptly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
    // About a second of waiting (in 15 ms sleeps) ends in a reset.
    auto held = std::chrono::steady_clock::now();
    while (waveout_timeout_count() == 0 && std::chrono::steady_clock::now() - held < std::chrono::seconds(4))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - held).count();
    EXPECT_GE(waveout_timeout_count(), 1);
    EXPECT_GT(waited, 0.9);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(log.text().find("Audio thread: Timeout on fragment"), std::string::npos);
    // Still stuck: closing waits at most for the next reset.
    auto t0 = std::chrono::steady_clock::now();
    audio_close(h);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 1.5);
    std::string text = log.text();
    EXPECT_NE(text.find("Closing audio\n"), std::string::npos);
    EXPECT_NE(text.find("Audio thread end\n"), std::string::npos);
}

TEST(Waveout, RunningDeviceKeepsAtMostMixAheadQueued) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    rvtest::temp_dir out;
    setenv("SDL_DISKAUDIOFILE", out.file("out.raw").c_str(), 1);
    logged log("[dsnd:no]");
    audio_handle *h = audio_open(nullptr);
    ASSERT_NE(h, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int queued = waveout_queued_count();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 64 fragments a second, plus the 8 mixed ahead at the start.
    EXPECT_LE(queued, (int)(seconds * 64 * 1.25) + 8 + 2);
    EXPECT_GE(queued, (int)(seconds * 64 * 0.5));
    EXPECT_EQ(waveout_timeout_count(), 0);
    audio_close(h);
}
