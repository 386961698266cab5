/*
 * Queues made-up SDL key events that carry the window's ID, with the key symbol looked up from the
 * scancode in the current layout.
 */
#include "keys.h"

#include "platform/window.h"

namespace rvtest {

bool push_key(dorl_window *window, SDL_Scancode scancode, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(window->handle);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return SDL_PushEvent(&e) == 1;
}

}  // namespace rvtest
