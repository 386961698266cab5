// The loading screen: black, the title picture over the whole view, the
// stage's message and the build tag; also the title view (no message).
#pragma once

#include <cstdint>

// The caller begins the frame and calls set_projection; the message may be empty.
void draw_loading_screen(const char *message);
// One white quad of a texture, its first row at y0, decal mode.
void draw_textured_quad(uint32_t texture, float x0, float y0, float x1, float y1);
// The title picture's corners (x0, y0, x1, y1) at 2:1 covering a view of extent hx, hy.
void title_quad(float hx, float hy, float corners[4]);
// The build tag in grey in the bottom right corner of a view of extent hx, hy;
// loads the model-view matrix afresh.
void draw_build_tag(float hx, float hy);
