// The setting widgets: keys, mouse hits, setters from text, presets and the
// Video Mode choice.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "app/dispatch.h"
#include "front/widgets.h"
#include "platform/modes.h"

namespace {

const char *three[] = {"A", "B", "C"};

// Key codes and the cursor are globals shared with the widgets, so they are set again before each
// test here. The tests then send either key_codes entries or the same numbers written out, such as
// 0x2000 for the left button.
struct widget_test : ::testing::Test {
    void SetUp() override {
        key_codes[KEY_LEFT] = 0x114b;
        key_codes[KEY_RIGHT] = 0x114d;
        key_codes[KEY_ENTER] = 0x101c;
        key_codes[KEY_KP_ENTER] = 0x111c;
        key_codes[KEY_MOUSE_LEFT] = 0x2000;
        // Well outside the rectangles used below, so a position left by an earlier test cannot
        // turn a click into a hit.
        cursor_x = cursor_y = -1000;
    }
};

}  // namespace

TEST_F(widget_test, ChoicesStepAndWrapBothWays) {
    // Starts on the last of three options, so the first step right has to wrap from 2 to 0 and the
    // step left from 0 back to 2.
    choice_widget c = {"Pick", three, 3, 2};
    choice_key(&c, key_codes[KEY_RIGHT]);
    EXPECT_EQ(c.selected, 0);
    choice_key(&c, key_codes[KEY_LEFT]);
    EXPECT_EQ(c.selected, 2);
    // Enter, keypad Enter and the space each step forward like the right key: 2 to 0, 1 and 2
    // again.
    for (int code : {key_codes[KEY_ENTER], key_codes[KEY_KP_ENTER], 32}) {
        choice_key(&c, code);
    }
    EXPECT_EQ(c.selected, 2);  // three steps round
    choice_key(&c, 0x1010);    // other keys change nothing
    EXPECT_EQ(c.selected, 2);
    // The mouse counts only strictly inside the choice.
    c.hit = {10, 20, 110, 40};
    // x = 10 lies exactly on the left edge and is refused; x = 11 is the first column inside, and
    // the click steps 2 on to 0.
    cursor_x = 10;
    cursor_y = 30;
    choice_key(&c, 0x2000);
    EXPECT_EQ(c.selected, 2);
    cursor_x = 11;
    choice_key(&c, 0x2000);
    EXPECT_EQ(c.selected, 0);
    // Names are matched with their case, and a name that is not found returns 0 and leaves the
    // selection alone.
    EXPECT_EQ(choice_set_by_name(&c, "b"), 0);
    EXPECT_EQ(c.selected, 0);
    EXPECT_EQ(choice_set_by_name(&c, "B"), 1);
    EXPECT_EQ(c.selected, 1);
}

TEST(widget_choice_text, TheSelectedOptionOrNullWhenThereIsNone) {
    // A null entry inside the valid range, unlike the other null results, which come from a bad
    // index, a zero count or a missing array.
    const char *gap[] = {"A", nullptr};
    struct {
        const char **options;
        int count, selected;
        const char *text;
    } cases[] = {
        {three, 3, 0, "A"},     {three, 3, 2, "C"},       {three, 3, 3, nullptr}, {three, 3, -1, nullptr},
        {three, 0, 0, nullptr}, {nullptr, 3, 0, nullptr}, {gap, 2, 1, nullptr},
    };
    for (const auto &c : cases) {
        choice_widget w = {"Pick", c.options, c.count, c.selected};
        const char *text = widget_choice_text(&w);
        if (c.text)
            EXPECT_STREQ(text, c.text) << c.count << " " << c.selected;
        else
            EXPECT_EQ(text, nullptr) << c.count << " " << c.selected;
    }
}

