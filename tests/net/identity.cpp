// Rider identity strings: the local player's in both forms and the room
// rule, parsing into the table, and the texture names a server may give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings.h"
#include "front/variants.h"
#include "net/identity.h"
#include "vehicle/setup.h"

namespace {

// Points the globals behind the identity builder at two bikes and two-entry skin lists, held in
// members so that they last as long as the test. Entry 0 of each skin list has no path; entry 1
// has one and is selected.
struct identity_test : ::testing::Test {
    const char *bikes[2] = {"kx125", "yz250"};
    char n0[8] = "default", n1[16] = "Red", n2[16] = "Blue";
    char p1[32] = "@gear-red.png", p2[32] = "@helmet-blue.png";
    char *names[2] = {n0, n1}, *gear_paths[2] = {nullptr, p1};
    char *helmet_names[2] = {n0, n2}, *helmet_paths[2] = {nullptr, p2};
    void SetUp() override {
        rider_identity_clear();
        bike_choice.options = bikes;
        bike_choice.option_count = 2;
        bike_choice.selected = 1;
        // Emptying the whole array first leaves the skin kinds not set below without entries,
        // hence the two empty fields between gear and helmet in the built text.
        for (auto &l : skin_lists) l = {nullptr, nullptr, 0};
        for (auto &c : skin_choices) c.selected = 0;
        skin_lists[SKIN_GEAR] = {names, gear_paths, 2};
        skin_lists[SKIN_HELMET] = {helmet_names, helmet_paths, 2};
        skin_choices[SKIN_GEAR].selected = 1;
        skin_choices[SKIN_HELMET].selected = 1;
        std::strcpy(setup_number_field.text, "42");
        std::strcpy(setup_name_field.text, "Kim");
    }
    void TearDown() override {
        // The globals outlive the fixture whose arrays they point into, so the pointers must go
        // first.
        bike_choice.options = nullptr;
        bike_choice.option_count = 0;
        for (auto &l : skin_lists) l = {nullptr, nullptr, 0};
    }
};

}  // namespace

TEST_F(identity_test, BuildWritesTheFullFormWhenItFitsWithItsZeroElseTheShortForm) {
    char b[982];
    std::string full = "yz250|@gear-red.png|||@helmet-blue.png\n42\nKim";
    EXPECT_EQ(rider_identity_build(b, 982), (int)full.size());
    EXPECT_EQ(std::string(b), full);
    // The full text has 45 characters and needs 46 bytes. A room of 45 therefore gives the
    // 12-character short form, which has no texture fields. The result is the length without the
    // zero.
    int room = (int)full.size();  // no place for the zero
    EXPECT_EQ(rider_identity_build(b, room), 12);
    EXPECT_STREQ(b, "yz250\n42\nKim");
    EXPECT_EQ(rider_identity_build(b, room + 1), room);
    // The short form is cut to the room.
    EXPECT_EQ(rider_identity_build(b, 5), 4);
    EXPECT_STREQ(b, "yz25");
    // A selection outside its list gives an empty field: line 1 ends with "|".
    skin_choices[SKIN_HELMET].selected = 5;
    rider_identity_build(b, 982);
    EXPECT_STREQ(b, "yz250|@gear-red.png|||\n42\nKim");
}

TEST_F(identity_test, ParseFillsTheFieldsInOrderAndKeepsAbsentOnes) {
    char full[] = "kx125|@gear.png|@bike.png|@wheels.png|@helmet.png\n7\nAl";
    rider_identity_parse(7, full);
    // Bound to slot 7 for the later parses too, so the checks show what each one replaced and what
    // it left.
    const rider_identity &e = rider_identity_table[7];
    EXPECT_STREQ(e.bike_id, "kx125");
    EXPECT_STREQ(e.riding_gear, "@gear.png");
    EXPECT_STREQ(e.bike_graphics, "@bike.png");
    EXPECT_STREQ(e.wheel_graphics, "@wheels.png");
    EXPECT_STREQ(e.helmet, "@helmet.png");
    EXPECT_STREQ(e.number, "7");
    EXPECT_STREQ(e.name, "Al");

    char short_form[] = "yz250\n1234\nBo";
    rider_identity_parse(7, short_form);
    EXPECT_STREQ(e.bike_id, "yz250");
    EXPECT_STREQ(e.number, "123");
    EXPECT_STREQ(e.name, "Bo");
    EXPECT_STREQ(e.riding_gear, "@gear.png");
    EXPECT_STREQ(e.helmet, "@helmet.png");

    char bike_only[] = "crf450|@g2.png|x|y|@h2.png|dropped|too";
    rider_identity_parse(7, bike_only);
    EXPECT_STREQ(e.bike_id, "crf450");
    EXPECT_STREQ(e.helmet, "@h2.png");
    EXPECT_STREQ(e.number, "123");
    EXPECT_STREQ(e.name, "Bo");

    // One buffer serves three calls: the refused slots must leave its text whole, or slot 0 would
    // not get its number.
    char other[] = "kx125\n5";
    rider_identity_parse(160, other);  // out of range: nothing
    rider_identity_parse(-1, other);
    rider_identity_parse(0, other);
    EXPECT_STREQ(rider_identity_table[0].number, "5");
    EXPECT_STREQ(rider_identity_table[0].name, "");
}

TEST_F(identity_test, TextureNamesFromAServerAreOnlyPlainDataNames) {
    const struct {
        const char *name;
        bool ok;
    } cases[] = {
        {"", true},           {"@gear-red.png", true}, {"@skins/helmet.png", true}, {"/etc/passwd", false},
        {"gear.png", false},  {"@../x.png", false},    {"@a/../../b", false},       {"@/etc/passwd", false},
        {"@a\\b.png", false}, {"!@x.png", false},      {"@x\x01.png", false},       {"@", false},
    };
    // An empty name passes. Others need a leading @ with something after it and may name folders,
    // but not a step up, a root behind the @, a backslash or a control character.
    for (const auto &c : cases) EXPECT_EQ(identity_texture_ok(c.name), c.ok) << c.name;
    // Refused names do not shift the fields: the fourth texture is still read as the helmet.
    char hostile[] = "kx125|/etc/passwd|@../up.png|\\\\host\\share|@fine.png\n1\nX";
    rider_identity_parse(3, hostile);
    const rider_identity &e = rider_identity_table[3];
    EXPECT_STREQ(e.riding_gear, "");
    EXPECT_STREQ(e.bike_graphics, "");
    EXPECT_STREQ(e.wheel_graphics, "");
    EXPECT_STREQ(e.helmet, "@fine.png");
    // A name longer than its entry is dropped rather than cut to another name.
    std::string text = "kx125|@" + std::string(400, 'a') + ".png\n1\n" + std::string(300, 'n');
    rider_identity_parse(4, text.data());
    EXPECT_STREQ(rider_identity_table[4].riding_gear, "");
    // The rider name, unlike a texture name, is cut to what fits before the zero.
    EXPECT_EQ(std::strlen(rider_identity_table[4].name), (size_t)IDENTITY_NAME_BYTES - 1);
}
