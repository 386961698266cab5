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

// The largest side an image file may declare; larger ones are refused before
// anything is allocated. Nor is anything allocated for a size the rest of the
// data can't hold (stream_bytes_left): a binary picture needs a byte per
// sample after its separator byte, a "D6"/"D7" one its residual bytes, a text
// one at least a byte per sample; and a text picture whose data ends before
// its last sample is refused.
enum { IMAGE_MAX_SIDE = 16384 };

// mip_level_down option: RGBA levels take the largest alpha of each block.
enum { MIP_MAX_ALPHA = 1 };

// 1 when both sides are 1..IMAGE_MAX_SIDE.
int image_size_ok(int64_t width, int64_t height);
// Bytes of a block holding the whole chain of a width x height image.
size_t mip_chain_bytes(int width, int height, int bytes_per_pixel);
// Texels of the whole chain: the areas of all levels above 1 x 1, plus 1.
size_t mip_chain_texels(int width, int height);

// Reads the magic word and then a "P3"/"P6" or "D6"/"D7" image as RGB with its
// chain; null for any other magic word or a failed read.
uint8_t *image_read_stream(data_stream *stream, int *width, int *height);
// magic: "P3" or "P6", already read. RGB with chain, or null.
uint8_t *read_ppm(const char *magic, data_stream *stream, int *width, int *height);
// Reads its own magic word ("P5" or "P2"); grey, one byte per pixel, no chain.
uint8_t *read_pgm(data_stream *stream, int *width, int *height);
// The same two readers for a picture that must have the given size: a header
// of another size is refused before its samples are read, with the header's
// sizes left in width and height (0 and 0 for any other failure).
uint8_t *image_read_stream_of_size(data_stream *stream, int want_width, int want_height, int *width, int *height);
uint8_t *read_pgm_of_size(data_stream *stream, int want_width, int want_height, int *width, int *height);
// magic: "D6" or "D7", already read; bytes_per_pixel 3 or 4. With chain, or null.
uint8_t *read_predictive_image(const char *magic, data_stream *stream, int bytes_per_pixel, int *width, int *height);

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