TEST_F(widget_test, SlidersStepInSinglePrecisionAndStayInRange) {
    slider_widget s = {"S", 10, 1, 0, 10};
    slider_key(&s, key_codes[KEY_RIGHT]);
    EXPECT_DOUBLE_EQ(s.value, 10);
    // Value, step, minimum and maximum. 0.33 has no exact binary form, so its float and double
    // values differ and the exact comparisons below show where the rounding to float happens.
    slider_widget fine = {"F", 0.33, 0.01, 0.33, 0.5};
    // The step down to 0.32 is held at the minimum, and the result is that minimum rounded to
    // float, not the double 0.33.
    slider_key(&fine, key_codes[KEY_LEFT]);
    EXPECT_EQ(fine.value, (double)0.33f);
    slider_key(&fine, key_codes[KEY_RIGHT]);
    EXPECT_EQ(fine.value, (double)(float)((double)0.33f + 0.01));
    // Clicks on the bar snap to steps; 15 pixels beside it still count.
    s.hit = {0, 0, 300, 20};
    s.bar_x0 = 100;
    s.bar_x1 = 200;
    cursor_y = 10;
    // The bar's 100 pixels span 0 to 10, so a step is 10 pixels: x = 124 is 2.4 and snaps to 2, x
    // = 126 is 2.6 and snaps to 3. The rows share one slider and run in order; the last sends
    // another key and so keeps the 3 before it.
    struct {
        int x, code;
        double expected;
    } clicks[] = {
        {150, 0x2000, 5}, {90, 0x2000, 0},  {80, 0x2000, 0 /* unchanged from 0 */}, {214, 16, 10}, {124, 16, 2},
        {126, 16, 3},     {170, 0x1010, 3},
    };
    for (auto &c : clicks) {
        cursor_x = c.x;
        slider_key(&s, c.code);
        EXPECT_DOUBLE_EQ(s.value, c.expected) << c.x;
    }
    // Away from the minimum, so that a click wrongly taken as 0 would show; at x = 80 above the
    // value was 0 already.
    s.value = 5;
    cursor_x = 79;  // 21 pixels left of the bar: nothing
    slider_key(&s, 0x2000);
    EXPECT_DOUBLE_EQ(s.value, 5);
}

TEST_F(widget_test, SlidersFromTextRefuseWhatIsNoNumber) {
    slider_widget s = {"S", 5, 1, 0, 10};
    // Numbers are clamped to 0..10 but not snapped to the step, so 7.25 stays. Refused text keeps
    // the previous value: the 10 in those rows is what "1e9" left, which makes their order matter.
    struct {
        const char *text;
        int result;
        double value;
    } cases[] = {
        {"7", 1, 7}, {"7.25xyz", 1, 7.25}, {"-3", 1, 0},   {"1e9", 1, 10},  {"abc", 0, 10},
        {"", 0, 10}, {"nan", 0, 10},       {"inf", 0, 10}, {"-INF", 0, 10}, {"  2", 1, 2},
    };
    for (auto &c : cases) {
        EXPECT_EQ(slider_set_from_text(&s, c.text), c.result) << c.text;
        EXPECT_DOUBLE_EQ(s.value, c.value) << c.text;
    }
}

TEST_F(widget_test, TextFieldsEditAtTheCaret) {
    // The 3 is the most characters the field holds, so "999" starts it full.
    text_field_widget f = {"T", 3, "999"};
    f.insert_mode = 0;  // overwrite
    f.caret = 0;
    text_field_key(&f, '1');
    EXPECT_STREQ(f.text, "199");
    EXPECT_EQ(f.caret, 1);
    f.caret = 3;
    text_field_key(&f, '2');  // full and at the end: ignored
    EXPECT_STREQ(f.text, "199");
    f.insert_mode = 1;
    f.caret = 1;
    text_field_key(&f, '5');  // a full field drops its last character
    EXPECT_STREQ(f.text, "159");
    EXPECT_EQ(f.caret, 2);
    text_field_key(&f, 8);  // backspace
    EXPECT_STREQ(f.text, "19");
    EXPECT_EQ(f.caret, 1);
    text_field_key(&f, 127);  // delete at the caret
    EXPECT_STREQ(f.text, "1");
    text_field_key(&f, 127);  // at the end: nothing
    EXPECT_STREQ(f.text, "1");
    f.caret = 0;
    text_field_key(&f, 8);
    EXPECT_STREQ(f.text, "1");
    // Two presses from caret 0 with one character of text: the second finds the caret at the end,
    // where it stays at 1.
    text_field_key(&f, key_codes[KEY_RIGHT]);
    text_field_key(&f, key_codes[KEY_RIGHT]);
    EXPECT_EQ(f.caret, 1);
    for (int code : {9, 13, 200, 0x1010}) text_field_key(&f, code);  // not printable
    EXPECT_STREQ(f.text, "1");
    text_field_key(&f, 'x');
    EXPECT_STREQ(f.text, "1x");
    EXPECT_EQ(text_field_set(&f, "abcdef"), 1);
    EXPECT_STREQ(f.text, "abc");
    // Index 4 lies past the terminator; it would hold 'e' had the whole text been copied and then
    // cut at three characters.
    EXPECT_EQ(f.text[4], 0);
    // The printable range runs from the space to the tilde, both taken.
    EXPECT_EQ(text_field_set(&f, ""), 1);
    f.caret = 0;
    for (int code : {31, (int)' ', (int)'~'}) text_field_key(&f, code);
    EXPECT_STREQ(f.text, " ~");
}

