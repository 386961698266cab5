// NOT YET BUILT: minimal stand-in until input dispatch and the control
// bindings are built. Events are taken from the queue and dropped, so the
// queue never fills; the close request keeps its rule (nothing happens
// outside the quit page).
#include "core/dispatch.h"

#include <cstring>

#include "core/app.h"
#include "platform/devices.h"
#include "platform/input.h"

// Holds the control and navigation key tables and drains the window's input queue. Bindings start
// with a key name and code 0; bindings_open turns the names into codes through app_window, so the
// window has to be open by then. Each tick, dispatch_tick_events zeroes rider_controls and takes
// events off the queue without acting on them. bindings_close releases the axis handles.
control_binding control_bindings[BINDING_COUNT] = {
    {"Left", "left", 0, nullptr, nullptr, 0, 1, {}},          {"Right", "right", 0, nullptr, nullptr, 0, 1, {}},
    {"Throttle", "x", 0, nullptr, nullptr, 0, 1, {}},         {"Front Brake", "c", 0, nullptr, nullptr, 0, 1, {}},
    {"Rear Brake", "v", 0, nullptr, nullptr, 0, 1, {}},       {"Upshift", "up", 0, nullptr, nullptr, 0, 1, {}},
    {"Downshift", "down", 0, nullptr, nullptr, 0, 1, {}},     {"Clutch", "z", 0, nullptr, nullptr, 0, 1, {}},
    {"Sit/Dab", "right ctrl", 0, nullptr, nullptr, 0, 1, {}}, {"Back up", "b", 0, nullptr, nullptr, 0, 1, {}},
    {"Lean Forward", "n", 0, nullptr, nullptr, 0, 1, {}},     {"Lean Backward", "m", 0, nullptr, nullptr, 0, 1, {}},
    {"Pause", "pause", 0, nullptr, nullptr, 0, 1, {}},        {"Step", ".", 0, nullptr, nullptr, 0, 1, {}},
    {"Rewind", "\\", 0, nullptr, nullptr, 0, 1, {}},          {"Skip", "/", 0, nullptr, nullptr, 0, 1, {}},
    {"Previous Bike", "[", 0, nullptr, nullptr, 0, 1, {}},    {"Next Bike", "]", 0, nullptr, nullptr, 0, 1, {}},
    {"Chat", "t", 0, nullptr, nullptr, 0, 1, {}},             {"Screenshot", "s", 0, nullptr, nullptr, 0, 1, {}},
};
float rider_controls[9];
int key_codes[KEY_CODE_COUNT];
int mouse_left_held;
axis_handle *cursor_axis_x;
axis_handle *cursor_axis_y;

// Keeps the pointer rather than a copy, so text must outlive the binding. The code is 0 until
// bindings_open looks the name up, and any text is accepted.
int control_binding_parse(control_binding *binding, const char *text) {
    binding->key_name = text;
    binding->axis_name = nullptr;
    binding->key_code = 0;
    return 1;
}

void dispatch_init() {}

void bindings_open() {
    cursor_axis_x = input_axis_open(app_window, "cursor-x");
    cursor_axis_y = input_axis_open(app_window, "cursor-y");
    for (auto &b : control_bindings)
        if (b.key_name && !input_code_from_name(app_window, &b.key_code, b.key_name)) b.key_code = 0;
    // The order must match the KEY_ enum, because the index picks the slot: names[4], "enter",
    // fills key_codes[KEY_ENTER].
    static const char *names[KEY_CODE_COUNT] = {"up",  "down",  "left",        "right",        "enter",   "keypad enter",
                                                "esc", "pause", "cursor-left", "cursor-right", "page up", "page down"};
    for (int i = 0; i < KEY_CODE_COUNT; i++)
        if (!input_code_from_name(app_window, &key_codes[i], names[i])) key_codes[i] = 0;
}

void bindings_close() {
    if (cursor_axis_x) input_axis_close(cursor_axis_x);
    if (cursor_axis_y) input_axis_close(cursor_axis_y);
    // With the handles nulled here and in the loop below, a second call finds nothing to close.
    cursor_axis_x = cursor_axis_y = nullptr;
    for (auto &b : control_bindings)
        if (b.axis) {
            input_axis_close(b.axis);
            b.axis = nullptr;
        }
}

void dispatch_tick_events(int seconds, int microseconds, int all) {
    // Cleared before the window check, so no value from an earlier tick survives even when there
    // is no window.
    std::memset(rider_controls, 0, sizeof rider_controls);
    if (!app_window) return;
    input_event event;
    if (all) {
        while (input_next_event(app_window, &event)) {}
    } else {
        // Stops at the given time, so events stamped later stay queued for a later tick.
        while (input_next_event_before(app_window, &event, seconds, microseconds)) {}
    }
}

void dispatch_tick_axes() {}
void apply_rider_controls() {}
