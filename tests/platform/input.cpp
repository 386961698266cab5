// The input event queue (capacity, time order, limited pops) and the key and
// device names the bindings rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <SDL.h>

#include "platform/devices.h"
#include "platform/input.h"
#include "platform/log.h"
#include "support/test_support.h"

namespace {

// One popped event. The fields stand in the order in which event_queue_pop fills them, with the
// time split into whole seconds and microseconds.
struct stamped {
    int code, pressed, s, us;
};

// Drains the queue. The three zeros switch the time limit off, so the loop ends only when the
// queue is empty, and the result keeps the order of the pops.
std::vector<stamped> pop_all(input_event_queue *q) {
    std::vector<stamped> out;
    stamped e;
    while (event_queue_pop(q, &e.code, &e.pressed, &e.s, &e.us, 0, 0, 0)) out.push_back(e);
    return out;
}

}  // namespace

TEST(EventQueue, KeepsTheFirst256AndDropsTheRest) {
    input_event_queue q{};
    // One push more than the ring holds. The index serves as the microseconds too, so the stamps
    // rise; the last code, 0x1100, finds the queue full and is refused instead of overwriting the
    // oldest.
    for (int i = 0; i < 257; i++) event_queue_push(&q, 0x1000 + i, 1, 10, i);
    EXPECT_EQ(q.count, 256);
    auto events = pop_all(&q);
    ASSERT_EQ(events.size(), 256u);
    for (int i = 0; i < 256; i++) EXPECT_EQ(events[i].code, 0x1000 + i);
    EXPECT_EQ(q.count, 0);
}

TEST(EventQueue, StaysInStampOrderAcrossTheRingsEnd) {
    input_event_queue q{};
    // Move the head near the end of the ring first.
    for (int i = 0; i < 250; i++) event_queue_push(&q, 1, 1, 0, 0);
    // Emptying the queue by popping, not by clearing the struct, keeps the ring position the
    // pushes have reached.
    pop_all(&q);
    event_queue_push(&q, 0x2000, 1, 5, 300000);
    event_queue_push(&q, 0x2001, 0, 5, 500000);
    event_queue_push(&q, 0x2002, 1, 6, 0);
    event_queue_push(&q, 0x37cb0001, 1, 5, 400000);  // an older controller event
    event_queue_push(&q, 0x37cb0002, 1, 5, 500000);  // equal stamp: stays behind
    event_queue_push(&q, 0x37cb0003, 1, 4, 999000);  // older than everything
    auto events = pop_all(&q);
    std::vector<int> codes;
    for (auto &e : events) codes.push_back(e.code);
    // Sorted by seconds, then microseconds: 4.999, 5.3, 5.4, 5.5, 5.5, 6.0. The two events at 5.5
    // keep the order in which they were pushed, 0x2001 before 0x37cb0002.
    EXPECT_EQ(codes, (std::vector<int>{0x37cb0003, 0x2000, 0x37cb0001, 0x2001, 0x37cb0002, 0x2002}));
    // Index 3 is 0x2001, the only release pushed here, so a late insertion that moved codes
    // without their state or stamp would show up.
    EXPECT_EQ(events[3].pressed, 0);
    EXPECT_EQ(events[3].s, 5);
    EXPECT_EQ(events[3].us, 500000);
}

TEST(EventQueue, LimitedPopTakesAnEventAtTheLimitButNotAfter) {
    input_event_queue q{};
    event_queue_push(&q, 0x101e, 1, 7, 250000);
    event_queue_push(&q, 0x101e, 0, 7, 250001);
    int code, pressed, s, us;
    // The last three arguments are the limit switch, seconds and microseconds. A limit one
    // microsecond short returns 0 and leaves the event queued, as the next call still gets it.
    EXPECT_EQ(event_queue_pop(&q, &code, &pressed, &s, &us, 1, 7, 249999), 0);
    ASSERT_EQ(event_queue_pop(&q, &code, &pressed, &s, &us, 1, 7, 250000), 1);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(event_queue_pop(&q, &code, &pressed, &s, &us, 1, 7, 250000), 0);
    // Seconds are compared before microseconds: 7.250001 lies before 8.0 although its microsecond
    // part is larger than 0.
    EXPECT_EQ(event_queue_pop(&q, &code, &pressed, &s, &us, 1, 8, 0), 1);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(event_queue_pop(&q, &code, &pressed, &s, &us, 0, 0, 0), 0);
}

