// The game window with its OpenGL context over SDL, the window's message
// handling, the frame lock and the fatal-error message box.
#include "platform/window.h"

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/devices.h"
#include "platform/log.h"
#include "platform/modes.h"
#include "platform/system.h"

// The two clocks are read a moment apart and each in whole milliseconds, so
// their measured distance wobbles by one: it is kept until they have drifted
// further apart, and the same SDL stamp always lands on the same time. A
// reading interrupted between the clocks is not taken as drift.
static std::atomic<int64_t> sdl_clock_offset{INT64_MIN};

int64_t sdl_ticks_on_our_clock(uint32_t sdl_ms) {
    int64_t before = time_now_ms();
    Uint32 sdl_now = SDL_GetTicks();
    int64_t after = time_now_ms();
    int64_t measured = after - (int64_t)sdl_now;
    int64_t offset = sdl_clock_offset.load(std::memory_order_relaxed);
    if (offset == INT64_MIN || (after - before <= 1 && (measured - offset > 2 || offset - measured > 2))) {
        offset = measured;
        sdl_clock_offset.store(offset, std::memory_order_relaxed);
    }
    Uint32 age = sdl_now - sdl_ms;
    if (age > 60000) age = 0;  // a stamp from the future or far past: use now
    // The kept distance may be a millisecond or two long (the wobble above, or
    // a first reading that was interrupted); an event has happened by the time
    // it is stamped, so its time is never later than now. A device that finds
    // a stamp in its future holds all its later events back for good.
    int64_t ms = offset + (int64_t)sdl_now - (int64_t)age;
    return ms > after ? after : ms;
}

namespace {

bool options_read;
int option_threaded;

// Starts SDL's video, on the display when one can be opened, else offscreen.
bool init_video() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Hold the GL driver for the process, so closing the window does not
    // unload it under code that still knows its entry points.
    SDL_GL_LoadLibrary(nullptr);
    return true;
}

bool start_video() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The close button gives one close request, never a second one as quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    window_choose_video_driver();
    if (init_video()) return true;
    const char *driver = getenv("SDL_VIDEODRIVER");
    if (driver && strcmp(driver, "offscreen") == 0) {
        log_printf("Can't start video: %s\n", SDL_GetError());
        return false;
    }
    log_printf("No display (%s); drawing offscreen\n", SDL_GetError());
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (init_video()) return true;
    log_printf("Can't start video: %s\n", SDL_GetError());
    return false;
}

void stamp_from_sdl(Uint32 sdl_ms, int *seconds, int *microseconds) {
    int64_t ms = sdl_ticks_on_our_clock(sdl_ms);
    *seconds = (int)(ms / 1000);
    *microseconds = (int)(ms % 1000) * 1000;
}

void push_stamped(dorl_window *window, int code, int pressed, Uint32 sdl_ms) {
    int s, us;
    stamp_from_sdl(sdl_ms, &s, &us);
    input_event_push(window, code, pressed, s, us);
}

// Characters that text input never carries but the game reads as typed.
int control_character(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_DELETE: return 127;
    default: return -1;
    }
}

bool is_system_key(SDL_Scancode sc) {
    return sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT || sc == SDL_SCANCODE_F10;
}

void handle_key(dorl_window *window, const SDL_KeyboardEvent &key) {
    int code = input_key_code_from_sdl_scancode(key.keysym.scancode);
    int scan = code ? code - INPUT_KEY_BASE : -1;
    if (key.type == SDL_KEYUP) {
        // A release is delivered exactly when its press was.
        if (scan >= 0 && window->keys_down[scan]) {
            window->keys_down[scan] = 0;
            push_stamped(window, code, 0, key.timestamp);
        }
        return;
    }
    // System keys, and keys held with Alt, give no events.
    if (is_system_key(key.keysym.scancode) || (key.keysym.mod & KMOD_LALT)) return;
    if (scan >= 0) {
        window->keys_down[scan] = 1;
        push_stamped(window, code, 1, key.timestamp);
    }
    int c = control_character(key.keysym.scancode);
    if (c >= 0) push_stamped(window, c, 1, key.timestamp);
}

void handle_text(dorl_window *window, const SDL_TextInputEvent &text) {
    if (SDL_GetModState() & KMOD_LALT) return;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.text);
    while (*p) {
        unsigned cp;
        int len;
        if (*p < 0x80) {
            cp = *p;
            len = 1;
        } else if ((*p & 0xe0) == 0xc0) {
            cp = *p & 0x1f;
            len = 2;
        } else if ((*p & 0xf0) == 0xe0) {
            cp = *p & 0x0f;
            len = 3;
        } else if ((*p & 0xf8) == 0xf0) {
            cp = *p & 0x07;
            len = 4;
        } else {
            p++;
            continue;
        }
        int i = 1;
        for (; i < len && (p[i] & 0xc0) == 0x80; i++) cp = (cp << 6) | (p[i] & 0x3f);
        p += i;
        if (i != len) continue;
        // Control characters come from their keys; only printable ones here.
        if (cp <= 0xff && cp >= 0x20 && cp != 0x7f) push_stamped(window, (int)cp, 1, text.timestamp);
    }
}

