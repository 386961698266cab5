// NOT YET BUILT: game controllers are not set up yet (dinput_open_devices
// finds none); the cursor device, axis handles and device ids are complete.
#include "platform/devices.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"

namespace {

bool id_in_use(dorl_window *window, int id) {
    if (!window) return false;
    for (input_device *d = window->devices; d; d = d->next)
        if (d->id == id) return true;
    return false;
}

int cursor_open(input_device *) { return 1; }
void cursor_close(input_device *) {}
void cursor_poll(input_device *) {}
void cursor_destroy(input_device *device) { free(device); }

// The cursor in client-area pixels from the top-left corner, also outside
// the window.
int cursor_read_axis(input_device *device, int index) {
    SDL_Window *handle = device->window ? device->window->handle : nullptr;
    int x = 0, y = 0;
    // Drivers without a desktop know only the window-relative position.
    const char *driver = SDL_GetCurrentVideoDriver();
    bool no_desktop = driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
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

int input_device_id(dorl_window *window, const char *name) {
    int even = 0, odd = 0;
    for (int i = 0; name[i]; i++) {
        int c = (signed char)name[i];
        if (i % 2 == 0) even += c;
        else odd += c;
    }
    unsigned id = ((unsigned)(odd * 256 + even) & 0x7fffu) << 16;
    for (int tries = 0; tries < 65535 && (id == 0 || id_in_use(window, (int)id)); tries++)
        id = (id + 0x10000u) & 0x7fff0000u;
    return (int)id;
}

axis_handle *input_axis_open(dorl_window *window, const char *name) {
    if (!window || !name) return nullptr;
    name = input_alias_lookup(name);
    char device_name[64];
    int index = -1, n = 0;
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
    window->devices = nullptr;
    while (d) {
        input_device *next = d->next;
        if (d->axis_users > 0) {
            d->axis_users = 0;
            d->close(d);
        }
        d->destroy(d);
        d = next;
    }
}

int cursor_device_add(dorl_window *window) {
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
    input_alias_add("cursor-x", "cursor.axis[0]");
    input_alias_add("cursor-y", "cursor.axis[1]");
    return 1;
}

int dinput_open_devices(dorl_window *) {
    if (!option_bool("dinput", 1)) {
        log_printf("DirectInput disabled\n");
        return 0;
    }
    // No controller service yet: the window has no controllers.
    return 0;
}
