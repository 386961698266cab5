// NOT YET BUILT: the mode list is SDL's list of the display's modes, and the
// fullscreen switches are minimal. The signatures below are final.
//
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
int display_set_fullscreen_mode(dorl_window *window, int width, int height);
int window_go_fullscreen(dorl_window *window, int width, int height);
// Asks for a switch to fullscreen (flags 0x200) or windowed at that size;
// the switch happens among the window's messages. Returns 1.
int window_request_mode(dorl_window *window, int width, int height, int flags);
// Grows a client size to the outer size of a window (unchanged here: the
// window's frame is the desktop's business).
void window_client_to_window_size(int *width, int *height, int style);