void update_client_size(dorl_window *window) {
    if (!window->gl || !window->handle) return;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window->handle, &w, &h);
    std::lock_guard<std::recursive_mutex> hold(*window->frame_lock);
    window->client_width = w;
    window->client_height = h;
}

void go_windowed(dorl_window *window, int width, int height) {
    window_set_busy(window, 1);
    window->flags &= ~WINDOW_FLAG_FULLSCREEN;
    SDL_SetWindowFullscreen(window->handle, 0);
    if (width == 0 || height == 0) display_current_size(&width, &height);
    SDL_SetWindowSize(window->handle, width, height);
    SDL_SetWindowPosition(window->handle, 0, 0);
    SDL_ShowWindow(window->handle);
    window_set_busy(window, 0);
}

// The window procedure.
void handle_event(dorl_window *window, const SDL_Event &event) {
    if (window->close_flag) return;
    Uint32 id = SDL_GetWindowID(window->handle);
    switch (event.type) {
    case SDL_QUIT: {
        // A quit request of the desktop session counts as the close button.
        int s, us;
        time_now(&s, &us);
        input_event_push(window, WINDOW_CLOSE_EVENT, 1, s, us);
        break;
    }
    case SDL_WINDOWEVENT:
        if (event.window.windowID != id && event.window.windowID != 0) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            int s, us;
            time_now(&s, &us);
            input_event_push(window, WINDOW_CLOSE_EVENT, 1, s, us);
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            if (window->gl) {
                update_client_size(window);
                log_printf("WM_SIZE message %dx%d\n", window->client_width, window->client_height);
            }
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            SDL_RaiseWindow(window->handle);
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (event.key.windowID != id && event.key.windowID != 0) break;
        handle_key(window, event.key);
        break;
    case SDL_TEXTINPUT:
        if (event.text.windowID != id && event.text.windowID != 0) break;
        handle_text(window, event.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (event.button.windowID != id && event.button.windowID != 0) break;
        int code = event.button.button == SDL_BUTTON_LEFT     ? INPUT_MOUSE_LEFT
                   : event.button.button == SDL_BUTTON_MIDDLE ? INPUT_MOUSE_MIDDLE
                   : event.button.button == SDL_BUTTON_RIGHT  ? INPUT_MOUSE_RIGHT
                                                              : 0;
        if (code) push_stamped(window, code, event.type == SDL_MOUSEBUTTONDOWN, event.button.timestamp);
        break;
    }
    default:
        if (event.type >= SDL_USEREVENT && event.user.data1 == window) {
            unsigned param = (unsigned)(uintptr_t)event.user.data2;
            int w = (int)(param >> 16), h = (int)(param & 0xffff);
            if (event.user.code == 6) {
                window_set_busy(window, 1);
                window_go_fullscreen(window, w, h);
                window_set_busy(window, 0);
            } else if (event.user.code == 7) {
                go_windowed(window, w, h);
            }
        }
        break;
    }
}

void destroy_window(dorl_window *window) {
    free(window->axis_names);
    window->axis_names = nullptr;
    growable_array_free(&window->pending_axis_names);
    if (window->devices) {
        log_printf("Closing input devices\n");
        input_devices_close(window);
    }
    if (window->handle) {
        log_printf("Destroying window\n");
        SDL_DestroyWindow(window->handle);
        window->handle = nullptr;
    }
    delete window->frame_lock;
    delete window->event_lock;
    window->frame_lock = nullptr;
    window->event_lock = nullptr;
    log_printf("Window shutdown complete\n");
}

// The video system, once started, stays up for the process, as a window
// class stays registered.
void free_window(dorl_window *window) {
    free(window->title);
    delete window;
}

// Sets the pixel-format request for the next window.
void set_gl_attributes(const gl_window_state &gl) {
    int r = 8, g = 8, b = 8;
    switch (gl.colour_bits) {
    case 8:
        r = 3;
        g = 3;
        b = 2;
        break;
    case 15:
        r = 5;
        g = 5;
        b = 5;
        break;
    case 16:
        r = 5;
        g = 6;
        b = 5;
        break;
    default: break;
    }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, gl.alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, gl.depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, gl.stencil_bits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, gl.accum_bits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, gl.accum_bits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, gl.accum_bits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, gl.accum_bits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

}  // namespace

