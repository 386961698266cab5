// The sound front and its driver choice, the read-back recorder's blocks and
// the device-mixed driver's decibel law and buffer rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_device.h"
#include "platform/log.h"
#include "platform/mixer.h"
#include "support/test_support.h"

namespace {

// Points the log at a file in a scratch folder; each test runs in its own
// process, so options and the log start fresh.
struct logged {
    // This must stay declared before path, because members are initialised in declaration order
    // and path is built from dir.
    rvtest::temp_dir dir;
    std::string path = dir.file("log.txt");
    explicit logged(const char *options) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);  // unless a test chose a driver
        setenv("DORL_LOGFILE", path.c_str(), 1);
        if (options)
            setenv("DORL_OPTIONS", options, 1);
        else
            unsetenv("DORL_OPTIONS");
        log_printf("DORL_LOGFILE=%s", path.c_str());
    }
    std::string text() const { return rvtest::read_file(path); }
};

}  // namespace

TEST(AudioFront, BothDriversOffOpensNothingAndSaysNothing) {
    logged log("[dsnd:no][waveout:no]");
    // The constructor has already written a line to the log, so the test compares against this
    // snapshot and not against an empty file.
    std::string before = log.text();
    EXPECT_EQ(audio_open(nullptr), nullptr);
    EXPECT_EQ(audio_current_driver(), nullptr);
    EXPECT_EQ(log.text(), before);
    // With nothing open every call is harmless.
    audio_close(nullptr);
    // One valid byte with length 1 leaves the null handle as the only reason for sample_create to
    // refuse.
    uint8_t b = 0x80;
    EXPECT_EQ(sample_create(nullptr, 1, &b, 0), nullptr);
    EXPECT_EQ(sample_play(nullptr), 0);
    EXPECT_EQ(audio_read_block(nullptr), nullptr);
}

