// Bitmap fonts and text against the generated fonts: cells found by signal
// pixels, layout widths, colour escapes, batches, alignment, drawn text, and
// digits rendered into number-plate pictures.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "support/gl_context.h"
#include "support/test_support.h"

namespace {

using rvtest::console_text;

// What the glyph batches carried: per glyph its colour and its lower-left
// corner, and per batch its size and the modelview translation.
struct glyph_record {
    float colour[4];
    float x, y, width;
};
struct batch_record {
    int count;
    float translate_x, translate_y;
};
std::vector<glyph_record> glyphs;
std::vector<batch_record> batches;

void observe(int count, const float *vertices, const float *, const uint32_t *indices, const float *colours) {
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    batches.push_back({count, m[12], m[13]});
    for (int g = 0; g < count; g++) {
        glyph_record r;
        std::memcpy(r.colour, colours + 16 * g, sizeof r.colour);
        r.x = vertices[12 * g + 6];  // corner 2: (x, y)
        r.y = vertices[12 * g + 7];
        r.width = vertices[12 * g + 3] - vertices[12 * g];
        glyphs.push_back(r);
        const uint32_t expected[6] = {2, 1, 0, 2, 3, 1};
        for (int k = 0; k < 6; k++) EXPECT_EQ(indices[6 * g + k], 4 * (uint32_t)g + expected[k]);
    }
}

struct font_fixture : ::testing::Test {
    rvtest::temp_dir home;
    rvtest::gl_context *gl = nullptr;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        gl = new rvtest::gl_context(256, 64);
        ASSERT_TRUE(gl->ok()) << gl->error;
        gl_probe();
        fonts_load();
        ASSERT_NE(font_text.texture, 0u);
        glyphs.clear();
        batches.clear();
        text_batch_observer = observe;
    }
    void TearDown() override {
        text_batch_observer = nullptr;
        delete gl;
    }
};

// Advances of the generated text font: cells are 2 px per ink column plus
// 4 px of padding, 32 px high. "a", "b", "c", "d" have 5 columns, ":" 2, "-" 3.
const float five = 14 / 32.0f, two = 8 / 32.0f, space = 10 / 32.0f;

TEST_F(font_fixture, generated_text_font_cells_run_band_by_band) {
    // 94 characters in bands of 32, 32 and 30 cells, 32 of 128 rows each.
    for (int c = '!'; c <= '~'; c++) {
        const int i = c - '!';
        const float *cell = font_text.cells[c];
        SCOPED_TRACE(std::string(1, (char)c));
        EXPECT_FLOAT_EQ(cell[1], (i / 32) * 0.25f);
        EXPECT_FLOAT_EQ(cell[3], (i / 32) * 0.25f + 0.25f);
        if (i % 32 == 0)
            EXPECT_FLOAT_EQ(cell[0], 0);
        else
            EXPECT_FLOAT_EQ(cell[0], font_text.cells[c - 1][2]);  // cells follow each other
        EXPECT_FLOAT_EQ(font_text.advances[c], (cell[2] - cell[0]) * 512 / 32);
    }
    EXPECT_FLOAT_EQ(font_text.advances[(int)'a'], five);
    EXPECT_FLOAT_EQ(font_text.advances[(int)':'], two);
    EXPECT_FLOAT_EQ(font_text.advances[(int)' '], space);  // the space takes the advance of "-"
    EXPECT_FLOAT_EQ(font_text.advances[200], 2 / 3.0f);    // no cell
    EXPECT_FLOAT_EQ(font_text.cells[200][2], 0);
    // The digit fonts keep their pixels, with the signal pixels erased.
    ASSERT_NE(font_digits.pixels, nullptr);
    ASSERT_NE(font_digits_condensed.pixels, nullptr);
    EXPECT_EQ(font_text.pixels, nullptr);
    for (int x = 0; x < font_digits.width; x++) {
        const uint8_t *p = font_digits.pixels + 4 * x;
        EXPECT_FALSE(p[0] == 255 && p[1] == 0 && p[2] == 255) << x;
    }
    EXPECT_EQ(font_digits.pixels[3], 0);
}

TEST(font_unloaded, measures_with_two_thirds_and_draws_nothing) {
    EXPECT_FLOAT_EQ(text_width("ab"), 4 / 3.0f);
    text_batch_observer = observe;
    batches.clear();
    text_draw_white("ab");  // no texture: nothing drawn (and no context needed)
    text_batch_observer = nullptr;
    EXPECT_TRUE(batches.empty());
    std::vector<uint8_t> px(16 * 16 * 4, 9);
    text_render_digits(px.data(), 16, 16, 1, 1, 1, 1, "12");  // no digit font: plate untouched
    EXPECT_EQ(px, std::vector<uint8_t>(16 * 16 * 4, 9));
}

