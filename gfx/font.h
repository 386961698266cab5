// Bitmap fonts and text. Glyph cells are found in the font image by pixels
// of a signal colour; text is drawn as textured quads one line unit high, with
// colour escapes (ESC "[" parameters "m"), tabs and line breaks. The two digit
// fonts stay as pixels and draw number plates in software.
#pragma once

#include <cstdint>

struct font {
    uint32_t texture;     // OpenGL texture of the font image, 0 when none
    uint8_t *pixels;      // RGBA with chain, kept only for the digit fonts
    int width, height;    // font image size in pixels
    float cells[256][4];  // left, top, right, bottom as fractions (top = 0 at the first row)
    float advances[256];  // cell width / cell height; 2/3 without a cell
};

extern font font_text;              // "@font.png", "!" to "~"
extern font font_digits;            // "@numbers.png", "0123456789"
extern font font_digits_condensed;  // "@numbers-condensed.png", "0123456789"

// The 16 colours of the escapes: red, green, blue, alpha.
extern const float text_palette[16][4];

// Text flags.
enum {
    TEXT_COLOUR_MASK = 7,  // palette colour when TEXT_GIVEN_COLOUR is clear
    TEXT_BOLD = 8,         // palette colours 8-15, or the given colour brightened
    TEXT_GIVEN_COLOUR = 16,
    TEXT_SHADOW = 32,  // shadow pass: background escapes apply, foreground ones do not
    TEXT_RAW = 64,     // escapes are skipped, not interpreted
    TEXT_BATCH_GLYPHS = 256,
};

// Loads the three fonts (start-up, after the OpenGL probe).
void fonts_load();
// Fills a font from an image; 1, or 0 with "Can't open font '...'" and the font left empty.
int font_load(font *f, const char *image_name, const char *charset);
// Width in line units of the text's last line, with the text font.
float text_width(const char *text);
void text_draw_ex(float r, float g, float b, float a, const char *text, int flags);
void text_draw(float r, float g, float b, float a, const char *text);
void text_draw_white(const char *text);
void text_draw_shadowed(float r, float g, float b, float a, const char *text);
void text_draw_grey_shadowed(const char *text);
void text_draw_centred(float r, float g, float b, float a, float left, float right, const char *text);
void text_draw_centred_shadowed(float r, float g, float b, float a, float left, float right, const char *text);
void text_draw_right_shadowed(float r, float g, float b, float a, float right, const char *text);
// Draws count glyph quads: 4 corners each of 3 vertex floats, 2 texture
// coordinates and 4 colour floats; 6 indices per glyph.
void draw_glyph_batch(int count, const float *vertices, const float *texcoords, const uint32_t *indices,
                      const float *colours);
// Draws digits in software into RGBA pixels (rows top to bottom), centred,
// with the digit font (the condensed one when the text is too wide).
void text_render_digits(uint8_t *rgba, int width, int height, float r, float g, float b, float a, const char *text);

// When set, called with every glyph batch just before it is drawn.
extern void (*text_batch_observer)(int count, const float *vertices, const float *texcoords, const uint32_t *indices,
                                   const float *colours);
