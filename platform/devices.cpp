// Input devices: the cursor, game controllers over SDL's joysticks (and the
// relative mouse), axis handles and device ids.
#include "platform/devices.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"

namespace {

// Compares against the devices already linked into the window. Without a window nothing can
// collide, so input_device_id then keeps the id the name gives.
bool id_in_use(dorl_window *window, int id) {
    if (!window) return false;
    for (input_device *d = window->devices; d; d = d->next)
        if (d->id == id) return true;
    return false;
}

// The cursor has nothing to acquire and keeps no state: opening succeeds, closing and polling do
// nothing, and cursor_read_axis asks SDL afresh on each call.
int cursor_open(input_device *) { return 1; }
void cursor_close(input_device *) {}
void cursor_poll(input_device *) {}
// Frees the struct alone, because the cursor's name is a string literal.
void cursor_destroy(input_device *device) { free(device); }

// The cursor in client-area pixels from the top-left corner, also outside
// the window.
int cursor_read_axis(input_device *device, int index) {
    SDL_Window *handle = device->window ? device->window->handle : nullptr;
    int x = 0, y = 0;
    // Drivers without a desktop know only the window-relative position.
    const char *driver = SDL_GetCurrentVideoDriver();
    bool no_desktop = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
    // SDL_GetMouseState is relative to the window with mouse focus, so it serves only while that
    // is this window. Otherwise the desktop position minus the window's position gives the same
    // kind of value, which may be negative: desktop x 90 with the window at x 100 gives -10.
    if (handle && (SDL_GetMouseFocus() == handle || no_desktop)) {
        SDL_GetMouseState(&x, &y);
    } else {
        SDL_GetGlobalMouseState(&x, &y);
        int wx = 0, wy = 0;
        if (handle) SDL_GetWindowPosition(handle, &wx, &wy);
        x -= wx;
        y -= wy;
    }
    return index == 0 ? x : y;
}

}  // namespace

// The characters at even positions are summed, plus 256 times those at odd positions, and the low
// 15 bits move to bits 16-30. For "cursor" the sums are 324 and 346; 346 * 256 + 324 is 88900, its
// low 15 bits are 0x5b44, and the id is 0x5b440000. The low 16 bits stay zero so that a button
// index can be added.
int input_device_id(dorl_window *window, const char *name) {
    int even = 0, odd = 0;
    for (int i = 0; name[i]; i++) {
        // Bytes above 0x7f count as negative whatever the platform's plain char is, so such a name
        // gives the same sums on each of them.
        int c = (signed char)name[i];
        if (i % 2 == 0)
            even += c;
        else
            odd += c;
    }
    unsigned id = ((unsigned)(odd * 256 + even) & 0x7fffu) << 16;
    // Steps to the next id while this one is zero or taken. The mask turns 0x7fff0000 + 0x10000
    // into 0, which is stepped over in turn, so the search can reach all 32767 nonzero values.
    // Call this before the device is linked, or its own id would count as taken.
    for (int tries = 0; tries < 65535 && (id == 0 || id_in_use(window, (int)id)); tries++)
        id = (id + 0x10000u) & 0x7fff0000u;
    return (int)id;
}

// Returns a heap handle for input_axis_close to free. Null means a null argument, a name in
// neither form, an unknown device, an index outside the device's axes, no memory, or a device that
// refused to open.
axis_handle *input_axis_open(dorl_window *window, const char *name) {
    if (!window || !name) return nullptr;
    name = input_alias_lookup(name);
    char device_name[64];
    int index = -1, n = 0;
    // Two conversions can succeed on an incomplete name: "cursor.axis[0" fills name and index but
    // stops before %n, so n stays 0 and the name is refused. The test of name[n] refuses trailing
    // text. The width 63 leaves room for the terminator in device_name.
    bool parsed = (sscanf(name, "%63[^.].axis[%d]%n", device_name, &index, &n) == 2 && n > 0 && name[n] == 0) ||
                  (sscanf(name, "%63s axis %d%n", device_name, &index, &n) == 2 && n > 0 && name[n] == 0);
    if (!parsed || index < 0) return nullptr;
    input_device *device = nullptr;
    for (input_device *d = window->devices; d; d = d->next)
        if (strcmp(d->name, device_name) == 0) {
            device = d;
            break;
        }
    if (!device || index >= device->axis_count) return nullptr;
    auto *handle = static_cast<axis_handle *>(malloc(sizeof(axis_handle)));
    if (!handle) return nullptr;
    handle->device = device;
    handle->index = index;
    // Only the first handle calls open_axes; later ones just raise the count. The count becomes 1
    // after a successful open, so a refusal leaves it at 0 and the next attempt asks the device
    // again.
    if (device->axis_users > 0) {
        device->axis_users++;
    } else if (device->open_axes(device)) {
        device->axis_users = 1;
    } else {
        free(handle);
        return nullptr;
    }
    return handle;
}

