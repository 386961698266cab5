// The texture manager and the texture upload rules: data names ("@" paths) in,
// OpenGL texture names out, cached by name with load generations; a cache of
// plain RGBA images for software composition; links from one name to another.
#pragma once

#include <cstdint>

#include "platform/array.h"

// texture_flags, the bit set of texture_upload.
enum {
    TEXTURE_REPEAT_H = 1,   // repeat across (else clamp to the edge)
    TEXTURE_REPEAT_V = 2,   // repeat down
    TEXTURE_COMPRESS = 4,   // compress when the OpenGL version allows it
    TEXTURE_NO_MIPMAP = 8,  // level 0 only
};

struct texture_entry {
    uint32_t texture;    // OpenGL texture name
    int32_t generation;  // load generation in which it was made or last asked for
    int32_t bytes;       // texture memory its load took
    char *info;          // a PNG's image text (owned), or null
    char name[1];        // as loaded: without "!" and after link redirection
};

struct image_entry {
    int32_t width, height;  // level 0, powers of two
    int32_t channels;       // always 4
    uint8_t *pixels;        // RGBA level 0 and its chain; owned by the cache
    int32_t generation;
    int32_t bytes;  // width * height * 4
    char name[1];   // as asked for, without "!"
};

struct texture_link {
    const char *name;    // interned
    const char *target;  // interned; "@colors/white.png" while the target loads
};

extern growable_array texture_cache;  // texture_entry *, in load order
extern growable_array image_cache;    // image_entry *, in load order
extern growable_array texture_links;  // texture_link, in order of creation
extern growable_array anim_textures;  // anim_texture * (gfx/anim.h)
extern int texture_generation;        // the current load generation, 0 at start
extern long texture_bytes_used;       // running total of texture memory

// The settings the manager reads. Start-up copies them from the render
// settings and the command line; the defaults are full detail, compression
// "Yes" and no debug output.
struct texture_manager_settings {
    int model_texture_detail;  // mip levels to drop (0 full detail)
    int texture_compression;   // 0 "No", 1 "Yes", 2 "Always"
    int debug_level;
};
extern texture_manager_settings texture_settings;

// The texture for a name, loaded or from the cache; 0 on failure.
uint32_t texture_load(const char *name);
// texture_load for a name that came from outside the program (track files,
// demos, the race server): only "@" names (optionally after "!") without a
// ".." part are opened; any other name is refused with a console message.
uint32_t texture_load_external(const char *name);
// 1 when a name from outside the program may be opened (see above).
int texture_name_is_safe(const char *name);

// 1 and the cached RGBA image (level 0 and chain, sizes of level 0); 0 on failure.
[[nodiscard]] int image_load_cached(const char *name, uint8_t **pixels, int *width, int *height);
// image_load_cached under the same rule as texture_load_external.
int image_load_cached_external(const char *name, uint8_t **pixels, int *width, int *height);

const char *texture_get_name(uint32_t texture);
const char *texture_get_info(uint32_t texture);
const char *image_get_name(const uint8_t *pixels);
// Deletes every texture, cached image and animation of an older generation.
void texture_purge_unused();

// Upload rules. pixels hold level 0 and (unless TEXTURE_NO_MIPMAP) its chain.
uint32_t texture_upload(const uint8_t *pixels, int width, int height, int channels, int flags);
uint32_t texture_create(const uint8_t *pixels, int width, int height, int channels);
uint32_t texture_create_nomip(const uint8_t *pixels, int width, int height, int channels);
// Drops detail levels and resamples to powers of two as needed; the pixels
// stay the caller's.
uint32_t texture_upload_pow2(const uint8_t *pixels, int width, int height, int channels, int levels_to_drop, int flags);
// The reduced power-of-two image with its chain; sizes are updated; the input
// is freed whenever a new buffer is returned.
uint8_t *image_reduce_pow2(uint8_t *pixels, int *width, int *height, int channels, int levels_to_drop);
// A number-plate texture: RGBA, clamped, mipmapped.
uint32_t texture_create_plate(const char *text, int width, int height, const uint8_t background[3],
                              const uint8_t foreground[3]);