TEST_F(widget_test, MouseHitsAreStrictlyInside) {
    // The two overlap between 5 and 10. At (7, 7) both contain the cursor and the earlier entry
    // wins; (10, 7) is on the edge of the first, so the second takes it.
    widget_rect a = {0, 0, 10, 10}, b = {5, 5, 20, 20};
    // The null pointer ends the list, and the result is an index into it, or -1 for no hit.
    const widget_rect *list[] = {&a, &b, nullptr};
    struct {
        int x, y, hit;
    } cases[] = {{3, 3, 0}, {7, 7, 0}, {0, 5, -1}, {12, 12, 1}, {10, 7, 1}, {20, 10, -1}, {-1, -1, -1}};
    for (auto &c : cases) {
        cursor_x = c.x;
        cursor_y = c.y;
        EXPECT_EQ(mouse_hit_list(list), c.hit) << c.x << "," << c.y;
    }
    // (3, 3) lay only in the first rectangle, so once that is reset nothing is hit.
    widget_rect_reset(&a);
    cursor_x = cursor_y = 3;
    EXPECT_EQ(mouse_hit_list(list), -1);
}

TEST_F(widget_test, PresetsAreRecognisedUntilASettingMoves) {
    graphics_preset_compatibility();
    EXPECT_EQ(graphics_preset_matching(), PRESET_COMPATIBILITY);
    model_detail_slider.value = 51;
    EXPECT_EQ(graphics_preset_matching(), -1);
    // This round trip needs the presets to differ from one another in some compared setting; two
    // equal ones could not both be recognised by their own number.
    for (int p = 0; p < PRESET_COUNT; p++) {
        graphics_preset_apply(p);
        EXPECT_EQ(graphics_preset_matching(), p);
    }
    graphics_preset_apply(PRESET_HIGH_FPS);
    EXPECT_DOUBLE_EQ(roost_density_slider.value, 0);
    EXPECT_STREQ(terrain_method_choice.options[terrain_method_choice.selected], "Hardware/Direct");
}

TEST_F(widget_test, TheVideoModeChoiceStartsWithItsTwoFixedEntries) {
    // Built before anything started the display, as at start-up: the
    // display's modes follow the two fixed entries all the same.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    build_video_mode_list();
    ASSERT_GE(video_mode_choice.option_count, 2);
    EXPECT_STREQ(video_mode_choice.options[0], "Default Fullscreen");
    EXPECT_STREQ(video_mode_choice.options[1], "Windowed");
    EXPECT_EQ(video_mode_sizes[0][0], 0);
    EXPECT_EQ(video_mode_sizes[1][1], 0);
    // Sizes and options run in parallel: the index of a choice is also the row of its width and
    // height.
    EXPECT_EQ(video_mode_count, video_mode_choice.option_count);
    int w, h;
    ASSERT_EQ(display_current_size(&w, &h), 1);
    ASSERT_GE(video_mode_choice.option_count, 3);
    EXPECT_EQ(video_mode_choice.options[2], std::to_string(w) + "x" + std::to_string(h));
    EXPECT_EQ(video_mode_sizes[2][0], w);
    EXPECT_EQ(video_mode_sizes[2][1], h);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(widget_test, TheVideoModeChoiceListsTheDisplaysModesOfTheDesktopsDepth) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    build_video_mode_list();
    // A width of 0 ends the list. The first mode's depth is the reference for the filter below, so
    // an empty list has to stop the test.
    const display_mode *modes = display_modes_list();
    ASSERT_TRUE(modes && modes[0].width);
    // Index of the next option to compare, after the two fixed entries. It advances only for modes
    // of the right depth, so it ends as the expected total.
    int expected = 2;
    for (int i = 0; modes[i].width; i++) {
        if (modes[i].bits_per_pixel != modes[0].bits_per_pixel) continue;
        char text[32];
        snprintf(text, sizeof text, "%dx%d", modes[i].width, modes[i].height);
        ASSERT_LT(expected, video_mode_choice.option_count);
        EXPECT_STREQ(video_mode_choice.options[expected], text);
        EXPECT_EQ(video_mode_sizes[expected][0], modes[i].width);
        EXPECT_EQ(video_mode_sizes[expected][1], modes[i].height);
        expected++;
    }
    EXPECT_EQ(video_mode_choice.option_count, expected);
    // The saved text selects the mode again.
    EXPECT_EQ(choice_set_by_name(&video_mode_choice, video_mode_choice.options[2]), 1);
    // Pairs with the SDL_InitSubSystem above, since SDL counts these calls. Video left running
    // would fail the SDL_WasInit check of the previous test if that ran afterwards, as in a
    // shuffled or repeated run.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
