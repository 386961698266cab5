/*
 * Pins down the bike table and the functions that read it: lookup by id and by index, the fallback
 * for unknown ids, unit conversions for display, and torque as a function of rpm and throttle.
 * Most tests fetch a record by id or index and compare its fields, or values computed from it,
 * with constants written here. The fallback test also reads the console, which is shared state, so
 * it clears the log before counting messages. The curve test relies on table order, because its
 * rows are matched to records by index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/util.h"
#include "vehicle/bike_info.h"
#include "vehicle_fixture.h"

TEST(BikeInfo, FindIsExactAndCaseSensitive) {
    const bike_info *yz = bike_info_find("yz125");
    ASSERT_NE(yz, nullptr);
    EXPECT_EQ(yz, bike_info_at(34));  // record 35 of the table
    EXPECT_STREQ(yz->class_name, "125");
    // The misses cover wrong case, a trailing space, an empty id, a prefix of a real id, and a
    // model name without its year suffix; none may match loosely.
    for (const char *miss : {"YZ125", "yz125 ", "", "yz12", "crf250"}) EXPECT_EQ(bike_info_find(miss), nullptr) << miss;
    EXPECT_EQ(bike_info_find(nullptr), nullptr);

    // A set drops duplicates, so a size of 45 shows that no two records share a model id. The
    // valid indexes are therefore 0 to 44, and both neighbours of that range must give null.
    std::set<std::string> ids;
    for (int i = 0; i < BIKE_INFO_COUNT; i++) ids.insert(bike_info_at(i)->model_id);
    EXPECT_EQ(ids.size(), 45u);
    EXPECT_EQ(bike_info_at(45), nullptr);
    EXPECT_EQ(bike_info_at(-1), nullptr);
}

TEST(BikeInfo, FallbackPicksByPatternAndSaysSoOnce) {
    console_clear();
    struct {
        const char *asked, *chosen;
    } cases[] = {
        {"xr125", "cr125"},           {"crf250", "kx250f(2013)"}, {"crf450", "kx250f(2013)"},
        {"nonsense", "kx250f(2013)"}, {"yz125", "yz125"},         {"rs50yz", "rs50yz"},
    };
    for (const auto &c : cases) {
        // Messages would otherwise pile up across cases and break the exact counts below.
        console_clear();
        const bike_info *b = bike_info_lookup_or_fallback(c.asked);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->model_id, c.chosen) << c.asked;
        std::string message = std::string("bike info for '") + c.asked + "' not found using '" + c.chosen + "' instead";
        // strcmp is nonzero when the fallback chose a different id, so one message is expected
        // then and none for an exact match such as yz125.
        EXPECT_EQ(vtest::console_count(message.c_str()), std::strcmp(c.asked, c.chosen) ? 1 : 0) << c.asked;
        // Counting the bare prefix as well catches an extra message with different wording.
        EXPECT_EQ(vtest::console_count("bike info for"), std::strcmp(c.asked, c.chosen) ? 1 : 0) << c.asked;
    }
    console_clear();
    bike_info_lookup_or_fallback("a_very_long_model_identifier_125_beyond");
    // The message quotes only the first 20 characters of the id, yet "125" sits beyond that cut
    // and still selects cr125, so the pattern is matched against more than the shortened text.
    EXPECT_EQ(vtest::console_count("bike info for 'a_very_long_model_id' not found using 'cr125' instead"), 1);
    EXPECT_STREQ(bike_info_lookup_or_fallback(nullptr)->model_id, "kx250f(2013)");
}

TEST(BikeInfo, DisplayConversionsClampTheFraction) {
    const bike_info *yz = bike_info_find("yz125");
    EXPECT_NEAR(bike_info_fork_spring_display(yz, 0), 0.24, 0.005);
    EXPECT_NEAR(bike_info_fork_spring_display(yz, 1), 0.64, 0.005);
    EXPECT_NEAR(bike_info_shock_spring_display(yz, 0), 2.70, 0.005);
    EXPECT_NEAR(bike_info_shock_spring_display(yz, 1), 6.70, 0.005);
    EXPECT_NEAR(bike_info_fork_preload_display(yz, 1), 25.4, 0.001);
    EXPECT_NEAR(bike_info_fork_oil_display(yz, 0), 127.0, 0.001);
    // Oil runs the other way from the springs: the displayed value falls from 127.0 to 76.2 as the
    // fraction rises.
    EXPECT_NEAR(bike_info_fork_oil_display(yz, 1), 76.2, 0.001);
    EXPECT_NEAR(bike_info_shock_preload_display(yz, 0.5f), 4.191, 0.001);
    using conv = float (*)(const bike_info *, float);
    for (conv f : {bike_info_fork_spring_display, bike_info_shock_spring_display, bike_info_fork_preload_display,
                   bike_info_fork_oil_display, bike_info_shock_preload_display}) {
        // Exact equality is intended: a clamped fraction must give the same result as the end of
        // the range itself.
        EXPECT_EQ(f(yz, -3), f(yz, 0));
        EXPECT_EQ(f(yz, 7), f(yz, 1));
    }
    EXPECT_EQ(bike_info_countershaft_teeth(yz), 13);
    EXPECT_EQ(bike_info_rear_sprocket_teeth(yz), 48);
}

// Every full-throttle curve: its flat start, its peak (the largest value, at
// the peak rpm), its first zero at the zero rpm, negative and falling after
// it, ending at the group's tail. Expected values transcribed from the table.
TEST(BikeInfo, FullThrottleCurvesHaveTheTableShape) {
    struct row {
        const char *id;
        int group;
        float peak, peak_rpm, zero_rpm;
    } rows[] = {
        {"crf450(2013)", 1, 31, 7000, 12000},       {"kx450f(2013)", 1, 31.2f, 7000, 12000},
        {"rmz450(2013)", 1, 33.3f, 7500, 12000},    {"yz450f(2013)", 1, 29.7f, 7500, 12000},
        {"450sxf(2013)", 1, 33.9f, 7500, 12000},    {"350sxf(2013)", 1, 27.1f, 8500, 13500},
        {"crf450(2011)", 1, 34.6f, 6500, 12000},    {"kx450f(2011)", 1, 35.8f, 6500, 12000},
        {"rmz450(2011)", 1, 36.1f, 7000, 12000},    {"yz450f(2011)", 1, 33, 7000, 12000},
        {"450sxf(2011)", 1, 35.4f, 7500, 12500},    {"350sxf(2011)", 1, 27.7f, 8000, 12000},
        {"250sx(2012)", 2, 32.5828f, 8000, 10500},  {"cr250(2007)", 2, 32.8432f, 7500, 10500},
        {"kx250(2006)", 2, 32.0729f, 7500, 10500},  {"rm250(2008)", 2, 31.5127f, 7500, 10500},
        {"yz250(2012)", 2, 29.902f, 7500, 10500},   {"crf250(2013)", 3, 18.65f, 9000, 14000},
        {"kx250f(2013)", 3, 19.18f, 8500, 14000},   {"rmz250(2013)", 3, 18.52f, 8500, 14000},
        {"yz250f(2013)", 3, 18.68f, 8000, 14000},   {"250sxf(2013)", 3, 18.87f, 8500, 14000},
        {"crf250(2009)", 3, 20.39f, 8500, 14000},   {"kx250f(2009)", 3, 19.79f, 8000, 14000},
        {"rmz250(2009)", 3, 20.24f, 8500, 14000},   {"yz250f(2009)", 3, 20.07f, 8500, 14000},
        {"250sxf(2009)", 3, 20.19f, 8500, 14000},   {"crf250(2008)", 3, 19.1f, 9500, 13500},
        {"kx250f(2008)", 3, 19, 8500, 13500},       {"rmz250(2008)", 3, 19.3f, 8500, 13500},
        {"yz250f(2008)", 3, 19, 8500, 13500},       {"cr125", 4, 15.9664f, 10000, 13000},
        {"kx125", 4, 16.8068f, 9500, 13000},        {"rm125", 4, 16.5066f, 10500, 14000},
        {"yz125", 4, 15.8614f, 10000, 13000},       {"125sx", 4, 17.407f, 10500, 13000},
        {"crf250(2007)", 3, 19, 8000, 13500},       {"kx250f(2007)", 3, 19.6f, 8000, 13500},
        {"rmz250(2007)", 3, 19.9f, 8000, 13500},    {"yz250f(2007)", 3, 18.3f, 8000, 13500},
        {"yz250f_se(2006)", 3, 18.3f, 8000, 13500}, {"rs50cr", 5, 4.3123f, 9500, 13500},
        {"rs50kx", 5, 4.3123f, 9500, 13500},        {"rs50rm", 5, 4.3123f, 9500, 13500},
        {"rs50yz", 5, 4.3123f, 9500, 13500},
    };
    // The loop below indexes rows with a literal 45, so a missing row has to stop the test before
    // it reads past the array.
    ASSERT_EQ(sizeof rows / sizeof rows[0], 45u);
    // Both arrays are indexed by the row's group, 1 to 5; slot 0 is filler. A group 5 curve, for
    // example, starts at 1 and ends at -5.5.
    const float start[6] = {0, 5, 5, 5, 5, 1};
    const float tail[6] = {0, -34, -23.5f, -23.5f, -11, -5.5f};
    for (int m = 0; m < 45; m++) {
        const row &r = rows[m];
        SCOPED_TRACE(r.id);
        const bike_info *b = bike_info_at(m);
        ASSERT_STREQ(b->model_id, r.id);  // table order
        const float *c = b->full_torque;
        for (int i = 0; i < 4; i++) EXPECT_EQ(c[i], start[r.group]);
        // Curve entries are 500 rpm apart, so yz125 peaks at entry 10000 / 500 = 20 and reaches
        // zero at entry 13000 / 500 = 26. The rpm values in rows must stay multiples of 500, or
        // the cast would truncate to a lower entry.
        int peak_at = (int)(r.peak_rpm / 500), zero_at = (int)(r.zero_rpm / 500);
        EXPECT_FLOAT_EQ(c[peak_at], r.peak);
        for (int i = 0; i < 50; i++)
            if (i != peak_at) {
                // The strict comparison makes the peak unique; a plateau at the top would fail.
                EXPECT_LT(c[i], r.peak) << "entry " << i;
            }
        for (int i = 0; i < zero_at; i++) EXPECT_GT(c[i], 0) << "entry " << i;
        EXPECT_EQ(c[zero_at], 0);
        // Starts two entries past the zero, so the entry in between serves only as the upper bound
        // for the first comparison.
        for (int i = zero_at + 2; i < 50; i++) {
            EXPECT_LT(c[i], 0) << "entry " << i;
            EXPECT_LE(c[i], c[i - 1]) << "entry " << i;
        }
        EXPECT_FLOAT_EQ(c[49], tail[r.group]);
        // The loop above accepts equal neighbours, so this rules out a tail that stays flat all
        // the way.
        EXPECT_LT(c[49], c[zero_at + 2]);
    }
}

TEST(BikeInfo, ClosedCurvesGearsAndGroupQuirks) {
    for (int m = 0; m < 45; m++) {
        const bike_info *b = bike_info_at(m);
        SCOPED_TRACE(b->model_id);
        EXPECT_EQ(b->closed_torque[0], 2);
        EXPECT_EQ(b->closed_torque[3], 0);
        // A nonzero strcmp means the class is not "50", which selects -23; the 50 class ends at
        // half that.
        EXPECT_EQ(b->closed_torque[49], std::strcmp(b->class_name, "50") ? -23 : -11.5f);
        // Counts the leading positive ratios. Gears must fill the array from the front, with at
        // least five present and any unused slot at zero or below, as in the five-speed
        // crf450(2013).
        int present = 0;
        while (present < 6 && b->gear_ratio[present] > 0) present++;
        EXPECT_GE(present, 5);
        for (int g = present; g < 6; g++) EXPECT_LE(b->gear_ratio[g], 0);
    }
    EXPECT_EQ(bike_info_find("kx125")->gear_ratio[5], 1);
    EXPECT_LE(bike_info_find("crf450(2013)")->gear_ratio[5], 0);
    // The class differs between the two 350sxf years although the curve test puts both in group 1,
    // so class cannot be derived from the curve group.
    EXPECT_STREQ(bike_info_find("350sxf(2013)")->class_name, "250f");
    EXPECT_STREQ(bike_info_find("350sxf(2011)")->class_name, "450f");
    EXPECT_FLOAT_EQ(bike_info_find("350sxf(2013)")->engine_inertia, 0.00683594f);
    EXPECT_FLOAT_EQ(bike_info_find("rm125")->max_rpm, 13750);
    // The rs50 bikes have the same peak and zero rpm in the curve test, but their rev limits
    // differ.
    EXPECT_FLOAT_EQ(bike_info_find("rs50rm")->max_rpm, 13750);
    EXPECT_FLOAT_EQ(bike_info_find("rs50yz")->max_rpm, 12750);
    EXPECT_STREQ(bike_info_find("yz250f_se(2006)")->default_bike_texture, "@yz250f_se.png");
    // This variant has its own texture but uses a frame model without the _se suffix, so asset
    // names cannot be built from the model id.
    EXPECT_STREQ(bike_info_find("yz250f_se(2006)")->frame_model, "@yz250f_frame.dm");
    EXPECT_STREQ(bike_info_find("rs50kx")->side_plates_model, "@kx125_side_plates.dm");
    EXPECT_STREQ(bike_info_find("yz125")->default_bike_texture, "@yz125.png");
    EXPECT_EQ(bike_info_find("yz125")->rider_pose, bike_info_find("crf450(2013)")->rider_pose);
}

TEST(BikeInfo, TorqueLookupInterpolatesClampsAndBlends) {
    const bike_info *b = bike_info_find("yz125");
    // 1250 rpm is halfway between entries 2 and 3.
    EXPECT_FLOAT_EQ(bike_info_torque(b, 1250, 0), 0.5f * (b->closed_torque[2] + b->closed_torque[3]));
    // 10000 rpm falls exactly on entry 20, and throttle 1 leaves no share of the closed curve, so
    // the table's peak comes back unchanged.
    EXPECT_FLOAT_EQ(bike_info_torque(b, 10000, 1), 15.8614f);
    // Throttle blends linearly from the closed curve to the full one, here a quarter of the way.
    EXPECT_FLOAT_EQ(bike_info_torque(b, 10000, 0.25f),
                    b->closed_torque[20] + 0.25f * (15.8614f - b->closed_torque[20]));
    // The last entry stands for 49 * 500 = 24500 rpm; beyond it the end value is held, not
    // extrapolated, and negative rpm likewise holds entry 0.
    EXPECT_FLOAT_EQ(bike_info_torque(b, 90000, 1), b->full_torque[49]);
    EXPECT_FLOAT_EQ(bike_info_torque(b, -500, 1), b->full_torque[0]);
}
