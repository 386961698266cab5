// Bitmap fonts: cells found by signal pixels, text layout and drawing with
// colour escapes, and the software digit renderer of the number plates.
#include "gfx/font.h"

#include <GL/gl.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "gfx/image.h"
#include "gfx/png.h"
#include "gfx/texture.h"

namespace {
// Declared ahead of its definition because empty_font, which the globals below need at start-up,
// calls it.
void font_reset(font *f);
font empty_font() {
    font f;
    font_reset(&f);
    return f;
}
}  // namespace

// Empty until loaded: no texture, no pixels, every advance 2/3.
font font_text = empty_font(), font_digits = empty_font(), font_digits_condensed = empty_font();

// The low three index bits are red, green and blue; adding 8 gives the bright half. ESC "[1;31m"
// ends as flags 8 | 1 = 9, bright red. text_draw_ex ignores the alpha column and uses the caller's
// alpha.
const float text_palette[16][4] = {
    {0, 0, 0, 1},     {0.75f, 0, 0, 1},     {0, 0.75f, 0, 1},     {0.75f, 0.75f, 0, 1},
    {0, 0, 0.75f, 1}, {0.75f, 0, 0.75f, 1}, {0, 0.75f, 0.75f, 1}, {0.75f, 0.75f, 0.75f, 1},
    {0, 0, 0, 1},     {1, 0, 0, 1},         {0, 1, 0, 1},         {1, 1, 0, 1},
    {0, 0, 1, 1},     {1, 0, 1, 1},         {0, 1, 1, 1},         {1, 1, 1, 1},
};

// The arrays are text_draw_ex's own buffers when it draws, so an observer has to copy what it
// wants to keep.
void (*text_batch_observer)(int, const float *, const float *, const uint32_t *, const float *) = nullptr;

