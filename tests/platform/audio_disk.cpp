// One second of a square wave through each driver, end to end: the thread-fed
// and device-mixed drivers into SDL's disk audio driver, the recorder by blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_device.h"
#include "platform/audio_thread.h"
#include "platform/log.h"
#include "platform/mixer.h"
#include "support/test_support.h"

namespace {

// 22050 samples of a +-100 square wave, 50 samples per half: one second at
// the natural rate.
std::vector<uint8_t> square_second() {
    std::vector<uint8_t> wave(22050);
    for (size_t i = 0; i < wave.size(); i++) wave[i] = (i / 50) % 2 ? 0x1c : 0xe4;
    return wave;
}

struct disk_output {
    rvtest::temp_dir dir;
    std::string raw = dir.file("out.raw");
    explicit disk_output(const char *options) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        setenv("DORL_OPTIONS", options, 1);
        setenv("DORL_LOGFILE", dir.file("log.txt").c_str(), 1);
        log_printf("DORL_LOGFILE=%s", dir.file("log.txt").c_str());
    }
};

// The bytes the disk device has written so far.
size_t written(const std::string &raw) {
    std::error_code ec;
    size_t bytes = (size_t)std::filesystem::file_size(raw, ec);
    return ec ? 0 : bytes;
}

// Waits until the disk device has written `bytes` more than it had at the
// call: the device's own time, which a loaded machine stretches beyond the
// wall clock's. The deadline only guards against a device that stopped.
void wait_for_device(const std::string &raw, size_t bytes) {
    const size_t until = written(raw) + bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (written(raw) < until && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(written(raw), until) << "the device stopped writing";
}

// The wave played to its end and 0.7 s of the device's time beyond.
void play_one_second(audio_handle *h, const std::string &raw, double device_bytes_per_second) {
    std::vector<uint8_t> wave = square_second();
    sound_sample *s = sample_create(h, (int)wave.size(), wave.data(), 0);
    ASSERT_NE(s, nullptr);
    sample_set_volume(s, 0x7fff);
    sample_set_pan(s, 0);
    sample_play(s);
    wait_for_device(raw, (size_t)(1.7 * device_bytes_per_second));
    sample_free(s);
}

}  // namespace

