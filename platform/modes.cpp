// Display modes over SDL's modes of the first display, read on the first call
// (which starts the video system when nothing has yet); the fullscreen switch
// uses SDL's fullscreen states (the desktop's own when the size is the
// desktop's), so the colour depth is never changed.
#include "platform/modes.h"

#include <SDL.h>

#include <cstdlib>

#include "platform/log.h"
#include "platform/window.h"

namespace {

// Built once by display_modes_list() and kept for later calls, so callers must not free it. The
// null pointer alone can't tell "not built yet" from "allocation failed", which is why
// mode_list_built stands beside it.
display_mode *mode_list;
bool mode_list_built;

// SDL counts only the used bits: a format with 8 bits each of red, green and blue in 4 bytes
// reports 24. Such a format is listed as 32, while packed 3-byte pixels stay 24.
int mode_depth(Uint32 format) {
    int bits = SDL_BITSPERPIXEL(format);
    if (bits == 24 && SDL_BYTESPERPIXEL(format) == 4) bits = 32;
    return bits;
}

bool depth_listed(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

bool video_ready() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

// Rows keep their order of arrival with the desktop first, so display_mode_choose() prefers the
// desktop among equally close sizes.
display_mode *display_modes_build(const display_mode_info *desktop, const display_mode_info *modes, int count) {
    if (count < 0) count = 0;
    // Two rows beyond the enumerated modes: one for the desktop, one for the closing zeros.
    auto *list = static_cast<display_mode *>(calloc((size_t)count + 2, sizeof(display_mode)));
    if (!list) return nullptr;
    int n = 0;
    if (desktop) {
        const display_mode_info &d = *desktop;
        if (depth_listed(d.bits_per_pixel)) {
            list[n++] = {d.width, d.height, d.bits_per_pixel};
            log_printf("Registry mode is %dx%dx%d@%dhz\n", d.width, d.height, d.bits_per_pixel, d.refresh_rate);
        } else {
            log_printf("Registry mode is %dx%dx%d@%dhz (ignored)\n", d.width, d.height, d.bits_per_pixel,
                       d.refresh_rate);
        }
    }
    for (int i = 0; i < count; i++) {
        const display_mode_info &m = modes[i];
        if (!depth_listed(m.bits_per_pixel)) {
            log_printf("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits_per_pixel, m.refresh_rate);
            continue;
        }
        // Refresh rates are not compared: 1920x1080x32 at 60 Hz and again at 144 Hz gives one row.
        // The desktop's row is checked too.
        bool seen = false;
        for (int j = 0; j < n && !seen; j++)
            seen = list[j].width == m.width && list[j].height == m.height && list[j].bits_per_pixel == m.bits_per_pixel;
        if (seen) continue;
        list[n++] = {m.width, m.height, m.bits_per_pixel};
        log_printf("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits_per_pixel, m.refresh_rate);
    }
    list[n] = {0, 0, 0};
    return list;
}

int display_mode_choose(const display_mode *list, int width, int height, int desktop_known, int dw, int dh, int *cw,
                        int *ch) {
    *cw = dw;
    *ch = dh;
    // The outputs already hold the desktop size here, and they keep it when no row is large
    // enough.
    if (width == 0 || height == 0) return 1;
    int best = -1;
    for (int i = 0; list && list[i].width; i++) {
        if (list[i].width < width || list[i].height < height) continue;
        // For 800x600, a 1024x768 row has excess 224 + 168 = 392 and a 1280x720 row 480 + 120 =
        // 600, so 1024x768 wins.
        int excess = (list[i].width - width) + (list[i].height - height);
        if (best < 0 || excess < best) {
            best = excess;
            *cw = list[i].width;
            *ch = list[i].height;
        }
    }
    // With an unreadable desktop, dw and dh are only the 640x480 fallback, so matching them does
    // not count as a restore.
    return desktop_known && *cw == dw && *ch == dh;
}

const display_mode *display_modes_list() {
    if (mode_list_built) return mode_list;
    // The first caller may come before any window (the settings' mode list
    // at start): the display's modes are read all the same.
    if (!video_ready() && !window_start_video()) {
        // This row is not kept in mode_list and the built flag stays unset, so the next call tries
        // to start the video again.
        static display_mode end_only[1] = {{0, 0, 0}};
        return end_only;
    }
    // Set ahead of the allocations: if one fails, later calls return null without another attempt.
    mode_list_built = true;
    int count = SDL_GetNumDisplayModes(0);
    if (count < 0) count = 0;
    display_mode_info *modes = static_cast<display_mode_info *>(calloc((size_t)count + 1, sizeof(display_mode_info)));
    if (!modes) return nullptr;
    int n = 0;
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        // A mode without a size (the offscreen driver's) is no mode.
        if (m.w <= 0 || m.h <= 0) continue;
        modes[n++] = {m.w, m.h, mode_depth(m.format), m.refresh_rate};
    }
    SDL_DisplayMode d;
    display_mode_info desktop{};
    bool have_desktop = SDL_GetDesktopDisplayMode(0, &d) == 0 && d.w > 0 && d.h > 0;
    if (have_desktop) desktop = {d.w, d.h, mode_depth(d.format), d.refresh_rate};
    mode_list = display_modes_build(have_desktop ? &desktop : nullptr, modes, n);
    free(modes);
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
    int cw, ch;
    // Chosen before the window is looked at, so the size is recorded even for a window that has no
    // handle.
    int restore = display_mode_choose(display_modes_list(), width, height, have_desktop, dw, dh, &cw, &ch);
    if (window) {
        window->fullscreen_width = cw;
        window->fullscreen_height = ch;
    }
    if (!window || !window->handle) return 0;
    if (restore) return SDL_SetWindowFullscreen(window->handle, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    SDL_DisplayMode mode;
    // The desktop mode supplies the pixel format and refresh rate; only the size is replaced. The
    // mode has to be set before the switch, since SDL_WINDOW_FULLSCREEN uses the window's display
    // mode.
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    mode.w = cw;
    mode.h = ch;
    if (SDL_SetWindowDisplayMode(window->handle, &mode) != 0) return 0;
    return SDL_SetWindowFullscreen(window->handle, SDL_WINDOW_FULLSCREEN) == 0;
}

// A failed mode switch is only logged: the window still counts as fullscreen and the result is 1.
// The event handler marks the window busy around this call, so no frame begins meanwhile.
int window_go_fullscreen(dorl_window *window, int width, int height) {
    window->flags &= ~WINDOW_FLAG_FULLSCREEN;
    if (!display_set_fullscreen_mode(window, width, height))
        log_printf("Can't set a fullscreen mode for %d x %d\n", width, height);
    window->flags |= WINDOW_FLAG_FULLSCREEN;
    return 1;
}

int window_request_mode(dorl_window *window, int width, int height, int flags) {
    if (!window) return 1;
    // Registered on the first request and reused for all later ones.
    static Uint32 event_type = SDL_RegisterEvents(1);
    SDL_Event event{};
    event.type = event_type;
    // handle_event() runs window_go_fullscreen() for 6 and go_windowed() for 7, once it has
    // matched data1 to its window.
    event.user.code = (flags & WINDOW_FULLSCREEN) ? 6 : 7;
    event.user.data1 = window;
    // Both sizes travel in one pointer, 16 bits each: 1024x768 becomes 0x04000300, which
    // handle_event() splits again. A size must therefore fit in 0 to 65535.
    event.user.data2 = reinterpret_cast<void *>((uintptr_t)(((unsigned)width << 16) | ((unsigned)height & 0xffff)));
    SDL_PushEvent(&event);
    return 1;
}

void window_client_to_window_size(int *, int *, int) {}
