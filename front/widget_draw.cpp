// The 4:3 menu frame, the widget theme and the drawing of the widgets with
// their hit rectangles.
#include "front/widget_draw.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "front/widgets.h"
#include "gfx/font.h"
#include "gfx/scene.h"

// Fits a 4:3 frame, u units high, into a window of whatever shape and draws the menu widgets in it
// with immediate-mode OpenGL. overlay_begin_4x3 pushes the matrix and yields the cursor and the
// pixel scale that the widget functions need. Widgets draw at the model-view origin but compute
// their hit rectangles from the cursor, so a caller has to move both in step. The rectangles are
// stored in the widget records during drawing, which means a mouse test refers to the place where
// the widget was last drawn.
void overlay_begin_4x3(float u, float x, float y, layout_cursor *cursor, pixels_per_unit *ppu) {
    float w = view_extent[0], h = view_extent[1];
    float wp = (float)drawable_width, hp = (float)drawable_height;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    layout_cursor c;
    pixels_per_unit p;
    if (h > 0 && w / h > 4.0f / 3.0f) {
        // Wider than 4:3: bands left and right.
        glTranslatef(-4 * h / 3, h, -1);
        float s = 2 * h / u;
        glScalef(s, s, s);
        // The cursor counts from the window's edge, so the left band is added in units. With w =
        // 16/9, h = 1 and u = 24 the band is 5.33 units; at 1080 pixels height a unit is 45
        // pixels, which makes the band 240 pixels.
        c = {x + (w - 4 * h / 3) * u / (2 * h), y};
        p = {hp / u, -hp / u};
    } else {
        // 4:3 or taller: bands above and below.
        glTranslatef(-w, 0.75f * w, -1);
        float s = w > 0 ? 1.5f * w / u : 1;
        glScalef(s, s, s);
        float width_units = 4 * u / 3;
        // Here the upper band is taken off y. A square window with w = h = 1 and u = 24 gives a
        // frame 32 units wide and a band of 4 units; exactly 4:3 gives a band of 0.
        c = {x, w > 0 ? y - (h - 0.75f * w) * width_units / (2 * w) : y};
        p = {wp / width_units, -wp / width_units};
    }
    glTranslatef(x, y, 0);
    if (cursor) *cursor = c;
    if (ppu) *ppu = p;
}

// A widget is one unit high and y grows upward, while window pixels grow downward; the negative py
// turns the sign. Cursor (6, -3), scale 45 and width 15 give x from 270 to 945 and y from 90 to
// 135.
widget_rect widget_hit_rect(const layout_cursor *c, const pixels_per_unit *p, float width) {
    widget_rect r;
    r.x0 = (int)(c->x * p->px);
    r.y0 = (int)((c->y + 1) * p->py);
    r.x1 = (int)((c->x + width) * p->px);
    r.y1 = (int)(c->y * p->py);
    return r;
}

namespace {

const float T = ui_theme.frame;

// The four frame bands of a box of width w, then the whole box, blended in
// one batch (the text drawn over them keeps blending on).
void frame_rects(float w, const float *bg) {
    // The fifth rectangle covers the bands again, so the frame is blended twice and looks denser
    // than the inside: a background alpha of 0.25 covers 0.4375 there.
    const float rects[5][4] = {
        {-T, 1, w + T, 1 + T}, {-T, -T, w + T, 0}, {-T, 0, 0, 1}, {w, 0, w + T, 1}, {-T, -T, w + T, 1 + T}};
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(bg[0], bg[1], bg[2], bg[3]);
    glBegin(GL_QUADS);
    for (const auto &r : rects) {
        glVertex3f(r[0], r[1], 0);
        glVertex3f(r[2], r[1], 0);
        glVertex3f(r[2], r[3], 0);
        glVertex3f(r[0], r[3], 0);
    }
    glEnd();
}

void text_at(float x, const float *colour, const char *text) {
    glPushMatrix();
    glTranslatef(x, 0, 0);
    text_draw(colour[0], colour[1], colour[2], colour[3], text);
    glPopMatrix();
}

const ui_colour_pair &pair_for(int highlighted) { return highlighted ? ui_theme.highlighted : ui_theme.normal; }

}  // namespace

// The box grows when the text is wider than min_width. The spare width is shared out by align: 0
// is left, 0.5 centred, 1 right, so a text of 5 units in a box of 15 starts at 5 when centred.
void draw_text_box(const char *text, const float *text_colour, const float *background, float min_width, float align) {
    if (!text) text = "";
    float tw = text_width(text);
    float w = min_width > tw ? min_width : tw;
    frame_rects(w, background);
    text_at((w - tw) * align, text_colour, text);
}

void draw_button_coloured(button_widget *button, const layout_cursor *c, const pixels_per_unit *p, float width,
                          float align, const float *text_colour, const float *background) {
    button->hit = widget_hit_rect(c, p, width);
    draw_text_box(button->label, text_colour, background, width, align);
}

