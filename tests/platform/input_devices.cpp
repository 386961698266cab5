// Controllers: names and ids, button names, buffered stamps and their
// adjustment, axis handles and ranges, and SDL's virtual joysticks end to end.
#include <gtest/gtest.h>

#include <SDL.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/array.h"
#include "platform/devices.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"
#include "support/test_support.h"

namespace {

// A scripted controller: axis positions and button states set by the test.
struct fake_stick {
    // The fake readers index these arrays unchecked, so they must be at least as large as the
    // counts given to add(); the largest here is 120 axes.
    int axes[128] = {};
    int buttons[16] = {};
    int reads = 0;
};
// An absolute axis: reading leaves the position in place, so it returns the same value until the
// test changes it.
int fake_axis(void *context, int index) {
    auto *f = static_cast<fake_stick *>(context);
    f->reads++;
    int v = f->axes[index];
    return v;
}
int fake_relative_axis(void *context, int index) {
    auto *f = static_cast<fake_stick *>(context);
    int v = f->axes[index];
    f->axes[index] = 0;  // motion is reported once
    return v;
}
int fake_button(void *context, int index) { return static_cast<fake_stick *>(context)->buttons[index]; }

// A window without a platform window: a queue, its lock and devices.
struct device_test : ::testing::Test {
    rvtest::temp_dir dir;
    dorl_window window{};
    // Owns each stick made by add(), including one whose device was refused. The devices hold
    // plain pointers to them.
    std::vector<fake_stick *> sticks;
    // Supplies by hand the parts of a window that the device code uses. The log path is set first,
    // before anything here can write a line.
    void SetUp() override {
        setenv("DORL_LOGFILE", dir.file("log.txt").c_str(), 1);
        window.event_lock = new std::mutex;
        ASSERT_TRUE(growable_array_init(&window.pending_axis_names, sizeof(const char *)));
    }
    // The devices go first, while the lock, the name list and the sticks they refer to still
    // exist. Some tests have closed the devices already, so this call must also cope with an empty
    // list.
    void TearDown() override {
        input_devices_close(&window);
        growable_array_free(&window.pending_axis_names);
        delete window.event_lock;
        for (auto *s : sticks) delete s;
    }
    // Describes a controller and hands it to controller_setup, whose result is null when the
    // device is refused. A negative caps_axes means the same count as axes. Passing a relative
    // table also selects the reader that clears motion. The stick pointer is handed out before the
    // setup, so it is valid in either case.
    input_device *add(const char *instance, int axes, int buttons, int buffered = 1, const uint8_t *relative = nullptr,
                      fake_stick **stick = nullptr, int caps_axes = -1) {
        auto *f = new fake_stick;
        sticks.push_back(f);
        if (stick) *stick = f;
        controller_info info{};
        info.instance_name = instance;
        info.product_name = "Test Pad";
        info.caps_axes = caps_axes >= 0 ? caps_axes : axes;
        info.found_axes = axes;
        info.caps_buttons = info.found_buttons = buttons;
        info.relative = relative;
        info.buffered = buffered;
        // The stick is already in the list, so the ids run from 1001 and differ within a test.
        info.instance_id = 1000 + (int)sticks.size();
        return controller_setup(&window, &info, {f, relative ? fake_relative_axis : fake_axis, fake_button, nullptr});
    }
    // Closes the log before reading it, so call it after the last step whose lines are wanted.
    std::string log_text() {
        log_close();
        return rvtest::read_file(dir.file("log.txt"));
    }
};

// An event with its stamp joined into milliseconds, comparable with time_now_ms(). For example, 7
// s and 250000 us give 7250.
struct popped {
    int code, pressed;
    int64_t ms;
};
// Pops until nothing is left. These pops can poll devices as well, so a button changed just before
// the call may appear in the result. The 1000LL widens the product, which would overflow an int
// from about 2.1 million seconds on.
std::vector<popped> pop_all(dorl_window *w) {
    std::vector<popped> out;
    int code, pressed, s, us;
    while (input_next_event_timed(w, &code, &pressed, &s, &us)) out.push_back({code, pressed, s * 1000LL + us / 1000});
    return out;
}

}  // namespace