// A small font image with three bands of 2, 2 and 1 cells: a sixth
// character wraps to the first cell.
TEST_F(font_fixture, cells_wrap_to_the_first_band_when_the_bands_run_out) {
    const int w = 16, h = 12;
    std::vector<uint8_t> px((size_t)w * h * 4, 0);
    auto set = [&](int x, int y) {
        uint8_t *p = &px[((size_t)y * w + x) * 4];
        p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
    };
    // Band rows 0, 4, 8; markers at the cell starts and closing markers.
    for (int x : {0, 4, 10}) set(x, 0);
    for (int x : {0, 6, 12}) set(x, 4);
    for (int x : {0, 8}) set(x, 8);
    std::string out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_set_write_fn(
        p, &out,
        [](png_structp s, png_bytep d, png_size_t n) {
            static_cast<std::string *>(png_get_io_ptr(s))->append((const char *)d, n);
        },
        [](png_structp) {});
    png_set_IHDR(p, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; y++) rows[y] = &px[(size_t)y * w * 4];
    png_set_rows(p, info, rows.data());
    png_write_png(p, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&p, &info);
    ASSERT_TRUE(rvtest::write_file(home.file("small.png"), out));

    font f;
    ASSERT_EQ(font_load(&f, home.file("small.png").c_str(), "ABCDEF"), 1);
    struct cell_case {
        char c;
        int left, top, right, bottom;
    } cases[] = {{'A', 0, 0, 4, 4},  {'B', 4, 0, 10, 4}, {'C', 0, 4, 6, 8},
                 {'D', 6, 4, 12, 8}, {'E', 0, 8, 8, 12}, {'F', 0, 0, 4, 4}};
    for (const cell_case &c : cases) {
        const float *cell = f.cells[(unsigned char)c.c];
        EXPECT_FLOAT_EQ(cell[0], c.left / 16.0f) << c.c;
        EXPECT_FLOAT_EQ(cell[1], c.top / 12.0f) << c.c;
        EXPECT_FLOAT_EQ(cell[2], c.right / 16.0f) << c.c;
        EXPECT_FLOAT_EQ(cell[3], c.bottom / 12.0f) << c.c;
        EXPECT_FLOAT_EQ(f.advances[(unsigned char)c.c], (float)(c.right - c.left) / (c.bottom - c.top)) << c.c;
    }
    // Every signal pixel is erased to transparent white, the corner too.
    for (int y : {0, 4, 8})
        for (int x = 0; x < w; x++) {
            const uint8_t *q = f.pixels + ((size_t)y * w + x) * 4;
            EXPECT_FALSE(q[0] == 255 && q[1] == 0 && q[2] == 255 && q[3] == 255) << x << "," << y;
        }
    EXPECT_EQ(f.pixels[3], 0);
    EXPECT_EQ(f.pixels[0], 255);
    std::free(f.pixels);

    font missing;
    EXPECT_EQ(font_load(&missing, "@no/such-font.png", "0"), 0);
    EXPECT_NE(console_text().find("Can't open font '@no/such-font.png'"), std::string::npos);
    EXPECT_FLOAT_EQ(missing.advances[(int)'0'], 2 / 3.0f);
    EXPECT_EQ(missing.pixels, nullptr);
}

TEST_F(font_fixture, text_width_measures_the_last_line) {
    const float tab = 8 * space;
    struct width_case {
        const char *text;
        float width;
    } cases[] = {
        {"", 0},
        {"ab", 2 * five},
        {"a b", 2 * five + space},
        {"::", 2 * two},
        {"ab\ncd", 2 * five},  // the second line
        {"abcd\r:", two},
        {"\x1b[1;31mab\x1b[0m", 2 * five},  // escapes take no room
        {"a\x1b[3", five},                  // ends inside a sequence
        {"a\tb", tab + five},               // to the next stop above x
        {"\t", tab},
        {"\t\t", 2 * tab},        // from a stop to the next one
        {"abcdabcd\t", 2 * tab},  // from 3.5 to the stop at 5
    };
    for (const width_case &c : cases) EXPECT_FLOAT_EQ(text_width(c.text), c.width) << c.text;
}

struct colour_case {
    const char *what;
    const char *text;
    int flags;
    std::vector<std::vector<float>> colours;  // per glyph, rgb
};

