// Image readers (PPM, PGM and the predictive "D6"/"D7" format) and the mip
// chains that RGB and RGBA pixel blocks carry after their level 0.
//
// Pixel block: rows top to bottom, 1, 3 or 4 bytes per pixel, no padding;
// allocated with xmalloc and owned (and freed with free) by the caller. RGB and
// RGBA blocks hold level 0 followed by every smaller level down to 1 x 1.
#pragma once

#include <cstddef>
#include <cstdint>

struct data_stream;

// The largest side an image file may declare. Every reader also takes the
// largest area (width x height, in pixels) its caller can use: a header over
// it, or with a side over this one, is refused before anything is allocated.
// Once the block is allocated the reader succeeds, whatever is missing from
// the data: missing binary samples are 0, missing "D6"/"D7" residual bytes
// count as 255 and missing text samples as -1. Nothing is read past the end
// of the data, so a picture reads the same plain or gzip-compressed.
enum { IMAGE_MAX_SIDE = 16384 };
// The largest texture side: the texture manager, animated textures and fonts
// read their pictures with IMAGE_TEXTURE_MAX_AREA as the bound.
enum { IMAGE_TEXTURE_MAX_SIDE = 4096 };
static const int64_t IMAGE_TEXTURE_MAX_AREA = (int64_t)IMAGE_TEXTURE_MAX_SIDE * IMAGE_TEXTURE_MAX_SIDE;

// mip_level_down option: RGBA levels take the largest alpha of each block.
enum { MIP_MAX_ALPHA = 1 };

// 1 when both sides are 1..IMAGE_MAX_SIDE and the area is at most max_area.
int image_size_ok(int64_t width, int64_t height, int64_t max_area);
// Bytes of a block holding the whole chain of a width x height image.
size_t mip_chain_bytes(int width, int height, int bytes_per_pixel);
// Texels of the whole chain: the areas of all levels above 1 x 1, plus 1.
size_t mip_chain_texels(int width, int height);

// max_area: the largest width x height the caller can use (see above).
// Reads the magic word and then a "P3"/"P6" or "D6"/"D7" image as RGB with its
// chain; null for any other magic word or a failed read.
[[nodiscard]] uint8_t *image_read_stream(data_stream *stream, int64_t max_area, int *width, int *height);
// magic: "P3" or "P6", already read. RGB with chain, or null.
[[nodiscard]] uint8_t *read_ppm(const char *magic, data_stream *stream, int64_t max_area, int *width, int *height);
// Reads its own magic word ("P5" or "P2"); grey, one byte per pixel, no chain.
uint8_t *read_pgm(data_stream *stream, int64_t max_area, int *width, int *height);
// magic: "D6" or "D7", already read; bytes_per_pixel 3 or 4. With chain, or null.
[[nodiscard]] uint8_t *read_predictive_image(const char *magic, data_stream *stream, int bytes_per_pixel,
                                             int64_t max_area, int *width, int *height);

// Fill the levels after level 0 of a 3- or 4-byte block.
void mip_chain_rgb(uint8_t *pixels, int width, int height);
void mip_chain_rgba(uint8_t *pixels, int width, int height);
// Fill the levels after level 0 for any pixel size, with the options.
void mip_chain_build(uint8_t *pixels, int width, int height, int bytes_per_pixel, int options);
// Writes the level after this one directly behind it.
void mip_level_down(uint8_t *level, int width, int height, int bytes_per_pixel, int options);
// The RGBA case of a level one pixel wide or high: halves the line of length
// pixels by pairs into the bytes right after it.
void mip_row_down_rgba(uint8_t *row, int length, int options);
