// The overlay frames drawn over the 3-D view: the line-based text overlay,
// moving the drawing position, the filled rectangle every overlay uses and the
// backdrop filling the view.
#pragma once

// A drawing position in overlay units, kept by the code that lays out widgets.
struct layout_cursor {
    float x, y;
};

// Sets up a text overlay of n lines over the view: one unit is one line
// height, line k (from 1) lies k - 1 units below the origin at the top-left
// corner; the overlay is n * view half-width / half-height units wide.
// Pushes the model-view matrix.
void overlay_begin_text(int lines);
// Moves the drawing position, and the cursor when given, by (dx, dy) units.
void overlay_translate(layout_cursor *cursor, float dx, float dy);
// Pops the matrix an overlay_begin_* pushed.
void overlay_end();
// A filled, blended rectangle at the drawing position.
void draw_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
// The whole view filled with a blended colour (RGBA) at depth 1, untextured;
// blending stays on.
void overlay_fill_view(const float colour[4]);
// The overlay's quads and rectangles come in either winding, so none may be
// culled: switches face culling off and tells whether it was on, for
// overlay_cull_restore to put back once the overlay is drawn.
bool overlay_cull_off();
void overlay_cull_restore(bool culled);
// The width in units of a text overlay of n lines.
float overlay_text_width(int lines);
