// NOT YET BUILT: minimal stand-in until the bitmap fonts and text are built.
#pragma once

#include <cstdint>

struct font;

// Loads the three fonts at start-up (after the OpenGL probe).
void fonts_load();
int font_load(font *f, const char *image_name, const char *charset);
float text_width(const char *text);
void text_draw_ex(float r, float g, float b, float a, const char *text, int flags);
void text_draw(float r, float g, float b, float a, const char *text);
void text_draw_white(const char *text);
void text_draw_shadowed(float r, float g, float b, float a, const char *text);
void text_draw_grey_shadowed(const char *text);
void text_draw_centred(float r, float g, float b, float a, float left, float right, const char *text);
void text_draw_centred_shadowed(float r, float g, float b, float a, float left, float right, const char *text);
void text_draw_right_shadowed(float r, float g, float b, float a, float right, const char *text);
void draw_glyph_batch(int count, const float *vertices, const float *texcoords, const uint16_t *indices,
                      const uint8_t *colours);
void text_render_digits(uint8_t *rgba, int width, int height, float r, float g, float b, float a, const char *text);
