/*
 * Turns picture files into OpenGL textures or RGBA pixel blocks and keeps both in caches searched
 * by name. A load resolves links, looks in the cache, picks a decoder by the file's first word,
 * falls back to PNG, brings the sides to powers of two and stores an entry. Entries carry the
 * generation they were last loaded or found in; a purge deletes those that differ from
 * texture_generation, except those stamped 0. Uploads and purges call OpenGL, so a context must be
 * current. The caches are unlocked globals, so calls must not overlap between threads.
 */
#include "gfx/texture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "core/util.h"
#include "gfx/anim.h"
#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "gfx/image.h"
#include "gfx/png.h"

// The caches hold pointers, so an entry and its name keep their address when the array grows.
// texture_links holds its records by value, and a pointer into it may go stale after an append.
growable_array texture_cache = {nullptr, 0, 0, (int)sizeof(texture_entry *)};
growable_array image_cache = {nullptr, 0, 0, (int)sizeof(image_entry *)};
growable_array texture_links = {nullptr, 0, 0, (int)sizeof(texture_link)};
growable_array anim_textures = {nullptr, 0, 0, (int)sizeof(anim_texture *)};
// Entries made while this is still 0 are stamped 0, which the cache searches and the purge treat
// as permanent.
int texture_generation = 0;
long texture_bytes_used = 0;
texture_manager_settings texture_settings = {0, 1, 0};

static const char white_texture_name[] = "@colors/white.png";

