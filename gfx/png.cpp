// PNG coding through libpng. Every libpng call sequence lives in a plain
// function that does its own setjmp and touches only memory reached through
// its job record, so the error jump never crosses C++ objects.
#include "gfx/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "core/util.h"
#include "gfx/image.h"

// ---- Callbacks over data streams ---------------------------------------

// A short read is an error to libpng: it must never decode what was not read.
static void png_read_callback(png_structp png, png_bytep bytes, png_size_t count) {
    data_stream *stream = static_cast<data_stream *>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < count) {
        // The stream takes an int count, so a larger request is split into pieces of at most
        // 0x40000000 bytes.
        int chunk = count - done > 0x40000000 ? 0x40000000 : (int)(count - done);
        int got = stream_read(stream, bytes + done, chunk);
        // png_error does not return: it jumps to the setjmp in png_read_run. So a zero or negative
        // count neither loops forever nor reaches the addition below.
        if (got <= 0) png_error(png, "Read error: the file ends early");
        done += (size_t)got;
    }
}

// Unlike reading, where a short count is retried, a piece that is not written whole counts as
// failure and jumps to the setjmp in png_write_run.
static void png_write_callback(png_structp png, png_bytep bytes, png_size_t count) {
    data_stream *stream = static_cast<data_stream *>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < count) {
        int chunk = count - done > 0x40000000 ? 0x40000000 : (int)(count - done);
        int put = stream_write(stream, bytes + done, chunk);
        if (put != chunk) png_error(png, "Write error");
        done += (size_t)put;
    }
}

static void png_flush_callback(png_structp png) {
    data_stream *stream = static_cast<data_stream *>(png_get_io_ptr(png));
    if (stream_flush(stream) != 0) png_error(png, "Write error while flushing");
}

// ---- Reading -------------------------------------------------------------

enum png_read_kind { PNG_READ_TEXTURE, PNG_READ_GRAY16 };

// The record belongs to the caller of png_read_run and must start zeroed. What is allocated after
// setjmp is kept here and not in locals, whose values would be indeterminate after the jump.
struct png_read_job {
    data_stream *stream;
    const char *name;  // for the refusal of a picture that is too large
    int64_t max_area;  // the caller's largest width x height
    png_read_kind kind;
    png_structp png;
    png_infop info, end_info;
    png_bytep *rows;
    // For a texture this has room for the whole mip chain, with only the first level filled by the
    // read; for 16-bit grey it is just the samples.
    uint8_t *pixels;  // the result block
    int width, height, bytes_per_pixel;
    // Null when the picture has no text.
    char *text;  // the text chunks, before and after the image data
};

// Grows the string in place and ends it with a zero; "more" needs no terminator of its own. The
// old length comes from strlen, so after a piece that contains a zero byte, the next append starts
// at that zero.
static void append_text(char **text, const char *more, size_t length) {
    size_t old = *text ? std::strlen(*text) : 0;
    char *joined = static_cast<char *>(xrealloc(*text, old + length + 1));
    std::memcpy(joined + old, more, length);
    joined[old + length] = 0;
    *text = joined;
}

// Copies the text, because the chunks belong to libpng and go when its structs are destroyed.
// Successive chunks are joined with nothing between them.
static void collect_text(png_read_job *job, png_infop info) {
    png_textp chunks = nullptr;
    int count = 0;
    if (png_get_text(job->png, info, &chunks, &count) > 0)
        for (int i = 0; i < count; i++)
            if (chunks[i].text) append_text(&job->text, chunks[i].text, std::strlen(chunks[i].text));
}