void window_choose_video_driver() {
    const char *driver = getenv("SDL_VIDEODRIVER");
    if (driver && *driver) return;
    const char *display = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    if ((display && *display) || (wayland && *wayland)) return;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

void window_set_busy(dorl_window *window, int busy) {
    std::lock_guard<std::recursive_mutex> hold(*window->frame_lock);
    window->busy = busy;
}

int window_start_video() { return start_video() ? 1 : 0; }

dorl_window *window_open(const char *title, int width, int height, int flags) {
    if (!title) title = "";
    auto *window = new (std::nothrow) dorl_window{};
    if (!window) return nullptr;
    window->title = strdup(title);
    if (!window->title) {
        delete window;
        return nullptr;
    }
    if (!start_video()) {
        log_error("Can't create window!\n");
        free(window->title);
        delete window;
        return nullptr;
    }
    display_modes_list();
    if (!options_read) {
        options_read = true;
        option_bool("fullscreen", 0);
        option_threaded = option_bool("threaded", 0);
        log_printf("Options:\n");
        log_printf("%10s [%s]\n", "threaded:", option_threaded ? "on" : "off");
        // Window messages are only handled on the thread that runs the video
        // system, so a separate message thread is not possible here.
        if (option_threaded) log_printf("Window messages stay on the game thread\n");
    }
    window->client_width = width;
    window->client_height = height;
    window->colour_bits = flags & 0xff;
    window->flags = (flags & WINDOW_FULLSCREEN) ? WINDOW_FLAG_FULLSCREEN : 0;
    window->creator_thread = std::this_thread::get_id();
    window->window_thread = window->creator_thread;

    // Creating the platform window.
    if (width == 0 || height == 0) {
        display_current_size(&width, &height);
        window->client_width = width;
        window->client_height = height;
    }
    Uint32 style = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (!(flags & WINDOW_FULLSCREEN)) style |= SDL_WINDOW_RESIZABLE;
    log_printf("Creating window\n");
    window->handle = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, style);
    if (!window->handle) {
        log_printf("%s\n", SDL_GetError());
        log_error("Can't create window!\n");
        free_window(window);
        return nullptr;
    }
    window->frame_lock = new std::recursive_mutex;
    window->event_lock = new std::mutex;
    SDL_DisableScreenSaver();
    if (flags & WINDOW_FULLSCREEN) {
        if (!display_set_fullscreen_mode(window, width, height))
            log_printf("Can't set a fullscreen mode for %d x %d\n", width, height);
        SDL_ShowWindow(window->handle);
        SDL_MaximizeWindow(window->handle);
    } else {
        SDL_ShowWindow(window->handle);
    }
    SDL_SetWindowData(window->handle, "dorl_window", window);
    if (SDL_GetWindowData(window->handle, "dorl_window") != window) {
        log_error("Can't set window user data\n");
        destroy_window(window);
        free_window(window);
        return nullptr;
    }
    SDL_RaiseWindow(window->handle);
    log_printf("Foregrounded and locked\n");

    // Input devices and aliases.
    // A list that can't be set up stays empty and grows with the first name.
    if (!growable_array_init(&window->pending_axis_names, sizeof(const char *))) log_printf("Out of memory\n");
    dinput_open_devices(window);
    cursor_device_add(window);
    // The copy's zero-filled last slot ends the list.
    int count = window->pending_axis_names.count;
    window->axis_names = static_cast<const char **>(calloc(count + 1, sizeof(const char *)));
    if (window->axis_names && window->pending_axis_names.items)
        memcpy(window->axis_names, window->pending_axis_names.items, count * sizeof(const char *));
    growable_array_free(&window->pending_axis_names);
    input_alias_add("cursor-left", "Mouse Left");
    input_alias_add("cursor-middle", "Mouse Middle");
    input_alias_add("cursor-right", "Mouse Right");
    return window;
}

void window_close(dorl_window *window) {
    if (!window) return;
    window->close_flag = 1;
    destroy_window(window);
    free_window(window);
}

