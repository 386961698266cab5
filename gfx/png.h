// PNG reading and writing over data streams (so "@" names, archive members,
// compressed and scrambled files all work), done by libpng.
#pragma once

#include <cstdint>

// max_area: the largest width x height the caller can use, as for the readers
// of gfx/image.h. A header over it (or with a side over IMAGE_MAX_SIDE) is
// refused before anything is allocated for the picture, with a console line
// that names the file.

// Texture reading: 8-bit pixels (3 or 4 bytes each) with room for and contents
// of the mip chain, and the image text: the text chunks before the image data,
// then those after it, then the whole "<name>.info" companion, joined without
// separators (null when there is none; the caller frees it with free).
// "[mip_max_alpha]" and "[mip_custom]" in the text steer the chain.
// 1, or 0 when the file is missing, is no PNG, is too large or can't be decoded.
[[nodiscard]] int read_png_with_info(const char *name, int64_t max_area, uint8_t **pixels, int *width, int *height,
                                     int *bytes_per_pixel, char **info);

// Height maps: any PNG as 16-bit grey in the machine's byte order (8-bit
// samples v become v * 257). The caller frees the samples. 1 or 0.
[[nodiscard]] int read_png_gray16(const char *name, int64_t max_area, uint16_t **samples, int *width, int *height);

// Writes a 16-bit grey PNG ("wb": "@" names go to the home folder); 1, or 0 when
// the file can't be created or writing failed.
[[nodiscard]] int write_png_gray16(const char *name, const uint16_t *samples, int width, int height);

// Writes an 8-bit RGB PNG from pixels whose bottom row comes first (as read back
// from the frame buffer); the file gets the top row first. 1 or 0.
[[nodiscard]] int write_png_rgb8(const char *name, const uint8_t *pixels, int width, int height);

// Writes an 8-bit RGBA PNG from pixels whose top row comes first. 1 or 0.
[[nodiscard]] int write_png_rgba8(const char *name, const uint8_t *pixels, int width, int height);

// RGBA pixels in a block with room for the whole chain (only level 0 filled
// for a widened RGB picture); "D6"/"D7" files are tried when PNG fails. Both
// are bounded by IMAGE_TEXTURE_MAX_AREA. 1 or 0.
[[nodiscard]] int image_load_rgba(const char *name, uint8_t **pixels, int *width, int *height);