TEST_F(device_test, NamesLoseBlanksAndPeriodsAndDuplicatesAreNumbered) {
    input_device *a = add("Joystick 1", 2, 4);
    input_device *b = add("Joystick 1", 2, 4);
    input_device *c = add("Pad v.2 Pro", 0, 1);
    ASSERT_TRUE(a && b && c);
    // Blanks and periods separate the device name from what follows, as in "Joystick1.key[3]" and
    // "Joystick1 button 3", so the name itself keeps neither.
    EXPECT_STREQ(a->name, "Joystick1");
    EXPECT_STREQ(b->name, "Joystick1#2");
    EXPECT_STREQ(c->name, "Padv2Pro");
    EXPECT_EQ((unsigned)a->id, 0x37cb0000u);
    // The id comes from the numbered name, so twins with the same instance name still have
    // separate button codes.
    EXPECT_EQ((unsigned)b->id, 0x5afd0000u);
    EXPECT_EQ(window.devices, c);  // newest first
    // A device with neither axes nor buttons is left out.
    EXPECT_EQ(add("Nothing", 0, 0), nullptr);
    std::string log = log_text();
    EXPECT_NE(log.find("Joystick 1 (Test Pad)\n"), std::string::npos);
    EXPECT_NE(log.find("2 axes, 4 keys\n"), std::string::npos);
    EXPECT_NE(log.find("Adding axis \"Joystick1#2 axis 1\"\n"), std::string::npos);
    EXPECT_NE(log.find("Ignoring Dunsel device\n"), std::string::npos);
}

TEST_F(device_test, ButtonNamesInBothFormsOpenTheButtons) {
    input_device *d = add("Joystick 1", 2, 4);
    ASSERT_TRUE(d);
    // Polling is off until a button name resolves to this device. Three lookups below succeed, yet
    // the field ends at 1: it is a flag, not a count.
    EXPECT_EQ(d->polled, 0);
    // A code is the device id plus the button index, so with four buttons only 0 to 3 exist. Text
    // after the closing bracket makes the whole name invalid.
    struct {
        const char *name;
        int code;  // 0: names nothing
    } cases[] = {
        {"Joystick1.key[3]", 0x37cb0003}, {"Joystick1 button 3", 0x37cb0003}, {"Joystick1.key[0]", 0x37cb0000},
        {"Joystick1.key[4]", 0},          {"Joystick1 button 300", 0},        {"Joystick1.key[-1]", 0},
        {"Joystick2.key[0]", 0},          {"Joystick1.key[1]x", 0},
    };
    for (auto &c : cases) {
        int code = 0;
        EXPECT_EQ(input_code_from_name(&window, &code, c.name), c.code != 0) << c.name;
        if (c.code) {
            EXPECT_EQ((unsigned)code, (unsigned)c.code) << c.name;
        }
    }
    EXPECT_EQ(d->polled, 1);
    EXPECT_STREQ(input_name_from_code(&window, 0x37cb0003), "Joystick1 button 3");
    EXPECT_EQ(input_name_from_code(&window, 0x12340003), nullptr);
}

TEST_F(device_test, LongDeviceNamesStillReadBackFromTheirSavedNames) {
    // 92 characters, still 91 without the blank, so the name has to be cut to 63. The twin's name
    // must fit the same limit and yet differ.
    std::string instance(90, 'W');
    instance += " 7";
    input_device *d = add(instance.c_str(), 3, 5);
    input_device *twin = add(instance.c_str(), 3, 5);
    ASSERT_TRUE(d && twin);
    EXPECT_LE(strlen(d->name), 63u);
    EXPECT_LE(strlen(twin->name), 63u);
    EXPECT_STRNE(d->name, twin->name);
    // What a capture stores for a button and for an axis resolves again.
    for (input_device *dev : {d, twin}) {
        const char *name = input_name_from_code(&window, dev->id + 4);
        ASSERT_NE(name, nullptr);
        int code = 0;
        ASSERT_TRUE(input_code_from_name(&window, &code, name)) << name;
        EXPECT_EQ(code, dev->id + 4);
    }
    // The names the binding menus offer (collected for the window's list).
    ASSERT_EQ(window.pending_axis_names.count, 6);
    for (int i = 0; i < 6; i++) {
        const char *name = *growable_array_at<const char *>(&window.pending_axis_names, i);
        axis_handle *h = input_axis_open(&window, name);
        EXPECT_NE(h, nullptr) << name;
        input_axis_close(h);
    }
}