dorl_window *gl_window_open(const char *title, int width, int height, int flags, int alpha_bits, int depth_bits,
                            int stencil_bits, int accum_bits) {
    gl_window_state request{};
    request.colour_bits = (flags & 0xff) == 32 ? 24 : (flags & 0xff);
    request.alpha_bits = alpha_bits;
    request.stencil_bits = stencil_bits;
    request.accum_bits = accum_bits;
    // The requested depth, then the common ones, until a context is made.
    int depths[3] = {depth_bits, 24, 16};
    for (int attempt = 0; attempt < 3; attempt++) {
        if (attempt > 0 && (depths[attempt] == depths[0] || (attempt == 2 && depths[2] == depths[1]))) continue;
        request.depth_bits = depths[attempt];
        // The request must be made before the window exists; it is logged
        // once the window is there, in the order of the steps it stands for.
        if (!start_video()) {
            log_error("Can't create window!\n");
            return nullptr;
        }
        set_gl_attributes(request);
        dorl_window *window = window_open(title, width, height, flags);
        if (!window) return nullptr;
        log_printf("Choosing pixel format\n");
        SDL_GLContext context = nullptr;
        if (SDL_GetWindowFlags(window->handle) & SDL_WINDOW_OPENGL) {
            // The window was made with the one format the request chose.
            log_printf("Setting pixel format %d\n", 1);
            log_printf("Creating OpenGL context\n");
            context = SDL_GL_CreateContext(window->handle);
        } else {
            log_printf("Can't set pixel format\n");
        }
        if (!context) {
            log_printf("Couldn't create OpenGL context\n");
            log_printf("%s\n", SDL_GetError());
            window_close(window);
            continue;
        }
        auto *gl = static_cast<gl_window_state *>(calloc(1, sizeof(gl_window_state)));
        if (!gl) {
            SDL_GL_DeleteContext(context);
            window_close(window);
            return nullptr;
        }
        *gl = request;
        gl->context = context;
        SDL_GL_MakeCurrent(window->handle, context);
        int granted = 0;
        SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &granted);
        gl->depth_bits_granted = granted;
        window->gl = gl;
        update_client_size(window);
        return window;
    }
    log_printf("No suitable pixel formats found\n");
    return nullptr;
}

void gl_window_close(dorl_window *window) {
    if (!window) return;
    if (window->gl) {
        if (window->gl->context) {
            log_printf("Deleting OpenGL context\n");
            SDL_GL_MakeCurrent(window->handle, nullptr);
            SDL_GL_DeleteContext(window->gl->context);
        }
        free(window->gl);
        window->gl = nullptr;
    }
    window_close(window);
}

dorl_frame *gl_frame_begin(dorl_window *window) {
    if (!window || !window->gl || !window->handle) return nullptr;
    Uint32 state = SDL_GetWindowFlags(window->handle);
    if (state & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return nullptr;
    window->frame_lock->lock();
    if (window->busy) {
        window->frame_lock->unlock();
        return nullptr;
    }
    window->frame.pixels = nullptr;
    window->frame.pitch = 0;
    window->frame.width = window->client_width;
    window->frame.height = window->client_height;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window->handle, &w, &h);
    if (w > 0 && h > 0) {
        window->frame.width = w;
        window->frame.height = h;
    }
    window->frame_depth++;
    return &window->frame;
}

int gl_frame_end(dorl_window *window) {
    if (!window || !window->gl) return 0;
    SDL_GL_SwapWindow(window->handle);
    if (window->frame_depth > 0) {
        window->frame_depth--;
        window->frame_lock->unlock();
    }
    return 1;
}

void window_poll_messages(dorl_window *window) {
    if (!window || !window->handle) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_event(window, event);
}

void *gl_get_proc_address(const char *name) { return SDL_GL_GetProcAddress(name); }

int message_box_format(char *buffer, int size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0) {
        if (size > 0) buffer[0] = 0;
        return 0;
    }
    return n < size ? n : size - 1;
}

// The box runs in a child process of its own group, so that a quit signal
// ends it like the game: the box and whatever helper shows it are taken down
// and the caller goes on. Without a child the box is shown here.
static void show_box_until_quit(const char *title, const char *text) {
    const long poll_ns = 50 * 1000 * 1000;
    std::fflush(stdout);
    pid_t child = fork();
    if (child < 0) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
        return;
    }
    if (child == 0) {
        setpgid(0, 0);
        platform_child_default_signals();
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
        _exit(0);
    }
    setpgid(child, child);
    for (;;) {
        int status;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) return;
        if (platform_quit_signalled()) {
            kill(-child, SIGTERM);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
            return;
        }
        timespec pause = {0, poll_ns};
        nanosleep(&pause, nullptr);
    }
}

void message_box_printf(const char *title, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) text[0] = 0;
    if (!title) title = "";
    // Always on stderr, so the text is seen without a display too.
    size_t len = strlen(text);
    fprintf(stderr, "%s: %s%s", title, text, (len && text[len - 1] == '\n') ? "" : "\n");
    fflush(stderr);
    const char *driver = getenv("SDL_VIDEODRIVER");
    const char *display = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    bool have_display = (display && *display) || (wayland && *wayland);
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) have_display = false;
    if (have_display) show_box_until_quit(title, text);
}