// The last handle to go closes the device. A handle holds a bare pointer to its device, so close
// it before input_devices_close frees that device.
void input_axis_close(axis_handle *handle) {
    if (!handle) return;
    input_device *device = handle->device;
    if (device->axis_users > 0 && --device->axis_users == 0) device->close(device);
    free(handle);
}

int input_axis_read(axis_handle *handle) {
    if (!handle) return 0;
    return handle->device->read_axis(handle->device, handle->index);
}

// Hands out a static empty list instead of null, so a caller can walk the result without a check.
const char *const *input_axis_names(dorl_window *window) {
    static const char *const none[] = {nullptr};
    if (!window || !window->axis_names) return none;
    return window->axis_names;
}

void input_devices_poll(input_device *devices) {
    for (input_device *d = devices; d; d = d->next)
        if (d->polled) d->poll(d);
}

void input_devices_close(dorl_window *window) {
    if (!window) return;
    input_device *d = window->devices;
    // The list is detached before the first device is torn down, so a lookup through the window
    // cannot meet a device that is already freed.
    window->devices = nullptr;
    while (d) {
        input_device *next = d->next;
        // A device whose axes are still in use is closed before it is destroyed, whatever its
        // count of handles. The handles themselves are not freed here.
        if (d->axis_users > 0) {
            d->axis_users = 0;
            d->close(d);
        }
        d->destroy(d);
        d = next;
    }
}

int cursor_device_add(dorl_window *window) {
    // Zeroed memory supplies the starting values not set below: no axis users and not polled.
    auto *device = static_cast<input_device *>(calloc(1, sizeof(input_device)));
    if (!device) return 0;
    device->window = window;
    device->name = "cursor";
    device->id = input_device_id(window, device->name);
    device->button_count = 0;
    device->axis_count = 2;
    device->open_buttons = cursor_open;
    device->open_axes = cursor_open;
    device->close = cursor_close;
    device->read_axis = cursor_read_axis;
    device->poll = cursor_poll;
    device->destroy = cursor_destroy;
    device->next = window->devices;
    window->devices = device;
    // Aliases are shared by all windows and a repeated one is refused. The target is only a name,
    // looked up in the window at hand, so one entry serves the cursor of each window.
    input_alias_add("cursor-x", "cursor.axis[0]");
    input_alias_add("cursor-y", "cursor.axis[1]");
    return 1;
}

// ---- Controllers ----

