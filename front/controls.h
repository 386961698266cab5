// The twenty bindable controls: the binding records (a key or a joystick
// axis each), their order and the table with the initial keys. The input
// dispatch feeds the rider controls from them; the controls page rebinds
// them.
#pragma once

#include "core/settings.h"

struct axis_handle;

struct control_binding {
    const char *label;
    const char *key_name;   // null when an axis or unbound
    int key_code;           // 0 when none
    const char *axis_name;  // null when a key
    axis_handle *axis;
    float range_low;   // axis value that counts as 0
    float range_high;  // axis value that counts as 1
    hit_rect hit;      // the controls page's row
};
enum { BINDING_COUNT = 20, RIDER_CONTROL_BINDINGS = 12 };
// Left, Right, Throttle, Front Brake, Rear Brake, Upshift, Downshift, Clutch,
// Sit/Dab, Back up, Lean Forward, Lean Backward, then the function keys
// Pause, Step, Rewind, Skip, Previous Bike, Next Bike, Chat, Screenshot.
enum {
    BIND_LEFT,
    BIND_RIGHT,
    BIND_THROTTLE,
    BIND_FRONT_BRAKE,
    BIND_REAR_BRAKE,
    BIND_UPSHIFT,
    BIND_DOWNSHIFT,
    BIND_CLUTCH,
    BIND_SIT_DAB,
    BIND_BACK_UP,
    BIND_LEAN_FORWARD,
    BIND_LEAN_BACKWARD,
    BIND_PAUSE,
    BIND_STEP,
    BIND_REWIND,
    BIND_SKIP,
    BIND_PREVIOUS_BIKE,
    BIND_NEXT_BIKE,
    BIND_CHAT,
    BIND_SCREENSHOT
};
extern control_binding control_bindings[BINDING_COUNT];
