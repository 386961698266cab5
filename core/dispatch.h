// NOT YET BUILT: minimal stand-in until input dispatch and the control
// bindings are built.
// The twenty bindable controls, the nine rider controls, the navigation key
// codes and the per-tick event dispatch.
#pragma once

struct axis_handle;

struct control_binding {
    const char *label;
    const char *key_name;  // null when an axis or unbound
    int key_code;          // 0 when none
    const char *axis_name; // null when a key
    axis_handle *axis;
    float range_low;       // axis value that counts as 0
    float range_high;      // axis value that counts as 1
    int rect[4];           // the controls page's rectangle
};
enum { BINDING_COUNT = 20, RIDER_CONTROL_BINDINGS = 12 };
extern control_binding control_bindings[BINDING_COUNT];

// 0 steer, 1 throttle, 2 front brake, 3 rear brake, 4 shift, 5 clutch lever,
// 6 sit/dab, 7 back up, 8 lean.
extern float rider_controls[9];

// up, down, left, right, enter, keypad enter, esc, pause, cursor-left,
// cursor-right, page up, page down.
enum { KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_ENTER, KEY_KP_ENTER, KEY_ESC, KEY_PAUSE, KEY_MOUSE_LEFT,
       KEY_MOUSE_RIGHT, KEY_PAGE_UP, KEY_PAGE_DOWN, KEY_CODE_COUNT };
extern int key_codes[KEY_CODE_COUNT];

// Set and cleared by the left mouse button's events.
extern int mouse_left_held;

// Fills the binding from its configuration value; returns 1.
int control_binding_parse(control_binding *binding, const char *text);

// Start-up: copies the control mapping table.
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
// Per tick: resolves a pending axis capture and adds the analogue axes.
void dispatch_tick_axes();
// Per tick: applies the rider controls to the local rider's bike.
void apply_rider_controls();