namespace {

// The order must match the order of the cells in the image, since font_load pairs them one by one.
// The space is absent and gets its advance separately.
const char text_charset[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
const char digit_charset[] = "0123456789";

// Only overwrites the fields: a pixel block the font still owns is not freed here.
void font_reset(font *f) {
    f->texture = 0;
    f->pixels = nullptr;
    f->width = f->height = 0;
    std::memset(f->cells, 0, sizeof f->cells);
    for (float &a : f->advances) a = 2.0f / 3.0f;
}

// A view of pixels it does not own. A signal pixel in column 0 starts a band of glyphs, and those
// along the band's top row separate its cells.
struct signal_image {
    const uint32_t *px;
    int width, height;
    uint32_t signal;
    uint32_t at(int x, int y) const { return px[(size_t)y * width + x]; }
    // First column >= from of a row holding the signal colour, else the width.
    int next_in_row(int y, int from) const {
        // A start at or past the width returns the width at once, so font_load may pass right + 1
        // without a check.
        for (int x = from; x < width; x++)
            if (at(x, y) == signal) return x;
        return width;
    }
    // First row >= from whose first pixel holds the signal colour, else the height.
    int next_band(int from) const {
        for (int y = from; y < height; y++)
            if (at(0, y) == signal) return y;
        return height;
    }
};

// Skips an escape sequence starting at ESC; returns the byte after it, or
// the terminating zero when the text ends inside it.
const char *skip_escape(const char *p) {
    p++;  // ESC
    // "[" is 91 and so within the final byte range 64 to 126; unless stepped over it would end the
    // sequence itself.
    if (*p == '[') p++;
    while (*p && !((unsigned char)*p >= 64 && (unsigned char)*p <= 126)) p++;
    return *p ? p + 1 : p;
}

// Interprets ESC "[" ... "m" at p (the ESC) and returns the byte after the
// sequence (or the end of the text).
const char *apply_escape(const char *p, int *flags) {
    if (p[1] != '[') return skip_escape(p);
    const char *q = p + 2;
    int params[64], count = 0;
    while (count < 64 && std::isdigit((unsigned char)*q)) {
        int v = 0;
        while (std::isdigit((unsigned char)*q)) {
            // Further digits are consumed but no longer added, so the value stays at 999999 or
            // below and can't overflow.
            if (v < 100000) v = v * 10 + (*q - '0');
            q++;
        }
        params[count++] = v;
        if (*q != ';') break;
        q++;
    }
    while (*q && !((unsigned char)*q >= 64 && (unsigned char)*q <= 126)) q++;
    // An escape cut off by the end of the text changes no flags.
    if (!*q) return q;
    if (*q == 'm') {
        // ESC "[m" without parameters acts like parameter 0. Sequences with another final byte
        // than "m" are consumed without effect.
        if (count == 0) *flags = TEXT_GIVEN_COLOUR;
        for (int i = 0; i < count; i++) {
            const int v = params[i];
            if (v == 0)
                *flags = TEXT_GIVEN_COLOUR;
            else if (v == 1)
                *flags |= TEXT_BOLD;
            else if (v == 22)
                *flags &= ~TEXT_BOLD;
            else if (v >= 30 && v <= 37) {
                // Keeps bold alone, so TEXT_GIVEN_COLOUR is cleared and the palette takes over
                // from the caller's colour.
                if (!(*flags & TEXT_SHADOW)) *flags = (*flags & TEXT_BOLD) | (v - 30);
            } else if (v >= 40 && v <= 47) {
                if (*flags & TEXT_SHADOW) *flags = (*flags & TEXT_BOLD) | (v - 40);
            }
        }
    }
    return q + 1;
}

// Moves to the next multiple of 8 space widths, always past x: with an advance of 0.5 the stops
// are 4 apart, so 5 goes to 8 and 8 goes to 12.
float tab_stop(float x, float space_advance) {
    const float a = 8 * space_advance;
    // Written as a negation so that NaN is caught along with zero, which would divide by zero
    // below.
    if (!(a > 0)) return x;
    return a + std::floor(x / a) * a;
}

// Also true for empty text. The cast is needed because isspace is undefined for negative char
// values.
bool only_white_space(const char *text) {
    for (const char *p = text; *p; p++)
        if (!std::isspace((unsigned char)*p)) return false;
    return true;
}

// Digit glyph size in pixels of a font image.
void glyph_pixels(const font *f, unsigned char c, int *sx, int *sy, int *gw, int *gh) {
    // Neighbouring cells in a band store the same fraction for their shared edge, so truncation
    // moves both alike and leaves no gap. A character without a cell comes out 0 by 0.
    const float *cell = f->cells[c];
    *sx = (int)(cell[0] * f->width);
    *sy = (int)(cell[1] * f->height);
    *gw = (int)(cell[2] * f->width) - *sx;
    *gh = (int)(cell[3] * f->height) - *sy;
}

// Adds up the widths and takes the tallest glyph as the height, in font pixels.
void measure_digits(const font *f, const char *text, int *w, int *h) {
    *w = *h = 0;
    for (const char *p = text; *p;) {
        if (*p == 27) {
            p = skip_escape(p);
            continue;
        }
        int sx, sy, gw, gh;
        glyph_pixels(f, (unsigned char)*p, &sx, &sy, &gw, &gh);
        *w += gw;
        if (gh > *h) *h = gh;
        p++;
    }
}

uint8_t to_byte(float v) {
    // The negated test also sends NaN to 0. Fractions are cut off, not rounded: 191.5 gives 191.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return (uint8_t)v;
}

}  // namespace

// On success the font owns the pixel block, which fonts_load releases with std::free once it is no
// longer needed.
int font_load(font *f, const char *image_name, const char *charset) {
    font_reset(f);
    uint8_t *pixels = nullptr;
    int width = 0, height = 0;
    if (!image_load_rgba(image_name, &pixels, &width, &height)) {
        console_printf("Can't open font '%.512s'", image_name);
        return 0;
    }
    uint32_t *px = reinterpret_cast<uint32_t *>(pixels);
    // The top-left pixel defines the signal colour, so each image may choose its own.
    signal_image img = {px, width, height, px[0]};
    int right = img.next_in_row(0, 1), bottom = img.next_band(1), left = 0, top = 0;
    for (const char *c = charset; *c; c++) {
        // The last signal pixel of a band only closes the cell before it. With signals at 0, 10
        // and 20 in a row 30 wide, the cells are 0-10 and 10-20; then right becomes 30 and the
        // next character moves to the next band.
        if (right == width) {
            // After the last band the search wraps to the top, so a charset longer than the image
            // reuses cells instead of reading outside it.
            top = bottom == height ? 0 : bottom;
            left = 0;
            right = img.next_in_row(top, 1);
            bottom = img.next_band(top + 1);
        }
        float *cell = f->cells[(unsigned char)*c];
        cell[0] = (float)left / width;
        cell[1] = (float)top / height;
        cell[2] = (float)right / width;
        cell[3] = (float)bottom / height;
        // Lines are one unit high, so this ratio is the glyph's width in line units: 20 by 30
        // pixels gives 2/3. bottom is at least top + 1, so the divisor is never 0.
        f->advances[(unsigned char)*c] = (float)(right - left) / (float)(bottom - top);
        left = right;
        right = img.next_in_row(top, right + 1);
    }
    // The space has no cell and takes the width of "-". The digit charset has no "-" either, so
    // there it stays 2/3.
    f->advances[(unsigned char)' '] = f->advances[(unsigned char)'-'];
    // Erase the signal pixels, the top-left one last.
    const uint32_t signal = px[0];
    // Transparent white, built from bytes so that the channel order holds on any byte order.
    uint8_t erased[4] = {255, 255, 255, 0};
    uint32_t blank;
    std::memcpy(&blank, erased, 4);
    for (int y = 0; y < height; y++) {
        // Only band-starting rows are searched; a pixel of the signal colour further down inside a
        // glyph is kept.
        if (y != 0 && px[(size_t)y * width] != signal) continue;
        for (int x = y == 0 ? 1 : 0; x < width; x++)
            if (px[(size_t)y * width + x] == signal) px[(size_t)y * width + x] = blank;
    }
    px[0] = blank;
    // Has to follow the erasing, or the signal colour would bleed into the smaller levels. These
    // are written right behind the full image, so the block needs room for them.
    mip_chain_rgba(pixels, width, height);
    f->pixels = pixels;
    f->width = width;
    f->height = height;
    return 1;
}

// Needs a current OpenGL context for the texture. A font that fails to load stays empty, and the
// drawing functions then return without drawing.
void fonts_load() {
    font_load(&font_text, "@font.png", text_charset);
    if (font_text.pixels) {
        font_text.texture = texture_create(font_text.pixels, font_text.width, font_text.height, 4);
        std::free(font_text.pixels);
        font_text.pixels = nullptr;
    }
    font_load(&font_digits, "@numbers.png", digit_charset);
    font_load(&font_digits_condensed, "@numbers-condensed.png", digit_charset);
}

// Follows the same advance, tab and escape rules as text_draw_ex, so the aligned variants line up
// with what is drawn. Text ending in a line break gives 0.
float text_width(const char *text) {
    if (!text) return 0;
    const float *adv = font_text.advances;
    float x = 0;
    for (const char *p = text; *p;) {
        const unsigned char c = (unsigned char)*p;
        if (c == 27) {
            p = skip_escape(p);
            continue;
        }
        if (c == '\t')
            x = tab_stop(x, adv[(unsigned char)' ']);
        else if (c == '\n' || c == '\r')
            x = 0;
        else
            x += adv[c];
        p++;
    }
    return x;
}

void draw_glyph_batch(int count, const float *vertices, const float *texcoords, const uint32_t *indices,
                      const float *colours) {
    // text_draw_ex ends with an unconditional call, so an empty batch is normal; the observer does
    // not see it.
    if (count <= 0) return;
    if (text_batch_observer) text_batch_observer(count, vertices, texcoords, indices, colours);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    glColorPointer(4, GL_FLOAT, 0, colours);
    glDrawElements(GL_TRIANGLES, 6 * count, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Draws from the current matrix's origin: the first line covers y 0 to 1 and later ones go
// downwards. Blending, texturing and the bound texture are left set on return.
void text_draw_ex(float r, float g, float b, float a, const char *text, int flags) {
    if (!text || only_white_space(text) || !font_text.texture) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, font_text.texture);

    // Fixed stack buffers of about 42 KB, reused for each batch, so text length is unlimited
    // without allocation.
    float vertices[TEXT_BATCH_GLYPHS * 12], texcoords[TEXT_BATCH_GLYPHS * 8], colours[TEXT_BATCH_GLYPHS * 16];
    uint32_t indices[TEXT_BATCH_GLYPHS * 6];
    int count = 0;
    const float *adv = font_text.advances;
    float x = 0, y = 0;
    for (const char *p = text; *p;) {
        const unsigned char c = (unsigned char)*p;
        if (c == 27) {
            p = (flags & TEXT_RAW) ? skip_escape(p) : apply_escape(p, &flags);
            continue;
        }
        p++;
        if (c == ' ') {
            x += adv[c];
            continue;
        }
        if (c == '\r') {
            x = 0;
            continue;
        }
        if (c == '\n') {
            x = 0;
            y -= 1;
            continue;
        }
        if (c == '\t') {
            x = tab_stop(x, adv[(unsigned char)' ']);
            continue;
        }
        const float *cell = font_text.cells[c];
        const float w = adv[c];
        // Top-left, top-right, bottom-left, bottom-right, the same order as uv. The cell's top
        // goes to y + 1 because image rows run down while y runs up.
        const float corner[4][3] = {{x, y + 1, 0}, {x + w, y + 1, 0}, {x, y, 0}, {x + w, y, 0}};
        const float uv[4][2] = {{cell[0], cell[1]}, {cell[2], cell[1]}, {cell[0], cell[3]}, {cell[2], cell[3]}};
        float colour[4];
        if (flags & TEXT_GIVEN_COLOUR) {
            const float given[3] = {r, g, b};
            for (int k = 0; k < 3; k++) colour[k] = (flags & TEXT_BOLD) ? std::fmin(given[k] + 0.25f, 1.0f) : given[k];
        } else {
            // The mask takes the colour bits and TEXT_BOLD together, so bold selects the bright
            // half of the palette.
            for (int k = 0; k < 3; k++) colour[k] = text_palette[flags & 15][k];
        }
        colour[3] = a;
        std::memcpy(vertices + 12 * count, corner, sizeof corner);
        std::memcpy(texcoords + 8 * count, uv, sizeof uv);
        for (int k = 0; k < 4; k++) std::memcpy(colours + 16 * count + 4 * k, colour, sizeof colour);
        // Two counter-clockwise triangles sharing the edge 2-1. Glyph 3 of a batch gets 14, 13,
        // 12, 14, 15, 13.
        static const uint32_t order[6] = {2, 1, 0, 2, 3, 1};
        for (int k = 0; k < 6; k++) indices[6 * count + k] = 4 * (uint32_t)count + order[k];
        x += w;
        if (++count == TEXT_BATCH_GLYPHS) {
            draw_glyph_batch(count, vertices, texcoords, indices, colours);
            count = 0;
        }
    }
    draw_glyph_batch(count, vertices, texcoords, indices, colours);
}

void text_draw(float r, float g, float b, float a, const char *text) {
    text_draw_ex(r, g, b, a, text, TEXT_GIVEN_COLOUR);
}

void text_draw_white(const char *text) { text_draw_ex(1, 1, 1, 1, text, TEXT_GIVEN_COLOUR); }

// The shadow goes first so that the text covers it: black at half the alpha, 1/16 of a line to the
// right and down.
void text_draw_shadowed(float r, float g, float b, float a, const char *text) {
    glPushMatrix();
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    text_draw_ex(0, 0, 0, a * 0.5f, text, TEXT_GIVEN_COLOUR | TEXT_SHADOW);
    glPopMatrix();
    text_draw_ex(r, g, b, a, text, TEXT_GIVEN_COLOUR);
}

void text_draw_grey_shadowed(const char *text) {
    glPushMatrix();
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    text_draw_ex(0, 0, 0, 0.5f, text, TEXT_GIVEN_COLOUR | TEXT_SHADOW);
    glPopMatrix();
    text_draw_ex(0.75f, 0.75f, 0.75f, 1, text, TEXT_GIVEN_COLOUR);
}

// With left 2, right 10 and a width of 3 the text starts at 4.5. Wider text overhangs both sides
// equally. For several lines the last one sets the shift.
void text_draw_centred(float r, float g, float b, float a, float left, float right, const char *text) {
    const float w = text_width(text);
    glPushMatrix();
    glTranslatef(left + ((right - left) - w) / 2, 0, 0);
    text_draw(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_centred_shadowed(float r, float g, float b, float a, float left, float right, const char *text) {
    const float w = text_width(text);
    glPushMatrix();
    glTranslatef(left + ((right - left) - w) / 2, 0, 0);
    text_draw_shadowed(r, g, b, a, text);
    glPopMatrix();
}

// The last line ends at right; its shadow reaches 1/16 further.
void text_draw_right_shadowed(float r, float g, float b, float a, float right, const char *text) {
    const float w = text_width(text);
    glPushMatrix();
    glTranslatef(right - w, 0, 0);
    text_draw_shadowed(r, g, b, a, text);
    glPopMatrix();
}

void text_render_digits(uint8_t *rgba, int width, int height, float r, float g, float b, float a, const char *text) {
    if (!rgba || !text || !font_digits.pixels) return;
    const font *f = &font_digits;
    int W, H;
    measure_digits(f, text, &W, &H);
    // The normal font may overhang by an eighth before the condensed one is taken: at width 80 a
    // text of 90 keeps it, 91 switches.
    if (width * 9 / 8 < W && font_digits_condensed.pixels) {
        f = &font_digits_condensed;
        measure_digits(f, text, &W, &H);
    }
    int x = width / 2 - W / 2;
    const int y = height / 2 - H / 2;
    const float given[3] = {r, g, b};
    for (const char *p = text; *p; p++) {
        int sx, sy, gw, gh;
        glyph_pixels(f, (unsigned char)*p, &sx, &sy, &gw, &gh);
        int dx = x, dy = y, w = gw, h = gh;
        // Clips the glyph to the target and the font image, moving source and destination
        // together: dx -3 becomes 0, sx grows by 3 and w shrinks by 3. A glyph wholly outside ends
        // with w or h at 0 or less and is skipped.
        if (dx < 0) sx -= dx, w += dx, dx = 0;
        if (sx < 0) dx -= sx, w += sx, sx = 0;
        if (dx + w > width) w = width - dx;
        if (sx + w > f->width) w = f->width - sx;
        if (dy < 0) sy -= dy, h += dy, dy = 0;
        if (sy < 0) dy -= sy, h += sy, sy = 0;
        if (dy + h > height) h = height - dy;
        if (sy + h > f->height) h = f->height - sy;
        for (int row = 0; row < h && w > 0; row++) {
            const uint8_t *src = f->pixels + (((size_t)(sy + row) * f->width) + sx) * 4;
            uint8_t *dst = rgba + (((size_t)(dy + row) * width) + dx) * 4;
            for (int col = 0; col < w; col++, src += 4, dst += 4) {
                // Glyph alpha times the caller's alpha weighs the tinted glyph against the pixel
                // below.
                const float sa = src[3] / 255.0f * a;
                for (int k = 0; k < 3; k++)
                    dst[k] = to_byte(255 * (dst[k] / 255.0f * (1 - sa) + src[k] / 255.0f * given[k] * sa));
                // The same weights applied to alpha itself, as OpenGL blending would: 0.5 over an
                // opaque pixel gives 0.25 + 0.5, stored as 191.
                dst[3] = to_byte(255 * (sa * sa + dst[3] / 255.0f * (1 - sa)));
            }
        }
        // Advances by the unclipped width, so clipping one digit does not shift the next.
        x += gw;
    }
}