static bool is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The smallest power of two not below v: 300 gives 512, 512 stays 512 and 1 stays 1. Works for v
// up to 2^30; beyond that the shift would overflow an int.
static int next_pow2(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

// ---- Upload rules ----------------------------------------------------------

// The colour found most often along the border of an RGB level 0, in 8 x 8 x 8 bins.
static void border_colour(const uint8_t *pixels, int width, int height, float out[4]) {
    // Static storage keeps the table off the stack but makes the function unfit for two threads at
    // once.
    static int histogram[512];
    std::memset(histogram, 0, sizeof histogram);
    auto count = [&](int x, int y) {
        const uint8_t *p = pixels + ((size_t)y * width + x) * 3;
        // Each channel falls into bins 0 to 7, where only 255 reaches bin 7: 254 * 7 / 255 is 6.
        // The largest index is 7 + 56 + 448 = 511, the last place in the table. Corner pixels are
        // counted twice, once by each loop.
        histogram[(p[0] * 7 / 255) + 8 * (p[1] * 7 / 255) + 64 * (p[2] * 7 / 255)]++;
    };
    for (int x = 0; x < width; x++) {
        count(x, 0);
        count(x, height - 1);
    }
    for (int y = 0; y < height; y++) {
        count(0, y);
        count(width - 1, y);
    }
    int best = 0;
    // The strict comparison lets the lowest bin win a tie. The winner is unpacked below in the
    // same order, red in the low three bits.
    for (int bin = 1; bin < 512; bin++)  // b outer, g middle, r inner: plain index order
        if (histogram[bin] > histogram[best]) best = bin;
    out[0] = (float)(best & 7) / 7.0f;
    out[1] = (float)((best >> 3) & 7) / 7.0f;
    out[2] = (float)((best >> 6) & 7) / 7.0f;
    out[3] = 0.0f;
}

// With mipmaps on, pixels must hold the whole chain down to 1 x 1, level after level without gaps.
// The sides are passed to GL as they are; texture_upload_pow2 is the entry that fixes other sizes.
// Leaves no texture bound, and adds the bytes of each level to texture_bytes_used.
uint32_t texture_upload(const uint8_t *pixels, int width, int height, int channels, int flags) {
    if (!pixels || width < 1 || height < 1) return 0;
    const bool compress = (flags & TEXTURE_COMPRESS) && gl_caps.major > 1;
    const bool mipmapped = !(flags & TEXTURE_NO_MIPMAP);
    const GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    GLenum internal = format;
    if (compress) internal = channels == 4 ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB;

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & TEXTURE_REPEAT_H) ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & TEXTURE_REPEAT_V) ? GL_REPEAT : GL_CLAMP);
    // Clears errors left by earlier calls, so that the check after the edge clamp sees only its
    // own. The limit of 64 stops the loop when GL keeps reporting an error, as it may without a
    // current context.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {}
    if (!(flags & TEXTURE_REPEAT_H)) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!(flags & TEXTURE_REPEAT_V)) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // When the edge clamp is refused, the GL_CLAMP set above remains. Linear filtering with that
    // mode mixes in the border colour, so minification falls back to nearest texels. Magnification
    // stays linear, which is where a border colour close to the picture's own edge helps.
    const bool edge_ok = glGetError() == GL_NO_ERROR;
    GLint min_filter;
    if (edge_ok)
        min_filter = mipmapped ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
    else
        min_filter = mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    float border[4] = {0, 0, 0, 0};
    if (channels == 3) border_colour(pixels, width, height, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows are packed without padding. A 2-pixel RGB row takes 6 bytes, while an alignment of 4
    // would make GL step 8 and shear the picture. The caller's value is put back after the loop.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t *level_pixels = pixels;
    int w = width, h = height;
    for (int level = 0;; level++) {
        glTexImage2D(GL_TEXTURE_2D, level, (GLint)internal, w, h, 0, format, GL_UNSIGNED_BYTE, level_pixels);
        long bytes = (long)w * h * channels;
        // The driver may store a level uncompressed despite the request, so the real size is asked
        // for level by level and the plain size is kept otherwise.
        if (compress) {
            GLint is_compressed = 0, size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_ARB, &is_compressed);
            if (is_compressed) {
                glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
                bytes = size;
            }
        }
        texture_bytes_used += bytes;
        if (!mipmapped || (w == 1 && h == 1)) break;
        level_pixels += (size_t)w * h * channels;
        // A side that has reached 1 stays there while the other goes on halving: 4 x 1 is followed
        // by 2 x 1 and 1 x 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

uint32_t texture_create(const uint8_t *pixels, int width, int height, int channels) {
    return texture_upload(pixels, width, height, channels, 0);
}

uint32_t texture_create_nomip(const uint8_t *pixels, int width, int height, int channels) {
    return texture_upload(pixels, width, height, channels, TEXTURE_NO_MIPMAP);
}

// Skips leading levels of a chain while both sides exceed 128; returns how many.
static int drop_levels(const uint8_t **pixels, int *width, int *height, int channels, int levels) {
    int dropped = 0;
    // The pointer moves past each skipped level, so the rest is a valid chain of its own. For 1024
    // x 512 with 3 levels to drop, it stops at 256 x 128 after 2, since the height no longer
    // exceeds 128.
    while (dropped<levels && * width> 128 && *height > 128) {
        *pixels += (size_t)*width * *height * channels;
        *width /= 2;
        *height /= 2;
        dropped++;
    }
    return dropped;
}

// Level 0 resampled by nearest texel to the next powers of two, with its chain.
static uint8_t *resample_pow2(const uint8_t *pixels, int width, int height, int channels, int *out_width,
                              int *out_height) {
    // Sides grow, never shrink: 300 x 200 becomes 512 x 256. The last column, 511, reads source
    // column 511 * 300 / 512 = 299, so the index stays inside the picture. The products are 64-bit
    // so that large sides don't overflow.
    const int W = next_pow2(width), H = next_pow2(height);
    uint8_t *out = static_cast<uint8_t *>(xmalloc(mip_chain_bytes(W, H, channels)));
    for (int y = 0; y < H; y++) {
        const uint8_t *row = pixels + (size_t)((int64_t)y * height / H) * width * channels;
        uint8_t *o = out + (size_t)y * W * channels;
        for (int x = 0; x < W; x++)
            std::memcpy(o + (size_t)x * channels, row + (size_t)((int64_t)x * width / W) * channels, (size_t)channels);
    }
    mip_chain_build(out, W, H, channels, 0);
    *out_width = W;
    *out_height = H;
    return out;
}

// The caller keeps its pixels; a resampled copy lives only for the upload. The chain must be
// present for power-of-two input, while other sizes need just level 0, because the chain is built
// anew.
uint32_t texture_upload_pow2(const uint8_t *pixels, int width, int height, int channels, int levels_to_drop,
                             int flags) {
    if (!pixels || width < 1 || height < 1) return 0;
    if (is_pow2(width) && is_pow2(height)) {
        drop_levels(&pixels, &width, &height, channels, levels_to_drop);
        return texture_upload(pixels, width, height, channels, flags);
    }
    int W, H;
    uint8_t *resampled = resample_pow2(pixels, width, height, channels, &W, &H);
    // Calls itself at most once, since the resampled sides are powers of two and take the branch
    // above.
    uint32_t texture = texture_upload_pow2(resampled, W, H, channels, levels_to_drop, flags);
    std::free(resampled);
    return texture;
}

// Takes over a malloc'd block and returns the one to use from now on: the same block when nothing
// changes, otherwise a new one with the old freed. Levels are dropped before resampling, so the
// input needs its chain even when its sides are not powers of two.
uint8_t *image_reduce_pow2(uint8_t *pixels, int *width, int *height, int channels, int levels_to_drop) {
    if (!pixels) return nullptr;
    const uint8_t *level = pixels;
    int w = *width, h = *height;
    int dropped = drop_levels(&level, &w, &h, channels, levels_to_drop);
    if (!is_pow2(w) || !is_pow2(h)) {
        int W, H;
        uint8_t *out = resample_pow2(level, w, h, channels, &W, &H);
        std::free(pixels);
        *width = W;
        *height = H;
        return out;
    }
    if (dropped == 0) return pixels;
    size_t bytes = mip_chain_bytes(w, h, channels);
    uint8_t *out = static_cast<uint8_t *>(xmalloc(bytes));
    std::memcpy(out, level, bytes);
    std::free(pixels);
    *width = w;
    *height = h;
    return out;
}

uint32_t texture_create_plate(const char *text, int width, int height, const uint8_t background[3],
                              const uint8_t foreground[3]) {
    if (width < 1 || height < 1) return 0;
    size_t bytes = mip_chain_bytes(width, height, 4);
    uint8_t *pixels = static_cast<uint8_t *>(xmalloc(bytes));
    // The plate starts white and fully transparent, and the digits are rendered over that.
    for (size_t i = 0; i < (size_t)width * height; i++) {
        pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = 255;
        pixels[4 * i + 3] = 0;
    }
    text_render_digits(pixels, width, height, 1.0f, 1.0f, 1.0f, 1.0f, text ? text : "");
    for (size_t i = 0; i < (size_t)width * height; i++)
        for (int c = 0; c < 3; c++) {
            float v = pixels[4 * i + c] / 255.0f;
            // The rendered value blends the two colours: 255 gives the background, 0 the
            // foreground. With background 200 and foreground 0, a value of 51 (0.2) gives 40.
            // Alpha is left as rendered.
            pixels[4 * i + c] = (uint8_t)(foreground[c] + (background[c] - foreground[c]) * v);
        }
    mip_chain_build(pixels, width, height, 4, 0);
    uint8_t *level = pixels;
    int w = width, h = height;
    // Clears the outermost texels of the levels to transparent white. This comes after the chain
    // is built, since averaging would mix the frame into its neighbours. With the edges clamped,
    // coordinates outside the plate then repeat transparent texels instead of smearing digits.
    for (;;) {
        for (int x = 0; x < w; x++) {
            uint8_t *top = level + (size_t)x * 4, *bottom = level + ((size_t)(h - 1) * w + x) * 4;
            top[0] = top[1] = top[2] = 255, top[3] = 0;
            bottom[0] = bottom[1] = bottom[2] = 255, bottom[3] = 0;
        }
        for (int y = 0; y < h; y++) {
            uint8_t *left = level + (size_t)y * w * 4, *right = left + (size_t)(w - 1) * 4;
            left[0] = left[1] = left[2] = 255, left[3] = 0;
            right[0] = right[1] = right[2] = 255, right[3] = 0;
        }
        if (w / 2 < 1 || h / 2 < 1) break;
        level += (size_t)w * h * 4;
        w /= 2;
        h /= 2;
    }
    uint32_t texture = texture_upload(pixels, width, height, 4, 0);
    std::free(pixels);
    return texture;
}

// ---- The caches ------------------------------------------------------------

// 1, or 0 when memory is short for one of them.
static int ensure_texture_arrays() {
    if (!texture_cache.items && !growable_array_init(&texture_cache, (int)sizeof(texture_entry *))) return 0;
    if (!texture_links.items && !growable_array_init(&texture_links, (int)sizeof(texture_link))) return 0;
    if (!anim_textures.items && !growable_array_init(&anim_textures, (int)sizeof(anim_texture *))) return 0;
    return 1;
}

static bool same_ignoring_case(const char *a, const char *b) {
    for (; *a && *b; a++, b++)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    // True only when both strings ended together; a name that is merely the start of the other
    // doesn't match.
    return *a == *b;
}

// 1 when the cached name matches: exactly, or after case folding (which warns).
static bool cache_name_matches(const char *cached, const char *name) {
    if (std::strcmp(cached, name) == 0) return true;
    if (!same_ignoring_case(cached, name)) return false;
    console_printf("Warning: case mismatch on '%.900s'", name);
    return true;
}

// A hit from an older generation is moved to the current one, which saves it from the next purge,
// and its bytes are added to texture_bytes_used again. Generation 0 entries are left alone.
static texture_entry *texture_cache_find(const char *name) {
    for (int i = 0; i < texture_cache.count; i++) {
        texture_entry *entry = *growable_array_at<texture_entry *>(&texture_cache, i);
        if (!cache_name_matches(entry->name, name)) continue;
        if (entry->generation != 0 && entry->generation != texture_generation) {
            entry->generation = texture_generation;
            texture_bytes_used += entry->bytes;
        }
        return entry->texture ? entry : nullptr;
    }
    return nullptr;
}

static image_entry *image_cache_find(const char *name) {
    for (int i = 0; i < image_cache.count; i++) {
        image_entry *entry = *growable_array_at<image_entry *>(&image_cache, i);
        if (!cache_name_matches(entry->name, name)) continue;
        if (entry->generation != 0 && entry->generation != texture_generation) entry->generation = texture_generation;
        return entry;
    }
    return nullptr;
}

// The dot ties the marker to the end of the name before the extension: "dirt-hrepeat.png" repeats
// across only, "dirt-repeat.png" both ways. "-hrepeat." doesn't contain "-repeat.", so the tests
// don't overlap.
static int wrap_flags_of(const char *name) {
    int flags = 0;
    if (std::strstr(name, "-hrepeat.")) flags |= TEXTURE_REPEAT_H;
    if (std::strstr(name, "-vrepeat.")) flags |= TEXTURE_REPEAT_V;
    if (std::strstr(name, "-repeat.")) flags |= TEXTURE_REPEAT_H | TEXTURE_REPEAT_V;
    return flags;
}

// Accepts an optional "!" and then requires "@". What follows may not begin with a slash or hold a
// backslash. "@a/../b.png" is turned down, while "@a/..b/c.png" passes because only a component
// that is exactly two dots counts.
int texture_name_is_safe(const char *name) {
    if (!name) return 0;
    if (name[0] == '!') name++;
    if (name[0] != '@') return 0;
    const char *rest = name + 1;
    if (rest[0] == '/' || std::strchr(rest, '\\')) return 0;
    // No ".." component anywhere.
    for (const char *p = rest; *p;) {
        const char *end = std::strchr(p, '/');
        size_t length = end ? (size_t)(end - p) : std::strlen(p);
        if (length == 2 && p[0] == '.' && p[1] == '.') return 0;
        if (!end) break;
        p = end + 1;
    }
    return 1;
}

// The result is the reverse of the test above: 1 means refused, and the caller must stop.
static int refuse_unsafe_name(const char *name, const char *what) {
    if (texture_name_is_safe(name)) return 0;
    console_printf("Refusing %s name '%.900s': only \"@\" data names without \"..\" may be used", what,
                   name ? name : "");
    return 1;
}

// Opens a picture file and reads its first word (its format) into `word`;
// null, the file closed, when it cannot be opened or holds no word.
static data_stream *open_picture(const char *name, char word[16]) {
    data_stream *stream = stream_open(name, "rb");
    if (!stream) {
        if (texture_settings.debug_level) console_printf("Can't open texture \"%.900s\"", name);
        return nullptr;
    }
    // The 15 in the format leaves room for the terminating zero in word. For a PNG the word
    // matches none of the known formats, which sends the callers on to the PNG reader.
    if (stream_scanf(stream, "%15s", word) != 1) {
        stream_close(stream);
        return nullptr;
    }
    return stream;
}

// Takes over the stream and closes it. The link is recorded with the white texture as target
// before the real target is loaded: if A links to B and B back to A, the inner load of A finds
// that record and gets white instead of recursing without end. When the target can't be loaded the
// record stays, so later loads of the name ask for the white texture.
static uint32_t texture_load_link(const char *name, data_stream *stream) {
    const int link_index = texture_links.count;
    texture_link link = {intern_string(name), intern_string(white_texture_name)};
    bool linked = growable_array_append(&texture_links, &link) != 0;
    char text[1024];
    int got = stream_read(stream, text, 1023);
    stream_close(stream);
    if (got < 0) got = 0;
    text[got] = 0;
    while (got > 0 && std::isspace((unsigned char)text[got - 1])) text[--got] = 0;
    const char *target = text;
    while (*target && std::isspace((unsigned char)*target)) target++;
    if (refuse_unsafe_name(target, "linked texture")) return 0;
    uint32_t texture = texture_load(target);
    if (!texture || !linked) return texture;
    // Stores the name of the entry finally reached, because texture_load follows one record only.
    // If A links to B and B to C, A's record ends up naming C. The record is fetched again by
    // index, as nested loads may have appended to the array and moved it.
    for (int i = 0; i < texture_cache.count; i++) {
        texture_entry *entry = *growable_array_at<texture_entry *>(&texture_cache, i);
        if (entry->texture == texture) {
            growable_array_at<texture_link>(&texture_links, link_index)->target = intern_string(entry->name);
            break;
        }
    }
    return texture;
}

uint32_t texture_load(const char *name) {
    if (!name || !ensure_texture_arrays()) return 0;
    int drop = texture_settings.model_texture_detail;
    // The mark asks for full detail and is not part of the cached name. A texture already in the
    // cache is returned with the detail it was first loaded with.
    if (name[0] == '!') {
        name++;
        drop = 0;
    }
    for (int i = 0; i < texture_links.count; i++) {
        const texture_link *link = growable_array_at<texture_link>(&texture_links, i);
        if (std::strcmp(link->name, name) == 0) {
            if (link->target) name = link->target;
            break;
        }
    }
    // Taken after the link is resolved, so a linked texture repeats as its target's name says.
    int flags = wrap_flags_of(name);
    if (texture_entry *hit = texture_cache_find(name)) return hit->texture;

    // The growth of the counter during this load becomes the entry's size, whichever decoder or
    // upload path adds to it.
    const long bytes_before = texture_bytes_used;
    char word[16] = "";
    data_stream *stream = open_picture(name, word);
    if (!stream) return 0;
    uint32_t texture = 0;
    int width = 0, height = 0;
    bool animated = false;
    char *info = nullptr;
    uint8_t *pixels = nullptr;
    int channels = 3;
    if (!std::strcmp(word, "D7") || !std::strcmp(word, "D6")) {
        channels = word[1] == '7' ? 4 : 3;
        pixels = read_predictive_image(word, stream, channels, IMAGE_TEXTURE_MAX_AREA, &width, &height);
    } else if (!std::strcmp(word, "P3") || !std::strcmp(word, "P6")) {
        pixels = read_ppm(word, stream, IMAGE_TEXTURE_MAX_AREA, &width, &height);
    } else if (!std::strcmp(word, "ANIM1")) {
        texture = anim_read_stream(stream, flags & (TEXTURE_REPEAT_H | TEXTURE_REPEAT_V));
        animated = texture != 0;
    } else if (!std::strcmp(word, "LINK")) {
        // Returns at once: the link function has already closed the stream, and the target got its
        // own cache entry.
        return texture_load_link(name, stream);
    }
    if (pixels) {
        texture = texture_upload_pow2(pixels, width, height, channels, drop, flags);
        std::free(pixels);
        pixels = nullptr;
    }
    stream_close(stream);
    // Reached for PNG files and for known formats that failed to decode. The PNG reader takes the
    // name and opens the file itself, so the stream is closed first.
    if (!texture) {
        if (!read_png_with_info(name, IMAGE_TEXTURE_MAX_AREA, &pixels, &width, &height, &channels, &info)) return 0;
        if (info && std::strstr(info, "[compress]")) flags |= TEXTURE_COMPRESS;
        // Setting 0 drops compression even where the text asks for it, 2 forces it, and other
        // values leave the choice to the "[compress]" tag. The older formats carry no such text
        // and are uploaded uncompressed.
        if (texture_settings.texture_compression == 0) flags &= ~TEXTURE_COMPRESS;
        if (texture_settings.texture_compression == 2) flags |= TEXTURE_COMPRESS;
        texture = texture_upload_pow2(pixels, width, height, channels, drop, flags);
        std::free(pixels);
        if (!texture) {
            std::free(info);
            return 0;
        }
    }
    if (!animated && (!is_pow2(width) || !is_pow2(height)))
        console_printf("Warning: Non power of 2 texture '%.950s'", name);

    size_t length = std::strlen(name);
    // The name sits at the tail of the entry, so one free releases both. The info text is a
    // separate block that the entry owns.
    texture_entry *entry = static_cast<texture_entry *>(xmalloc(sizeof(texture_entry) + length));
    entry->texture = texture;
    entry->generation = texture_generation;
    entry->bytes = (int32_t)(texture_bytes_used - bytes_before);
    entry->info = info;
    std::memcpy(entry->name, name, length + 1);
    // If the cache can't grow, the texture is still returned, but a later load reads the file
    // again and texture_get_name doesn't know it.
    if (!growable_array_append(&texture_cache, &entry)) {
        std::free(entry->info);
        std::free(entry);
    }
    return texture;
}

uint32_t texture_load_external(const char *name) {
    if (refuse_unsafe_name(name, "texture")) return 0;
    return texture_load(name);
}

// Gives RGBA pixels with their chain, whatever the file holds. The block normally belongs to the
// cache, is shared by later callers of the same name and is freed by texture_purge_unused, so
// callers must not free it or keep it past a purge of its generation. ANIM1 and LINK files are not
// followed here.
int image_load_cached(const char *name, uint8_t **pixels, int *width, int *height) {
    if (!name) return 0;
    if (!image_cache.items && !growable_array_init(&image_cache, (int)sizeof(image_entry *))) return 0;
    int drop = texture_settings.model_texture_detail;
    if (name[0] == '!') {
        name++;
        drop = 0;
    }
    if (image_entry *hit = image_cache_find(name)) {
        *pixels = hit->pixels;
        *width = hit->width;
        *height = hit->height;
        return 1;
    }
    char word[16] = "";
    data_stream *stream = open_picture(name, word);
    if (!stream) return 0;
    uint8_t *block = nullptr;
    int w = 0, h = 0, channels = 3;
    if (!std::strcmp(word, "D7") || !std::strcmp(word, "D6")) {
        channels = word[1] == '7' ? 4 : 3;
        block = read_predictive_image(word, stream, channels, IMAGE_TEXTURE_MAX_AREA, &w, &h);
    } else if (!std::strcmp(word, "P3") || !std::strcmp(word, "P6")) {
        block = read_ppm(word, stream, IMAGE_TEXTURE_MAX_AREA, &w, &h);
    }
    stream_close(stream);
    if (!block) {
        int bpp = 0;
        if (!read_png_with_info(name, IMAGE_TEXTURE_MAX_AREA, &block, &w, &h, &bpp, nullptr)) return 0;
        channels = bpp == 4 ? 4 : 3;
    }
    block = image_reduce_pow2(block, &w, &h, channels, drop);
    // Widens the whole chain, not just level 0, with opaque alpha. Both blocks have the same order
    // of levels, so one running texel index serves all of them.
    if (channels == 3) {
        const size_t texels = mip_chain_texels(w, h);
        uint8_t *rgba = static_cast<uint8_t *>(xmalloc(texels * 4));
        for (size_t i = 0; i < texels; i++) {
            rgba[4 * i] = block[3 * i];
            rgba[4 * i + 1] = block[3 * i + 1];
            rgba[4 * i + 2] = block[3 * i + 2];
            rgba[4 * i + 3] = 255;
        }
        std::free(block);
        block = rgba;
    }
    size_t length = std::strlen(name);
    image_entry *entry = static_cast<image_entry *>(xmalloc(sizeof(image_entry) + length));
    entry->width = w;
    entry->height = h;
    entry->channels = 4;
    entry->pixels = block;
    entry->generation = texture_generation;
    entry->bytes = (int32_t)((int64_t)w * h * 4);
    std::memcpy(entry->name, name, length + 1);
    if (!growable_array_append(&image_cache, &entry)) std::free(entry);  // the pixels stay the caller's
    *pixels = block;
    *width = w;
    *height = h;
    return 1;
}

int image_load_cached_external(const char *name, uint8_t **pixels, int *width, int *height) {
    if (refuse_unsafe_name(name, "image")) return 0;
    return image_load_cached(name, pixels, width, height);
}

// Null for textures the cache doesn't hold, such as those from texture_create. The purge below
// uses this answer to decide which animations live on. The pointer is good as long as the entry
// is.
const char *texture_get_name(uint32_t texture) {
    for (int i = 0; i < texture_cache.count; i++) {
        texture_entry *entry = *growable_array_at<texture_entry *>(&texture_cache, i);
        if (entry->texture == texture) return entry->name;
    }
    return nullptr;
}

const char *texture_get_info(uint32_t texture) {
    for (int i = 0; i < texture_cache.count; i++) {
        texture_entry *entry = *growable_array_at<texture_entry *>(&texture_cache, i);
        if (entry->texture == texture) return entry->info;
    }
    return nullptr;
}

const char *image_get_name(const uint8_t *pixels) {
    for (int i = 0; i < image_cache.count; i++) {
        image_entry *entry = *growable_array_at<image_entry *>(&image_cache, i);
        if (entry->pixels == pixels) return entry->name;
    }
    return nullptr;
}

// Closes the gap and keeps the order: removing index 1 of 5 moves 3 elements down. Whatever the
// element owns must be freed beforehand.
static void remove_at(growable_array *array, int index) {
    char *items = static_cast<char *>(array->items);
    std::memmove(items + (size_t)index * array->elem_size, items + (size_t)(index + 1) * array->elem_size,
                 (size_t)(array->count - index - 1) * array->elem_size);
    array->count--;
}

static bool outdated(int generation) { return generation != 0 && generation != texture_generation; }

void texture_purge_unused() {
    // Walks backwards, so a removal shifts only elements already looked at and no index is
    // skipped.
    for (int i = texture_cache.count - 1; i >= 0; i--) {
        texture_entry *entry = *growable_array_at<texture_entry *>(&texture_cache, i);
        if (!outdated(entry->generation)) continue;
        if (texture_settings.debug_level) console_printf("deleting tid %d (%.900s)", (int)entry->texture, entry->name);
        GLuint texture = entry->texture;
        if (texture) glDeleteTextures(1, &texture);
        std::free(entry->info);
        std::free(entry);
        remove_at(&texture_cache, i);
    }
    for (int i = image_cache.count - 1; i >= 0; i--) {
        image_entry *entry = *growable_array_at<image_entry *>(&image_cache, i);
        if (!outdated(entry->generation)) continue;
        if (texture_settings.debug_level) console_printf("deleting image %.900s", entry->name);
        std::free(entry->pixels);
        std::free(entry);
        remove_at(&image_cache, i);
    }
    // Has to follow the texture loop: an animation is dropped once its texture no longer has a
    // cache entry.
    for (int i = anim_textures.count - 1; i >= 0; i--) {
        anim_texture *anim = *growable_array_at<anim_texture *>(&anim_textures, i);
        if (texture_get_name(anim->texture)) continue;
        if (texture_settings.debug_level) console_printf("deleting anim %d for tid %d", i, (int)anim->texture);
        anim_free(anim);
        remove_at(&anim_textures, i);
    }
}
