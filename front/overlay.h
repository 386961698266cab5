// The two overlay frames every 2-D drawing uses over the 3-D view: the
// line-based text overlay (this file) and the centred 4:3 virtual screen
// (front/widget_draw.h), the moves of the drawing position inside them and
// the filled rectangle.
#pragma once

struct layout_cursor;

// The text overlay of `lines` lines over the whole view: one unit per line,
// line 1 at the origin, lines going down; pushes the model-view matrix.
void overlay_begin_text(int lines);
// Moves the drawing position, and the layout cursor when one is given, by
// (dx, dy) units.
void overlay_translate(layout_cursor *cursor, float dx, float dy);
// Pops the matrix the frame pushed.
void overlay_end();
// A filled, blended rectangle at the drawing position, in units.
void draw_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
