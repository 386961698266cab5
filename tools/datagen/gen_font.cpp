// Fonts, instrument pictures and an animated texture: the text font "@font.png"
// (white glyphs of "!" to "~" from our own 5 x 7 bitmap table), the two digit
// fonts with black digits, "tach.png", "shifter.png" (the HUD's grid of gear
// tiles), "pitboard.png" (drawn inside the rows the HUD shows), "title.png"
// and "anim/lights.seq".
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datagen.h"
#include "front/hud.h"
#include "gfx/png.h"
#include "vehicle/bike_info.h"

namespace {

// Our own 5 x 7 glyphs for "!" to "~", one byte per row, bit 4 the left column.
const uint8_t glyph_rows[94][7] = {
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}, {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00},  // ! "
    {0x0A, 0x1F, 0x0A, 0x0A, 0x1F, 0x0A, 0x00}, {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04},  // # $
    {0x19, 0x1A, 0x02, 0x04, 0x08, 0x0B, 0x13}, {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D},  // % &
    {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},  // ' (
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}, {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00},  // ) *
    {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08},  // + ,
    {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // - .
    {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}, {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // / 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 1 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 3 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 5 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 7 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},  // 9 :
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08}, {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02},  // ; <
    {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}, {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08},  // = >
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}, {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E},  // ? @
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},  // A B
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},  // C D
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},  // E F
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // G H
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},  // I J
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // K L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},  // M N
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // O P
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // Q R
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // S T
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},  // U V
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},  // W X
    {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},  // Y Z
    {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}, {0x10, 0x08, 0x08, 0x04, 0x02, 0x02, 0x01},  // [ backslash
    {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}, {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00},  // ] ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}, {0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},  // _ `
    {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}, {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E},  // a b
    {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}, {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F},  // c d
    {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}, {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08},  // e f
    {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}, {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11},  // g h
    {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}, {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C},  // i j
    {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}, {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},  // k l
    {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}, {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11},  // m n
    {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}, {0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10},  // o p
    {0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01}, {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10},  // q r
    {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}, {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06},  // s t
    {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}, {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04},  // u v
    {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}, {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11},  // w x
    {0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E}, {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F},  // y z
    {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02}, {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},  // { |
    {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08}, {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00},  // } ~
};

const uint8_t *glyph_of(char c) { return glyph_rows[(unsigned char)c - '!']; }

// First and last ink column (0 = left) of a glyph.
void ink_columns(const uint8_t *rows, int *first, int *last) {
    uint8_t all = 0;
    for (int r = 0; r < 7; r++) all |= rows[r];
    *first = 0, *last = 4;
    while (*first < 4 && !(all & (0x10 >> *first))) (*first)++;
    while (*last > *first && !(all & (0x10 >> *last))) (*last)--;
}

struct picture {
    int width, height;
    std::vector<uint8_t> px;  // RGBA, rows top to bottom
    picture(int w, int h, const uint8_t fill[4]) : width(w), height(h), px((size_t)w * h * 4) {
        for (size_t i = 0; i < (size_t)w * h; i++) std::memcpy(&px[4 * i], fill, 4);
    }
    uint8_t *at(int x, int y) { return &px[((size_t)y * width + x) * 4]; }
    void set(int x, int y, const uint8_t c[4]) {
        if (x >= 0 && y >= 0 && x < width && y < height) std::memcpy(at(x, y), c, 4);
    }
    void rect(int x0, int y0, int x1, int y1, const uint8_t c[4]) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) set(x, y, c);
    }
    // A glyph of the table scaled by sx x sy with its top-left ink at (x, y).
    void glyph(char ch, int x, int y, int sx, int sy, const uint8_t c[4]) {
        const uint8_t *rows = glyph_of(ch);
        int first, last;
        ink_columns(rows, &first, &last);
        for (int r = 0; r < 7; r++)
            for (int col = first; col <= last; col++)
                if (rows[r] & (0x10 >> col))
                    rect(x + (col - first) * sx, y + r * sy, x + (col - first + 1) * sx, y + (r + 1) * sy, c);
    }
    void text(const char *s, int x, int y, int sx, int sy, const uint8_t c[4]) {
        for (; *s; s++) {
            if (*s == ' ') {
                x += 4 * sx;
                continue;
            }
            int first, last;
            ink_columns(glyph_of(*s), &first, &last);
            glyph(*s, x, y, sx, sy, c);
            x += (last - first + 2) * sx;
        }
    }
};

bool write_png_rgba(const std::string &path, const picture &p) {
    return write_png_rgba8(path.c_str(), p.px.data(), p.width, p.height) != 0;
}

// An opaque picture through the project's RGB writer (which takes the bottom row first).
bool write_png_opaque(const std::string &path, const picture &p) {
    std::vector<uint8_t> rgb((size_t)p.width * p.height * 3);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const uint8_t *s = &p.px[((size_t)(p.height - 1 - y) * p.width + x) * 4];
            std::memcpy(&rgb[((size_t)y * p.width + x) * 3], s, 3);
        }
    return write_png_rgb8(path.c_str(), rgb.data(), p.width, p.height) != 0;
}

