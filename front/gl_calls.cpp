// The table of counted OpenGL calls and its real entry points.
#include "front/gl_calls.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gfx/glprobe.h"
#include "gfx/scene.h"

namespace {

void real_bind_texture(unsigned target, unsigned texture) { glBindTexture(target, texture); }
void real_active_texture(unsigned unit) {
    if (gl_ext_procs.glActiveTextureARB) gl_ext_procs.glActiveTextureARB(unit);
}
void real_read_pixels(int x, int y, int width, int height, unsigned format, unsigned type, void *pixels) {
    glReadPixels(x, y, width, height, format, type, pixels);
}

}  // namespace

front_gl_calls front_gl = {real_bind_texture, real_active_texture, real_read_pixels};

void front_bind_texture(uint32_t texture) {
    front_gl.bind_texture(GL_TEXTURE_2D, texture);
    render_stats.texture_changes++;
}

void front_active_unit(int unit) { front_gl.active_texture(GL_TEXTURE0_ARB + unit); }
