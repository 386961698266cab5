/*
 * Lends tests one hidden SDL window with an OpenGL 2.1 context, and reads, compares and measures
 * the pictures drawn there. The window, context and size are file statics that each gl_context
 * copies its pointers from, so objects in one process share the same GL state. A constructor that
 * fails leaves its own context null, which makes ok() false and read_pixels_rgb() return an empty
 * vector. The comparing functions work on plain RGB bytes and need no context.
 */
#include "gl_context.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "gfx/png.h"

namespace rvtest {

// One window and context per test process, kept until the process ends:
// deleting the last context unloads the GL driver, whose own leftovers the
// leak checker could then no longer attribute (and so no longer suppress).
static SDL_Window *shared_window = nullptr;
static SDL_GLContext shared_context = nullptr;
// Size of shared_window, changed together with it; the constructor compares against it to decide
// whether a new window is needed.
static int shared_width = 0, shared_height = 0;

gl_context::gl_context(int w, int h) : width(w), height(h) {
    // Another size takes a new window of its own for the context: a resized
    // window's drawable need not follow (the offscreen driver's never does,
    // so the pictures of a later test would be cut to the first one's size
    // and read back black around it).
    if (shared_context && (shared_width != w || shared_height != h)) {
        SDL_Window *win = SDL_CreateWindow("rvtest", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        // The context moves to the new window before the old one is destroyed, so a failure here
        // can still fall back to the old pair, which remains usable for a later gl_context of the
        // old size.
        if (!win || SDL_GL_MakeCurrent(win, shared_context) != 0) {
            error = SDL_GetError();
            if (win) SDL_DestroyWindow(win);
            SDL_GL_MakeCurrent(shared_window, shared_context);
            return;
        }
        SDL_DestroyWindow(shared_window);
        shared_window = win;
        shared_width = w;
        shared_height = h;
    }
    if (!shared_context) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return;
        }
        // SDL picks the pixel format when it creates the window, so these attributes have to be
        // set before SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_Window *win = SDL_CreateWindow("rvtest", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!win) {
            error = SDL_GetError();
            return;
        }
        SDL_GLContext ctx = SDL_GL_CreateContext(win);
        if (!ctx) {
            error = SDL_GetError();
            SDL_DestroyWindow(win);
            return;
        }
        shared_window = win;
        shared_context = ctx;
        shared_width = w;
        shared_height = h;
    }
    SDL_GL_MakeCurrent(shared_window, shared_context);
    window = shared_window;
    context = shared_context;
    glViewport(0, 0, w, h);
    // Rows are packed without padding. At the default alignment of 4, an RGB row 5 pixels wide
    // would take 16 bytes instead of 15 and shift the rows after it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

// Frees nothing, because the window and context belong to the statics and serve the next
// gl_context.
gl_context::~gl_context() {}

std::vector<uint8_t> gl_context::read_pixels_rgb() const {
    std::vector<uint8_t> pixels((size_t)width * height * 3);
    if (!ok()) return {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The picture is read from the back buffer, so it has to be read before any buffer swap, which
    // leaves that buffer undefined.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

bool gl_context::save_png(const std::string &path) const {
    std::vector<uint8_t> pixels = read_pixels_rgb();
    if (pixels.empty()) return false;
    return write_png_rgb8(path.c_str(), pixels.data(), width, height) != 0;
}

pixel_diff compare_pixels(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int tolerance) {
    pixel_diff d;
    if (a.size() != b.size()) {
        d.size_mismatch = true;
        return d;
    }
    for (size_t i = 0; i < a.size(); i++) {
        // The smaller byte is taken from the larger, so delta is never negative: 10 against 13
        // gives 3, which counts at tolerance 2 but not at 3.
        const int delta = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
        if (delta > d.max_delta) d.max_delta = delta;
        if (delta > tolerance) d.over_tolerance++;
    }
    return d;
}

bool content_box(const std::vector<uint8_t> &rgb, int width, int height, const uint8_t background[3], int tolerance,
                 int box[4]) {
    // Starts inside out, so the first differing pixel sets all four sides: a lone pixel at x 4, y
    // 7 gives 4, 7, 5, 8. Without one, box[2] stays 0 and the result is false.
    box[0] = width, box[1] = height, box[2] = 0, box[3] = 0;
    if (rgb.size() < (size_t)width * height * 3) return false;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t *p = &rgb[((size_t)y * width + x) * 3];
            bool differs = false;
            for (int c = 0; c < 3; c++)
                if (std::abs((int)p[c] - (int)background[c]) > tolerance) differs = true;
            if (!differs) continue;
            if (x < box[0]) box[0] = x;
            if (y < box[1]) box[1] = y;
            if (x + 1 > box[2]) box[2] = x + 1;
            if (y + 1 > box[3]) box[3] = y + 1;
        }
    return box[2] > box[0];
}

size_t distinct_colours(const std::vector<uint8_t> &rgb) {
    std::set<uint32_t> seen;
    // Packs each pixel into one 24-bit key; one or two leftover bytes at the end are ignored.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        seen.insert((uint32_t)rgb[i] << 16 | (uint32_t)rgb[i + 1] << 8 | rgb[i + 2]);
    return seen.size();
}

std::string render_output_path(const std::string &file_name) {
    const std::string folder = std::string(RV_BINARY_DIR) + "/test-renders/";
    // With an error code the call does not throw; if the folder cannot be made, the path is
    // returned all the same.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder + file_name;
}

}  // namespace rvtest
