// The software mixer: level tables and levels, resampling, the block mix with
// its zero-crossing waits, the voice budget, clamping and loop wrapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/mixer.h"

namespace {

// A request with its own accumulators and output.
struct block {
    std::vector<int32_t> left, right;
    std::vector<uint8_t> out;
    mix_request r{};
    block(int frames, bool stereo, int rate = 22050, int budget = 16)
        : left(frames), right(frames), out(frames * (stereo ? 2 : 1)) {
        r.output = out.data();
        r.left = left.data();
        r.right = right.data();
        r.budget = budget;
        r.stereo = stereo;
        r.rate = rate;
        r.frames = frames;
    }
    std::vector<uint8_t> mix() {
        mixer_mix(&r);
        return out;
    }
};

std::vector<uint8_t> bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }

mixer_sample *voice(const block &b, const std::vector<uint8_t> &data, int rate = 0) {
    return mixer_sample_create(&b.r, (int)data.size(), data.data(), rate);
}

// Output byte of one mono voice at a level.
uint8_t at_level(int level, int byte) { return (uint8_t)(0x80 + mixer_level_value(level, byte)); }

}  // namespace

TEST(Mixer, LevelTablesScaleTheSignedSample) {
    struct {
        int level, s, value;
    } cases[] = {
        {31, 127, 122}, {31, -128, -123}, {15, 127, 59}, {15, -128, -59}, {31, 1, 0},  {15, 1, 0},
        {31, -1, 0},    {1, -127, -3},    {31, 0, 0},    {16, 65, 32},    {0, 127, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(mixer_level_value(c.level, c.s + 128), c.value) << "level " << c.level << " s " << c.s;
}

TEST(Mixer, VolumeAndPanGiveTheLevels) {
    block stereo(8, true), mono(8, false);
    std::vector<uint8_t> data(16, 0x80);
    struct {
        int volume, pan;
        bool stereo;
        int left, right;
    } cases[] = {
        {0x7fff, 0, true, 15, 15},
        {0x7fff, -0x8000, true, 31, 0},
        {0x7fff, 0x7fff, true, 0, 31},
        {0x4000, 0, true, 7, 8},
        {0, 0, true, 0, 0},
        {0x12345, -0x9000, true, 31, 0},  // both clamped
        {0x7fff, 0x7fff, false, 31, 0},   // mono ignores the pan
        {0x4000, 0, false, 15, 0},
    };
    for (auto c : cases) {
        mixer_sample *v = voice(c.stereo ? stereo : mono, data);
        ASSERT_NE(v, nullptr);
        mixer_sample_set_volume(v, c.volume);
        mixer_sample_set_pan(v, c.pan);
        int l, r;
        mixer_sample_levels(v, &l, &r);
        EXPECT_EQ(l, c.left) << c.volume << " " << c.pan << " stereo " << c.stereo;
        if (c.stereo) {
            EXPECT_EQ(r, c.right) << c.volume << " " << c.pan;
        }
        mixer_sample_free(v);
    }
}

TEST(Mixer, CreationResamplesByNearestSample) {
    std::vector<uint8_t> ramp(100);
    for (int i = 0; i < 100; i++) ramp[i] = (uint8_t)(0x80 + i);

    // 11025 on 22050: each input byte twice. Heard mono at level 31.
    block b(200, false);
    mixer_sample *up = voice(b, ramp, 11025);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(mixer_sample_length(up), 200);
    mixer_sample_play(up);
    std::vector<uint8_t> out = b.mix();
    for (int i = 0; i < 200; i++) ASSERT_EQ(out[i], at_level(31, ramp[i / 2])) << i;
    mixer_sample_free(up);

    // 44100 on 22050: every other byte; 3 bytes at 33075 on 22050: bytes 0 and 1 (step 1, r 1).
    struct {
        int length, rate, expected_length;
    } lengths[] = {
        {100, 44100, 50}, {3, 33075, 2}, {100, 22050, 100}, {100, 0, 100}, {7, 1, 154350},
    };
    for (auto c : lengths) {
        std::vector<uint8_t> data(c.length, 0x90);
        mixer_sample *v = voice(b, data, c.rate);
        ASSERT_NE(v, nullptr) << c.length << " at " << c.rate;
        EXPECT_EQ(mixer_sample_length(v), c.expected_length) << c.length << " at " << c.rate;
        mixer_sample_free(v);
    }
}

TEST(Mixer, EmptySamplesAreRefused) {
    block b(16, true);
    uint8_t one = 0x90;
    EXPECT_EQ(mixer_sample_create(&b.r, 0, &one, 0), nullptr);
    EXPECT_EQ(mixer_sample_create(&b.r, -5, &one, 0), nullptr);
    EXPECT_EQ(mixer_sample_create(&b.r, 1, &one, 44100), nullptr);  // resamples to nothing
    EXPECT_EQ(mixer_sample_create(&b.r, 1, &one, -1), nullptr);
    mix_request no_rate = b.r;
    no_rate.rate = 0;
    EXPECT_EQ(mixer_sample_create(&no_rate, 1, &one, 0), nullptr);
    // Mixing with no voice at all gives silence.
    std::vector<uint8_t> out = b.mix();
    EXPECT_EQ(out, std::vector<uint8_t>(32, 0x80));
}

TEST(Mixer, LoopingCentredVoiceRepeatsItsData) {
    // Levels 15/15: ff -> 59, 00 -> -59, 81 and 80 -> 0. Blocks of 7 frames
    // show the loop running on across block boundaries.
    block b(7, true);
    mixer_sample *v = voice(b, bytes({0xff, 0x00, 0x81, 0x80}));
    mixer_sample_set_loop(v, 1);
    mixer_sample_play(v);
    const uint8_t frame[4] = {0xbb, 0x45, 0x80, 0x80};
    int n = 0;
    for (int blk = 0; blk < 3; blk++) {
        std::vector<uint8_t> out = b.mix();
        for (int i = 0; i < 7; i++, n++) {
            ASSERT_EQ(out[2 * i], frame[n % 4]) << "frame " << n;
            ASSERT_EQ(out[2 * i + 1], frame[n % 4]) << "frame " << n;
        }
    }
    EXPECT_EQ(mixer_sample_get_position(v), 21 % 4);
    mixer_sample_free(v);
}

TEST(Mixer, LoopWrapsExactlyAtEveryStep) {
    // Five distinct bytes, looping, heard mono at level 31, at steps 1 and 2:
    // the loop must neither skip nor repeat its last byte.
    std::vector<uint8_t> data = bytes({0xa0, 0xb0, 0xc0, 0xd0, 0xe0});
    for (int step : {1, 2, 3}) {
        block b(6, false);
        mixer_sample *v = voice(b, data);
        mixer_sample_set_loop(v, 1);
        mixer_sample_set_rate(v, 22050 * step);
        mixer_sample_play(v);
        int n = 0;
        for (int blk = 0; blk < 4; blk++) {
            std::vector<uint8_t> out = b.mix();
            for (int i = 0; i < 6; i++, n++)
                ASSERT_EQ(out[i], at_level(31, data[(n * step) % 5])) << "step " << step << " frame " << n;
        }
        EXPECT_EQ(mixer_sample_get_position(v), (24 * step) % 5) << "step " << step;
        mixer_sample_free(v);
    }
}

TEST(Mixer, SilentAndAudibleVoicesKeepTheSamePlace) {
    // A silent voice advances in one step per block; it must land where an
    // audible one does, also across the loop end.
    block b(690, true, 88320);
    std::vector<uint8_t> ring(32768);
    for (size_t i = 0; i < ring.size(); i++) ring[i] = (uint8_t)(0x80 + (i % 200) - 100);
    for (int rate : {88320, 2 * 88320, 132480}) {
        mixer_sample *loud = voice(b, ring), *quiet = voice(b, ring);
        for (mixer_sample *v : {loud, quiet}) {
            mixer_sample_set_loop(v, 1);
            mixer_sample_set_rate(v, rate);
            mixer_sample_play(v);
        }
        mixer_sample_set_volume(quiet, 0);
        for (int blk = 0; blk < 120; blk++) {
            b.mix();
            int p = mixer_sample_get_position(loud);
            ASSERT_GE(p, 0);
            ASSERT_LT(p, 32768);
            if (rate % 88320 == 0)
                ASSERT_EQ(mixer_sample_get_position(quiet), p) << "rate " << rate << " block " << blk;
            else
                ASSERT_NEAR(mixer_sample_get_position(quiet), p, blk + 2) << "rate " << rate << " block " << blk;
        }
        // 120 blocks of 690 frames at 1.5x (the fraction step is a little short of a half).
        long expected = (long)(120L * 690 * rate / 88320) % 32768;
        EXPECT_NEAR(mixer_sample_get_position(loud), expected, 3) << "rate " << rate;
        mixer_sample_free(loud);
        mixer_sample_free(quiet);
    }
}

TEST(Mixer, NonLoopingVoicePlaysEveryByteThenLeaves) {
    block b(8, false);
    mixer_sample *v = voice(b, bytes({0xa0, 0xb0, 0xc0, 0xd0, 0xe0}));
    mixer_sample_play(v);
    std::vector<uint8_t> out = b.mix();
    const int expected[8] = {0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0x80, 0x80, 0x80};
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], i < 5 ? at_level(31, expected[i]) : 0x80) << i;
    EXPECT_FALSE(mixer_sample_is_playing(v));
    EXPECT_EQ(mixer_sample_get_position(v), 0);
    // Play again restarts it from the beginning.
    mixer_sample_play(v);
    out = b.mix();
    EXPECT_EQ(out[0], at_level(31, 0xa0));
    mixer_sample_free(v);
}