TEST(EventQueue, PopsWithoutAWindowFindNothing) {
    int code, pressed;
    input_event e;
    // With a null window all three forms return 0, so a caller need not have opened one before
    // asking for events.
    EXPECT_EQ(input_next_event(nullptr, &code, &pressed), 0);
    EXPECT_EQ(input_next_event(nullptr, &e), 0);
    EXPECT_EQ(input_next_event_before(nullptr, &e, 1, 0), 0);
}

TEST(KeyNames, NamesToCodes) {
    // Case doesn't matter, and one blank, tab or underscore stands for another, but two blanks
    // don't match one. A hex name needs a lower-case "0x" and is added to 0x1000, so "0x1ff" gives
    // 0x11ff and "0x200" is out of range. A bare "0" is the digit key, not a number.
    struct {
        const char *name;
        int code;  // 0: names nothing
    } cases[] = {
        {"space", 0x1039},
        {"Space", 0x1039},
        {"SPACE", 0x1039},
        {" ", 0x1039},
        {"0x1ff", 0x11ff},
        {"0x200", 0},
        {"0X1f", 0},
        {"0x1f", 0x101f},
        {"Left Ctrl", 0x101d},
        {"left_ctrl", 0x101d},
        {"LEFT\tCTRL", 0x101d},
        {"left  ctrl", 0},
        {"Right Ctrl", 0x111d},
        {"Pause", 0x1045},
        {"Num Lock", 0x1145},
        {"Keypad Enter", 0x111c},
        {"Keypad *", 0x1037},
        {"0", 0x100b},
        {"1", 0x1002},
        {"F11", 0x1057},
        {"Up", 0x1148},
        {"Close", 0xdead},
        {"Mouse Left", 0x2000},
        {"mouse right", 0x2002},
        {"Esc", 0x1001},
        {"`", 0x1029},
        {"", 0},
        {"Alt", 0},
    };
    for (auto &c : cases) {
        int code = 0;
        int found = input_key_from_name(&code, c.name);
        // The result is compared with a bool, so success must be exactly 1, not just non-zero.
        EXPECT_EQ(found, c.code != 0) << "'" << c.name << "'";
        if (found) {
            EXPECT_EQ(code, c.code) << "'" << c.name << "'";
        }
    }
}

TEST(KeyNames, CodesToNames) {
    struct {
        int code;
        const char *name;  // null: no name
    } cases[] = {
        {0x1039, "Space"}, {0x1137, "0x137"},        {0x1038, "0x38"}, {0x101d, "Left Ctrl"},
        {0xdead, "Close"}, {0x2001, "Mouse Middle"}, {65, nullptr},    {0x3000, nullptr},
    };
    for (auto &c : cases) {
        // No window means no keyboard layout, so only built-in names are available. A key without
        // one gets its code less 0x1000 in hex, as 0x1137 gives "0x137"; codes that belong to no
        // key or mouse button give null.
        const char *name = input_name_from_code(nullptr, c.code);
        if (!c.name) {
            EXPECT_EQ(name, nullptr) << std::hex << c.code;
        } else {
            EXPECT_STREQ(name, c.name) << std::hex << c.code;
        }
    }
    // Names made up on the fly are interned: one stored copy.
    EXPECT_EQ(input_name_from_code(nullptr, 0x1137), input_name_from_code(nullptr, 0x1137));
}

