// The bike setup pages driven by presses through the window's queue: who
// receives a change, the riding aids' mappings, the identity fields, the
// Stability level and the values shown beside the suspension sliders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "front/menu_fixture.h"
#include "front/variants.h"
#include "net/net.h"
#include "vehicle/bike_info.h"

using menutest::menu_world;

namespace {

// Puts one local rider on the track and makes him the viewed one, because a setup page passes a
// change on to the viewed bike only while its slot is local. Tests then set a widget, open a page
// at a row, press keys and compare the widget with the bike.
struct setup_page_test : menu_world {
    int slot = -1;
    void SetUp() override {
        menu_world::SetUp();
        if (HasFatalFailure()) return;
        net_reset();
        bike_choice.selected = 0;
        ASSERT_EQ(reset({1}), 1);
        slot = local_slot();
        ASSERT_GE(slot, 0);
        viewed_slot = slot;
        open(PAGE_BIKE_SETUP);
    }
    void TearDown() override {
        // The flag is global and would otherwise still forbid arcade physics in the next test.
        net_client.arcade_forbidden = 0;
        menu_state.page = PAGE_NONE;
        menu_world::TearDown();
    }
    // Sets the page and row directly instead of navigating there, then runs a frame so that the
    // page has been drawn before any key arrives.
    void open(menu_page_code page, int item = 0) {
        menu_state.page = page;
        menu_state.selected = item;
        frame();
    }
    bike *viewed() { return rider_slot_table[slot].bike; }
    // Queues the text as an SDL text event addressed to the game's window, then runs a tick to
    // have it handled. Text longer than the event's buffer is cut.
    void type(const char *text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(app_window->handle);
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        tick();
    }
};

}  // namespace

TEST_F(setup_page_test, StopWheeliesMapsToTheBikesOptionValues) {
    EXPECT_EQ(stop_wheelies_setting(0), 0);
    EXPECT_EQ(stop_wheelies_setting(1), 3);
    EXPECT_EQ(stop_wheelies_setting(2), 2);
    setup_stop_wheelies.selected = 0;
    open(PAGE_BIKE_SETUP, 18);
    // Three steps right from No select 1, 2 and 0 in turn, which the mapping turns into 3, 2 and 0
    // on the bike. One step left from 0 then wraps back to 2.
    const int want[] = {3, 2, 0};  // Yes, Front Only, round to No
    for (int w : want) {
        press(SDL_SCANCODE_RIGHT);
        EXPECT_EQ(bike_stop_wheelies_mode(viewed()), w);
    }
    press(SDL_SCANCODE_LEFT);
    EXPECT_EQ(setup_stop_wheelies.selected, 2);
    EXPECT_EQ(bike_stop_wheelies_mode(viewed()), 2);
}

TEST_F(setup_page_test, WithAnotherRiderViewedOnlyTheSettingChanges) {
    // The bike starts with antilock on, so a change that wrongly reached it would show as 0 after
    // the press.
    setup_front_brake.selected = 1;
    setup_apply_to_bike(viewed());
    ASSERT_EQ(bike_front_antilock(viewed()), 1);
    rider_slot_table[slot].kind = SLOT_REMOTE;  // a remote or replayed rider
    open(PAGE_BIKE_SETUP, 16);
    press(SDL_SCANCODE_LEFT);
    EXPECT_EQ(setup_front_brake.selected, 0);
    EXPECT_EQ(bike_front_antilock(viewed()), 1);
    // The options byte is compared as a whole, so a press on either of the next two pages must
    // leave every bit of it alone.
    uint8_t options = viewed()->options;
    open(PAGE_STABILITY, 1);
    press(SDL_SCANCODE_LEFT);
    open(PAGE_SUSPENSION, 10);
    press(SDL_SCANCODE_LEFT);
    EXPECT_EQ(viewed()->options, options);
    rider_slot_table[slot].kind = SLOT_LOCAL;
    open(PAGE_BIKE_SETUP, 16);
    // The setting is already 0, so one press would end on 1. The second brings it back to 0 and
    // overwrites the 1 the bike has kept until now.
    press(SDL_SCANCODE_LEFT, 2);  // round to Normal again, applied now that the player is viewed
    EXPECT_EQ(setup_front_brake.selected, 0);
    EXPECT_EQ(bike_front_antilock(viewed()), 0);
}

