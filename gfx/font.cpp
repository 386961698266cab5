// NOT YET BUILT: minimal stand-in until the bitmap fonts and text are built.
// Nothing is loaded and no text is drawn.
#include "gfx/font.h"

void fonts_load() {}
int font_load(font *, const char *, const char *) { return 0; }
float text_width(const char *) { return 0.0f; }
void text_draw_ex(float, float, float, float, const char *, int) {}
void text_draw(float, float, float, float, const char *) {}
void text_draw_white(const char *) {}
void text_draw_shadowed(float, float, float, float, const char *) {}
void text_draw_grey_shadowed(const char *) {}
void text_draw_centred(float, float, float, float, float, float, const char *) {}
void text_draw_centred_shadowed(float, float, float, float, float, float, const char *) {}
void text_draw_right_shadowed(float, float, float, float, float, const char *) {}
void draw_glyph_batch(int, const float *, const float *, const uint16_t *, const uint8_t *) {}
void text_render_digits(uint8_t *, int, int, float, float, float, float, const char *) {}