TEST_F(device_test, BufferedStampsFromTheFutureAreHeldBackByTheAdjustment) {
    input_device *d = add("Joystick 1", 1, 4);
    ASSERT_TRUE(d);
    int64_t now = time_now_ms();
    controller_buffer_event(d, 0, 1, now + 50);  // 50 ms ahead of our clock
    controller_buffer_event(d, 0, 1, now + 51);  // no change: no event
    // The poll finds the stamp ahead of the clock, queues the event at the current time and keeps
    // the difference as the adjustment.
    d->poll(d);
    auto events = pop_all(&window);
    int64_t after = time_now_ms();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ((unsigned)events[0].code, 0x37cb0000u);
    EXPECT_EQ(events[0].pressed, 1);
    EXPECT_GE(events[0].ms, now);
    EXPECT_LE(events[0].ms, after);
    int adjustment = controller_adjustment(d);
    // The poll ran somewhere between now and after, so the adjustment is 50 less the time passed
    // by then. If the two readings are 2 ms apart, it lies between 48 and 50.
    EXPECT_GE(adjustment, 50 - (int)(after - now));
    EXPECT_LE(adjustment, 50);
    // Later events are shifted back by the adjustment, which stays.
    controller_buffer_event(d, 1, 1, now + 40);
    controller_buffer_event(d, 0, 0, now + 45);
    d->poll(d);
    events = pop_all(&window);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ((unsigned)events[0].code, 0x37cb0001u);
    // With an adjustment of 50 the stamp now + 40 becomes now - 10. The shift applies even though
    // the raw stamp may no longer be ahead, which keeps the spacing of the device's events.
    EXPECT_EQ(events[0].ms, now + 40 - adjustment);
    EXPECT_EQ((unsigned)events[1].code, 0x37cb0000u);
    EXPECT_EQ(events[1].pressed, 0);
    EXPECT_EQ(events[1].ms, now + 45 - adjustment);
    EXPECT_EQ(controller_adjustment(d), adjustment);
    // Closing writes the lines checked below, so it has to come before the log is read. The
    // adjustment was copied earlier because the device doesn't outlive this call.
    input_devices_close(&window);
    std::string log = log_text();
    EXPECT_NE(log.find("Killing Joystick1\n"), std::string::npos);
    EXPECT_NE(log.find("Timestamp adjustment was " + std::to_string(adjustment) + "\n"), std::string::npos);
}

TEST_F(device_test, AFullBufferFallsBackToTheButtonStates) {
    fake_stick *f = nullptr;
    input_device *d = add("Joystick 1", 0, 4, 1, nullptr, &f);
    ASSERT_TRUE(d);
    int64_t now = time_now_ms() - 100;
    // The states alternate 1, 0, 1 and so on, so each event is a real change and none is dropped
    // as a repeat. Five more than the buffer holds are sent.
    for (int i = 0; i < CONTROLLER_BUFFER + 5; i++) controller_buffer_event(d, 2, (i + 1) % 2, now + i);
    f->buttons[2] = 1;  // where the button ended up
    // No event was buffered for button 3, so its press can come only from reading the button
    // states after the overflow.
    f->buttons[3] = 1;
    d->poll(d);
    auto events = pop_all(&window);
    ASSERT_FALSE(events.empty());
    // Whatever was lost, the last event of each button is its true state.
    int last2 = -1, last3 = -1;
    for (auto &e : events) {
        if ((unsigned)e.code == 0x37cb0002u) last2 = e.pressed;
        if ((unsigned)e.code == 0x37cb0003u) last3 = e.pressed;
    }
    EXPECT_EQ(last2, 1);
    EXPECT_EQ(last3, 1);
}

