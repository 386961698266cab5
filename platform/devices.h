// Input devices of a window: the "cursor" pseudo-device (the mouse position in
// the window's client area) and game controllers ("Joystick1", ... and, with
// the option "dinputsticksonly" off, the relative "Mouse"). Axes are opened by
// name ("cursor.axis[0]", "Joystick1 axis 0", or an alias such as "cursor-x")
// and read once per frame; controller buttons arrive as events in the
// window's queue.
#pragma once

#include <cstdint>

struct dorl_window;

struct input_device {
    input_device *next;   // next device of the window
    dorl_window *window;  // owner
    const char *name;     // unique among the window's devices
    int id;               // nonzero 15-bit value in bits 16-30
    int axis_users;       // open axis handles; acquired while above 0
    int polled;           // set once a button name of it was resolved
    int button_count;
    int axis_count;
    int (*open_buttons)(input_device *device);
    int (*open_axes)(input_device *device);
    void (*close)(input_device *device);
    int (*read_axis)(input_device *device, int index);
    void (*poll)(input_device *device);
    void (*destroy)(input_device *device);
};

struct axis_handle {
    input_device *device;
    int index;
};

// The device id rule over a name, made unique among the window's devices.
int input_device_id(dorl_window *window, const char *name);

axis_handle *input_axis_open(dorl_window *window, const char *name);
void input_axis_close(axis_handle *handle);
int input_axis_read(axis_handle *handle);
// Null-terminated list of the names of the window's absolute controller axes.
const char *const *input_axis_names(dorl_window *window);
// Runs the poll operation of every polled device of the list.
void input_devices_poll(input_device *devices);
void input_devices_close(dorl_window *window);
int cursor_device_add(dorl_window *window);
// Sets up the window's game controllers and adds the controller aliases;
// 0 when controllers are switched off ("dinput") or none can be looked for.
int dinput_open_devices(dorl_window *window);

// ---- Controller set-up, shared by the SDL service and tests ----

enum { CONTROLLER_MAX_AXES = 100, CONTROLLER_MAX_BUTTONS = 500, CONTROLLER_BUFFER = 25 };

// What one controller offers. The reads return an axis position
// (-32768..32767, or motion counts for a relative axis) and a button state.
struct controller_source {
    void *context;
    int (*read_axis)(void *context, int index);
    int (*read_button)(void *context, int index);
    void (*release)(void *context);  // when the device is destroyed; may be null
};

struct controller_info {
    const char *instance_name;
    const char *product_name;
    int caps_axes, caps_buttons;    // what the capabilities say
    int found_axes, found_buttons;  // objects actually found
    const uint8_t *relative;        // per found axis: nonzero when relative (null: all absolute)
    int buffered;                   // 1: button changes come as time-stamped events
    int instance_id;                // the service's own id of the device
};

// Sets up one controller as the window's newest device; null when it was
// left out (logged).
input_device *controller_setup(dorl_window *window, const controller_info *info, controller_source source);
// Buffers one button change of a buffered controller, stamped in ms on the
// clock of time_now_ms; a full buffer drops it (the next poll then compares
// the button states instead).
void controller_buffer_event(input_device *device, int button, int value, int64_t stamp_ms);
// The controller whose service id is that, or null.
input_device *controller_find_instance(dorl_window *window, int instance_id);
// The device's time-stamp adjustment in ms.
int controller_adjustment(const input_device *device);