TEST(Mixer, NonLoopingVoiceAtAnyStepEndsAfterItsLastByte) {
    // Every byte the step lands on is heard once, up to and including the
    // last one, then the voice is silent and leaves the lists.
    std::vector<uint8_t> data = bytes({0xa0, 0xb0, 0xc0, 0xd0, 0xe0});
    for (int step : {1, 2, 3, 4, 5, 6}) {
        block b(8, false);
        mixer_sample *v = voice(b, data);
        mixer_sample_set_rate(v, 22050 * step);
        mixer_sample_play(v);
        std::vector<uint8_t> out = b.mix();
        for (int i = 0; i < 8; i++) {
            int at = i * step;
            EXPECT_EQ(out[i], at < 5 ? at_level(31, data[at]) : 0x80) << "step " << step << " frame " << i;
        }
        EXPECT_FALSE(mixer_sample_is_playing(v)) << "step " << step;
        EXPECT_EQ(b.mix(), std::vector<uint8_t>(8, 0x80)) << "step " << step;
        mixer_sample_free(v);
    }
}

TEST(Mixer, EightBitOutputClamps) {
    // Two level-31 voices: 2 x 122 and 2 x -123 clamp; 2 x T31(64) = 122 does not.
    struct {
        int byte, expected;
    } cases[] = {{0xff, 0xff}, {0x00, 0x00}, {0xc0, 0xfa}};
    for (auto c : cases) {
        block b(4, false);
        std::vector<uint8_t> data(8, (uint8_t)c.byte);
        mixer_sample *v1 = voice(b, data), *v2 = voice(b, data);
        mixer_sample_play(v1);
        mixer_sample_play(v2);
        std::vector<uint8_t> out = b.mix();
        EXPECT_EQ(out[0], c.expected) << std::hex << c.byte;
        mixer_sample_free(v1);
        mixer_sample_free(v2);
    }
    // 16-bit output clamps to -127..127 and scales by 256.
    block b(2, false);
    std::vector<int16_t> out16(2);
    b.r.output = out16.data();
    b.r.output_16bit = 1;
    std::vector<uint8_t> low(4, 0x00);
    mixer_sample *a = voice(b, low), *c = voice(b, low);
    mixer_sample_play(a);
    mixer_sample_play(c);
    mixer_mix(&b.r);
    EXPECT_EQ(out16[0], -127 * 256);
    mixer_sample_free(a);
    mixer_sample_free(c);
}

