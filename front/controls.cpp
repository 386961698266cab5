// The binding table with every control's label and initial key.
#include "front/controls.h"

// Rows are filled by position and stand in the order of the BIND_ constants, so a row moved, added
// or dropped here needs the same change in that enum and in BINDING_COUNT. Every row starts as a
// key binding that carries only the key's name: key_code is 0, both axis pointers are null, and
// the axis range starts as 0 to 1.
control_binding control_bindings[BINDING_COUNT] = {
    {"Left", "left", 0, nullptr, nullptr, 0, 1, {}},
    {"Right", "right", 0, nullptr, nullptr, 0, 1, {}},
    {"Throttle", "x", 0, nullptr, nullptr, 0, 1, {}},
    {"Front Brake", "c", 0, nullptr, nullptr, 0, 1, {}},
    {"Rear Brake", "v", 0, nullptr, nullptr, 0, 1, {}},
    {"Upshift", "up", 0, nullptr, nullptr, 0, 1, {}},
    {"Downshift", "down", 0, nullptr, nullptr, 0, 1, {}},
    {"Clutch", "z", 0, nullptr, nullptr, 0, 1, {}},
    {"Sit/Dab", "right ctrl", 0, nullptr, nullptr, 0, 1, {}},
    {"Back up", "b", 0, nullptr, nullptr, 0, 1, {}},
    {"Lean Forward", "n", 0, nullptr, nullptr, 0, 1, {}},
    {"Lean Backward", "m", 0, nullptr, nullptr, 0, 1, {}},
    {"Pause", "pause", 0, nullptr, nullptr, 0, 1, {}},
    {"Step", ".", 0, nullptr, nullptr, 0, 1, {}},
    {"Rewind", "\\", 0, nullptr, nullptr, 0, 1, {}},
    {"Skip", "/", 0, nullptr, nullptr, 0, 1, {}},
    {"Previous Bike", "[", 0, nullptr, nullptr, 0, 1, {}},
    {"Next Bike", "]", 0, nullptr, nullptr, 0, 1, {}},
    {"Chat", "t", 0, nullptr, nullptr, 0, 1, {}},
    {"Screenshot", "s", 0, nullptr, nullptr, 0, 1, {}},
};
