// The span routines on known inputs, and against a reference written from
// their definition on random inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "terrain/span.h"

namespace {

// Alpha and colour of a uniform source, one destination byte value before the span and the value
// wanted after it. The same numbers serve all three channels.
struct blend_case {
    uint8_t colour, alpha, destination, expected;
};

// 2 x 2 RGBA source, every texel the same.
std::vector<uint8_t> uniform_source(uint8_t c, uint8_t a) {
    std::vector<uint8_t> s;
    for (int i = 0; i < 4; i++) s.insert(s.end(), {c, c, c, a});
    return s;
}

TEST(Span, BlendRoundingOfBothBlendSpans) {
    // The first row worked through: 255 widens to 65535 and alpha 128 to 32896, their product
    // shifted down by 16 is 32895, and its high byte is 128. Under the same alpha a destination of
    // 255 keeps the complementary 127/255, giving 127. Alpha 0 must leave the destination as it
    // was and alpha 255 must replace it.
    const blend_case cases[] = {
        {255, 128, 0, 128}, {0, 128, 255, 127}, {10, 0, 77, 77}, {10, 255, 77, 10}, {200, 1, 0, 0}, {255, 254, 0, 254},
    };
    for (const blend_case &c : cases)
        for (int bilinear = 0; bilinear < 2; bilinear++) {
            std::vector<uint8_t> src = uniform_source(c.colour, c.alpha);
            uint8_t d[6] = {c.destination, c.destination, c.destination, c.destination, c.destination, c.destination};
            // Positions are 16.16 fixed point. The bilinear span stands still on the centre of
            // texel (0, 0), while the nearest one steps a whole texel per pixel; with a uniform
            // source neither choice may show in the result.
            if (bilinear)
                mmx_span_bilinear_blend(d, 2, src.data(), 2, 2, 32768, 32768, 0, 0);
            else
                mmx_span_nearest_blend(d, 2, src.data(), 2, 2, 0, 0, 1 << 16, 0);
            for (int k = 0; k < 6; k++)
                EXPECT_EQ(d[k], c.expected) << "colour " << int(c.colour) << " alpha " << int(c.alpha) << " over "
                                            << int(c.destination) << (bilinear ? " bilinear" : " nearest");
        }
}

TEST(Span, NearestLimitsPositionsAndBilinearHitsTexelCentres) {
    // Texels: (0,0) red, (1,0) green, (0,1) blue, (1,1) white; all opaque.
    const uint8_t src[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    uint8_t d[3] = {9, 9, 9};
    // -1 is 1/65536 of a texel below zero, the smallest step outside, so it shows that negative
    // positions are held at texel 0.
    mmx_span_nearest_blend(d, 1, src, 2, 2, -1, -1, 0, 0);  // just left of and above the first texel
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(d[1], 0);
    mmx_span_nearest_blend(d, 1, src, 2, 2, 5 << 16, 9 << 16, 0, 0);  // beyond the last texel
    EXPECT_EQ(d[0], 255);
    EXPECT_EQ(d[1], 255);
    EXPECT_EQ(d[2], 255);
    uint8_t e[9] = {};
    // (0.5, 0.5) is the centre of texel (0, 0); then (1.5, 0.5), then (1.5, 1.5).
    mmx_span_bilinear_blend(e, 1, src, 2, 2, 32768, 32768, 0, 0);
    mmx_span_bilinear_blend(e + 3, 1, src, 2, 2, 98304, 32768, 0, 0);
    mmx_span_bilinear_blend(e + 6, 1, src, 2, 2, 98304, 98304, 0, 0);
    const uint8_t want[9] = {255, 0, 0, 0, 255, 0, 255, 255, 255};
    for (int k = 0; k < 9; k++) EXPECT_NEAR(e[k], want[k], 1) << k;
    EXPECT_EQ(e[0], 255);
}

TEST(Span, ModulateDoublesTheLighting) {
    struct {
        // The lighting acts as a factor of light / 128: 64 halves 100 to 50, 255 takes it to 200,
        // and 255 on 200 would give 401 but stops at 255.
        uint8_t light, destination, expected;
    } cases[] = {{128, 100, 100}, {255, 100, 200}, {64, 100, 50}, {255, 200, 255}, {0, 100, 0}};
    for (const auto &c : cases) {
        uint8_t light[2 * 2 * 3];
        for (uint8_t &b : light) b = c.light;
        uint8_t d[3] = {c.destination, c.destination, c.destination};
        mmx_span_bilinear_modulate(d, 1, light, 2, 0, 0, 0);
        EXPECT_EQ(d[0], c.expected) << int(c.light) << " on " << int(c.destination);
        EXPECT_EQ(d[2], c.expected);
    }
}

// The definitions, written out plainly.
unsigned widen_mul(unsigned b, unsigned w) { return (b * 257u * w) >> 16; }
unsigned sat(unsigned v) { return v > 65535 ? 65535 : v; }
// Bytes widen to 16 bits by * 257, so 255 becomes exactly 65535. The products reach 65535 * 65535,
// which fits 32 bits only as unsigned, so the operands must stay unsigned.
void ref_blend(uint8_t *d, const unsigned c[3], unsigned a) {
    if (a == 0) return;
    for (int k = 0; k < 3; k++)
        d[k] = a == 255
                   ? (uint8_t)c[k]
                   : (uint8_t)(sat(((c[k] * 257) * (a * 257) >> 16) + ((d[k] * 257u) * ((255 - a) * 257) >> 16)) >> 8);
}
// The four texels go round the footprint: top left, top right, bottom right, bottom left, matching
// the order of the weights. Results are 16-bit, and callers shift them down themselves. Each
// weight is truncated, so at fu = fv = 0 the first is 65534, not 65536.
void ref_filter(const uint8_t *p[4], int channels, unsigned fu, unsigned fv, unsigned out[4]) {
    unsigned w[4] = {((65535 - fu) * (65535 - fv)) >> 16, (fu * (65535 - fv)) >> 16, (fu * fv) >> 16,
                     ((65535 - fu) * fv) >> 16};
    for (int k = 0; k < channels; k++) {
        unsigned s = 0;
        for (int i = 0; i < 4; i++) s = sat(s + widen_mul(p[i][k], w[i]));
        out[k] = s;
    }
}

TEST(Span, MatchesTheDefinitionOnRandomInputs) {
    // A fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(7);
    auto byte = [&]() { return (uint8_t)(rng() & 255); };
    for (int round = 0; round < 300; round++) {
        const int w = 1 + rng() % 9, h = 1 + rng() % 9, count = 1 + rng() % 20;
        std::vector<uint8_t> src((size_t)w * h * 4);
        for (uint8_t &b : src) b = byte();
        // Every fourth texel gets alpha 255 or 0 in turn, since random bytes would seldom reach
        // the two cases ref_blend treats apart.
        for (size_t i = 3; i < src.size(); i += 16) src[i] = (i / 16) % 2 ? 0 : 255;  // some exact alphas
        std::vector<uint8_t> dst(count * 3), a_dst, b_dst;
        for (uint8_t &b : dst) b = byte();
        // Starts range from half a source size before the first edge to half a size past the last,
        // so both limits are exercised: for w = 4, from -2 to just under 6 texels.
        int u = (int)(rng() % (w * 65536 * 2)) - w * 32768, v = (int)(rng() % (h * 65536 * 2)) - h * 32768;
        int du = (int)(rng() % 200000) - 100000, dv = (int)(rng() % 200000) - 100000;
        // Nearest.
        a_dst = dst;
        mmx_span_nearest_blend(a_dst.data(), count, src.data(), w, h, u, v, du, dv);
        b_dst = dst;
        for (int i = 0; i < count; i++) {
            int uu = u + i * du, vv = v + i * dv;
            int col = uu < 0 ? 0 : std::min(uu >> 16, w - 1), row = vv < 0 ? 0 : std::min(vv >> 16, h - 1);
            const uint8_t *p = &src[((size_t)row * w + col) * 4];
            unsigned c[3] = {p[0], p[1], p[2]};
            ref_blend(&b_dst[i * 3], c, p[3]);
        }
        ASSERT_EQ(a_dst, b_dst) << "nearest, round " << round;
        // Bilinear.
        a_dst = dst;
        mmx_span_bilinear_blend(a_dst.data(), count, src.data(), w, h, u, v, du, dv);
        b_dst = dst;
        for (int i = 0; i < count; i++) {
            // Taking off half a texel puts whole numbers on texel centres, so the fraction is the
            // distance from one centre to the next.
            long long uu = (long long)u + (long long)i * du - 32768, vv = (long long)v + (long long)i * dv - 32768;
            // The limit is one unit short of the last centre: for w = 2 it is 65535, so x stays 0
            // and the right texel takes nearly all the weight. For w = 1 it is -1, which is why
            // the outer max with 0 has to come last.
            long long umax = (long long)w * 65536 - 65537, vmax = (long long)h * 65536 - 65537;
            uu = std::max(0LL, std::min(uu, umax));
            vv = std::max(0LL, std::min(vv, vmax));
            int x = (int)(uu >> 16), y = (int)(vv >> 16);
            int x1 = std::min(x + 1, w - 1), y1 = std::min(y + 1, h - 1);
            const uint8_t *p[4] = {&src[((size_t)y * w + x) * 4], &src[((size_t)y * w + x1) * 4],
                                   &src[((size_t)y1 * w + x1) * 4], &src[((size_t)y1 * w + x) * 4]};
            unsigned f[4];
            ref_filter(p, 4, (unsigned)(uu & 65535), (unsigned)(vv & 65535), f);
            // Colour and alpha drop to bytes before blending, and rounding there is part of the
            // result compared.
            unsigned c[3] = {f[0] >> 8, f[1] >> 8, f[2] >> 8};
            ref_blend(&b_dst[i * 3], c, f[3] >> 8);
        }
        ASSERT_EQ(a_dst, b_dst) << "bilinear, round " << round;
        // Modulate over a lighting map with room for the footprint.
        const int rl = count + 8;
        std::vector<uint8_t> light((size_t)rl * 3 * 3);
        for (uint8_t &b : light) b = byte();
        int mu = (int)(rng() % (4 * 65536)), mdu = (int)(rng() % 65536), mv = (int)(rng() % 65536);
        a_dst = dst;
        mmx_span_bilinear_modulate(a_dst.data(), count, light.data(), rl, mu, mv, mdu);
        b_dst = dst;
        for (int i = 0; i < count; i++) {
            int uu = mu + i * mdu, x = uu >> 16;
            const uint8_t *p[4] = {&light[(size_t)x * 3], &light[(size_t)(x + 1) * 3], &light[((size_t)rl + x + 1) * 3],
                                   &light[((size_t)rl + x) * 3]};
            unsigned s[4];
            ref_filter(p, 3, (unsigned)(uu & 65535), (unsigned)(mv & 65535), s);
            for (int k = 0; k < 3; k++) {
                // Shifting by 7 where a plain return to bytes takes 8 is what doubles the
                // lighting; the min then holds the result to a byte.
                unsigned m = ((s[k] * (b_dst[i * 3 + k] * 257u)) >> 16) >> 7;
                b_dst[i * 3 + k] = (uint8_t)std::min(m, 255u);
            }
        }
        ASSERT_EQ(a_dst, b_dst) << "modulate, round " << round;
    }
}

TEST(Span, DetectionFindsMmxOnThisProcessor) {
    // Cleared first, so that a 1 afterwards can only come from the detection. MMX is part of the
    // x86-64 baseline, hence the firm expectation there.
    mmx_enabled = 0;
    cpu_detect_mmx();
#if defined(__x86_64__)
    EXPECT_EQ(mmx_enabled, 1);
#else
    SUCCEED();
#endif
}

}  // namespace