TEST(Mixer, BudgetHearsTheMostRecentVoices) {
    // 20 centred full-volume stereo voices at level 15, budget 16: two units
    // each, so 8 voices are heard. The first 12 played hold 0x90 (7 each at
    // level 15), the last 8 hold 0x84 (1 each): only the last 8 may be heard.
    block b(32, true);
    std::vector<mixer_sample *> voices;
    std::vector<uint8_t> loud(64, 0x90), soft(64, 0x84);
    for (int i = 0; i < 20; i++) {
        mixer_sample *v = voice(b, i < 12 ? loud : soft);
        mixer_sample_set_loop(v, 1);
        mixer_sample_play(v);
        voices.push_back(v);
    }
    std::vector<uint8_t> out = b.mix();
    for (int i = 0; i < 64; i++) ASSERT_EQ(out[i], 0x80 + 8) << i;
    // The unheard voices still advance.
    for (mixer_sample *v : voices) EXPECT_EQ(mixer_sample_get_position(v), 32);
    // A new level puts a voice at the front of its lists: now it is heard and
    // the oldest soft voice is not, though that one first finishes its
    // half-wave, which for constant data lasts the whole block.
    mixer_sample_set_volume(voices[0], 0x7fff);
    out = b.mix();
    EXPECT_EQ(out[0], 0x80 + 7 + 8);
    EXPECT_EQ(out[63], 0x80 + 7 + 8);
    out = b.mix();
    EXPECT_EQ(out[0], 0x80 + 7 + 7);
    for (mixer_sample *v : voices) mixer_sample_free(v);
}

