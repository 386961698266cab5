// NOT YET BUILT: only the cursor device exists; game controllers are not set
// up yet. The signatures below are final.
//
// Input devices of a window: the "cursor" pseudo-device (the mouse position in
// the window's client area) and game controllers. Axes are opened by name
// ("cursor.axis[0]", or an alias such as "cursor-x") and read once per frame.
#pragma once

struct dorl_window;

struct input_device {
    input_device *next;     // next device of the window
    dorl_window *window;    // owner
    const char *name;       // unique among the window's devices
    int id;                 // nonzero 15-bit value in bits 16-30
    int axis_users;         // open axis handles; acquired while above 0
    int polled;             // set once a button name of it was resolved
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
int dinput_open_devices(dorl_window *window);