TEST_F(font_fixture, escapes_colour_the_glyphs) {
    const float r = 0.2f, g = 0.4f, b = 0.6f;
    const std::vector<float> given = {r, g, b}, dark_red = {0.75f, 0, 0}, bright_red = {1, 0, 0};
    const colour_case cases[] = {
        {"a word in palette red, the rest in the given colour",
         "A\x1b[31mBC\x1b[0mD",
         16,
         {given, dark_red, dark_red, given}},
        {"bold palette red", "\x1b[1;31mB", 16, {bright_red}},
        {"bold brightens the given colour", "A\x1b[1mB\x1b[22mC", 16, {given, {0.45f, 0.65f, 0.85f}, given}},
        {"no parameters reset", "\x1b[32mA\x1b[mB", 16, {{0, 0.75f, 0}, given}},
        {"shadow: foreground ignored, background taken, then 0 lets foreground in",
         "A\x1b[31mB\x1b[41mC\x1b[0mD\x1b[32mE",
         48,
         {given, given, dark_red, given, {0, 0.75f, 0}}},
        {"raw: escapes skipped, not applied", "\x1b[31mA\x1b[1mB", 16 | 64, {given, given}},
        {"other sequences are skipped",
         "A\x1b[2JB\x1b"
         "(BC",
         16,
         {given, given, given}},
    };
    for (const colour_case &c : cases) {
        SCOPED_TRACE(c.what);
        glyphs.clear();
        text_draw_ex(r, g, b, 0.5f, c.text, c.flags);
        ASSERT_EQ(glyphs.size(), c.colours.size());
        for (size_t i = 0; i < glyphs.size(); i++) {
            for (int k = 0; k < 3; k++) EXPECT_NEAR(glyphs[i].colour[k], c.colours[i][k], 1e-6) << i << "," << k;
            EXPECT_FLOAT_EQ(glyphs[i].colour[3], 0.5f);
        }
    }
}

TEST_F(font_fixture, glyphs_are_laid_out_in_lines_and_batches_of_256) {
    text_draw_white("ab c\nd\te");
    ASSERT_EQ(glyphs.size(), 5u);
    const float expected[5][3] = {
        {0, 0, five}, {five, 0, five}, {2 * five + space, 0, five}, {0, -1, five}, {8 * space, -1, five}};
    for (int i = 0; i < 5; i++) {
        EXPECT_FLOAT_EQ(glyphs[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(glyphs[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(glyphs[i].width, expected[i][2]) << i;
    }
    batches.clear();
    text_draw_white(std::string(300, 'x').c_str());
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].count, 256);
    EXPECT_EQ(batches[1].count, 44);
    batches.clear();
    text_draw_white(" \t\n ");  // white space only: nothing at all
    EXPECT_TRUE(batches.empty());
}

TEST_F(font_fixture, aligned_and_shadowed_text_is_placed_by_its_last_line) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    text_draw_centred(1, 1, 1, 1, 2, 10, "zz\nab");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_FLOAT_EQ(batches[0].translate_x, 2 + (8 - 2 * five) / 2);

    batches.clear();
    glyphs.clear();
    text_draw_right_shadowed(0.3f, 0.6f, 0.9f, 0.8f, 10, "ab");
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_FLOAT_EQ(batches[0].translate_x, 10 - 2 * five + 1 / 16.0f);  // the shadow first
    EXPECT_FLOAT_EQ(batches[0].translate_y, -1 / 16.0f);
    EXPECT_FLOAT_EQ(batches[1].translate_x, 10 - 2 * five);
    EXPECT_FLOAT_EQ(batches[1].translate_y, 0);
    EXPECT_FLOAT_EQ(glyphs[0].colour[0], 0);
    EXPECT_FLOAT_EQ(glyphs[0].colour[3], 0.4f);  // half the alpha
    EXPECT_FLOAT_EQ(glyphs[2].colour[1], 0.6f);
    // The matrix is back where it was.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 0);

    glyphs.clear();
    text_draw_grey_shadowed("a");
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(glyphs[0].colour[3], 0.5f);
    EXPECT_FLOAT_EQ(glyphs[1].colour[0], 0.75f);
    EXPECT_FLOAT_EQ(glyphs[1].colour[3], 1);
}

TEST_F(font_fixture, drawn_text_lands_where_it_is_placed) {
    text_batch_observer = nullptr;
    glViewport(0, 0, 256, 64);
    glClearColor(0, 0, 0.3f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 8, 0, 2, -1, 1);  // 8 x 2 line units: one unit is 32 pixels
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 0.5f, 0);
    text_draw_shadowed(1, 1, 0, 1, "Rutvane 450");
    const std::vector<uint8_t> px = gl->read_pixels_rgb();
    ASSERT_TRUE(gl->save_png(rvtest::render_output_path("text.png")));
    const uint8_t background[3] = {0, 0, 76};
    int box[4];
    ASSERT_TRUE(rvtest::content_box(px, 256, 64, background, 10, box));
    // The line starts at x = 1 unit, sits between y = 0.5 and 1.5 units.
    EXPECT_NEAR(box[0], 32 + 2, 2);  // the "R" has 2 px of padding at this size
    EXPECT_NEAR(box[2], 32 + 32 * text_width("Rutvane 450"), 6);
    EXPECT_GE(box[1], 14);
    EXPECT_LE(box[3], 50);
    // Yellow ink somewhere.
    bool yellow = false;
    for (size_t i = 0; i < px.size(); i += 3)
        if (px[i] > 240 && px[i + 1] > 240 && px[i + 2] < 10) yellow = true;
    EXPECT_TRUE(yellow);
}