const uint8_t signal[4] = {255, 0, 255, 255};
const uint8_t clear_white[4] = {255, 255, 255, 0};
const uint8_t clear_black[4] = {0, 0, 0, 0};

// A font image: one band of cell_height rows per band_chars characters,
// cells as wide as each glyph's ink times sx plus two pads, a signal pixel at
// each cell start and one closing the band's last cell, and a closing band
// marker under the last band.
picture font_picture(const char *charset, int band_chars, int width, int height, int band_height, int sx, int sy,
                     int pad, const uint8_t background[4], const uint8_t ink[4]) {
    picture p(width, height, background);
    const int n = (int)std::strlen(charset);
    int band = 0, x = 0, in_band = 0;
    for (int i = 0; i < n; i++) {
        if (in_band == band_chars) {
            p.set(x, band * band_height, signal);  // closes the band's last cell
            band++, x = 0, in_band = 0;
        }
        const int top = band * band_height;
        int first, last;
        ink_columns(glyph_of(charset[i]), &first, &last);
        const int cell = (last - first + 1) * sx + 2 * pad;
        p.set(x, top, signal);
        p.glyph(charset[i], x + pad, top + (band_height - 7 * sy) / 2, sx, sy, ink);
        x += cell;
        in_band++;
    }
    p.set(x, band * band_height, signal);
    if ((band + 1) * band_height < height) p.set(0, (band + 1) * band_height, signal);
    return p;
}

bool write_fonts(const std::string &root) {
    std::string text;
    for (int c = '!'; c <= '~'; c++) text += (char)c;
    const uint8_t white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 255};
    // 512 x 128: bands of 32 rows holding 32, 32 and 30 cells, a fourth band unused.
    picture f = font_picture(text.c_str(), 32, 512, 128, 32, 2, 3, 2, clear_black, white);
    bool ok = write_png_rgba(root + "font.png", f);
    picture digits = font_picture("0123456789", 10, 576, 96, 96, 9, 11, 6, clear_white, black);
    ok &= write_png_rgba(root + "numbers.png", digits);
    picture condensed = font_picture("0123456789", 10, 320, 96, 96, 5, 11, 3, clear_white, black);
    ok &= write_png_rgba(root + "numbers-condensed.png", condensed);
    return ok;
}

void disc(picture &p, float cx, float cy, float r0, float r1, const uint8_t c[4]) {
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (d >= r0 && d < r1) p.set(x, y, c);
        }
}

void line(picture &p, float x0, float y0, float x1, float y1, int thickness, const uint8_t c[4]) {
    const int steps = (int)std::ceil(std::hypot(x1 - x0, y1 - y0)) + 1;
    for (int i = 0; i <= steps; i++) {
        const float t = (float)i / steps;
        const int x = (int)(x0 + (x1 - x0) * t), y = (int)(y0 + (y1 - y0) * t);
        p.rect(x - thickness / 2, y - thickness / 2, x - thickness / 2 + thickness, y - thickness / 2 + thickness, c);
    }
}