TEST(Mixer, VolumeZeroKeepsPlayingSilently) {
    std::vector<uint8_t> ramp(64);
    for (int i = 0; i < 64; i++) ramp[i] = (uint8_t)(0x90 + i);
    block b(10, false);
    mixer_sample *v = voice(b, ramp);
    mixer_sample_set_loop(v, 1);
    mixer_sample_play(v);
    mixer_sample_set_volume(v, 0);
    std::vector<uint8_t> out = b.mix();
    EXPECT_EQ(out, std::vector<uint8_t>(10, 0x80));
    EXPECT_EQ(mixer_sample_get_position(v), 10);
    mixer_sample_set_volume(v, 0x7fff);
    out = b.mix();
    for (int i = 0; i < 10; i++) EXPECT_EQ(out[i], at_level(31, ramp[10 + i])) << i;
    mixer_sample_free(v);
}

TEST(Mixer, LevelChangesWaitForAZeroCrossing) {
    // Constant 200 never crosses: the new level is heard one block later.
    block b(16, false);
    mixer_sample *v = voice(b, std::vector<uint8_t>(64, 200));
    mixer_sample_set_loop(v, 1);
    mixer_sample_play(v);
    EXPECT_EQ(b.mix()[0], at_level(31, 200));
    mixer_sample_set_volume(v, 0x4000);  // level 15
    std::vector<uint8_t> out = b.mix();
    EXPECT_EQ(out[0], at_level(31, 200));
    EXPECT_EQ(out[15], at_level(31, 200));
    EXPECT_EQ(b.mix()[0], at_level(15, 200));
    mixer_sample_free(v);

    // A square wave: the old level lasts to the end of the half-wave.
    std::vector<uint8_t> square(20);
    for (int i = 0; i < 20; i++) square[i] = i < 10 ? 0xe4 : 0x1c;  // +100, -100
    block s(16, false);
    mixer_sample *w = voice(s, square);
    mixer_sample_set_loop(w, 1);
    mixer_sample_play(w);
    s.mix();  // frames 0..15, position 16 (in the low half)
    mixer_sample_set_volume(w, 0x4000);
    out = s.mix();  // 16..19 at 31, then 20.. at 15
    for (int i = 0; i < 16; i++) {
        int n = 16 + i;
        EXPECT_EQ(out[i], at_level(i < 4 ? 31 : 15, square[n % 20])) << "frame " << n;
    }
    mixer_sample_free(w);
}

TEST(Mixer, StopFinishesTheHalfWaveThenLeavesTheLists) {
    std::vector<uint8_t> square(20);
    for (int i = 0; i < 20; i++) square[i] = i < 10 ? 0xe4 : 0x1c;
    block b(20, false);
    mixer_sample *v = voice(b, square);
    mixer_sample_set_loop(v, 1);
    mixer_sample_play(v);
    EXPECT_EQ(mixer_sample_get_position(v), 0);  // restart pending
    b.r.frames = 5;
    b.mix();
    EXPECT_EQ(mixer_sample_get_position(v), 5);
    mixer_sample_stop(v);
    EXPECT_TRUE(mixer_sample_is_playing(v));
    b.r.frames = 20;
    std::vector<uint8_t> out = b.mix();
    for (int i = 0; i < 20; i++) EXPECT_EQ(out[i], i < 5 ? at_level(31, 0xe4) : 0x80) << i;
    EXPECT_FALSE(mixer_sample_is_playing(v));
    EXPECT_EQ(mixer_sample_get_position(v), 0);
    EXPECT_EQ(b.mix(), std::vector<uint8_t>(20, 0x80));
    mixer_sample_free(v);
}

