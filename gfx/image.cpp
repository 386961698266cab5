// Image readers and mip chains: the PPM, PGM and "D6"/"D7" decoders over data
// streams and the 2 x 2 reductions that fill a block's levels.
#include "gfx/image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "core/util.h"

int image_size_ok(int64_t width, int64_t height, int64_t max_area) {
    return width >= 1 && height >= 1 && width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE &&
           width * height <= max_area;
}

size_t mip_chain_texels(int width, int height) {
    size_t texels = 1;
    int64_t w = width, h = height;
    while (w * h > 1) {
        texels += (size_t)(w * h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return texels;
}

size_t mip_chain_bytes(int width, int height, int bytes_per_pixel) {
    return mip_chain_texels(width, height) * (size_t)bytes_per_pixel;
}

void mip_row_down_rgba(uint8_t *row, int length, int options) {
    uint8_t *out = row + (size_t)length * 4;
    int pairs = length / 2;
    if (pairs < 1) pairs = 1;  // a line of one pixel: nothing to pair (never asked for)
    if (length < 2) return;
    for (int i = 0; i < pairs; i++) {
        const uint8_t *a = row + (size_t)i * 8, *b = a + 4;
        int t = a[3] + b[3];
        uint8_t *o = out + (size_t)i * 4;
        if (options & MIP_MAX_ALPHA)
            o[3] = (uint8_t)(a[3] > b[3] ? a[3] : b[3]);
        else
            o[3] = (uint8_t)(t / 2);
        for (int c = 0; c < 3; c++) {
            if (t != 0 && t != 510)
                o[c] = (uint8_t)((a[c] * a[3] + b[c] * b[3]) / t);
            else
                o[c] = (uint8_t)((a[c] + b[c]) / 2);
        }
    }
}

void mip_level_down(uint8_t *level, int width, int height, int bytes_per_pixel, int options) {
    if (width <= 1 && height <= 1) return;
    const int bpp = bytes_per_pixel;
    uint8_t *out = level + (size_t)width * height * bpp;
    if (width > 1 && height > 1) {
        const int w2 = width / 2, h2 = height / 2;
        const size_t stride = (size_t)width * bpp;
        for (int y = 0; y < h2; y++) {
            const uint8_t *r0 = level + (size_t)(2 * y) * stride;
            const uint8_t *r1 = r0 + stride;
            uint8_t *o = out + (size_t)y * w2 * bpp;
            for (int x = 0; x < w2; x++, o += bpp) {
                const uint8_t *p0 = r0 + (size_t)(2 * x) * bpp, *p1 = p0 + bpp;
                const uint8_t *p2 = r1 + (size_t)(2 * x) * bpp, *p3 = p2 + bpp;
                if (bpp == 4) {
                    int a0 = p0[3], a1 = p1[3], a2 = p2[3], a3 = p3[3];
                    int t = a0 + a1 + a2 + a3;
                    if (options & MIP_MAX_ALPHA) {
                        int m = a0 > a1 ? a0 : a1;
                        m = m > a2 ? m : a2;
                        o[3] = (uint8_t)(m > a3 ? m : a3);
                    } else {
                        o[3] = (uint8_t)(t / 4);
                    }
                    for (int c = 0; c < 3; c++) {
                        if (t != 0 && t != 1020)
                            o[c] = (uint8_t)((p0[c] * a0 + p1[c] * a1 + p2[c] * a2 + p3[c] * a3) / t);
                        else
                            o[c] = (uint8_t)((p0[c] + p1[c] + p2[c] + p3[c]) / 4);
                    }
                } else {
                    for (int c = 0; c < bpp; c++) o[c] = (uint8_t)((p0[c] + p1[c] + p2[c] + p3[c]) / 4);
                }
            }
        }
        return;
    }
    // One pixel wide or high: halve the line by pairs.
    const int length = width > 1 ? width : height;
    if (bpp == 4) {
        mip_row_down_rgba(level, length, options);
        return;
    }
    for (int i = 0; i < length / 2; i++) {
        const uint8_t *a = level + (size_t)(2 * i) * bpp, *b = a + bpp;
        for (int c = 0; c < bpp; c++) out[(size_t)i * bpp + c] = (uint8_t)((a[c] + b[c]) / 2);
    }
}

void mip_chain_build(uint8_t *pixels, int width, int height, int bytes_per_pixel, int options) {
    uint8_t *level = pixels;
    int w = width, h = height;
    while (w > 1 || h > 1) {
        mip_level_down(level, w, h, bytes_per_pixel, options);
        level += (size_t)w * h * bytes_per_pixel;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

void mip_chain_rgb(uint8_t *pixels, int width, int height) { mip_chain_build(pixels, width, height, 3, 0); }

void mip_chain_rgba(uint8_t *pixels, int width, int height) { mip_chain_build(pixels, width, height, 4, 0); }

// A header number: comment lines are skipped first; -1 when there is none.
static int read_header_number(data_stream *stream) {
    char hash[2];
    while (stream_scanf(stream, " %1[#]%*[^\n]", hash) == 1) {}
    int value = -1;
    if (stream_scanf(stream, "%d", &value) != 1) return -1;
    return value;
}

// Reads width and height (and the maximum when asked); 1 when the block may
// be allocated: both sides usable and the area within the caller's bound.
static int read_image_header(data_stream *stream, int *width, int *height, int *maximum, int64_t max_area) {
    int w = read_header_number(stream);
    int h = read_header_number(stream);
    if (maximum) {
        int m = read_header_number(stream);
        if (m <= 0) return 0;  // a maximum of 0 has no meaning and would divide by zero
        *maximum = m;
    }
    if (!image_size_ok(w, h, max_area)) return 0;
    *width = w;
    *height = h;
    return 1;
}

static uint8_t scale_sample(int value, int maximum) {
    if (maximum == 255 || value < 0) return (uint8_t)value;
    int64_t scaled = (int64_t)value * 255 / maximum;
    return (uint8_t)(scaled > 255 ? 255 : scaled);
}

// The sample that stands for one missing from a text picture.
static const int MISSING_TEXT_SAMPLE = -1;
// The residual byte that stands for one missing from a "D6"/"D7" picture.
static const uint8_t MISSING_RESIDUAL = 255;

// A text sample: the number, MISSING_TEXT_SAMPLE when none can be read here,
// -2 at the end of the data.
static int read_text_sample(data_stream *stream) {
    char hash[2];
    while (stream_scanf(stream, " %1[#]%*[^\n]", hash) == 1) {}
    int value = MISSING_TEXT_SAMPLE;
    int r = stream_scanf(stream, "%d", &value);
    if (r == 1) return value;
    return r < 0 ? -2 : MISSING_TEXT_SAMPLE;
}

// Reads count samples into out: binary (one byte each, zeros where the data
// ends early) or text (a number that can't be read counts as -1, and so does
// every sample after the end of the data).
static void read_samples(data_stream *stream, uint8_t *out, size_t count, int binary, int maximum) {
    if (binary) {
        stream_getc(stream);  // the one separator byte
        std::memset(out, 0, count);
        size_t done = 0;
        while (done < count) {
            int got = stream_read(stream, out + done, (int)std::min<size_t>(count - done, 1 << 20));
            if (got <= 0) break;
            done += (size_t)got;
        }
        if (maximum != 255)
            for (size_t i = 0; i < done; i++) out[i] = scale_sample(out[i], maximum);
        return;
    }
    for (size_t i = 0; i < count; i++) {
        uint32_t before = stream_tell(stream);
        int value = read_text_sample(stream);
        // At the end, or stuck on a character no sample reading consumes: the
        // rest are all missing.
        if (value == -2 || (value == MISSING_TEXT_SAMPLE && stream_tell(stream) == before)) {
            std::memset(out + i, scale_sample(MISSING_TEXT_SAMPLE, maximum), count - i);
            return;
        }
        out[i] = scale_sample(value, maximum);
    }
}

uint8_t *read_ppm(const char *magic, data_stream *stream, int64_t max_area, int *width, int *height) {
    int w, h, maximum;
    if (!read_image_header(stream, &w, &h, &maximum, max_area)) return nullptr;
    uint8_t *pixels = static_cast<uint8_t *>(xmalloc(mip_chain_bytes(w, h, 3)));
    read_samples(stream, pixels, (size_t)w * h * 3, std::strcmp(magic, "P6") == 0, maximum);
    mip_chain_build(pixels, w, h, 3, 0);
    *width = w;
    *height = h;
    return pixels;
}

uint8_t *read_pgm(data_stream *stream, int64_t max_area, int *width, int *height) {
    char magic[16] = "";
    if (stream_scanf(stream, "%15s", magic) != 1) return nullptr;
    int binary = std::strcmp(magic, "P5") == 0;
    if (!binary && std::strcmp(magic, "P2") != 0) return nullptr;
    int w, h, maximum;
    if (!read_image_header(stream, &w, &h, &maximum, max_area)) return nullptr;
    uint8_t *pixels = static_cast<uint8_t *>(xmalloc((size_t)w * h));
    read_samples(stream, pixels, (size_t)w * h, binary, maximum);
    *width = w;
    *height = h;
    return pixels;
}

// The interior prediction: left + above - above-left, clamped to a byte.
static inline int predict_interior(int left, int above, int above_left) {
    int v = left + above - above_left;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

uint8_t *read_predictive_image(const char *magic, data_stream *stream, int bytes_per_pixel, int64_t max_area,
                               int *width, int *height) {
    int read_channels;
    if (std::strcmp(magic, "D6") == 0)
        read_channels = 3;
    else if (std::strcmp(magic, "D7") == 0)
        read_channels = 4;
    else
        return nullptr;
    int w, h;
    if (!read_image_header(stream, &w, &h, nullptr, max_area)) return nullptr;
    stream_getc(stream);  // the one separator byte
    const int bpp = bytes_per_pixel;
    uint8_t *out = static_cast<uint8_t *>(xmalloc(mip_chain_bytes(w, h, bpp)));
    std::vector<uint8_t> residuals((size_t)w * read_channels);
    for (int y = 0; y < h; y++) {
        int got = stream_read(stream, residuals.data(), (int)residuals.size());
        if (got < 0) got = 0;
        std::memset(residuals.data() + got, MISSING_RESIDUAL, residuals.size() - (size_t)got);
        // Predicted from the stored neighbours of the same channel: nothing
        // for the first pixel, the left one in the first row, the one above
        // in the first column.
        const uint8_t *r = residuals.data();
        uint8_t *o = out + (size_t)y * w * bpp;
        const uint8_t *u = y > 0 ? o - (size_t)w * bpp : o;  // the row above (unused in the first)
        const int channels = read_channels < bpp ? read_channels : bpp;
        for (int c = 0; c < channels; c++) o[c] = (uint8_t)((y == 0 ? 0 : u[c]) + r[c]);
        for (int x = 1; x < w; x++) {
            r += read_channels;
            o += bpp;
            u += bpp;
            if (y == 0)
                for (int c = 0; c < channels; c++) o[c] = (uint8_t)(o[c - bpp] + r[c]);
            else
                for (int c = 0; c < channels; c++)
                    o[c] = (uint8_t)(predict_interior(o[c - bpp], u[c], u[c - bpp]) + r[c]);
        }
        if (bpp == 4 && read_channels == 3)
            for (uint8_t *a = out + (size_t)y * w * bpp + 3; a < out + (size_t)(y + 1) * w * bpp; a += 4) *a = 255;
    }
    mip_chain_build(out, w, h, bpp, 0);
    *width = w;
    *height = h;
    return out;
}

uint8_t *image_read_stream(data_stream *stream, int64_t max_area, int *width, int *height) {
    char magic[16] = "";
    if (stream_scanf(stream, "%15s", magic) != 1) return nullptr;
    if (!std::strcmp(magic, "P3") || !std::strcmp(magic, "P6")) return read_ppm(magic, stream, max_area, width, height);
    if (!std::strcmp(magic, "D6") || !std::strcmp(magic, "D7"))
        return read_predictive_image(magic, stream, 3, max_area, width, height);
    return nullptr;
}