// 1 on success; on failure everything libpng and the job allocated is freed.
static int png_read_run(png_read_job *job) {
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!job->png) return 0;
    job->info = png_create_info_struct(job->png);
    job->end_info = png_create_info_struct(job->png);
    if (!job->info || !job->end_info) {
        png_destroy_read_struct(&job->png, &job->info, &job->end_info);
        return 0;
    }
    // Errors raised by libpng or by the png_error calls below arrive here. Pointers not yet
    // allocated are still null, which free accepts, and those freed are cleared so that the caller
    // can't free them twice.
    if (setjmp(png_jmpbuf(job->png))) {
        png_destroy_read_struct(&job->png, &job->info, &job->end_info);
        std::free(job->rows);
        std::free(job->pixels);
        std::free(job->text);
        job->rows = nullptr;
        job->pixels = nullptr;
        job->text = nullptr;
        return 0;
    }
    png_set_read_fn(job->png, job->stream, png_read_callback);
    // open_png has already consumed the eight signature bytes, so libpng must not look for them
    // again.
    png_set_sig_bytes(job->png, 8);
    png_read_info(job->png, job->info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(job->png, job->info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
    if (!image_size_ok(w, h, job->max_area)) {
        console_printf("Picture '%.900s' is too large (%ux%u)", job->name, (unsigned)w, (unsigned)h);
        png_error(job->png, "Image too large");
    }
    // The compressed rows must fit in what is left of the file (deflate's
    // largest expansion is 1032 to 1) before the block is allocated.
    int64_t raw_bytes = (int64_t)h * (1 + (int64_t)png_get_rowbytes(job->png, job->info));
    // With 1000 bytes left, at most 1,032,000 + 65,536 = 1,097,536 raw bytes are accepted.
    if (raw_bytes > stream_bytes_left(job->stream) * 1032 + 65536)
        png_error(job->png, "Image data too short for its size");
    const bool transparency = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
    size_t row_bytes, block_bytes;
    // Whatever the file's format, a texture comes out as 8-bit RGB, or RGBA when it has an alpha
    // channel or a transparency entry. A 4-bit grey picture, for example, is expanded to 8 bits
    // and then to three equal channels.
    if (job->kind == PNG_READ_TEXTURE) {
        job->bytes_per_pixel = (colour & PNG_COLOR_MASK_ALPHA) || transparency ? 4 : 3;
        if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
        if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
        if (transparency) png_set_tRNS_to_alpha(job->png);
        if (depth == 16) png_set_strip_16(job->png);
        if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(job->png);
        row_bytes = (size_t)w * job->bytes_per_pixel;
        // Room for the smaller levels is taken now, so that mip_chain_build can later fill them in
        // the same block.
        block_bytes = mip_chain_bytes((int)w, (int)h, job->bytes_per_pixel);
    } else {
        job->bytes_per_pixel = 2;
        if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
        if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
        // PNG stores 16-bit samples high byte first; the swap gives the low-byte-first order of a
        // little-endian machine.
        if (depth == 16) png_set_swap(job->png);
        if ((colour & PNG_COLOR_MASK_ALPHA) || transparency) png_set_strip_alpha(job->png);
        // Palette pictures carry the colour bit too, so they also pass through here after becoming
        // RGB. The 1 asks for a silent conversion, and the negative weights select libpng's
        // defaults.
        if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(job->png, 1, -1, -1);
        row_bytes = (size_t)w * 2;
        block_bytes = row_bytes * h;
    }
    png_set_interlace_handling(job->png);
    // From here on the row size and bit depth that libpng reports describe the converted output,
    // which both checks below rely on.
    png_read_update_info(job->png, job->info);
    // libpng writes whole rows through the row pointers, so a row longer than planned would run
    // into the next one or past the block.
    if (png_get_rowbytes(job->png, job->info) > row_bytes) png_error(job->png, "Unexpected row size");
    job->pixels = static_cast<uint8_t *>(std::calloc(block_bytes, 1));
    job->rows = static_cast<png_bytep *>(std::calloc(h, sizeof(png_bytep)));
    if (!job->pixels || !job->rows) png_error(job->png, "Out of memory");
    for (png_uint_32 y = 0; y < h; y++) job->rows[y] = job->pixels + (size_t)y * row_bytes;
    png_read_image(job->png, job->rows);
    // Also reads the chunks after the image data, so text placed there is found through end_info.
    png_read_end(job->png, job->end_info);
    if (job->kind == PNG_READ_TEXTURE) {
        collect_text(job, job->info);
        collect_text(job, job->end_info);
    }
    if (job->kind == PNG_READ_GRAY16 && png_get_bit_depth(job->png, job->info) < 16) {
        // 8-bit samples widen in place from the end of each row: v becomes v * 257.
        for (png_uint_32 y = 0; y < h; y++) {
            uint8_t *row = job->rows[y];
            // Going right to left keeps unread samples intact: sample 2 goes to bytes 4 and 5, and
            // sample 1 to bytes 2 and 3. From the left, writing sample 0 would destroy sample 1. A
            // value of 128 becomes 32896, and with both bytes equal the byte order doesn't matter.
            for (png_uint_32 x = w; x-- > 0;) {
                uint8_t v = row[x];
                row[2 * x] = v;
                row[2 * x + 1] = v;
            }
        }
    }
    // Only libpng's structs and the row pointers go; the pixels and text pass to the caller.
    png_destroy_read_struct(&job->png, &job->info, &job->end_info);
    std::free(job->rows);
    job->rows = nullptr;
    job->width = (int)w;
    job->height = (int)h;
    return 1;
}

// Returns a stream placed just after the signature, or null, with the stream closed, if the file
// is not a PNG.
static data_stream *open_png(const char *name) {
    data_stream *stream = stream_open(name, "rb");
    if (!stream) return nullptr;
    png_byte signature[8];
    if (stream_read(stream, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        stream_close(stream);
        return nullptr;
    }
    return stream;
}

// Opens and reads the picture "name" of at most max_area pixels into a fresh
// job; 1 with the job's result filled, 0 with nothing left to free.
static int png_read_file(png_read_job *job, const char *name, int64_t max_area, png_read_kind kind) {
    *job = png_read_job{};
    data_stream *stream = open_png(name);
    if (!stream) return 0;
    job->stream = stream;
    job->name = name;
    job->max_area = max_area;
    job->kind = kind;
    int ok = png_read_run(job);
    // Closed on success and failure alike, since png_read_run never closes it.
    stream_close(stream);
    job->stream = nullptr;
    return ok;
}

// The whole companion file "<name>.info", or nothing when there is none.
static void append_companion(char **text, const char *name) {
    size_t length = std::strlen(name);
    // Six more bytes: five for ".info" and one for its terminator, which the second memcpy brings
    // along.
    char *info_name = static_cast<char *>(xmalloc(length + 6));
    std::memcpy(info_name, name, length);
    std::memcpy(info_name + length, ".info", 6);
    data_stream *stream = stream_open(info_name, "rb");
    std::free(info_name);
    if (!stream) return;
    char piece[1024];
    int got;
    bool any = false;
    while ((got = stream_read(stream, piece, (int)sizeof piece)) > 0) {
        append_text(text, piece, (size_t)got);
        any = true;
    }
    // An empty companion file yields an empty string and not null, so the caller can tell it from
    // having no information at all.
    if (!any && !*text) append_text(text, "", 0);
    stream_close(stream);
}

// Rebuilds a "[mip_custom]" picture (W x 3D/2 holding all levels) as a chain of
// W x D; 0 when the picture can't hold the levels.
static int unpack_custom_mips(uint8_t **pixels, int width, int *height, int bpp) {
    const int picture_h = *height;
    // A height of 6 gives a first level 4 high; a height of 5 is refused, because 10 is not
    // divisible by 3.
    if ((2 * picture_h) % 3 != 0) return 0;
    const int d0 = 2 * picture_h / 3;
    if (d0 < 1) return 0;
    uint8_t *chain = static_cast<uint8_t *>(xmalloc(mip_chain_bytes(width, d0, bpp)));
    uint8_t *out = chain;
    int w = width, d = d0, row = 0, col = 0;
    for (;;) {
        // Checked before each copy, so nothing outside the picture is read. On refusal only the
        // new chain is freed, and the caller's pixels and height stay as they were.
        if (row + d > picture_h || col + w > width) {
            std::free(chain);
            return 0;
        }
        for (int y = 0; y < d; y++) {
            std::memcpy(out, *pixels + ((size_t)(row + y) * width + col) * bpp, (size_t)w * bpp);
            out += (size_t)w * bpp;
        }
        if (w == 1 && d == 1) break;
        // The next level goes below the current one while rows remain, otherwise to its right. In
        // a picture 4 wide and 6 high, the 4x4 level is at row 0, the 2x2 level at row 4, column
        // 0, and the 1x1 level at row 4, column 2.
        if (row + d < picture_h)
            row += d;
        else
            col += w;
        w = w > 1 ? w / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    // The chain replaces the picture only once all levels have been copied.
    std::free(*pixels);
    *pixels = chain;
    *height = d0;
    return 1;
}

// On success the caller owns the pixel block, which holds the whole mip chain, and the text in
// *info, which may be null. On failure the outputs are left untouched.
int read_png_with_info(const char *name, int64_t max_area, uint8_t **pixels, int *width, int *height,
                       int *bytes_per_pixel, char **info) {
    png_read_job job;
    if (!png_read_file(&job, name, max_area, PNG_READ_TEXTURE)) return 0;
    append_companion(&job.text, name);
    int w = job.width, h = job.height, bpp = job.bytes_per_pixel;
    uint8_t *block = job.pixels;
    const char *text = job.text ? job.text : "";
    bool custom = std::strstr(text, "[mip_custom]") != nullptr;
    int options = std::strstr(text, "[mip_max_alpha]") ? MIP_MAX_ALPHA : 0;
    // If the unpacking fails, block and h are unchanged, so the whole picture becomes the first
    // level of an ordinary chain.
    if (custom && unpack_custom_mips(&block, w, &h, bpp)) {
        // The artist's levels stand as drawn.
    } else {
        if (custom) console_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
        mip_chain_build(block, w, h, bpp, options);
    }
    *pixels = block;
    *width = w;
    *height = h;
    *bytes_per_pixel = bpp;
    if (info)
        *info = job.text;
    else
        std::free(job.text);
    return 1;
}

// Gives one 16-bit sample per pixel in a single block without mip levels, which the caller frees.
// Text chunks and the companion file are not read.
int read_png_gray16(const char *name, int64_t max_area, uint16_t **samples, int *width, int *height) {
    png_read_job job;
    if (!png_read_file(&job, name, max_area, PNG_READ_GRAY16)) return 0;
    *samples = reinterpret_cast<uint16_t *>(job.pixels);
    *width = job.width;
    *height = job.height;
    return 1;
}

// ---- Writing -------------------------------------------------------------

struct png_write_job {
    data_stream *stream;
    png_structp png;
    png_infop info;
    // The pointers lead into the caller's pixels, so only this array is freed.
    png_bytep *rows;
};

static int png_write_run(png_write_job *job, const uint8_t *pixels, int width, int height, int depth, int colour,
                         int transforms, bool bottom_up) {
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!job->png) return 0;
    job->info = png_create_info_struct(job->png);
    if (!job->info) {
        png_destroy_write_struct(&job->png, nullptr);
        return 0;
    }
    if (setjmp(png_jmpbuf(job->png))) {
        png_destroy_write_struct(&job->png, &job->info);
        std::free(job->rows);
        job->rows = nullptr;
        return 0;
    }
    png_set_write_fn(job->png, job->stream, png_write_callback, png_flush_callback);
    png_set_IHDR(job->png, job->info, (png_uint_32)width, (png_uint_32)height, depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int channels = colour == PNG_COLOR_TYPE_RGBA ? 4 : colour == PNG_COLOR_TYPE_RGB ? 3 : 1;
    // For a width of 5 this is 15 bytes in 8-bit RGB and 10 bytes in 16-bit grey; the rows must be
    // packed without padding.
    const size_t row_bytes = (size_t)width * channels * (depth / 8);
    job->rows = static_cast<png_bytep *>(std::calloc((size_t)height, sizeof(png_bytep)));
    if (!job->rows) png_error(job->png, "Out of memory");
    for (int i = 0; i < height; i++) {
        // libpng wants the top row first. For a bottom-up picture 4 rows high, file row 0 takes
        // source row 3.
        int source_row = bottom_up ? height - 1 - i : i;
        job->rows[i] = const_cast<png_bytep>(pixels + (size_t)source_row * row_bytes);
    }
    png_set_rows(job->png, job->info, job->rows);
    png_write_png(job->png, job->info, transforms, nullptr);
    png_destroy_write_struct(&job->png, &job->info);
    std::free(job->rows);
    job->rows = nullptr;
    return 1;
}

static int write_png(const char *name, const uint8_t *pixels, int width, int height, int depth, int colour,
                     int transforms, bool bottom_up) {
    // Refused before the file is opened, because opening it for writing would already empty an
    // existing one.
    if (!pixels || width < 1 || height < 1) return 0;
    data_stream *stream = stream_open(name, "wb");
    if (!stream) return 0;
    png_write_job job{};
    job.stream = stream;
    int ok = png_write_run(&job, pixels, width, height, depth, colour, transforms, bottom_up);
    // Buffered data may only reach the file on closing, so a failed close also fails the write.
    if (stream_close(stream) != 0) ok = 0;
    return ok;
}

// Samples are in the machine's order and are swapped to PNG's high-byte-first order, which assumes
// a little-endian machine.
int write_png_gray16(const char *name, const uint16_t *samples, int width, int height) {
    return write_png(name, reinterpret_cast<const uint8_t *>(samples), width, height, 16, PNG_COLOR_TYPE_GRAY,
                     PNG_TRANSFORM_SWAP_ENDIAN, false);
}

// Expects the bottom row first, unlike write_png_rgba8, which expects the top row first.
int write_png_rgb8(const char *name, const uint8_t *pixels, int width, int height) {
    return write_png(name, pixels, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_TRANSFORM_IDENTITY, true);
}

int write_png_rgba8(const char *name, const uint8_t *pixels, int width, int height) {
    return write_png(name, pixels, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_TRANSFORM_IDENTITY, false);
}

// ---- RGBA for fonts --------------------------------------------------------

int image_load_rgba(const char *name, uint8_t **pixels, int *width, int *height) {
    // Tries the file as a PNG, then as a predictive image marked "D6" or "D7". The caller owns the
    // resulting block of four bytes per pixel.
    uint8_t *block = nullptr;
    int w = 0, h = 0, bpp = 0;
    if (read_png_with_info(name, IMAGE_TEXTURE_MAX_AREA, &block, &w, &h, &bpp, nullptr)) {
        if (bpp == 3) {
            uint8_t *rgba = static_cast<uint8_t *>(xmalloc(mip_chain_bytes(w, h, 4)));
            const size_t count = (size_t)w * h;
            for (size_t i = 0; i < count; i++) {
                rgba[4 * i] = block[3 * i];
                rgba[4 * i + 1] = block[3 * i + 1];
                rgba[4 * i + 2] = block[3 * i + 2];
                rgba[4 * i + 3] = 255;
            }
            // Only the first level is converted from RGB; the space for the smaller levels is
            // zeroed, so they hold no picture. A PNG that already had four channels keeps its
            // built levels.
            std::memset(rgba + count * 4, 0, mip_chain_bytes(w, h, 4) - count * 4);
            std::free(block);
            block = rgba;
        }
        *pixels = block;
        *width = w;
        *height = h;
        return 1;
    }
    data_stream *stream = stream_open(name, "rb");
    if (!stream) return 0;
    char magic[16] = "";
    // The width of 15 leaves room in magic for the terminator.
    if (stream_scanf(stream, "%15s", magic) == 1 && (!std::strcmp(magic, "D6") || !std::strcmp(magic, "D7")))
        block = read_predictive_image(magic, stream, 4, IMAGE_TEXTURE_MAX_AREA, &w, &h);
    stream_close(stream);
    if (!block) return 0;
    *pixels = block;
    *width = w;
    *height = h;
    return 1;
}