// Digits drawn into a plate picture of 128 x 128, transparent white.
struct plate {
    int width, height;
    std::vector<uint8_t> px;
    plate(int w, int h, uint8_t a = 0) : width(w), height(h), px((size_t)w * h * 4, 255) {
        for (size_t i = 3; i < px.size(); i += 4) px[i] = a;
    }
    const uint8_t *at(int x, int y) const { return &px[((size_t)y * width + x) * 4]; }
    // Box (x0, y0, x1, y1) of every texel with alpha.
    std::vector<int> ink_box() const {
        std::vector<int> b = {width, height, 0, 0};
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if (at(x, y)[3] != 0) {
                    b[0] = std::min(b[0], x), b[1] = std::min(b[1], y);
                    b[2] = std::max(b[2], x + 1), b[3] = std::max(b[3], y + 1);
                }
        return b;
    }
};

TEST_F(font_fixture, digits_are_drawn_centred_into_plates) {
    // Digit cells: 9 px per ink column plus 12, 96 rows with 77 rows of ink
    // from row 9; condensed 5 px per column plus 6. "1" has 3 columns, the
    // others 5.
    struct plate_case {
        const char *text;
        int width;
        std::vector<int> box;
    } cases[] = {
        // W = 39 + 57 = 96 fits 128 * 9 / 8: x from 64 - 48 = 16, ink from 16 + 6.
        {"12", 128, {22, 25, 16 + 39 + 6 + 45, 25 + 77}},
        // W = 39 + 57 + 57 = 153 > 144: the condensed digits, W = 21 + 31 + 31 = 83, x from 23.
        {"123", 128, {23 + 3, 25, 23 + 21 + 31 + 3 + 25, 25 + 77}},
        // Escapes are not skipped when drawing: ESC has no cell and draws nothing.
        {"\x1bm7", 128, {64 - 28 + 6, 25, 64 - 28 + 6 + 45, 25 + 77}},
    };
    for (const plate_case &c : cases) {
        plate p(c.width, 128);
        text_render_digits(p.px.data(), p.width, p.height, 1, 1, 1, 1, c.text);
        EXPECT_EQ(p.ink_box(), c.box) << c.text;
        // Ink is black and opaque; untouched texels keep their transparent white.
        int inked = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
                if (p.at(x, y)[3]) {
                    inked++;
                    EXPECT_EQ(p.at(x, y)[3], 255);
                    EXPECT_EQ(p.at(x, y)[0], 0);
                }
        EXPECT_GT(inked, 500) << c.text;
        const uint8_t *corner = p.at(0, 0);
        EXPECT_EQ(corner[0], 255);
        EXPECT_EQ(corner[3], 0);
    }
    // Half alpha onto opaque white in red: R = 255 (1 - 0.5) + 0 = 127, A = 255 (0.25 + 0.5) = 191.
    plate opaque(128, 128, 255);
    text_render_digits(opaque.px.data(), 128, 128, 1, 0, 0, 0.5f, "8");
    const std::vector<int> box = opaque.ink_box();
    bool found = false;
    for (int y = 0; y < 128 && !found; y++)
        for (int x = 0; x < 128 && !found; x++)
            if (opaque.at(x, y)[3] == 191) {
                found = true;
                EXPECT_EQ(opaque.at(x, y)[0], 127);
                EXPECT_EQ(opaque.at(x, y)[1], 127);
            }
    EXPECT_TRUE(found);
    (void)box;
    // Far too wide for a small picture: clipped at both sides, nothing written outside.
    std::vector<uint8_t> guarded(4 * (32 * 32 + 64), 7);
    text_render_digits(guarded.data() + 128, 32, 32, 1, 1, 1, 1, "88888888");
    for (int i = 0; i < 128; i++) {
        EXPECT_EQ(guarded[i], 7);
        EXPECT_EQ(guarded[guarded.size() - 1 - i], 7);
    }
}

}  // namespace
