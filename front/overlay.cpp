// The text overlay frame, moves of the drawing position, filled rectangles and the view's backdrop.
#include "front/overlay.h"

#include <GL/gl.h>

#include "gfx/scene.h"

// Draws flat overlays on the plane one unit in front of the eye. overlay_begin_text saves the
// model-view matrix and scales it to line units, overlay_translate shifts it step by step, and
// overlay_end restores it, so begin and end must pair. overlay_fill_view pushes and pops a matrix
// of its own.
void overlay_begin_text(int lines) {
    const float W = view_extent[0], H = view_extent[1];
    const float s = lines > 0 ? 2 * H / (float)lines : 0;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-W, H - s, -1);
    glScalef(s, s, s);
}

void overlay_translate(layout_cursor *cursor, float dx, float dy) {
    glTranslatef(dx, dy, 0);
    if (cursor) {
        cursor->x += dx;
        cursor->y += dy;
    }
}

void overlay_end() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

bool overlay_cull_off() {
    const bool culled = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    if (culled) glDisable(GL_CULL_FACE);
    return culled;
}

void overlay_cull_restore(bool culled) {
    if (culled) glEnable(GL_CULL_FACE);
}

void draw_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0);
    glVertex3f(x1, y0, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x0, y1, 0);
    glEnd();
    glDisable(GL_BLEND);
}

void overlay_fill_view(const float colour[4]) {
    const float w = view_extent[0], h = view_extent[1];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glColor4f(colour[0], colour[1], colour[2], colour[3]);
    glBegin(GL_QUADS);
    glVertex3f(-w, -h, -1);
    glVertex3f(w, -h, -1);
    glVertex3f(w, h, -1);
    glVertex3f(-w, h, -1);
    glEnd();
    glPopMatrix();
}

// Full width 2W over line height 2H / lines: W = 1, H = 0.75 and 30 lines give 40 units.
float overlay_text_width(int lines) { return view_extent[1] > 0 ? (float)lines * view_extent[0] / view_extent[1] : 0; }