TEST_F(setup_page_test, ArcadePhysicsStaysOffOnTheBikeWhileTheServerForbidsIt) {
    setup_arcade.selected = 0;
    net_client.arcade_forbidden = 1;
    open(PAGE_BIKE_SETUP, 15);
    press(SDL_SCANCODE_RIGHT);
    // The player's choice is kept although the bike is refused it, so widget and bike differ here
    // on purpose.
    EXPECT_EQ(setup_arcade.selected, 1);
    EXPECT_EQ(bike_arcade_physics(viewed()), 0);
    net_client.arcade_forbidden = 0;
    // Lifting the ban alone is not what the test relies on: the two presses go from 1 to 0 and
    // back to 1, and the change hands the value to the bike.
    press(SDL_SCANCODE_RIGHT, 2);  // round to Yes again, now given to the bike
    EXPECT_EQ(setup_arcade.selected, 1);
    EXPECT_EQ(bike_arcade_physics(viewed()), 1);
}

TEST_F(setup_page_test, NumberTakesThreeDigitsInPlaceAndSetsTheIdentityFlag) {
    // Typed digits replace the one under the caret; past the end they extend
    // the number up to three digits.
    struct typing_case {
        const char *before;
        int caret;
        const char *typed, *after;
    };
    // In the first case 999 becomes 199, 129 and then 123; the caret is now past the third digit,
    // so the 4 is dropped. In the last, 7 grows to 74 and then 745.
    const typing_case cases[] = {
        {"999", 0, "1234", "123"},
        {"12", 0, "3", "32"},
        {"123", 1, "9", "193"},
        {"7", 1, "45", "745"},
    };
    for (const typing_case &c : cases) {
        SCOPED_TRACE(c.before + std::string(" + ") + c.typed);
        text_field_set(&setup_number_field, c.before);
        setup_number_field.caret = c.caret;
        // Cleared for each case, so that the flag can't be left over from the case before.
        net_client.identity_changed = 0;
        open(PAGE_BIKE_SETUP, 5);
        // One event and one tick per character, as with real typing.
        for (const char *t = c.typed; *t; t++) type(std::string(1, *t).c_str());
        EXPECT_STREQ(setup_number_field.text, c.after);
        EXPECT_EQ(net_client.identity_changed, 1);
    }
}

TEST_F(setup_page_test, StarOpensAdvancedStabilityOnlyFromStability) {
    // Row 11 is next to the Stability row, 10, and shows that the key depends on the selected row
    // and not just on the page.
    open(PAGE_BIKE_SETUP, 11);
    menu_key('*');
    EXPECT_EQ(menu_state.page, PAGE_BIKE_SETUP);
    EXPECT_EQ(menu_state.selected, 11);
    open(PAGE_BIKE_SETUP, 10);
    menu_key('*');
    EXPECT_EQ(menu_state.page, PAGE_STABILITY);
    EXPECT_EQ(menu_state.selected, 0);
}

TEST_F(setup_page_test, StabilityLevelRewritesTheAdvancedSliders) {
    stability_slider.value = 100;
    setup_apply_stability(100);
    double before = setup_leveling.value;
    // Moves the slider off what level 100 gives, so the test can tell whether the press rewrites
    // it.
    setup_leveling.value = before + 1;  // a hand-set value
    open(PAGE_BIKE_SETUP, 10);
    press(SDL_SCANCODE_LEFT);
    EXPECT_EQ(stability_slider.value, 99);
    // A copy of what the press produced. Applying level 99 directly must give the same value, and
    // the last check rules out that the hand-set one survived.
    slider_widget probe = setup_leveling;
    setup_apply_stability(99);
    EXPECT_EQ(probe.value, setup_leveling.value);
    EXPECT_NE(probe.value, before + 1);
}