TEST(AudioDisk, ThreadFedDriverPlaysTheWholeWave) {
    disk_output disk("[dsnd:no]");
    audio_handle *h = audio_open(nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(audio_current_driver(), &waveout_driver);
    waveout_info info;
    ASSERT_EQ(waveout_get_info(&info), 1);
    const double bytes_per_second = 22050.0 * info.channels;
    play_one_second(h, disk.raw, bytes_per_second);
    audio_close(h);

    std::string out = rvtest::read_file(disk.raw);
    // The device ran for about 1.7 s of unsigned 8-bit frames.
    EXPECT_GT(out.size(), 1.2 * bytes_per_second);
    EXPECT_LT(out.size(), 2.6 * bytes_per_second);
    // Every sample of the wave came out once, centred at level 15 (mono: 31).
    const int level = info.channels == 2 ? 15 : 31;
    const uint8_t high = (uint8_t)(0x80 + mixer_level_value(level, 0xe4));
    const uint8_t low = (uint8_t)(0x80 + mixer_level_value(level, 0x1c));
    long sound = 0, other = 0;
    for (unsigned char c : out) {
        if (c == high || c == low)
            sound++;
        else if (c != 0x80)
            other++;
    }
    EXPECT_EQ(sound, 22050L * info.channels);
    EXPECT_EQ(other, 0);
}

TEST(AudioDisk, DeviceMixedDriverPlaysTheWaveAtHalfAmplitude) {
    disk_output disk("");
    audio_handle *h = audio_open(nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(audio_current_driver(), &dsound_driver);
    const int rate = dsound_device_rate();
    play_one_second(h, disk.raw, rate * 4.0);
    audio_close(h);

    std::string out = rvtest::read_file(disk.raw);
    ASSERT_EQ(out.size() % 4, 0u);
    const size_t frames = out.size() / 4;
    EXPECT_GT(frames, 1.2 * rate);
    std::vector<int16_t> pcm(frames * 2);
    memcpy(pcm.data(), out.data(), out.size());
    long first = -1, last = -1;
    int peak = 0;
    for (size_t i = 0; i < frames; i++) {
        ASSERT_EQ(pcm[2 * i], pcm[2 * i + 1]) << "centred at frame " << i;
        if (pcm[2 * i] != 0) {
            if (first < 0) first = (long)i;
            last = (long)i;
        }
        peak = std::max(peak, std::abs((int)pcm[2 * i]));
    }
    // 22050 samples at 22050 per second last one second of device frames.
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first + 1, rate, 4);
    // Centre at full volume is -6.03 dB: 100/128 of full scale, halved.
    const double expected = 100.0 / 128.0 * 0.49888 * 32767.0;
    EXPECT_NEAR(peak, expected, 60);
}

TEST(AudioDisk, RecorderHandsBackTheWaveBlockByBlock) {
    disk_output disk("");
    audio_handle *h = audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> wave = square_second();
    sound_sample *s = sample_create(h, (int)wave.size(), wave.data(), 22050);
    ASSERT_NE(s, nullptr);
    sample_play(s);
    const uint8_t high = (uint8_t)(0x80 + mixer_level_value(15, 0xe4));
    const uint8_t low = (uint8_t)(0x80 + mixer_level_value(15, 0x1c));
    long sound = 0, total = 0;
    for (int tick = 0; tick < 130; tick++) {
        const uint8_t *block = audio_read_block(h);
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 1380; i++, total++) {
            if (block[i] == high || block[i] == low)
                sound++;
            else
                ASSERT_EQ(block[i], 0x80) << "tick " << tick << " byte " << i;
        }
    }
    EXPECT_EQ(total, 130L * 1380);
    // Resampled to 22050 x 88320 / 22050 frames, both channels.
    EXPECT_EQ(sound, 2L * 88320);
    sample_free(s);
    audio_close(h);
    EXPECT_FALSE(rvtest::file_exists(disk.raw));  // no device was opened
}

TEST(AudioDisk, DeviceMixedLoopPlaysOnUntilStopped) {
    disk_output disk("");
    audio_handle *h = audio_open(nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(audio_current_driver(), &dsound_driver);
    const int rate = dsound_device_rate();
    // A tenth of a second of square wave, looping.
    std::vector<uint8_t> wave(2205);
    for (size_t i = 0; i < wave.size(); i++) wave[i] = (i / 50) % 2 ? 0x1c : 0xe4;
    sound_sample *s = sample_create(h, (int)wave.size(), wave.data(), 0);
    ASSERT_NE(s, nullptr);
    sample_set_loop(s, 1);
    sample_play(s);
    // 0.8 s and then 0.4 s of the device's time, stereo 16-bit frames.
    wait_for_device(disk.raw, (size_t)(0.8 * rate) * 4);
    int position = sample_get_position(s);
    EXPECT_GE(position, 0);
    EXPECT_LT(position, 2205);
    sample_stop(s);
    wait_for_device(disk.raw, (size_t)(0.4 * rate) * 4);
    sample_free(s);
    audio_close(h);

    std::string out = rvtest::read_file(disk.raw);
    const size_t frames = out.size() / 4;
    std::vector<int16_t> pcm(frames * 2);
    memcpy(pcm.data(), out.data(), frames * 4);
    long first = -1, last = -1;
    for (size_t i = 0; i < frames; i++)
        if (pcm[2 * i] != 0) {
            if (first < 0) first = (long)i;
            last = (long)i;
        }
    ASSERT_GE(first, 0);
    // Far longer than the data's own tenth of a second, and silent after the stop.
    EXPECT_GT(last - first, (long)(0.4 * rate));
    EXPECT_GT((long)frames - 1 - last, (long)(0.1 * rate));
}
