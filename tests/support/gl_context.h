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
    std::string error;  // why creating failed, empty on success

    // Makes the test process's context current, creating it (and its window)
    // on first use; it lasts until the process ends. Another size than the
    // last one's moves the context to a new window of that size. Check ok().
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

// Comparing drawn pictures (RGB, as read_pixels_rgb returns them).
struct pixel_diff {
    int max_delta = 0;          // largest difference of one channel
    size_t over_tolerance = 0;  // channels that differ by more than the tolerance
    bool size_mismatch = false;
};
pixel_diff compare_pixels(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int tolerance);

// The smallest rectangle (x0, y0 inclusive, x1, y1 exclusive, y counted from
// the bottom row as read back) holding every pixel that differs from the
// background colour by more than the tolerance; false when there is none.
bool content_box(const std::vector<uint8_t> &rgb, int width, int height, const uint8_t background[3], int tolerance,
                 int box[4]);

// Distinct colours of a picture (a uniform picture has one).
size_t distinct_colours(const std::vector<uint8_t> &rgb);

// A path in the build's folder of drawn test pictures ("<build>/test-renders/"),
// created on first use.
std::string render_output_path(const std::string &file_name);

}  // namespace rvtest