TEST(Aliases, FirstTargetStaysAndAliasesAreOneStepOnly) {
    rvtest::temp_dir dir;
    setenv("DORL_LOGFILE", dir.file("a.log").c_str(), 1);
    // Returns 1 when the alias is stored and 0 when the name is already taken. The first target
    // then stays and the refusal is logged.
    EXPECT_EQ(input_alias_add("mouse-x", "Mouse.axis[0]"), 1);
    EXPECT_EQ(input_alias_add("mouse-x", "Other.axis[3]"), 0);
    EXPECT_STREQ(input_alias_lookup("mouse-x"), "Mouse.axis[0]");
    EXPECT_STREQ(input_alias_lookup("unaliased"), "unaliased");
    input_alias_add("first-alias", "second-alias");
    input_alias_add("second-alias", "Space");
    int code = 0;
    // "first-alias" is replaced once, by "second-alias", which is then looked up as a key name and
    // fails. A single replacement also means that aliases can't loop.
    EXPECT_EQ(input_code_from_name(nullptr, &code, "first-alias"), 0);
    EXPECT_EQ(input_code_from_name(nullptr, &code, "second-alias"), 1);
    EXPECT_EQ(code, 0x1039);
    log_close();
    EXPECT_NE(rvtest::read_file(dir.file("a.log")).find("Second alias for 'mouse-x' ('Other.axis[3]') ignored\n"),
              std::string::npos);
}

TEST(Interning, OneCopyPerText) {
    std::string a = "Joystick1 button 3", b = a;
    const char *first = input_name_intern(a.c_str());
    // The result points to a stored copy and not into the caller's string. Equal text from another
    // buffer must give the same pointer, so interned names can be compared by address.
    EXPECT_NE(first, a.c_str());
    EXPECT_EQ(input_name_intern(b.c_str()), first);
    EXPECT_STREQ(first, "Joystick1 button 3");
    EXPECT_NE(input_name_intern("another"), first);
}

TEST(DeviceIds, FollowTheNameSumsAndStayUnique) {
    // The low 16 bits stay clear because a button's code is the device id plus its index.
    EXPECT_EQ((unsigned)input_device_id(nullptr, "cursor"), 0x5b440000u);
    EXPECT_EQ((unsigned)input_device_id(nullptr, "Joystick1"), 0x37cb0000u);
    EXPECT_EQ((unsigned)input_device_id(nullptr, "Joystick2"), 0x37cc0000u);
    EXPECT_EQ((unsigned)input_device_id(nullptr, "Joystick1#2"), 0x5afd0000u);
    EXPECT_NE(input_device_id(nullptr, ""), 0);  // never 0
}

TEST(KeyCodes, SdlScanCodesMapToSetOneCodes) {
    // Keys that share a low byte are told apart by 0x100: Delete is 0x1153 and the keypad period
    // 0x1053. Keys without a code give 0.
    struct {
        int sdl, code;
    } cases[] = {
        {SDL_SCANCODE_A, 0x101e},        {SDL_SCANCODE_Q, 0x1010},
        {SDL_SCANCODE_M, 0x1032},        {SDL_SCANCODE_0, 0x100b},
        {SDL_SCANCODE_1, 0x1002},        {SDL_SCANCODE_F1, 0x103b},
        {SDL_SCANCODE_F10, 0x1044},      {SDL_SCANCODE_F12, 0x1058},
        {SDL_SCANCODE_PAUSE, 0x1045},    {SDL_SCANCODE_NUMLOCKCLEAR, 0x1145},
        {SDL_SCANCODE_KP_ENTER, 0x111c}, {SDL_SCANCODE_RCTRL, 0x111d},
        {SDL_SCANCODE_DELETE, 0x1153},   {SDL_SCANCODE_KP_PERIOD, 0x1053},
        {SDL_SCANCODE_UNKNOWN, 0},       {SDL_SCANCODE_F24, 0},
    };
    for (auto &c : cases) EXPECT_EQ(input_key_code_from_sdl_scancode(c.sdl), c.code) << c.sdl;
    // Every named key of the table is reachable from some SDL key.
    const char *names[] = {"Esc",      "Tab",      "Enter",    "Backspace", "Caps Lock",
                           "Insert",   "Home",     "End",      "Page Up",   "Page Down",
                           "Keypad /", "Keypad -", "Keypad +", "Keypad 0",  "Right Shift"};
    for (const char *name : names) {
        int code = 0;
        ASSERT_TRUE(input_key_from_name(&code, name)) << name;
        bool reachable = false;
        // Searches the SDL codes for one that maps to this key. It starts at 1 because 0 is
        // SDL_SCANCODE_UNKNOWN.
        for (int sc = 1; sc < SDL_NUM_SCANCODES && !reachable; sc++)
            reachable = input_key_code_from_sdl_scancode(sc) == code;
        EXPECT_TRUE(reachable) << name;
    }
}