void draw_button(button_widget *button, int highlighted, const layout_cursor *c, const pixels_per_unit *p, float width,
                 float align) {
    const ui_colour_pair &pair = pair_for(highlighted);
    draw_button_coloured(button, c, p, width, align, pair.text, pair.background);
}

void draw_toggle(button_widget *button, int highlighted, const layout_cursor *c, const pixels_per_unit *p, float width,
                 float align, int state) {
    const ui_colour_pair &pair = highlighted ? ui_theme.highlighted : (state & 1) ? ui_theme.row_on : ui_theme.row_off;
    draw_button_coloured(button, c, p, width, align, pair.text, pair.background);
}

void draw_choice(choice_widget *choice, int highlighted, const layout_cursor *c, const pixels_per_unit *p, float width,
                 float align, float split) {
    choice->hit = widget_hit_rect(c, p, width);
    // Frames reach T beyond a box, so both boxes stay T clear of the split and their frames meet
    // there. With width 20 and split 0.5 the label ends at 9.875 and the option starts at 10.125.
    draw_text_box(choice->label, ui_theme.label.text, ui_theme.label.background, width * split - T, align);
    const char *option = widget_choice_text(choice);
    if (!option) option = "";
    const ui_colour_pair &pair = pair_for(highlighted);
    glPushMatrix();
    glTranslatef(width * split + T, 0, 0);
    draw_text_box(option, pair.text, pair.background, (1 - split) * width - T, align);
    glPopMatrix();
}

float slider_value_width(const slider_widget *slider) {
    char text[64];
    // Measuring at least "1000.00" gives sliders with a maximum up to 1000 equal value boxes, so
    // their columns line up.
    double widest = slider->maximum > 1000 ? slider->maximum : 1000;
    std::snprintf(text, sizeof text, "%.2f", widest);
    return text_width(text);
}

void draw_slider(slider_widget *slider, int highlighted, const layout_cursor *c, const pixels_per_unit *p, float width,
                 float align, float split) {
    float tw = slider_value_width(slider);
    slider->hit = widget_hit_rect(c, p, width);
    float lw = width * split;
    // Three T are taken off: one for the label's own right frame and two for the frames on both
    // sides of the value box.
    draw_text_box(slider->label, ui_theme.label.text, ui_theme.label.background, lw - tw - 3 * T, align);
    char value[64];
    std::snprintf(value, sizeof value, "%.2f", slider->value);
    glPushMatrix();
    glTranslatef(lw - tw - T, 0, 0);
    draw_text_box(value, ui_theme.label.text, ui_theme.label.background, tw, 1);
    glPopMatrix();

    const ui_colour_pair &pair = pair_for(highlighted);
    float bx = lw + T;
    double range = slider->maximum - slider->minimum;
    double f = range != 0 ? (slider->value - slider->minimum) / range : 0;
    // The negated test also catches a NaN, which would pass a plain f < 0. A value of 110 in a
    // range of 10 to 170 fills 0.625 of the bar.
    if (!(f >= 0)) f = 0;
    if (f > 1) f = 1;
    glPushMatrix();
    glTranslatef(bx, 0, 0);
    frame_rects(width - bx, pair.background);
    glPopMatrix();
    const float *fill = pair.text;
    draw_rect(fill[0], fill[1], fill[2], fill[3], bx, 0, bx + (width - bx) * (float)f, 1);
    // The ends of the bar alone, without label and value, are kept in pixels because slider_key
    // turns a cursor position into a value from them.
    slider->bar_x0 = (int)((c->x + lw + T) * p->px);
    slider->bar_x1 = (int)((c->x + width) * p->px);
}

void draw_text_caret(const text_field_widget *field, float r, float g, float b, int position) {
    int len = (int)strnlen(field->text, sizeof field->text);
    if (position < 0 || position > len) return;
    char before[TEXT_FIELD_BYTES];
    std::memcpy(before, field->text, (size_t)position);
    before[position] = 0;
    // The block is as wide as the character it stands on, or as a space when the caret is behind
    // the last character.
    char at[2] = {position < len ? field->text[position] : ' ', 0};
    float x0 = text_width(before);
    float x1 = x0 + text_width(at);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(r, g, b, 1);
    glBegin(GL_QUADS);
    glVertex3f(x0, 0, 0);
    glVertex3f(x1, 0, 0);
    glVertex3f(x1, 1, 0);
    glVertex3f(x0, 1, 0);
    glEnd();
}

void draw_text_field(text_field_widget *field, int highlighted, const layout_cursor *c, const pixels_per_unit *p,
                     float width, float align, float split) {
    field->hit = widget_hit_rect(c, p, width);
    float lw = width * split;
    draw_text_box(field->label, ui_theme.label.text, ui_theme.label.background, lw - T, align);
    const ui_colour_pair &pair = pair_for(highlighted);
    glPushMatrix();
    glTranslatef(lw + T, 0, 0);
    frame_rects((1 - split) * width - T, pair.background);
    // The caret block goes first so that the character is painted over it.
    if (highlighted) draw_text_caret(field, 0.5f, 0.5f, 0.5f, field->caret);
    text_at(0, pair.text, field->text);
    glPopMatrix();
}
