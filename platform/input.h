// Time-stamped input events of a window: key presses and releases (0x1000 +
// set-1 scan code, 0x100 added for extended keys), typed characters (0-255),
// the mouse buttons (0x2000 left, 0x2001 middle, 0x2002 right), the close
// request (0xdead) and game-controller buttons (device id + button index).
#pragma once

#include <cstdint>

struct dorl_window;

constexpr int INPUT_CLOSE = 0xdead;
constexpr int INPUT_MOUSE_LEFT = 0x2000;
constexpr int INPUT_MOUSE_MIDDLE = 0x2001;
constexpr int INPUT_MOUSE_RIGHT = 0x2002;
constexpr int INPUT_KEY_BASE = 0x1000;
constexpr int INPUT_QUEUE_SIZE = 256;
// Typed characters the game takes as keys; printable ones run from space to
// the one below delete.
constexpr int INPUT_CHAR_BACKSPACE = 8;
constexpr int INPUT_CHAR_TAB = 9;
constexpr int INPUT_CHAR_SPACE = 32;
constexpr int INPUT_CHAR_DELETE = 127;

// One event as the queue hands it out.
struct input_event {
    int code;      // event code, without the release bit
    int released;  // 1 for a release, 0 for a press
    int seconds;   // time stamp on the clock of time_now
    int microseconds;
};

// 256 events in time-stamp order, oldest at head. Bit 31 of a stored code
// marks a release.
struct input_event_queue {
    int head;   // index of the oldest event
    int count;  // 0..256
    uint32_t code[INPUT_QUEUE_SIZE];
    int32_t seconds[INPUT_QUEUE_SIZE];
    int32_t microseconds[INPUT_QUEUE_SIZE];
};

// Appends one event, keeping the queue ordered by stamp (an equal stamp stays
// behind); a full queue drops it. The caller holds the window's event lock.
void event_queue_push(input_event_queue *queue, int code, int pressed, int seconds, int microseconds);
// Takes the oldest event (only when its stamp is not later than the limit, if
// limited); 1 with the event, else 0. The caller holds the event lock.
int event_queue_pop(input_event_queue *queue, int *code, int *pressed, int *seconds, int *microseconds, int limited,
                    int limit_seconds, int limit_microseconds);
// Pushes under the window's event lock.
void input_event_push(dorl_window *window, int code, int pressed, int seconds, int microseconds);

// Pops: each first handles the window's pending messages, then takes the
// oldest event; when none, polls the controller devices and tries once more.
// 1 with the event, 0 when none (or, for _before, none stamped up to the time).
int input_next_event_before(dorl_window *window, int *code, int *pressed, int seconds, int microseconds);
int input_next_event_timed(dorl_window *window, int *code, int *pressed, int *seconds, int *microseconds);
int input_next_event(dorl_window *window, int *code, int *pressed);
// The same pops filling an event record.
int input_next_event_before(dorl_window *window, input_event *event, int seconds, int microseconds);
int input_next_event(dorl_window *window, input_event *event);

// Names. 1 with the code of a key, mouse button, close request or controller
// button name (after alias lookup), else 0.
int input_code_from_name(dorl_window *window, int *code, const char *name);
// Key names only: the fixed names, the layout names, the key table and "0x%x".
int input_key_from_name(int *code, const char *name);
// The name of an event code, or null when it has none.
const char *input_name_from_code(dorl_window *window, int code);
// 1, or 0 when the alias exists already (logged) or memory ran out.
int input_alias_add(const char *alias, const char *target);
// The target of the alias with exactly that name, else the name itself.
const char *input_alias_lookup(const char *name);
// The one stored copy of the text; null when memory ran out.
[[nodiscard]] const char *input_name_intern(const char *text);
// 0 when equal with blanks, tabs and "_" alike and letters without case.
int name_compare_loose(const char *a, const char *b);

// The key code (0x1000 + set-1 scan code) of an SDL scan code; 0 for keys
// without one.
int input_key_code_from_sdl_scancode(int sdl_scancode);