namespace {

struct buffered_event {
    int button;
    int value;
    int64_t stamp_ms;
};

// The generic device with its source, button ring and axis values in one allocation; axes and
// buttons are allocated apart. The device's name pointer leads into this struct's own name array,
// so the struct must not be copied or moved.
struct controller {
    input_device base;  // first, so a device pointer is a controller pointer
    controller_source source;
    int instance_id;
    int relative;
    int buffered;
    int *axes;         // one value per axis, 0 at creation
    uint8_t *buttons;  // last known states
    buffered_event ring[CONTROLLER_BUFFER];
    int ring_head, ring_count;
    int ring_overflowed;
    int adjustment;  // ms; only ever grows
    char name[64];
};

// Controllers of all windows in creation order. An entry is added once set-up has succeeded and
// removed before its memory is freed, which lets is_controller judge a pointer by comparison,
// without following it.
std::vector<controller *> live_controllers;

bool is_controller(const input_device *device) {
    for (controller *c : live_controllers)
        if (&c->base == device) return true;
    return false;
}

// 12345 ms becomes 12 seconds and 345000 microseconds, the form the event queue sorts by.
void stamp_split(int64_t ms, int *seconds, int *microseconds) {
    *seconds = (int)(ms / 1000);
    *microseconds = (int)(ms % 1000) * 1000;
}

// The event code is the device id plus the button index. Set-up caps the buttons at 500, so the
// index fits in the low 16 bits that the id leaves zero.
void controller_push(controller *c, int button, int pressed, int64_t ms) {
    int s, us;
    stamp_split(ms, &s, &us);
    input_event_push(c->base.window, c->base.id + button, pressed, s, us);
}

int controller_open(input_device *) { return 1; }
void controller_close(input_device *) {}

void controller_poll(input_device *device) {
    auto *c = reinterpret_cast<controller *>(device);
    // Buffered changes, oldest first, held back by the device's adjustment.
    while (c->ring_count > 0) {
        buffered_event e = c->ring[c->ring_head];
        c->ring_head = (c->ring_head + 1) % CONTROLLER_BUFFER;
        c->ring_count--;
        // The ring stores button numbers unchecked, and set-up may have cut the button count, so a
        // number out of range is dropped here before it can index the state array.
        if (e.button < 0 || e.button >= device->button_count) continue;
        uint8_t state = e.value ? 1 : 0;
        // A report that repeats the known state makes no event, so the presses and releases pushed
        // for one button alternate.
        if (state == c->buttons[e.button]) continue;
        c->buttons[e.button] = state;
        int64_t t = e.stamp_ms - c->adjustment;
        int64_t now = time_now_ms();
        // An event must not lie in the future of time_now_ms. If it would, the adjustment grows
        // until the event falls on now: stamp 1050 at time 1000 sets it to 50. A later stamp 1070
        // read at 1030 then becomes 1020 and needs no change. The adjustment cannot shrink here,
        // since the test holds only when the stamp minus now exceeds it.
        if (t > now) {
            c->adjustment = (int)(e.stamp_ms - now);
            t = now;
        }
        controller_push(c, e.button, state, t);
    }
    // State polling, and after lost buffered events: compare the states.
    if ((!c->buffered || c->ring_overflowed) && c->source.read_button) {
        c->ring_overflowed = 0;
        int64_t now = time_now_ms();
        for (int b = 0; b < device->button_count; b++) {
            uint8_t state = c->source.read_button(c->source.context, b) ? 1 : 0;
            if (state == c->buttons[b]) continue;
            c->buttons[b] = state;
            controller_push(c, b, state, now);
        }
    }
    if (c->source.read_axis) {
        for (int a = 0; a < device->axis_count; a++) {
            int v = c->source.read_axis(c->source.context, a);
            // Motion counts add up until controller_read_axis takes them, so polls between two
            // reads lose no movement. An absolute axis simply keeps its latest position.
            if (c->relative) {
                c->axes[a] += v;
            } else {
                // The range is -0x7fff..0x7fff on both sides.
                c->axes[a] = v < -0x7fff ? -0x7fff : v > 0x7fff ? 0x7fff : v;
            }
        }
    }
}

// Polls first, so the value is current; as a side effect, button changes may enter the window's
// queue. Reading a relative axis returns the motion since the last read and resets it to 0, so two
// handles on one such axis share the motion between them.
int controller_read_axis(input_device *device, int index) {
    auto *c = reinterpret_cast<controller *>(device);
    controller_poll(device);
    if (index < 0 || index >= device->axis_count) return 0;
    int v = c->axes[index];
    if (c->relative) c->axes[index] = 0;
    return v;
}

// The controller leaves live_controllers before anything is released, so controller_buffer_event
// and controller_find_instance no longer reach it. The source's own release runs while the struct
// still exists.
void controller_destroy(input_device *device) {
    auto *c = reinterpret_cast<controller *>(device);
    log_printf("Killing %s\n", c->name);
    if (c->adjustment > 0) log_printf("Timestamp adjustment was %d\n", c->adjustment);
    for (size_t i = 0; i < live_controllers.size(); i++)
        if (live_controllers[i] == c) {
            live_controllers.erase(live_controllers.begin() + (long)i);
            break;
        }
    if (c->source.release) c->source.release(c->source.context);
    free(c->axes);
    free(c->buttons);
    free(c);
}

bool name_taken(dorl_window *window, const char *name) {
    for (input_device *d = window->devices; d; d = d->next)
        if (strcmp(d->name, name) == 0) return true;
    return false;
}

// Interning gives equal texts one address, so comparing pointers is enough to find a duplicate. An
// array whose element size is not that of a pointer is left alone.
void add_axis_name(dorl_window *window, const char *name) {
    const char *stored = input_name_intern(name);
    if (!stored) return;
    growable_array &names = window->pending_axis_names;
    if (names.elem_size != (int)sizeof(const char *)) return;
    for (int i = 0; i < names.count; i++)
        if (*growable_array_at<const char *>(&names, i) == stored) return;
    if (!growable_array_append(&names, &stored)) log_printf("Axis %s left out -- out of memory\n", stored);
}

}  // namespace

