// The loading screen and the textured quad it draws the title with.
#include "front/loading.h"

#include <GL/gl.h>

#include "front/gl_calls.h"
#include "front/overlay.h"
#include "gfx/font.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/log.h"

namespace {

// Paints the view black, lays the title picture over it, writes the message if there is one and
// finishes with the build tag. draw_loading_screen runs these steps back to front with depth
// testing off. The tag loads its own model-view matrix, so a caller that still needs the current
// one has to push it first.
const char *const BUILD_TAG = "2015-04-07-1258c";
const int MESSAGE_LINES = 25;
const float BUILD_TAG_LINES = 16.0f;  // the tag is 1/16 of the half-height tall
const float BUILD_TAG_GREY = 0.75f;

}  // namespace

// Keeps the picture at 2:1 and lets the excess run off the view. With hx 3 and hy 1 the corners
// are -3, 1.5, 3, -1.5, cutting top and bottom; with hx 1.5 and hy 1 they are -2, 1, 2, -1,
// cutting the sides.
void title_quad(float hx, float hy, float c[4]) {
    if (hx > 2 * hy) {
        c[0] = -hx, c[1] = hx / 2, c[2] = hx, c[3] = -hx / 2;
    } else {
        c[0] = -2 * hy, c[1] = hy, c[2] = 2 * hy, c[3] = -hy;
    }
}

void draw_textured_quad(uint32_t texture, float x0, float y0, float x1, float y1) {
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    front_bind_texture(texture);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glEnd();
    front_bind_texture(0);
    glDisable(GL_TEXTURE_2D);
}

void draw_loading_screen(const char *message) {
    const float hx = view_extent[0], hy = view_extent[1];
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glTranslatef(0, 0, -1);
    draw_rect(0, 0, 0, 1, -hx, hy, hx, -hy);
    float c[4];
    title_quad(hx, hy, c);
    // Loaded at start-up; the cache gives the same texture.
    draw_textured_quad(texture_load("!@title.png"), c[0], c[1], c[2], c[3]);
    if (message && message[0]) {
        log_printf("%s\n", message);
        overlay_begin_text(MESSAGE_LINES);
        text_draw(1, 1, 1, 1, message);
        overlay_end();
    }
    draw_build_tag(hx, hy);
}

void draw_build_tag(float hx, float hy) {
    glLoadIdentity();
    glTranslatef(hx, -hy, -1);
    // With hy 0.8 the scale is 0.05, so the tag keeps its share of the height in a view of another
    // shape.
    const float s = hy / BUILD_TAG_LINES;
    glScalef(s, s, s);
    text_draw_right_shadowed(BUILD_TAG_GREY, BUILD_TAG_GREY, BUILD_TAG_GREY, 1, 0, BUILD_TAG);
}