TEST_F(device_test, StatePollingPushesEveryChangedButton) {
    fake_stick *f = nullptr;
    // With buffered at 0 the device has no event buffer, and presses are found by comparing button
    // states.
    input_device *d = add("Joystick 1", 0, 3, 0, nullptr, &f);
    ASSERT_TRUE(d);
    int code = 0;
    // Resolving the name is what switches polling on; without it the pops below would not look at
    // this device.
    ASSERT_TRUE(input_code_from_name(&window, &code, "Joystick1 button 1"));
    f->buttons[1] = 1;
    // A pop polls the polled devices when the queue is empty.
    auto events = pop_all(&window);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ((unsigned)events[0].code, 0x37cb0001u);
    EXPECT_EQ(events[0].pressed, 1);
    f->buttons[1] = 0;
    events = pop_all(&window);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].pressed, 0);
    EXPECT_TRUE(pop_all(&window).empty());
    EXPECT_NE(log_text().find("Can't set buffer size\n"), std::string::npos);
}

TEST_F(device_test, AxesAreClampedRelativeAxesReportMotionOnce) {
    fake_stick *abs_stick = nullptr, *rel_stick = nullptr;
    static const uint8_t relative[2] = {1, 1};
    ASSERT_TRUE(add("Joystick 1", 2, 1, 1, nullptr, &abs_stick));
    ASSERT_TRUE(add("Mouse", 2, 3, 0, relative, &rel_stick));
    axis_handle *x = input_axis_open(&window, "Joystick1.axis[0]");
    axis_handle *y = input_axis_open(&window, "Joystick1 axis 1");
    ASSERT_TRUE(x && y);
    abs_stick->axes[0] = -32768;
    abs_stick->axes[1] = 32767;
    // The lowest raw value, -32768, is raised to -32767, so the range is the same on both sides of
    // zero.
    EXPECT_EQ(input_axis_read(x), -0x7fff);
    EXPECT_EQ(input_axis_read(y), 0x7fff);
    abs_stick->axes[0] = 1234;
    EXPECT_EQ(input_axis_read(x), 1234);
    axis_handle *mx = input_axis_open(&window, "Mouse.axis[0]");
    ASSERT_TRUE(mx);
    rel_stick->axes[0] = 5;
    EXPECT_EQ(input_axis_read(mx), 5);
    // The first read took the motion, so nothing is left until the device moves again.
    EXPECT_EQ(input_axis_read(mx), 0);
    // A relative device offers no axis names.
    EXPECT_EQ(window.pending_axis_names.count, 2);
    // Indexes outside the device open nothing.
    EXPECT_EQ(input_axis_open(&window, "Joystick1.axis[2]"), nullptr);
    EXPECT_EQ(input_axis_open(&window, "Joystick1.axis[-1]"), nullptr);
    EXPECT_EQ(input_axis_open(&window, "Joystick1 axis -1"), nullptr);
    EXPECT_EQ(input_axis_open(&window, "Nobody.axis[0]"), nullptr);
    // Handles are closed before TearDown removes the devices they refer to.
    input_axis_close(x);
    input_axis_close(y);
    input_axis_close(mx);
}

// A global, because count_close is a plain function that receives only the device.
int closes;
void count_close(input_device *) { closes++; }

TEST_F(device_test, AxisUsersOpenOnceAndCloseOnce) {
    ASSERT_TRUE(cursor_device_add(&window));
    input_device *cursor = window.devices;
    ASSERT_STREQ(cursor->name, "cursor");
    // Replaces the device's close hook before any axis is opened, so that each call can be
    // counted.
    cursor->close = count_close;
    closes = 0;
    axis_handle *a = input_axis_open(&window, "cursor-x");
    axis_handle *b = input_axis_open(&window, "cursor-x");
    ASSERT_TRUE(a && b);
    // Two handles share one device. Closing the first lowers the count to 1 and leaves the device
    // open; closing the second reaches 0 and calls the hook.
    EXPECT_EQ(cursor->axis_users, 2);
    input_axis_close(a);
    EXPECT_EQ(cursor->axis_users, 1);
    EXPECT_EQ(closes, 0);
    input_axis_close(b);
    EXPECT_EQ(cursor->axis_users, 0);
    EXPECT_EQ(closes, 1);
    // Closing the devices with a handle still open closes the device once.
    axis_handle *c = input_axis_open(&window, "cursor.axis[1]");
    ASSERT_TRUE(c);
    input_devices_close(&window);
    // One call from the last handle above and one from closing the devices.
    EXPECT_EQ(closes, 2);
    free(c);  // its device is gone with the window
}

