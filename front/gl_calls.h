// The OpenGL calls of the drawing code that are counted: texture binds, the
// active texture unit and pixel read-backs go through this table, which
// points at the real OpenGL entry points; a test may put a layer in front
// that counts each call and passes it on. The active unit, and whether units
// 1 and 2 texture and with what, are remembered, so that a call that would
// change nothing is not sent.
// Private to front/: the other layers' folders never include it.
#pragma once

#include <cstdint>

struct front_gl_calls {
    void (*bind_texture)(unsigned target, unsigned texture);
    void (*active_texture)(unsigned unit);  // GL_TEXTURE0 + n; nothing without multitexture
    void (*read_pixels)(int x, int y, int width, int height, unsigned format, unsigned type, void *pixels);
};
extern front_gl_calls front_gl;

// Binds a 2-D texture on the active unit, counting a texture change.
void front_bind_texture(uint32_t texture);
// Makes texture unit 0, 1 or 2 active (nothing is sent when it already is).
void front_active_unit(int unit);
// Turns 2-D texturing on or off on the active unit; for units 1 and 2 only
// when it changes.
void front_unit_texturing(int on);
// Unit 1 or 2 textures with this map, or (0) textures nothing and has 0
// bound; nothing is sent when it already does. The active unit may change.
void front_unit_map(int unit, uint32_t texture);
// Forgets what is remembered of the units: to be called after code that
// sets them without this table (the ground), and at the start of a frame.
void front_gl_forget();
