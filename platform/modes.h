// Display modes and the fullscreen / windowed switches of the game window.
#pragma once

struct dorl_window;

struct display_mode {
    int width, height, bits_per_pixel;
};

// The display's modes, ending with a row of zeros; built once; null only when
// it cannot be allocated.
const display_mode *display_modes_list();
// 1 with the desktop mode's size, else 0 with 640 x 480.
int display_current_size(int *width, int *height);
// Chooses and sets the fullscreen mode for a size; 1 on success.
[[nodiscard]] int display_set_fullscreen_mode(dorl_window *window, int width, int height);
int window_go_fullscreen(dorl_window *window, int width, int height);
// Asks for a switch to fullscreen (flags 0x200) or windowed at that size;
// the switch happens among the window's messages. Returns 1.
int window_request_mode(dorl_window *window, int width, int height, int flags);
// Grows a client size to the outer size of a window (unchanged here: the
// window's frame is the desktop's business).
void window_client_to_window_size(int *width, int *height, int style);

// ---- The rules, apart from the display ----

// One mode as the display reports it.
struct display_mode_info {
    int width, height, bits_per_pixel, refresh_rate;
};
// Builds a mode list (malloc'd, ending with a zero row) from the desktop mode
// (null when it could not be read) and the enumerated modes, logging each as
// found or ignored; null when it cannot be allocated.
[[nodiscard]] display_mode *display_modes_build(const display_mode_info *desktop, const display_mode_info *modes,
                                                int count);
// The fullscreen size for a request: the listed mode at least that large with
// the smallest excess (the earlier row on a tie), else the desktop size; the
// desktop size for a 0 width or height. Returns 1 when the display is only to
// be restored (0 request, or the choice equals the readable desktop size),
// 0 when it must be changed.
int display_mode_choose(const display_mode *list, int width, int height, int desktop_known, int desktop_width,
                        int desktop_height, int *chosen_width, int *chosen_height);