TEST(AudioFront, DefaultPrefersTheDeviceMixedDriver) {
    logged log(nullptr);
    audio_handle *h = audio_open(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(audio_current_driver(), &dsound_driver);
    // A second open is refused and the first output keeps working.
    EXPECT_EQ(audio_open(nullptr), nullptr);
    // The refusal covers the read-back recorder too, although it is a different driver: the front
    // holds one output at a time.
    EXPECT_EQ(audio_open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(audio_current_driver(), &dsound_driver);
    std::vector<uint8_t> data(32768, 0x80);
    sound_sample *s = sample_create(h, (int)data.size(), data.data(), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sample_set_loop(s, 1), 1);
    EXPECT_EQ(sample_play(s), 1);
    EXPECT_EQ(audio_update(h), 1);
    // A valid, open handle still yields no block here, since this driver plays to a device and
    // does not hand its output back.
    EXPECT_EQ(audio_read_block(h), nullptr);
    sample_free(s);
    audio_close(h);
    EXPECT_EQ(audio_current_driver(), nullptr);
    // It can open again once closed.
    h = audio_open(nullptr);
    EXPECT_NE(h, nullptr);
    audio_close(h);
}

TEST(AudioFront, WaveoutWhenTheDeviceMixedDriverIsOff) {
    logged log("[dsnd:no]");
    audio_handle *h = audio_open(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(audio_current_driver(), &waveout_driver);
    EXPECT_EQ(audio_read_block(h), nullptr);
    // Going through the driver's own table bypasses the front, so the null comes from the driver
    // and not from an output being open already.
    EXPECT_EQ(waveout_driver.open_readback(nullptr, 88320, 690), nullptr);
    // The log is read only after closing, because the thread's end line is expected there by the
    // time the close returns.
    audio_close(h);
    std::string text = log.text();
    EXPECT_NE(text.find("Opening waveOut audio...\n"), std::string::npos);
    EXPECT_NE(text.find("Audio opened!\n"), std::string::npos);
    EXPECT_NE(text.find("Audio thread end\n"), std::string::npos);
}

TEST(AudioFront, NoDeviceRunsSilentAndSaysSo) {
    // This has to come before logged is built: its constructor sets the variable without
    // overwriting, so the name chosen here survives.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    logged log(nullptr);
    EXPECT_EQ(audio_open(nullptr), nullptr);
    std::string text = log.text();
    EXPECT_NE(text.find("No audio device\n"), std::string::npos) << text;
    EXPECT_NE(text.find("running without sound"), std::string::npos) << text;
}

TEST(AudioFront, RingWritesThroughEveryDriver) {
    logged log(nullptr);
    std::vector<uint8_t> src(40000);
    // i * 13 alone would repeat every 256 bytes. The i / 300 term shifts the pattern along, so
    // data copied to a wrong offset shows up.
    for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i * 13 + i / 300);
    const int p = 1234;
    // A write longer than the ring keeps just its last 32768 bytes. The first 40000 - 32768 = 7232
    // are skipped, so the kept part starts at 1234 + 7232 = 8466, and after 24302 bytes it wraps
    // to offset 0.
    const int start = (p + 40000 - 32768) % 32768;
    std::vector<uint8_t> want(32768);
    for (int i = 0; i < 32768; i++) want[(start + i) % 32768] = src[40000 - 32768 + i];

    for (int which = 0; which < 3; which++) {
        audio_handle *h = which == 0   ? audio_open_readback(nullptr, 88320, 690)
                          : which == 1 ? dsound_driver.open(nullptr)
                                       : waveout_driver.open(nullptr);
        ASSERT_NE(h, nullptr) << which;
        const audio_driver *d = which == 0 ? &readback_driver : which == 1 ? &dsound_driver : &waveout_driver;
        std::vector<uint8_t> silence(32768, 0x80);
        sound_sample *s = d->sample_create(h, 32768, silence.data(), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(d->sample_write(s, 40000, src.data(), p), 1);
        // The read-back and waveout samples are mixer samples behind the sound_sample pointer,
        // hence the cast; the device-mixed driver has its own accessor.
        const uint8_t *bytes = which == 1 ? dsound_sample_bytes(s) : mixer_sample_bytes((mixer_sample *)s);
        EXPECT_EQ(0, memcmp(bytes, want.data(), want.size())) << "driver " << which;
        // The caller's buffer is copied at creation.
        silence[0] = 0x00;
        // Offset 0 holds 0xbf from the ring write by now, so a zero could appear only if the
        // sample still used the caller's memory.
        EXPECT_NE(bytes[0], 0x00);
        d->sample_free(s);
        // Each output is closed the way it was opened: the recorder through the front, the other
        // two through their driver tables.
        if (which == 0)
            audio_close(h);
        else
            d->close(h);
    }
}

TEST(AudioReadback, BlocksOf1380BytesOnePerTick) {
    logged log(nullptr);
    // The plain open has no rate or block size to pass, so the recorder refuses it and is opened
    // through audio_open_readback.
    EXPECT_EQ(readback_driver.open(nullptr), nullptr);
    audio_handle *h = audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(audio_current_driver(), &readback_driver);
    const uint8_t *block = audio_read_block(h);
    ASSERT_NE(block, nullptr);
    // 690 frames of two 8-bit channels make 1380 bytes, and with no voice playing each is 0x80,
    // the midpoint of unsigned samples.
    EXPECT_EQ(std::vector<uint8_t>(block, block + 1380), std::vector<uint8_t>(1380, 0x80));

    // The engine ring: 32768 bytes at the natural rate, looping at volume 0.
    std::vector<uint8_t> ring(32768, 0x80);
    sound_sample *s = sample_create(h, 32768, ring.data(), 0);
    sample_set_loop(s, 1);
    sample_set_volume(s, 0);
    sample_play(s);
    EXPECT_EQ(sample_get_position(s), 0);
    for (int tick = 1; tick <= 100; tick++) {
        audio_read_block(h);
        // The position must advance even at volume 0, one ring byte per frame. Tick 47 gives
        // 32430; tick 48 gives 33120, which wraps to 352.
        ASSERT_EQ(sample_get_position(s), tick * 690 % 32768) << tick;
    }
    // Now audible: a square wave written ahead of the play position comes out
    // in the next block, centred at level 15 on both sides.
    std::vector<uint8_t> square(690);
    // Half-waves of ten samples swing 100 above and below the 0x80 midpoint.
    for (int i = 0; i < 690; i++) square[i] = (i / 10) % 2 ? 0x1c : 0xe4;
    // After 100 ticks the position is 69000 % 32768 = 3464, so these 690 bytes fit without
    // wrapping and are exactly what the next block reads.
    sample_write(s, 690, square.data(), sample_get_position(s));
    sample_set_volume(s, 0x7fff);
    block = audio_read_block(h);
    const int high = 0x80 + mixer_level_value(15, 0xe4), low = 0x80 + mixer_level_value(15, 0x1c);
    for (int i = 0; i < 690; i++) {
        ASSERT_EQ(block[2 * i], square[i] == 0xe4 ? high : low) << i;
        ASSERT_EQ(block[2 * i + 1], block[2 * i]) << i;
    }
    sample_free(s);
    audio_close(h);
}

TEST(AudioReadback, RefusesUnusableFormats) {
    logged log(nullptr);
    // Zero and negative values are refused for both fields. The last rate is positive, so there is
    // an upper limit as well, somewhere above the 88320 used elsewhere.
    struct {
        int rate, frames;
    } cases[] = {{0, 690}, {-88320, 690}, {88320, 0}, {88320, -1}, {2000000, 690}};
    for (auto c : cases)
        EXPECT_EQ(audio_open_readback(nullptr, c.rate, c.frames), nullptr) << c.rate << " " << c.frames;
    EXPECT_EQ(audio_current_driver(), nullptr);
}

TEST(AudioDecibels, TableAndLaw) {
    // Entries are hundredths of a decibel, 2000 log10(i / 1024), cut toward zero. Entry 0 would be
    // minus infinity and is held at -10000; entry 512 is half amplitude, -602.06, giving -602.
    EXPECT_EQ(dsound_db_entry(0), -10000);
    EXPECT_EQ(dsound_db_entry(512), -602);
    EXPECT_EQ(dsound_db_entry(1024), 0);
    EXPECT_EQ(dsound_db_entry(1), -6020);  // 2000 log10(1/1024) = -6020.6
    struct {
        int a, db;
    } amplitudes[] = {{-1, -10000}, {0, -10000}, {0x3fff, -603}, {0x4000, -602},
                      {0x7fff, 0},  {0x8000, 0}, {0x5fff, -250}};
    for (auto c : amplitudes) EXPECT_EQ(dsound_db(c.a), c.db) << c.a;
    // The numbers follow from dsound_db. For pan 0x4000 the louder side has amplitude (0x7fff +
    // 0x4000) / 2 = 0x5fff, which gives volume -250. The pan's size comes from 0x7fff - 0x4000 =
    // 0x3fff, which gives 603, and its sign is that of the requested pan.
    struct {
        int volume, pan, buffer_volume, buffer_pan;
    } cases[] = {
        {0x7fff, 0, -603, 0}, {0x7fff, -0x7fff, 0, -10000}, {0x7fff, 0x7fff, 0, 10000},
        {0, 0, -10000, 0},    {0x7fff, 0x4000, -250, 603},  {0x7fff, -0x4000, -250, -603},
    };
    for (auto c : cases) {
        int v, p;
        dsound_volume_pan(c.volume, c.pan, &v, &p);
        EXPECT_EQ(v, c.buffer_volume) << c.volume << " " << c.pan;
        EXPECT_EQ(p, c.buffer_pan) << c.volume << " " << c.pan;
    }
}

TEST(AudioDecibels, BuffersTakeTheLawAndTheirRate) {
    logged log(nullptr);
    audio_handle *h = dsound_open(nullptr);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> data(100, 0x90);
    sound_sample *natural = dsound_sample_create(h, 100, data.data(), 0);
    // A rate given at creation is fixed, while rate 0 means the default of 22050 and leaves the
    // rate open to change, as the set_rate calls below show.
    sound_sample *own = dsound_sample_create(h, 100, data.data(), 11025);
    ASSERT_NE(natural, nullptr);
    ASSERT_NE(own, nullptr);
    int v, p, f;
    // Until the first volume or pan call the buffer plays at its own default.
    dsound_sample_buffer_state(natural, &v, &p, &f);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(f, 22050);
    // Even a centred pan changes the state: the first call applies the law, and full volume at the
    // centre is -603 instead of the buffer's default 0.
    EXPECT_EQ(dsound_sample_set_pan(natural, 0), 1);
    dsound_sample_buffer_state(natural, &v, &p, &f);
    EXPECT_EQ(v, -603);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(dsound_sample_set_pan(natural, -0x9000), 1);  // clamped to -0x7fff
    dsound_sample_buffer_state(natural, &v, &p, &f);
    // The volume is still full from creation, so a hard left pan puts the whole amplitude on one
    // side with no attenuation.
    EXPECT_EQ(v, 0);
    EXPECT_EQ(p, -10000);
    EXPECT_EQ(dsound_sample_set_volume(natural, 0), 1);
    dsound_sample_buffer_state(natural, &v, &p, &f);
    EXPECT_EQ(v, -10000);

    EXPECT_EQ(dsound_sample_set_rate(own, 22050), 0);
    dsound_sample_buffer_state(own, &v, &p, &f);
    EXPECT_EQ(f, 11025);
    EXPECT_EQ(dsound_sample_set_rate(natural, 30000), 1);
    dsound_sample_buffer_state(natural, &v, &p, &f);
    EXPECT_EQ(f, 30000);
    EXPECT_EQ(dsound_sample_set_rate(natural, 1000000), 1);  // held to what a buffer plays
    dsound_sample_buffer_state(natural, &v, &p, &f);
    EXPECT_EQ(f, 200000);

    // Writing past the end lands at the position modulo the length.
    uint8_t patch[3] = {1, 2, 3};
    // 105 % 100 = 5, so the three bytes land at offsets 5 to 7.
    EXPECT_EQ(dsound_sample_write(natural, 3, patch, 105), 1);
    EXPECT_EQ(0, memcmp(dsound_sample_bytes(natural) + 5, patch, 3));
    // A clone shares the data.
    sound_sample *twin = dsound_sample_clone(natural);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(dsound_sample_bytes(twin), dsound_sample_bytes(natural));
    // The original goes first on purpose: the shared data must live on until the last sample using
    // it is freed.
    dsound_sample_free(natural);
    EXPECT_EQ(dsound_sample_bytes(twin)[5], 1);
    dsound_sample_free(twin);
    dsound_sample_free(own);
    EXPECT_EQ(dsound_sample_create(h, 0, data.data(), 0), nullptr);
    // The samples are all freed before the handle they were created on is closed.
    dsound_close(h);
}
