#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/clamp.h"

namespace {

const float nan_f = std::numeric_limits<float>::quiet_NaN();

// Both float clamps agree on every number; they part only on a NaN, which the
// plain clamp lets through and the outside-value clamp sends to the low end.
TEST(Clamp, FloatClampsHoldTheRangeAndPartOnlyOnNaN) {
    struct row {
        float v, lo, hi, want;
    } rows[] = {
        {-3.0f, -1.0f, 2.0f, -1.0f},  {-1.0f, -1.0f, 2.0f, -1.0f}, {0.5f, -1.0f, 2.0f, 0.5f},
        {2.0f, -1.0f, 2.0f, 2.0f},    {9.0f, -1.0f, 2.0f, 2.0f},   {-INFINITY, 0.0f, 1.0f, 0.0f},
        {INFINITY, 0.0f, 1.0f, 1.0f},
    };
    for (const row &r : rows) {
        EXPECT_EQ(clamp_float(r.v, r.lo, r.hi), r.want) << r.v;
        EXPECT_EQ(clamp_float_nan_low(r.v, r.lo, r.hi), r.want) << r.v;
    }
    EXPECT_TRUE(std::isnan(clamp_float(nan_f, -1.0f, 2.0f)));
    EXPECT_EQ(clamp_float_nan_low(nan_f, -1.0f, 2.0f), -1.0f);
}

TEST(Clamp, UnitClampsOfFloatsAndDoublesAndTheIntClamp) {
    EXPECT_EQ(clamp01(-0.25f), 0.0f);
    EXPECT_EQ(clamp01(0.25f), 0.25f);
    EXPECT_EQ(clamp01(1.5f), 1.0f);
    EXPECT_EQ(clamp01(-0.25), 0.0);
    EXPECT_EQ(clamp01(0.75), 0.75);
    EXPECT_EQ(clamp01(7.0), 1.0);
    EXPECT_TRUE(std::isnan(clamp01(nan_f)));
    EXPECT_TRUE(std::isnan(clamp01(std::nan(""))));
    EXPECT_EQ(clamp_int(-5, 0, 9), 0);
    EXPECT_EQ(clamp_int(4, 0, 9), 4);
    EXPECT_EQ(clamp_int(12, 0, 9), 9);
}

// The lerps over a {lo, hi} range hold t to 0 .. 1 and part, as their
// clamps do, only on a NaN; a range may run downward.
TEST(Clamp, RangeLerpsHoldTAndPartOnlyOnNaN) {
    const float up[2] = {2.0f, 6.0f}, down[2] = {6.0f, 2.0f};
    struct row {
        const float *range;
        float t, want;
    } rows[] = {
        {up, -1.0f, 2.0f}, {up, 0.0f, 2.0f},    {up, 0.25f, 3.0f},  {up, 1.0f, 6.0f},
        {up, 4.0f, 6.0f},  {down, 0.25f, 5.0f}, {down, 2.0f, 2.0f}, {down, -INFINITY, 6.0f},
    };
    for (const row &r : rows) {
        EXPECT_EQ(lerp_range(r.range, r.t), r.want) << r.t;
        EXPECT_EQ(lerp_range_nan_low(r.range, r.t), r.want) << r.t;
    }
    EXPECT_TRUE(std::isnan(lerp_range(up, nan_f)));
    EXPECT_EQ(lerp_range_nan_low(up, nan_f), 2.0f);
    EXPECT_EQ(lerp_range_nan_low(down, nan_f), 6.0f);
}

}  // namespace
