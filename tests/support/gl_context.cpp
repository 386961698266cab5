#include "gl_context.h"

#include <SDL.h>
#include <GL/gl.h>

#include "gfx/png.h"

namespace rvtest {

// One window and context per test process, kept until the process ends:
// deleting the last context unloads the GL driver, whose own leftovers the
// leak checker could then no longer attribute (and so no longer suppress).
static SDL_Window *shared_window = nullptr;
static SDL_GLContext shared_context = nullptr;
static int shared_width = 0, shared_height = 0;

gl_context::gl_context(int w, int h) : width(w), height(h) {
    if (shared_context && (shared_width != w || shared_height != h)) {
        SDL_SetWindowSize(shared_window, w, h);
        shared_width = w;
        shared_height = h;
    }
    if (!shared_context) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return;
        }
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
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

gl_context::~gl_context() {}

std::vector<uint8_t> gl_context::read_pixels_rgb() const {
    std::vector<uint8_t> pixels((size_t)width * height * 3);
    if (!ok()) return {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

bool gl_context::save_png(const std::string &path) const {
    std::vector<uint8_t> pixels = read_pixels_rgb();
    if (pixels.empty()) return false;
    return write_png_rgb8(path.c_str(), pixels.data(), width, height) != 0;
}

}  // namespace rvtest
