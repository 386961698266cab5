// The game's one window with its OpenGL context, the frame lock, the window's
// input event queue and devices, and the fatal-error message box.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/array.h"
#include "platform/input.h"

struct SDL_Window;
struct input_device;

// Open flags: the low byte is the colour depth in bits (8, 15, 16, 24 or 32).
constexpr int WINDOW_FULLSCREEN = 0x200;

// Window flag bits.
constexpr int WINDOW_FLAG_THREADED = 1;
constexpr int WINDOW_FLAG_FULLSCREEN = 2;

// The event code of a close request.
constexpr int WINDOW_CLOSE_EVENT = 0xdead;

struct dorl_frame {
    void *pixels;  // always null for a GL window
    int width, height;
    int pitch;  // always 0 for a GL window
};

// What gl_window_open asked of the pixel format, and the context it made.
struct gl_window_state {
    int colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits;
    int depth_bits_granted;  // what the context actually has
    void *context;           // SDL_GLContext
};

struct dorl_window {
    SDL_Window *handle;
    dorl_frame frame;
    int client_width, client_height;
    int colour_bits;
    int fullscreen_width, fullscreen_height;
    char *title;
    std::thread::id creator_thread;
    std::thread::id window_thread;
    std::recursive_mutex *frame_lock;
    input_device *devices;  // newest first
    growable_array pending_axis_names;
    const char **axis_names;  // null-terminated, interned
    std::mutex *event_lock;
    input_event_queue events;
    volatile int close_flag;
    volatile int busy;
    int flags;               // WINDOW_FLAG_*
    gl_window_state *gl;     // null until gl_window_open adds it
    uint8_t keys_down[512];  // key presses delivered, so their releases are too
    int frame_depth;         // frame lock holds taken by gl_frame_begin
};

// Starts the video system once, on the display when one can be opened, else
// offscreen; 1 when it runs. Opening a window starts it too.
[[nodiscard]] int window_start_video();
// Opens the window and its input devices; null on failure (logged).
[[nodiscard]] dorl_window *window_open(const char *title, int width, int height, int flags);
// Closes and frees a window; null is ignored.
void window_close(dorl_window *window);
// Opens the window with an OpenGL context current on the calling thread.
[[nodiscard]] dorl_window *gl_window_open(const char *title, int width, int height, int flags, int alpha_bits,
                                          int depth_bits, int stencil_bits, int accum_bits);
// Deletes the GL context and closes the window; null is ignored.
void gl_window_close(dorl_window *window);
// Null when this frame is not to be drawn (no context, hidden or minimised,
// busy); otherwise the frame lock is held and the frame has the client size.
[[nodiscard]] dorl_frame *gl_frame_begin(dorl_window *window);
// Swaps the buffers and releases the frame lock; nonzero on success, 0
// without a GL context. Only after a gl_frame_begin that gave a frame.
int gl_frame_end(dorl_window *window);
// Handles every pending window message (size, keys, characters, buttons,
// close request).
void window_poll_messages(dorl_window *window);
// The address of an OpenGL entry point, or null. A non-null result does not
// prove the driver offers the function: trust the extension strings.
void *gl_get_proc_address(const char *name);

// Sets or clears the busy flag under the frame lock.
void window_set_busy(dorl_window *window, int busy);

// Formats at most 1023 characters and shows them in a modal message box with
// one OK button where a display exists; the text always goes to stderr too.
// A quit signal (SIGINT, SIGTERM) takes the box down and returns.
void message_box_printf(const char *title, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The text message_box_printf would show for that format (cut to 1023).
int message_box_format(char *buffer, int size, const char *format, ...) __attribute__((format(printf, 3, 4)));

// SDL's millisecond stamp of an event on the clock of time_now_ms; events
// stamped in the same SDL millisecond get the same time, so they keep their
// order in the event queue. The time is never later than time_now_ms.
int64_t sdl_ticks_on_our_clock(uint32_t sdl_ms);

// Picks the offscreen video driver when no display can be used (neither
// DISPLAY nor WAYLAND_DISPLAY set and SDL_VIDEODRIVER not chosen). Called
// before SDL's video starts; harmless to call again.
void window_choose_video_driver();