bool write_instruments(const std::string &root) {
    const uint8_t face[4] = {20, 20, 24, 230}, rim[4] = {200, 200, 210, 255}, mark[4] = {240, 240, 240, 255};
    const uint8_t red[4] = {220, 30, 20, 255}, yellow[4] = {250, 200, 20, 255};
    // Tachometer: a round dial with ticks every 1000 rpm over 270 degrees, red from 12.
    picture tach(256, 256, clear_black);
    disc(tach, 128, 128, 0, 120, face);
    disc(tach, 128, 128, 114, 124, rim);
    for (int k = 0; k <= 14; k++) {
        const float a = (float)(M_PI * (0.75 + 1.5 * k / 14.0));
        const float c = std::cos(a), s = std::sin(a);
        line(tach, 128 + 90 * c, 128 + 90 * s, 128 + 108 * c, 128 + 108 * s, 4, k >= 12 ? red : mark);
        if (k % 2 == 0) {
            const std::string n = std::to_string(k);
            tach.text(n.c_str(), (int)(128 + 72 * c) - 5 * (int)n.size(), (int)(128 + 72 * s) - 10, 2, 3, mark);
        }
    }
    tach.text("RPM", 112, 170, 2, 3, mark);
    bool ok = write_png_rgba(root + "tach.png", tach);

    // Shifter: the HUD's grid of gear tiles, the tile of gear g (the HUD's
    // rule) showing the digit g + 1 on a plate; the tiles no gear uses stay clear.
    const int shifter_side = 128;
    const uint8_t plate_rim[4] = {110, 110, 120, 255};  // darker than the digit
    picture shifter(shifter_side, shifter_side, clear_black);
    const int gear_count = (int)(sizeof(bike_info::gear_ratio) / sizeof(bike_info::gear_ratio[0]));
    for (int gear = 0; gear < gear_count; gear++) {
        int column, row;
        hud_gear_tile(gear, &column, &row);
        // The tile's whole pixels, kept off its edges so that filtering
        // never reaches a neighbour.
        const int x0 = (column * shifter_side + HUD_GEAR_GRID - 1) / HUD_GEAR_GRID + 3;
        const int x1 = (column + 1) * shifter_side / HUD_GEAR_GRID - 3;
        const int y0 = (row * shifter_side + HUD_GEAR_GRID - 1) / HUD_GEAR_GRID + 3;
        const int y1 = (row + 1) * shifter_side / HUD_GEAR_GRID - 3;
        shifter.rect(x0, y0, x1, y1, plate_rim);
        shifter.rect(x0 + 2, y0 + 2, x1 - 2, y1 - 2, face);
        const char digit = (char)('1' + gear);
        const int scale = 4;
        int first, last;
        ink_columns(glyph_of(digit), &first, &last);
        const int width = (last - first + 1) * scale, height = 7 * scale;
        shifter.glyph(digit, (x0 + x1 - width) / 2, (y0 + y1 - height) / 2, scale, scale, mark);
    }
    ok &= write_png_rgba(root + "shifter.png", shifter);

    // Pit board: a white board with a dark frame and room for the black lap
    // text, all inside the rows the board shows; the rows it hides stay plain.
    const uint8_t board[4] = {235, 235, 235, 255}, frame[4] = {16, 16, 16, 255};
    const int pit_width = 256, pit_height = 128, border = 6;
    const int top = (int)(HUD_PIT_BOARD_TOP_ROW * pit_height), bottom = (int)(HUD_PIT_BOARD_BOTTOM_ROW * pit_height);
    picture pit(pit_width, pit_height, board);
    pit.rect(0, top, pit_width, top + border, frame), pit.rect(0, bottom - border, pit_width, bottom, frame);
    pit.rect(0, top, border, bottom, frame), pit.rect(pit_width - border, top, pit_width, bottom, frame);
    // Beside the number and the lap line, left of the text column.
    pit.text("LAP", 14, top + border + 4, 4, 4, yellow);
    ok &= write_png_opaque(root + "pitboard.png", pit);

    // Title: a sky-to-earth gradient with the game's name.
    const uint8_t solid[4] = {0, 0, 0, 255};
    picture title(512, 256, solid);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512; x++) {
            uint8_t *px = title.at(x, y);
            const float t = y / 255.0f;
            const float hill = 170 + 20 * std::sin(x / 40.0f) + 10 * std::sin(x / 13.0f);
            if (y < hill)
                px[0] = (uint8_t)(40 + 60 * t), px[1] = (uint8_t)(120 + 80 * t), px[2] = (uint8_t)(220 - 40 * t);
            else
                px[0] = (uint8_t)(120 - 40 * t), px[1] = (uint8_t)(80 - 30 * t), px[2] = (uint8_t)(40 - 20 * t);
        }
    title.text("RUTVANE", 120, 60, 8, 8, frame);
    ok &= write_png_opaque(root + "title.png", title);
    return ok;
}

// The predictive format: each sample as its difference from the prediction
// made from the decoded left, upper and upper-left neighbours.
bool write_d7(std::string &out, const picture &p) {
    out += "D7\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            for (int c = 0; c < 4; c++) {
                auto s = [&](int xx, int yy) { return (int)p.px[((size_t)yy * p.width + xx) * 4 + c]; };
                int pred;
                if (x == 0 && y == 0)
                    pred = 0;
                else if (y == 0)
                    pred = s(x - 1, y);
                else if (x == 0)
                    pred = s(x, y - 1);
                else {
                    pred = s(x - 1, y) + s(x, y - 1) - s(x - 1, y - 1);
                    pred = pred < 0 ? 0 : (pred > 255 ? 255 : pred);
                }
                out += (char)(uint8_t)(s(x, y) - pred);
            }
    return true;
}

// Start lights, 64 x 32: red, red, then green, looping at 32 ticks per frame;
// two frames as PNG files, the green one embedded.
bool write_animation(const std::string &root) {
    const uint8_t dark[4] = {30, 30, 30, 255}, red[4] = {230, 20, 20, 255}, green[4] = {20, 220, 40, 255};
    picture frames[3] = {picture(64, 32, dark), picture(64, 32, dark), picture(64, 32, dark)};
    for (int k = 0; k < 3; k++) {
        const uint8_t *lit = k == 2 ? green : red;
        for (int lamp = 0; lamp < 3; lamp++) {
            const bool on = k == 2 || lamp <= k;
            disc(frames[k], 12.0f + 20 * lamp, 16, 0, 8, on ? lit : clear_black);
        }
    }
    bool ok = write_png_rgba(root + "anim/lights0.png", frames[0]);
    ok &= write_png_rgba(root + "anim/lights1.png", frames[1]);
    std::string seq = "ANIM1\n4 3 32 1\n0 1 2 2\nPNG @anim/lights0.png\nPNG @anim/lights1.png\n";
    write_d7(seq, frames[2]);
    ok &= datagen_write_text(root + "anim/lights.seq", seq);
    return ok;
}

}  // namespace

int gen_font_data(const std::string &root) {
    bool ok = write_fonts(root);
    ok &= write_instruments(root);
    ok &= write_animation(root);
    return ok ? 1 : 0;
}
