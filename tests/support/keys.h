// Key presses pushed at the game's window as SDL would deliver them.
#pragma once

#include <SDL.h>

struct dorl_window;

namespace rvtest {

// Pushes one key-down or key-up event for the window; true when SDL took it.
bool push_key(dorl_window *window, SDL_Scancode scancode, bool down);

}  // namespace rvtest
