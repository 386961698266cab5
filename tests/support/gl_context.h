// An OpenGL compatibility context for tests, on a hidden SDL window of its own
// (SDL_VIDEODRIVER=offscreen under ctest), independent of the game's window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rvtest {

struct gl_context {
    void *window = nullptr;   // SDL_Window
    void *context = nullptr;  // SDL_GLContext
    int width = 0, height = 0;
    std::string error;        // why creating failed, empty on success

    // Makes the test process's context current, creating it (and its window)
    // on first use; it lasts until the process ends. Check ok().
    explicit gl_context(int width = 256, int height = 256);
    ~gl_context();
    gl_context(const gl_context &) = delete;
    gl_context &operator=(const gl_context &) = delete;

    bool ok() const { return context != nullptr; }
    // The frame buffer's pixels as RGB, bottom row first (glReadPixels order).
    std::vector<uint8_t> read_pixels_rgb() const;
    // Writes the frame buffer as a PNG (top row first); true on success.
    bool save_png(const std::string &path) const;
};

}  // namespace rvtest
