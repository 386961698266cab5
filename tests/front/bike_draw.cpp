// Bike drawing's pure parts: which parts each mode draws with and without a
// crash, and the lean-back's weight and tilt.
#include <gtest/gtest.h>

#include <cmath>

#include "front/bike_draw.h"

namespace {

TEST(BikeParts, ByModeAndCrash) {
    struct {
        int mode, crashed, loaded;
        bike_parts expected;
    } cases[] = {
        {BIKE_DRAW_ALL, 0, 1, {1, 1, 1, 1}},          {BIKE_DRAW_ALL, 1, 1, {1, 1, 1, 1}},
        {BIKE_DRAW_NO_RIDER, 0, 1, {0, 0, 0, 0}},     {BIKE_DRAW_NO_RIDER, 1, 1, {1, 0, 0, 0}},
        {BIKE_DRAW_FIRST_PERSON, 0, 1, {0, 1, 0, 0}}, {BIKE_DRAW_FIRST_PERSON, 1, 1, {1, 1, 0, 0}},
        {BIKE_DRAW_ALL, 0, 0, {1, 0, 1, 0}},  // no body model: no body and no rider plate
    };
    for (const auto &c : cases) {
        const bike_parts p = bike_parts_drawn(c.mode, c.crashed, c.loaded);
        EXPECT_EQ(p.rear, c.expected.rear) << c.mode << c.crashed << c.loaded;
        EXPECT_EQ(p.rider_body, c.expected.rider_body) << c.mode << c.crashed << c.loaded;
        EXPECT_EQ(p.helmet, c.expected.helmet) << c.mode << c.crashed << c.loaded;
        EXPECT_EQ(p.rider_plate, c.expected.rider_plate) << c.mode << c.crashed << c.loaded;
    }
}

TEST(LeanBack, WeightAndTilt) {
    EXPECT_FLOAT_EQ(lean_back_weight(1.25f), 0);
    EXPECT_FLOAT_EQ(lean_back_weight(2.0f), 0);
    EXPECT_FLOAT_EQ(lean_back_weight(0.75f), 0.5f);
    EXPECT_FLOAT_EQ(lean_back_weight(0.25f), 1);
    EXPECT_FLOAT_EQ(lean_back_weight(0.0f), 1);
    // A body turned a quarter about y, leaned fully: up tilts rearward by atan(0.375).
    const float r[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    float l[9];
    lean_back_rotation(r, 1, l);
    const float tilt = std::acos(l[4]);
    EXPECT_NEAR(tilt, std::atan(0.375f), 1e-5);
    EXPECT_NEAR(tilt * 180 / 3.14159265f, 20.56f, 0.01f);
    // The new up axis leans toward the body's back axis (the body's +z, world +x here).
    EXPECT_GT(l[1], 0.0f);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(l[3 * i], r[3 * i]);  // the hip line stays
    lean_back_rotation(r, 0, l);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(l[i], r[i], 1e-6);
}

}  // namespace
