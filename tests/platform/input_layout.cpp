// Key names once the keyboard layout is known (a window is open): every name
// leads back to its key, and the default bindings' names resolve.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/input.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

// Opens a real window for each test, because the layout's key names are available only through
// one. The log path is set before the window opens.
struct layout_test : ::testing::Test {
    rvtest::temp_dir dir;
    dorl_window *window = nullptr;
    void SetUp() override {
        setenv("DORL_LOGFILE", dir.file("log.txt").c_str(), 1);
        window = window_open("names", 320, 240, 16);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { window_close(window); }
};

}  // namespace

TEST_F(layout_test, EveryKeyNameLeadsBackToItsKey) {
    std::map<std::string, int> seen;
    int named_by_layout = 0;
    // Covers the whole key range of 512 codes. Keys without a layout name must still get a hex
    // name, so null is never acceptable here.
    for (int code = 0x1000; code <= 0x11ff; code++) {
        const char *name = input_name_from_code(window, code);
        ASSERT_NE(name, nullptr) << std::hex << code;
        // Hex names such as "0x137" start with '0' and are left out of the count, as is the digit
        // key "0".
        if (name[0] != '0') named_by_layout++;
        int back = 0;
        ASSERT_TRUE(input_code_from_name(window, &back, name)) << name;
        EXPECT_EQ(back, code) << "'" << name << "' of 0x" << std::hex << code << " gives 0x" << back;
        // emplace reports false when the name is already in the map, which means an earlier code
        // had it too.
        EXPECT_TRUE(seen.emplace(name, code).second) << "'" << name << "' names two keys";
    }
    EXPECT_GT(named_by_layout, 90);
}

TEST_F(layout_test, DefaultBindingAndNavigationNamesResolve) {
    struct {
        const char *name;
        int code;
    } cases[] = {
        {"left", 0x114b},
        {"right", 0x114d},
        {"x", 0x102d},
        {"c", 0x102e},
        {"v", 0x102f},
        {"up", 0x1148},
        {"down", 0x1150},
        {"z", 0x102c},
        {"right ctrl", 0x111d},
        {"b", 0x1030},
        {"n", 0x1031},
        {"m", 0x1032},
        {"pause", 0x1045},
        {".", 0x1034},
        {"\\", 0x102b},
        {"/", 0x1035},
        {"[", 0x101a},
        {"]", 0x101b},
        {"t", 0x1014},
        {"s", 0x101f},
        {"enter", 0x101c},
        {"keypad enter", 0x111c},
        {"esc", 0x1001},
        {"page up", 0x1149},
        {"page down", 0x1151},
        {"cursor-left", 0x2000},
        {"cursor-right", 0x2002},
        {"space", 0x1039},
    };
    for (auto &c : cases) {
        int code = 0;
        // Looks names up through the window, so besides key names it also resolves aliases:
        // "cursor-left" gives 0x2000, the code of "Mouse Left".
        ASSERT_TRUE(input_code_from_name(window, &code, c.name)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
}