TEST_F(setup_page_test, SuspensionRowsShowTheBikesValues) {
    // A bike whose countershaft has 13 teeth.
    const bike_info *info = nullptr;
    // Stops at the first match; ids without bike info are skipped.
    for (int i = 0; i < bike_choice.option_count && !info; i++) {
        const bike_info *b = bike_info_find(bike_choice.options[i]);
        if (b && bike_info_countershaft_teeth(b) == 13) info = b;
    }
    ASSERT_NE(info, nullptr);
    char text[64];
    // The slider is an offset from the bike's own 13 teeth: 13 - 2 = 11.
    setup_front_sprocket.value = -2;
    suspension_value_text(10, info, text, sizeof text);
    EXPECT_STREQ(text, "11.00 teeth");
    setup_front_sprocket.value = 0;
    setup_fork_spring_rate.value = 0;
    suspension_value_text(3, info, text, sizeof text);
    char low[64];
    std::snprintf(low, sizeof low, "%.3f kg/mm", bike_info_fork_spring_display(info, 0));
    EXPECT_STREQ(text, low);
    // The buffer still holds the spring rate, so an empty string shows that a row without a value
    // clears it.
    suspension_value_text(1, info, text, sizeof text);
    EXPECT_STREQ(text, "");
    suspension_value_text(3, nullptr, text, sizeof text);
    EXPECT_STREQ(text, "");
    setup_fork_spring_rate.value = 50;
    // Every page draws its items on screen.
    for (menu_page_code page : {PAGE_BIKE_SETUP, PAGE_SUSPENSION, PAGE_STABILITY}) {
        open(page);
        const menu_page *p = menu_pages[page];
        // The hit boxes are read after the frame run by open(); a box with no width means the item
        // was not laid out.
        for (int i = 0; i < p->item_count; i++)
            EXPECT_GT(menu_item_hit(&p->items[i])->x1, menu_item_hit(&p->items[i])->x0) << page << " item " << i;
    }
}

TEST(bike_choice_list, FortyFiveIdsInMenuOrderEachWithItsGraphicsPrefix) {
    // Fatal on a mismatch, because the loops below index the options up to 44.
    ASSERT_EQ(bike_choice.option_count, 45);
    // Each row holds the index as text, the id and the graphics prefix. The prefix can't be
    // derived from the id: rs50cr uses cr125-.
    const char *spots[][3] = {{"0", "450sxf(2013)", "450sxfv2013-"},
                              {"6", "450sxf(2011)", "450sxf-"},
                              {"7", "crf450(2011)", "crf450-"},
                              {"17", "250sxf(2013)", "250sxfv2013-"},
                              {"18", "crf250(2013)", "crf250v2010-"},
                              {"36", "125sx", "125sx-"},
                              {"41", "rs50cr", "cr125-"},
                              {"44", "rs50yz", "yz125-"}};
    for (auto &s : spots) {
        int i = std::atoi(s[0]);
        EXPECT_STREQ(bike_choice.options[i], s[1]) << i;
        EXPECT_STREQ(bike_graphics_prefix_of(bike_choice.options[i]), s[2]) << i;
    }
    for (int i = 0; i < 45; i++) {
        EXPECT_NE(bike_graphics_prefix_of(bike_choice.options[i]), nullptr) << bike_choice.options[i];
        EXPECT_NE(bike_info_find(bike_choice.options[i]), nullptr) << bike_choice.options[i];
    }
    // Stored by name: a saved "bike" still finds its bike.
    int kept = bike_choice.selected;
    EXPECT_EQ(setup_set_key("bike", "crf450(2011)"), 1);
    EXPECT_STREQ(bike_choice.options[bike_choice.selected], "crf450(2011)");
    bike_choice.selected = kept;
}
