// An 8-bit RGB or RGBA PNG, top row first, optionally with one "Comment"
// text chunk (the texture loader reads such chunks as settings).
#include <png.h>

#include <vector>

#include "datagen.h"

bool datagen_write_png(const std::string &path, const uint8_t *pixels, int w, int h, int channels, const char *text) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here with a nonzero setjmp result. A failed info
    // struct shares this exit, so info may be null.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    // The encoded bytes gather in memory and the flush callback has nothing to do. The file is
    // opened only after encoding succeeds, so a libpng error leaves an existing one untouched.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + n);
        },
        [](png_structp) {});
    // Every count but 4 is declared RGB, yet the row stride uses channels as given, so pass 3 or
    // 4.
    png_set_IHDR(png, info, w, h, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text chunk{};
    if (text) {
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = const_cast<char *>("Comment");
        chunk.text = const_cast<char *>(text);
        png_set_text(png, info, &chunk, 1);
    }
    std::vector<png_bytep> rows(h);
    // Rows point into the caller's tightly packed pixels: at w = 8 with 3 channels, row 2 starts
    // at byte 48.
    for (int y = 0; y < h; y++) rows[y] = const_cast<png_bytep>(pixels + (size_t)y * w * channels);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return datagen_write_file(path, bytes.data(), bytes.size());
}
