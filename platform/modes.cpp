// NOT YET BUILT: the list comes from SDL's modes of the first display and the
// switches use SDL's fullscreen states; re-entry on activation is SDL's own.
#include "platform/modes.h"

#include <SDL.h>

#include <cstdlib>

#include "platform/log.h"
#include "platform/window.h"

namespace {

display_mode *mode_list;
bool mode_list_built;

int mode_depth(Uint32 format) {
    int bits = SDL_BITSPERPIXEL(format);
    if (bits == 24 && SDL_BYTESPERPIXEL(format) == 4) bits = 32;
    return bits;
}

bool depth_listed(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

bool video_ready() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

const display_mode *display_modes_list() {
    if (mode_list_built) return mode_list;
    if (!video_ready()) {
        static display_mode end_only[1] = {{0, 0, 0}};
        return end_only;
    }
    mode_list_built = true;
    int count = SDL_GetNumDisplayModes(0);
    if (count < 0) count = 0;
    mode_list = static_cast<display_mode *>(calloc(count + 2, sizeof(display_mode)));
    if (!mode_list) return nullptr;
    int n = 0;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        int bits = mode_depth(desktop.format);
        if (depth_listed(bits) && desktop.w > 0 && desktop.h > 0) {
            mode_list[n++] = {desktop.w, desktop.h, bits};
            log_printf("Registry mode is %dx%dx%d@%dhz\n", desktop.w, desktop.h, bits, desktop.refresh_rate);
        } else {
            log_printf("Registry mode is %dx%dx%d@%dhz (ignored)\n", desktop.w, desktop.h, bits, desktop.refresh_rate);
        }
    }
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        int bits = mode_depth(m.format);
        if (!depth_listed(bits) || m.w <= 0 || m.h <= 0) {
            log_printf("Found mode %dx%dx%d@%dhz (ignored)\n", m.w, m.h, bits, m.refresh_rate);
            continue;
        }
        bool seen = false;
        for (int j = 0; j < n; j++)
            if (mode_list[j].width == m.w && mode_list[j].height == m.h && mode_list[j].bits_per_pixel == bits)
                seen = true;
        if (seen) continue;
        mode_list[n++] = {m.w, m.h, bits};
        log_printf("Found mode %dx%dx%d@%dhz\n", m.w, m.h, bits, m.refresh_rate);
    }
    mode_list[n] = {0, 0, 0};
    return mode_list;
}

int display_current_size(int *width, int *height) {
    SDL_DisplayMode desktop;
    if (video_ready() && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
        *width = desktop.w;
        *height = desktop.h;
        return 1;
    }
    *width = 640;
    *height = 480;
    return 0;
}

int display_set_fullscreen_mode(dorl_window *window, int width, int height) {
    int dw, dh;
    int have_desktop = display_current_size(&dw, &dh);
    int cw = dw, ch = dh;
    if (width != 0 && height != 0) {
        const display_mode *list = display_modes_list();
        int best = -1;
        for (int i = 0; list && list[i].width; i++) {
            if (list[i].width < width || list[i].height < height) continue;
            int excess = (list[i].width - width) + (list[i].height - height);
            if (best < 0 || excess < best) {
                best = excess;
                cw = list[i].width;
                ch = list[i].height;
            }
        }
    }
    if (window) {
        window->fullscreen_width = cw;
        window->fullscreen_height = ch;
    }
    if (!window || !window->handle) return 0;
    if ((width == 0 || height == 0) || (have_desktop && cw == dw && ch == dh))
        return SDL_SetWindowFullscreen(window->handle, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    mode.w = cw;
    mode.h = ch;
    if (SDL_SetWindowDisplayMode(window->handle, &mode) != 0) return 0;
    return SDL_SetWindowFullscreen(window->handle, SDL_WINDOW_FULLSCREEN) == 0;
}

int window_go_fullscreen(dorl_window *window, int width, int height) {
    window->flags &= ~WINDOW_FLAG_FULLSCREEN;
    display_set_fullscreen_mode(window, width, height);
    window->flags |= WINDOW_FLAG_FULLSCREEN;
    return 1;
}

int window_request_mode(dorl_window *window, int width, int height, int flags) {
    if (!window) return 1;
    static Uint32 event_type = SDL_RegisterEvents(1);
    SDL_Event event{};
    event.type = event_type;
    event.user.code = (flags & WINDOW_FULLSCREEN) ? 6 : 7;
    event.user.data1 = window;
    event.user.data2 = reinterpret_cast<void *>((uintptr_t)(((unsigned)width << 16) | ((unsigned)height & 0xffff)));
    SDL_PushEvent(&event);
    return 1;
}

void window_client_to_window_size(int *, int *, int) {}