TEST_F(device_test, ManyAxesAreCutAtAHundred) {
    // Claimed and found counts agree at 120. The mismatch line still appears, because it compares
    // the claim with the 100 axes that are kept.
    input_device *d = add("Big Board", 120, 2, 1, nullptr, nullptr, 120);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->axis_count, 100);
    std::string log = log_text();
    EXPECT_NE(log.find("Wow! This thing has a lot of axes!\n"), std::string::npos);
    EXPECT_NE(log.find("Axis count (120) doesn't match actual number of axes (100)\n"), std::string::npos);
}

TEST(VirtualJoystick, ButtonsAndAxesReachTheQueueAndTheHandles) {
    rvtest::temp_dir dir;
    setenv("DORL_LOGFILE", dir.file("log.txt").c_str(), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // Set up by hand as in device_test, since this test has no fixture.
    dorl_window window{};
    window.event_lock = new std::mutex;
    ASSERT_TRUE(growable_array_init(&window.pending_axis_names, sizeof(const char *)));
    ASSERT_EQ(dinput_open_devices(&window), 1);
    ASSERT_NE(window.devices, nullptr);
    EXPECT_STREQ(window.devices->name, "Joystick1");
    // SDL finds a joystick by instance id only once it has been opened, so this must follow
    // dinput_open_devices.
    SDL_Joystick *stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(stick, nullptr);
    // The aliases lead to the first joystick.
    int code = 0;
    // The alias counts buttons from 1, the code from 0: "joystick-a-2" is button index 1.
    ASSERT_TRUE(input_code_from_name(&window, &code, "joystick-a-2"));
    EXPECT_EQ((unsigned)code, 0x37cb0001u);
    axis_handle *x = input_axis_open(&window, "joystick-a-x");
    ASSERT_NE(x, nullptr);
    SDL_JoystickSetVirtualAxis(stick, 0, -32768);
    SDL_JoystickSetVirtualButton(stick, 1, 1);
    SDL_PumpEvents();  // what the window's message handling does
    EXPECT_EQ(input_axis_read(x), -0x7fff);
    int pressed = 0;
    ASSERT_TRUE(input_next_event(&window, &code, &pressed));
    EXPECT_EQ((unsigned)code, 0x37cb0001u);
    EXPECT_EQ(pressed, 1);
    SDL_JoystickSetVirtualButton(stick, 1, 0);
    SDL_PumpEvents();
    ASSERT_TRUE(input_next_event(&window, &code, &pressed));
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(controller_adjustment(window.devices), 0);  // stamped on our clock
    // The handle goes before its device, the devices before the list and the lock, and the virtual
    // joystick is detached once nothing has it open.
    input_axis_close(x);
    input_devices_close(&window);
    growable_array_free(&window.pending_axis_names);
    delete window.event_lock;
    SDL_JoystickDetachVirtual(index);
    log_close();
    std::string log = rvtest::read_file(dir.file("log.txt"));
    EXPECT_NE(log.find("DirectInput roll call...\n"), std::string::npos);
    EXPECT_NE(log.find("Adding axis \"Joystick1 axis 0\"\n"), std::string::npos);
    EXPECT_NE(log.find("End of DirectInput roll call\n"), std::string::npos);
}

TEST(VirtualJoystick, SwitchedOffByTheOption) {
    rvtest::temp_dir dir;
    setenv("DORL_LOGFILE", dir.file("log.txt").c_str(), 1);
    setenv("DORL_OPTIONS", "[dinput:no]", 1);
    // Neither lock nor name list is needed here: with the option off, no device is added.
    dorl_window window{};
    EXPECT_EQ(dinput_open_devices(&window), 0);
    EXPECT_EQ(window.devices, nullptr);
    int code;
    EXPECT_EQ(input_code_from_name(&window, &code, "joystick-a-1"), 0);  // no aliases either
    log_close();
    EXPECT_NE(rvtest::read_file(dir.file("log.txt")).find("DirectInput disabled\n"), std::string::npos);
}
