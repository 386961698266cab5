// The text overlay frame, moves of the drawing position and the filled
// rectangle of the overlays.
#include "front/overlay.h"

#include <GL/gl.h>

#include "front/widget_draw.h"
#include "gfx/scene.h"

void overlay_begin_text(int lines) {
    float w = view_extent[0], h = view_extent[1];
    float s = lines > 0 ? 2 * h / (float)lines : 2 * h;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-w, h - s, -1);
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