input_device *controller_setup(dorl_window *window, const controller_info *info, controller_source source) {
    log_printf("%s (%s)\n", info->instance_name, info->product_name ? info->product_name : "");
    auto *c = static_cast<controller *>(calloc(1, sizeof(controller)));
    if (!c) {
        log_printf("Out of memory\n");
        return nullptr;
    }
    // Blanks and periods removed; cut so that a saved "<name>.key[i]" or
    // "<name> axis i" reads back as this device's name.
    char base[64];
    int n = 0;
    for (const char *p = info->instance_name; *p && n < 63; p++)
        if (*p != ' ' && *p != '.' && *p != '\t') base[n++] = *p;
    base[n] = 0;
    snprintf(c->name, sizeof c->name, "%s", base);
    // A taken name gets a number from 2 up: a second "Joystick1" becomes "Joystick1#2". The base
    // is shortened by the suffix length, so a 63-character base keeps 61 characters before "#2"
    // and the whole still fits.
    for (int k = 2; name_taken(window, c->name) && k < 100000; k++) {
        char suffix[16];
        int len = snprintf(suffix, sizeof suffix, "#%d", k);
        snprintf(c->name, sizeof c->name, "%.*s%s", 63 - len, base, suffix);
    }
    c->base.window = window;
    c->base.name = c->name;
    c->base.id = input_device_id(window, c->name);
    c->base.open_buttons = controller_open;
    c->base.open_axes = controller_open;
    c->base.close = controller_close;
    c->base.read_axis = controller_read_axis;
    c->base.poll = controller_poll;
    c->base.destroy = controller_destroy;
    c->source = source;
    c->instance_id = info->instance_id;
    // Failures from here on go through this. It releases the source and frees the memory; axes and
    // buttons may still be null from calloc, which free accepts. It does not unlink anything, so
    // it may be used only before the device joins the lists.
    auto fail = [&](const char *message) -> input_device * {
        log_printf("%s", message);
        if (c->source.release) c->source.release(c->source.context);
        free(c->axes);
        free(c->buttons);
        free(c);
        return nullptr;
    };
    if (info->caps_axes <= 0 && info->caps_buttons <= 0) return fail("Ignoring Dunsel device\n");
    log_printf("%d axes, %d keys\n", info->caps_axes, info->caps_buttons);
    // The objects actually found decide the sizes; the capability counts serve for the test above
    // and for the log.
    int axes = info->found_axes, buttons = info->found_buttons;
    if (axes > CONTROLLER_MAX_AXES) {
        // Indices start at 0, so with 100 axes kept the first one ignored is number 100.
        log_printf("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"axis %d\"\n",
                   CONTROLLER_MAX_AXES);
        axes = CONTROLLER_MAX_AXES;
    }
    if (buttons > CONTROLLER_MAX_BUTTONS) {
        log_printf("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"button %d\"\n",
                   CONTROLLER_MAX_BUTTONS);
        buttons = CONTROLLER_MAX_BUTTONS;
    }
    if (axes < 0) axes = 0;
    if (buttons < 0) buttons = 0;
    if (axes != info->caps_axes)
        log_printf("Axis count (%d) doesn't match actual number of axes (%d)\n", info->caps_axes, axes);
    if (buttons != info->caps_buttons)
        log_printf("Button count (%d) doesn't match actual number of buttons (%d)\n", info->caps_buttons, buttons);
    c->base.axis_count = axes;
    c->base.button_count = buttons;
    // The first axis decides the mode of the whole device, because polling and reading treat its
    // axes alike. A differing axis is only logged below.
    c->relative = axes > 0 && info->relative && info->relative[0];
    for (int a = 0; a < axes; a++) {
        int rel = info->relative && info->relative[a];
        log_printf("axis %d is %s\n", a, rel ? "relative" : "absolute");
        if (rel != c->relative) log_printf("'%s' has both absolute and relative axes\n", c->name);
    }
    c->buffered = info->buffered;
    if (!c->buffered) log_printf("Can't set buffer size\n");
    // At least one element is requested, since calloc may return null for a size of zero and that
    // would look like a lack of memory.
    c->axes = static_cast<int *>(calloc(axes > 0 ? axes : 1, sizeof(int)));
    c->buttons = static_cast<uint8_t *>(calloc(buttons > 0 ? buttons : 1, 1));
    if (!c->axes || !c->buttons) return fail("Out of memory\n");
    // Only absolute axes enter the window's list of axis names. Relative ones can still be opened
    // by name.
    if (!c->relative) {
        for (int a = 0; a < axes; a++) {
            char axis_name[256];
            snprintf(axis_name, sizeof axis_name, "%.200s axis %d", c->name, a);
            log_printf("Adding axis \"%s\"\n", axis_name);
            add_axis_name(window, axis_name);
        }
    }
    // Nothing can fail after this point. The new device goes to the head of the window's list, so
    // searches meet it first.
    live_controllers.push_back(c);
    c->base.next = window->devices;
    window->devices = &c->base;
    return &c->base;
}