TEST(Mixer, RateZeroHoldsTheVoiceSilentInPlace) {
    std::vector<uint8_t> data(32, 0xc0);
    block b(8, true);
    mixer_sample *v = voice(b, data);
    mixer_sample_set_loop(v, 1);
    mixer_sample_play(v);
    b.mix();
    EXPECT_EQ(mixer_sample_get_position(v), 8);
    for (int rate : {0, -100}) {
        mixer_sample_set_rate(v, rate);
        EXPECT_EQ(b.mix(), std::vector<uint8_t>(16, 0x80));
        EXPECT_EQ(mixer_sample_get_position(v), 8);
        mixer_sample_set_volume(v, 0);  // the silent path too
        b.mix();
        EXPECT_EQ(mixer_sample_get_position(v), 8);
        mixer_sample_set_volume(v, 0x7fff);
    }
    mixer_sample_set_rate(v, 22050);
    b.mix();
    EXPECT_EQ(mixer_sample_get_position(v), 16);
    mixer_sample_free(v);
}

TEST(Mixer, WriteTreatsTheDataAsARing) {
    block b(4, false);
    std::vector<uint8_t> zero(32768, 0x80);
    std::vector<uint8_t> src(40000);
    for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i * 7 + i / 256);
    struct {
        int length, position, start;
    } cases[] = {
        {40000, 1000, (1000 + 40000 - 32768) % 32768},  // only the last 32768 bytes land
        {100, 32768 + 5, 5},
        {100, 32700, 32700},  // wraps
        {100, -10, 32758},
    };
    for (auto c : cases) {
        mixer_sample *v = voice(b, zero);
        EXPECT_EQ(mixer_sample_write(v, c.length, src.data(), c.position), 1);
        const uint8_t *data = mixer_sample_bytes(v);
        int skip = c.length > 32768 ? c.length - 32768 : 0;
        std::vector<uint8_t> want = zero;
        for (int i = skip; i < c.length; i++) want[(c.start + i - skip) % 32768] = src[i];
        EXPECT_EQ(0, memcmp(data, want.data(), 32768)) << c.length << " at " << c.position;
        mixer_sample_free(v);
    }
}

TEST(Mixer, ClonesShareTheDataAndPlayOnTheirOwn) {
    block b(4, false);
    std::vector<uint8_t> data = bytes({0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0});
    mixer_sample *v = voice(b, data);
    mixer_sample_play(v);
    b.mix();
    mixer_sample *c = mixer_sample_clone(v);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(mixer_sample_is_playing(c));
    uint8_t patch = 0x90;
    mixer_sample_write(c, 1, &patch, 0);
    EXPECT_EQ(mixer_sample_bytes(v)[0], 0x90);
    mixer_sample_free(v);  // the clone keeps the data
    mixer_sample_play(c);
    EXPECT_EQ(b.mix()[0], at_level(31, 0x90));
    mixer_sample_free(c);
}

TEST(Mixer, StereoVoiceEndingAtABlockEndKeepsBothChannels) {
    // The left node reaches the end first; the right one must still play out
    // the same frames in that block.
    block b(10, true);
    std::vector<uint8_t> data(20);
    for (int i = 0; i < 20; i++) data[i] = i % 6 < 3 ? 0xe4 : 0x1c;
    mixer_sample *v = voice(b, data);
    mixer_sample_play(v);
    for (int blk = 0; blk < 2; blk++) {
        std::vector<uint8_t> out = b.mix();
        for (int i = 0; i < 10; i++) {
            ASSERT_EQ(out[2 * i], at_level(15, data[blk * 10 + i])) << blk << " " << i;
            ASSERT_EQ(out[2 * i + 1], out[2 * i]) << blk << " " << i;
        }
    }
    EXPECT_FALSE(mixer_sample_is_playing(v));
    EXPECT_EQ(b.mix(), std::vector<uint8_t>(20, 0x80));
    mixer_sample_free(v);
}
