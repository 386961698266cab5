// The table of counted OpenGL calls, its real entry points and what is
// remembered of the texture units.
#include "front/gl_calls.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gfx/glprobe.h"
#include "gfx/scene.h"

namespace {

// Differs from units 0 to 2 and from the on and off values 1 and 0, so the first request after a
// reset is sent.
const int UNKNOWN = -1;
const int REMEMBERED_UNITS = 3;

void real_bind_texture(unsigned target, unsigned texture) { glBindTexture(target, texture); }
void real_active_texture(unsigned unit) {
    // The entry point is null without multitexture, and the call then does nothing.
    if (gl_ext_procs.glActiveTextureARB) gl_ext_procs.glActiveTextureARB(unit);
}
void real_read_pixels(int x, int y, int width, int height, unsigned format, unsigned type, void *pixels) {
    glReadPixels(x, y, width, height, format, type, pixels);
}

// Unit 0's texturing is switched by plain calls all over the drawing code,
// so only units 1 and 2 have theirs remembered.
struct unit_state {
    int active = UNKNOWN;
    int texturing[REMEMBERED_UNITS] = {UNKNOWN, UNKNOWN, UNKNOWN};
    bool bound_known[REMEMBERED_UNITS] = {false, false, false};
    uint32_t bound[REMEMBERED_UNITS] = {0, 0, 0};
};
unit_state units;

}  // namespace

front_gl_calls front_gl = {real_bind_texture, real_active_texture, real_read_pixels};

void front_bind_texture(uint32_t texture) {
    front_gl.bind_texture(GL_TEXTURE_2D, texture);
    render_stats.texture_changes++;
    // The bind itself is always sent; it is remembered only while the active unit is known.
    if (units.active >= 0) {
        units.bound_known[units.active] = true;
        units.bound[units.active] = texture;
    }
}

void front_active_unit(int unit) {
    if (unit == units.active) return;
    front_gl.active_texture(GL_TEXTURE0_ARB + unit);
    // A unit outside 0..2 is still sent, but counts as unknown so that it never indexes the
    // arrays.
    units.active = unit >= 0 && unit < REMEMBERED_UNITS ? unit : UNKNOWN;
}

void front_unit_texturing(int on) {
    const int unit = units.active;
    // Unit 0 and an unknown unit fail this test, so their switches are always sent.
    const bool remembered = unit >= 1 && unit < REMEMBERED_UNITS;
    if (remembered && units.texturing[unit] == (on ? 1 : 0)) return;
    if (on)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    if (remembered) units.texturing[unit] = on ? 1 : 0;
}

void front_unit_map(int unit, uint32_t texture) {
    if (unit < 1 || unit >= REMEMBERED_UNITS) return;
    const bool bound = units.bound_known[unit] && units.bound[unit] == texture;
    if (bound && units.texturing[unit] == (texture ? 1 : 0)) return;
    // The unit must become active first, since the texturing switch and the bind below both act on
    // whichever unit is active. Each is then skipped if it would change nothing, except that a
    // needed bind goes out even for map 0.
    front_active_unit(unit);
    if (texture) front_unit_texturing(1);
    if (!bound) front_bind_texture(texture);
    if (!texture) front_unit_texturing(0);
}

// Back to unknown everywhere, so the next request for a unit is sent even if it repeats the last
// one.
void front_gl_forget() { units = unit_state(); }