// A pointer that is null or not a live controller, the cursor for instance, is ignored. The slot
// is counted from the oldest entry and wraps: with head 23 and 4 entries waiting, the next goes to
// (23 + 4) % 25 = 2.
void controller_buffer_event(input_device *device, int button, int value, int64_t stamp_ms) {
    if (!device || !is_controller(device)) return;
    auto *c = reinterpret_cast<controller *>(device);
    if (c->ring_count >= CONTROLLER_BUFFER) {
        c->ring_overflowed = 1;
        return;
    }
    c->ring[(c->ring_head + c->ring_count) % CONTROLLER_BUFFER] = {button, value, stamp_ms};
    c->ring_count++;
}

// A null window matches controllers of any window; the earliest created one wins.
input_device *controller_find_instance(dorl_window *window, int instance_id) {
    for (controller *c : live_controllers)
        if (c->instance_id == instance_id && (!window || c->base.window == window)) return &c->base;
    return nullptr;
}

int controller_adjustment(const input_device *device) {
    if (!device || !is_controller(device)) return 0;
    return reinterpret_cast<const controller *>(device)->adjustment;
}

// ---- The SDL joystick service ----

namespace {

int joystick_axis(void *context, int index) { return SDL_JoystickGetAxis(static_cast<SDL_Joystick *>(context), index); }
int joystick_button(void *context, int index) {
    return SDL_JoystickGetButton(static_cast<SDL_Joystick *>(context), index);
}
void joystick_release(void *context) { SDL_JoystickClose(static_cast<SDL_Joystick *>(context)); }

int mouse_axis(void *, int index) {
    // Motion since the last read; both axes are read in one poll.
    static int pending_y;
    // SDL clears both motion counts in one call, so the read of axis 0 must keep the y part for
    // axis 1. After a motion of (5, -3) axis 0 returns 5, then axis 1 returns -3. This relies on
    // controller_poll reading the axes in ascending order.
    if (index == 0) {
        int dx = 0, dy = 0;
        SDL_GetRelativeMouseState(&dx, &dy);
        pending_y += dy;
        return dx;
    }
    int dy = pending_y;
    pending_y = 0;
    return dy;
}
int mouse_button(void *, int index) {
    Uint32 state = SDL_GetMouseState(nullptr, nullptr);
    // Left, right, middle: the order that the aliases mouse-left, mouse-right and mouse-middle
    // expect as keys 0, 1 and 2.
    static const Uint32 masks[3] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK};
    return index >= 0 && index < 3 && (state & masks[index]) != 0;
}

