// The texture variant lists from the generated data and a scrambled file in
// the home folder: prefixes, normal and specular maps left out, case, the
// scrambled name's data name, and the Bike Graphics list following the bike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/util.h"
#include "front/variants.h"
#include "support/test_support.h"
#include "vehicle/setup.h"

namespace {

struct variants : ::testing::Test {
    rvtest::temp_dir home;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        // Before the file index is built.
        ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/rider_body-camo.png.scram"), "x"));
        ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/rider_body-camo_spec.png.scram"), "x"));
        ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/rider_body-camo.jpg"), "x"));
    }
    static std::vector<std::string> shown(int list) {
        std::vector<std::string> v;
        for (int i = 0; i < skin_choices[list].option_count; i++) v.push_back(skin_choices[list].options[i]);
        return v;
    }
    static std::vector<std::string> paths(int list) {
        std::vector<std::string> v;
        for (int i = 0; i < skin_lists[list].count; i++)
            v.push_back(skin_lists[list].paths[i] ? skin_lists[list].paths[i] : "(none)");
        return v;
    }
};

}  // namespace

TEST_F(variants, TheFourLookChoicesAreFilledFromTheData) {
    bike_choice.selected = 0;  // 450sxf(2013)
    texture_variants_build();
    // The robot roster's own pictures ("alt1" ...) are variants too.
    EXPECT_EQ(shown(SKIN_GEAR), (std::vector<std::string>{"default", "alt1", "alt2", "alt3", "camo", "red", "blue"}));
    EXPECT_EQ(paths(SKIN_GEAR), (std::vector<std::string>{"(none)", "@rider_body-alt1.png", "@rider_body-alt2.png",
                                                          "@rider_body-alt3.png", "@rider_body-camo.png",
                                                          "@rider_body-red.png", "@textures/rider_body-blue.png"}));
    // "green" exists only scrambled.
    EXPECT_EQ(shown(SKIN_HELMET), (std::vector<std::string>{"default", "alt1", "alt2", "alt3", "blue", "green"}));
    EXPECT_EQ(shown(SKIN_BIKE), (std::vector<std::string>{"default", "orange"}));
    EXPECT_EQ(paths(SKIN_BIKE), (std::vector<std::string>{"(none)", "@textures/450sxfv2013-orange.png"}));
    EXPECT_EQ(shown(SKIN_WHEELS), (std::vector<std::string>{"default", "alt1", "alt2", "red"}));
    // Names are interned: the same text gives the same pointer.
    EXPECT_EQ(skin_lists[SKIN_HELMET].names[4], intern_string("blue"));
}

TEST_F(variants, ListsFollowThePrefixAndTheBike) {
    char **names = nullptr, **data = nullptr;
    EXPECT_EQ(list_texture_variants("nothing-", &names, &data), 1);
    EXPECT_STREQ(names[0], "default");
    EXPECT_EQ(data[0], nullptr);
    EXPECT_EQ(list_texture_variants(nullptr, &names, &data), 1);
    // The prefix's case must match.
    EXPECT_EQ(list_texture_variants("rider_body-", &names, &data), 7);
    EXPECT_EQ(list_texture_variants("Rider_body-", &names, &data), 2);
    EXPECT_STREQ(names[1], "grey");
    std::free(names);
    std::free(data);

    // Another bike: its own graphics only, "default" selected.
    texture_variants_build();
    skin_choices[SKIN_BIKE].selected = 1;
    for (int i = 0; i < bike_choice.option_count; i++)
        if (!std::strcmp(bike_choice.options[i], "kx125")) bike_choice.selected = i;
    rebuild_bike_graphics_list();
    EXPECT_EQ(shown(SKIN_BIKE), (std::vector<std::string>{"default", "alt1", "alt2", "green"}));
    EXPECT_EQ(skin_choices[SKIN_BIKE].selected, 0);
    // The setup's "bike" key goes the same way through its hook.
    setup_bike_changed_hook = rebuild_bike_graphics_list;
    ASSERT_EQ(setup_set_key("bike", "450sxf(2013)"), 1);
    EXPECT_EQ(shown(SKIN_BIKE), (std::vector<std::string>{"default", "orange"}));
    EXPECT_STREQ(bike_graphics_prefix_of("rs50yz"), "yz125-");
    EXPECT_EQ(bike_graphics_prefix_of("nosuch"), nullptr);
}

TEST(SkinPath, TheSelectedEntrysDataNameAndNoneForDefaultOrOutsideTheList) {
    char n0[] = "default", n1[] = "red";
    char p1[] = "@gear-red.png";
    char *names[2] = {n0, n1}, *list_paths[2] = {nullptr, p1};
    skin_lists[SKIN_GEAR] = {names, list_paths, 2};
    const struct {
        int selected;
        const char *path;
    } cases[] = {{-1, nullptr}, {0, nullptr}, {1, p1}, {2, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected);
        skin_choices[SKIN_GEAR].selected = c.selected;
        EXPECT_EQ(skin_path(SKIN_GEAR), c.path);
    }
    // A list without data names gives none.
    skin_lists[SKIN_GEAR] = {names, nullptr, 2};
    skin_choices[SKIN_GEAR].selected = 1;
    EXPECT_EQ(skin_path(SKIN_GEAR), nullptr);
    skin_lists[SKIN_GEAR] = {nullptr, nullptr, 0};
}
