// Input dispatch: the nine rider controls fed by the bindings (front/controls.h),
// the navigation key codes, the per-tick event dispatch, key and axis capture
// for a binding, and the screenshot key.
#pragma once

#include "front/controls.h"

struct axis_handle;

// The rider controls.
enum {
    CONTROL_STEER,
    CONTROL_THROTTLE,
    CONTROL_FRONT_BRAKE,
    CONTROL_REAR_BRAKE,
    CONTROL_SHIFT,
    CONTROL_CLUTCH,
    CONTROL_SIT_DAB,
    CONTROL_BACK_UP,
    CONTROL_LEAN,
    CONTROL_COUNT
};
extern float rider_controls[CONTROL_COUNT];

// One binding feeding one rider control; the value (0..1) is kept from tick
// to tick. The table ends with an entry whose binding is null.
struct control_mapping {
    control_binding *binding;
    int control;
    float scale;
    float value;
};
extern control_mapping control_mappings[RIDER_CONTROL_BINDINGS + 1];

// The navigation key codes (key_codes) are the widgets' (front/widgets.h).

// Set and cleared by the left mouse button's events.
extern int mouse_left_held;
// The number of the next screenshot; 0 until the first of the run.
extern int screenshot_counter;

// Fills the binding from its configuration value ("(k)name", "(low,high)axis"
// or a bare key name; names interned); returns 1.
int control_binding_parse(control_binding *binding, const char *text);
// The binding's analogue value for a raw axis reading: clamp((raw / 32768 -
// low) / (high - low), 0, 1); 0 for a range with equal ends.
float control_axis_value(const control_binding *binding, int raw);

// Start-up: copies the control mapping table and clears the values.
void dispatch_init();
// Start-up: opens "cursor-x"/"cursor-y", resolves the bindings and key codes.
void bindings_open();
// Shutdown: closes the cursor axes and every binding's axis.
void bindings_close();
// The cursor axes (null when they failed to open).
extern axis_handle *cursor_axis_x;
extern axis_handle *cursor_axis_y;

// Per tick: clears the rider controls and dispatches the events stamped at or
// before (seconds, microseconds); every pending event when `all` is set.
void dispatch_tick_events(int seconds, int microseconds, int all);
// One event through the dispatch order (the tick's events go through here).
void dispatch_event(int code, int down);
// Per tick: resolves a pending axis capture and adds the analogue axes.
void dispatch_tick_axes();
// Per tick: applies the rider controls to the local rider's bike.
void apply_rider_controls();

// Takes a screenshot; the number it got, or 0 when nothing was written.
[[nodiscard]] int screenshot_take();
// The number the next screenshot gets (scanning the file index the first
// time), advancing the counter.
int screenshot_next_number();