// Button changes of the joysticks, caught as SDL makes them (whoever takes
// the events from SDL's queue afterwards), stamped on our clock.
int joystick_watch(void *, SDL_Event *event) {
    if (event->type != SDL_JOYBUTTONDOWN && event->type != SDL_JOYBUTTONUP) return 1;
    input_device *device = controller_find_instance(nullptr, event->jbutton.which);
    if (!device) return 1;
    // The stamp is converted because controller_poll compares it with time_now_ms. SDL ignores the
    // return value of an event watch, so the event goes on to the queue in either case.
    controller_buffer_event(device, event->jbutton.button, event->jbutton.state == SDL_PRESSED,
                            sdl_ticks_on_our_clock(event->jbutton.timestamp));
    return 1;
}

}  // namespace

int dinput_open_devices(dorl_window *window) {
    if (!option_bool("dinput", 1)) {
        log_printf("DirectInput disabled\n");
        return 0;
    }
    // Both steps are done once for the process, while the roll call runs for each window. A second
    // watch would buffer each change twice. A failed start leaves the flag unset, so the next call
    // tries again.
    static bool started, watching;
    if (!started) {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
            log_printf("Can't open direct input library\n");
            return 0;
        }
        started = true;
    }
    if (!watching) {
        SDL_AddEventWatch(joystick_watch, nullptr);
        watching = true;
    }
    int sticks_only = option_bool("dinputsticksonly", 1);
    log_printf("DirectInput roll call...\n");
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++) {
        SDL_Joystick *joystick = SDL_JoystickOpen(i);
        char instance[32];
        // Numbered from 1. controller_setup removes the blank, which turns "Joystick 1" into the
        // "Joystick1" that the aliases below name.
        snprintf(instance, sizeof instance, "Joystick %d", i + 1);
        if (!joystick) {
            log_printf("%s (%s)\n", instance, SDL_JoystickNameForIndex(i) ? SDL_JoystickNameForIndex(i) : "");
            log_printf("Can't create \"%s\"\n", instance);
            continue;
        }
        controller_info info{};
        info.instance_name = instance;
        info.product_name = SDL_JoystickName(joystick);
        info.caps_axes = info.found_axes = SDL_JoystickNumAxes(joystick);
        info.caps_buttons = info.found_buttons = SDL_JoystickNumButtons(joystick);
        info.buffered = 1;
        info.instance_id = SDL_JoystickInstanceID(joystick);
        // The opened joystick passes to the controller as its context and is closed through
        // joystick_release.
        controller_setup(window, &info, {joystick, joystick_axis, joystick_button, joystick_release});
    }
    if (!sticks_only) {
        static const uint8_t relative[2] = {1, 1};
        controller_info info{};
        info.instance_name = "Mouse";
        info.product_name = "Mouse";
        info.caps_axes = info.found_axes = 2;
        info.caps_buttons = info.found_buttons = 3;
        info.relative = relative;
        info.buffered = 0;
        // SDL's instance ids are not negative, so joystick_watch never takes the mouse for a
        // joystick. Its buttons are found by comparing states, as buffered is 0.
        info.instance_id = -1;
        controller_setup(window, &info, {nullptr, mouse_axis, mouse_button, nullptr});
    }
    log_printf("End of DirectInput roll call\n");
    static const char *const aliases[][2] = {
        {"mouse-x", "Mouse.axis[0]"},          {"mouse-y", "Mouse.axis[1]"},
        {"mouse-left", "Mouse.key[0]"},        {"mouse-right", "Mouse.key[1]"},
        {"mouse-middle", "Mouse.key[2]"},      {"joystick-a-x", "Joystick1.axis[0]"},
        {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
        {"joystick-a-2", "Joystick1.key[1]"},  {"joystick-b-x", "Joystick2.axis[0]"},
        {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
        {"joystick-b-2", "Joystick2.key[1]"},
    };
    // Added whether or not the devices exist; an alias to an absent device simply fails when it is
    // opened or resolved.
    for (auto &a : aliases) input_alias_add(a[0], a[1]);
    return 1;
}
