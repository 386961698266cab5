/*
 * Fills a terrain record from the files of a track folder and writes the record back to them.
 * terrain_load frees the old record, then reads the header, the heights, the lighting, the tile
 * types, the tile map and the decals; a failure in a required part frees what was built and
 * returns 0. Its order matters: the texture mode decides how decal pictures are loaded, the tile
 * map is limited by the number of tile types, and the normal map uses the heights and shadows.
 * terrain_save_to writes temporary copies first and swaps them in at the end.
 */
#include "terrain/terrain_file.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/rmd160.h"
#include "core/roots.h"
#include "core/stream.h"
#include "core/util.h"
#include "gfx/glprobe.h"
#include "gfx/image.h"
#include "gfx/png.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/assert.h"
#include "platform/log.h"
#include "terrain/decal.h"
#include "terrain/lighting.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"
#include "terrain/tiletype.h"

current_track_t current_track;

static const double height_step = 1.5259021896696422e-05;  // 1/65535

// Opens folder/name; complain is 0 for files a track may lack. The caller closes the stream, and a
// null result means nothing was opened.
data_stream *open_in_dir(const char *folder, const char *name, const char *mode, int complain) {
    std::string path = std::string(folder) + "/" + name;
    data_stream *s = stream_open(path.c_str(), mode);
    if (!s && complain) console_printf("Can't open '%.950s'", path.c_str());
    return s;
}

static void set_min_filter(int filter) { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter); }

// Makes a checker of q-texel squares, black and grey level b, as big as one cache tile, and gives
// its texture name or 0. With q = 16 the texel (20, 5) has square numbers 1 and 0, which differ in
// parity, so it gets b. b is expected within 0 to 255.
uint32_t make_checker_texture(terrain *t, int q, int b) {
    int size = t->cache_texture_size;
    if (size <= 0 || q <= 0) return 0;
    uint8_t *pixels = static_cast<uint8_t *>(xmalloc(mip_chain_bytes(size, size, 3)));
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int v = (((x / q) ^ (y / q)) & 1) ? 255 : 0;
            uint8_t c = (uint8_t)(v * b / 255);
            uint8_t *p = pixels + ((size_t)y * size + x) * 3;
            p[0] = p[1] = p[2] = c;
        }
    mip_chain_rgb(pixels, size, size);
    uint32_t id = texture_create(pixels, size, size, 3);
    std::free(pixels);
    if (!id) return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    // The filter depends on how the smaller levels are kept up: framebuffer mode generates them by
    // call, copy mode by GL's automatic generation, which rebuilds them whenever the base level
    // changes. Copy mode without that falls back to nearest, which reads the base level alone.
    if (!render_settings.ground_mipmaps) {
        set_min_filter(GL_NEAREST);
    } else if (t->texture_mode == TEXTURE_MODE_SOFTWARE) {
        set_min_filter(GL_LINEAR_MIPMAP_NEAREST);
    } else if (t->texture_mode == TEXTURE_MODE_FRAMEBUFFER) {
        set_min_filter(GL_LINEAR_MIPMAP_NEAREST);
        if (gl_ext_procs.glGenerateMipmapEXT) gl_ext_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else if (t->texture_mode == TEXTURE_MODE_COPY && gl_caps.generate_mipmap) {
        set_min_filter(GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    } else {
        set_min_filter(GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// Zeroing the name makes a second call on the same slot do nothing; a name of 0 is skipped.
static void delete_texture(uint32_t *id) {
    if (*id) {
        GLuint name = *id;
        glDeleteTextures(1, &name);
        *id = 0;
    }
}

// Releases what the record owns and leaves it empty. Each part is tested or may be null, so it
// also clears up after a load that stopped halfway, and a second call finds nothing to do. Tile
// textures and texels are left alone. A record holding textures needs its GL context current.
void terrain_free(terrain *t) {
    if (t->tile_framebuffer && gl_ext_procs.glDeleteFramebuffersEXT) {
        GLuint fb = t->tile_framebuffer;
        gl_ext_procs.glDeleteFramebuffersEXT(1, &fb);
    }
    if (t->decals.items) decal_storage_free(t);
    for (int l = 0; l < TERRAIN_CLIP_LEVELS; l++)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                delete_texture(&t->clip_textures[l][r][c]);
                delete_texture(&t->clip_normal_textures[l][r][c]);
                delete_texture(&t->clip_specular_textures[l][r][c]);
            }
    int tiles = t->full_tiles_per_side * t->full_tiles_per_side;
    uint32_t *lists[3] = {t->full_tile_textures, t->full_tile_normals, t->full_tile_speculars};
    for (uint32_t *list : lists) {
        if (!list) continue;
        for (int i = 0; i < tiles; i++) delete_texture(&list[i]);
        std::free(list);
    }
    if (t->shading_piece_textures) {
        int pieces = t->shading_pieces_per_side * t->shading_pieces_per_side;
        for (int i = 0; i < pieces; i++) delete_texture(&t->shading_piece_textures[i]);
        std::free(t->shading_piece_textures);
    }
    std::free(t->shading_piece_dirty);
    std::free(t->shading_piece_rect);
    std::free(t->full_tile_stamps);
    std::free(t->shadows);
    std::free(t->tilemap);
    std::free(t->shading);
    std::free(t->normal_map);
    std::free(t->heights);
    std::free(t->active_bits);
    std::free(t->node_values);
    std::free(t->node_values_next);
    std::free(t->scratch);
    terrain_reset_empty(t);
}

static int fail(terrain *t, data_stream *s) {
    if (s) stream_close(s);
    terrain_free(t);
    return 0;
}

// Heights from the raw ":" part. A file that ends early still loads: every
// missing byte reads as 0xff, so the missing samples stand at the maximum
// height. Returns how many samples were not read whole.
static size_t read_raw_heights(data_stream *s, std::vector<uint16_t> &values) {
    size_t count = values.size();
    std::vector<uint8_t> bytes(count * 2);
    size_t done = 0;
    while (done < bytes.size()) {
        // Reads at most 1 MiB at a time, which keeps the request within an int, and goes on after
        // short reads until nothing more comes.
        int want = (int)std::min<size_t>(bytes.size() - done, 1 << 20);
        int got = stream_read(s, bytes.data() + done, want);
        if (got <= 0) break;
        done += (size_t)got;
    }
    if (done < bytes.size()) std::fill(bytes.begin() + (std::ptrdiff_t)done, bytes.end(), (uint8_t)0xff);
    for (size_t i = 0; i < count; i++) values[i] = (uint16_t)(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    // A sample cut in half counts as missing: 5 of 8 bytes give done / 2 = 2, so 2 of 4 samples
    // are reported, and the third keeps its low byte under a high byte of 0xff.
    return count - done / 2;
}

// Heights from "terrain.png". Sample (X, Z) is the pixel at column
// min(X, width - 1) and row min(Z, height - 1): a smaller picture repeats its
// last row and column, a larger one is cropped to the field. The picture is
// bounded by the texture limits, not by the field; 0 when it can't be read
// (missing, no PNG, corrupt or over those limits), with a line naming it.
static int read_png_heights(terrain *t, const char *folder, std::vector<uint16_t> &values) {
    std::string path = std::string(folder) + "/terrain.png";
    uint16_t *samples = nullptr;
    int w = 0, h = 0;
    if (!read_png_gray16(path.c_str(), IMAGE_TEXTURE_MAX_AREA, &samples, &w, &h) || w <= 0 || h <= 0) {
        std::free(samples);
        console_printf("Can't read '%.950s'", path.c_str());
        return 0;
    }
    int c = t->samples_per_side;
    for (int Z = 0; Z < c; Z++) {
        const uint16_t *row = samples + (size_t)std::min(Z, h - 1) * w;
        for (int X = 0; X < c; X++) values[(size_t)Z * c + X] = row[std::min(X, w - 1)];
    }
    std::free(samples);
    return 1;
}

// Digests the stored 16-bit values low byte first, so the result equals that of the raw height
// bytes and depends neither on the host nor on which source the heights came from.
static void log_height_digest(const std::vector<uint16_t> &values) {
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    std::vector<uint8_t> bytes(values.size() * 2);
    for (size_t i = 0; i < values.size(); i++) {
        bytes[2 * i] = (uint8_t)(values[i] & 255);
        bytes[2 * i + 1] = (uint8_t)(values[i] >> 8);
    }
    rmd160_update(&ctx, bytes.data(), (uint32_t)bytes.size());
    char hex[2 * RMD160_DIGEST_BYTES + 1];
    rmd160_to_hex(rmd160_final(&ctx), hex);
    log_printf("%s\n", hex);
}

// Shading: "shadingx2.ppm" as stored, else "shading.ppm" halved.
static int load_shading(terrain *t, const char *folder) {
    int halve = 0;
    // The choice rests on which file opens: a "shadingx2.ppm" that opens but doesn't decode fails
    // the load without trying "shading.ppm".
    data_stream *s = open_in_dir(folder, "shadingx2.ppm", "rb", 0);
    if (!s) {
        s = open_in_dir(folder, "shading.ppm", "rb", 1);
        if (!s) return 0;
        halve = 1;
    }
    int w = 0, h = 0;
    int c = t->samples_per_side;
    // Nothing larger than the field is allocated for; a short picture decodes.
    uint8_t *pixels = image_read_stream(s, (int64_t)c * c, &w, &h);
    stream_close(s);
    if (!pixels) {
        console_print("Error reading shading");
        return 0;
    }
    if (w != c || h != c) {
        console_printf("Bad shading dimensions (%dx%d)", w, h);
        std::free(pixels);
        return 0;
    }
    size_t bytes = (size_t)c * c * 3;
    t->shading = static_cast<uint8_t *>(xmalloc(bytes));
    // The record holds half intensities: 255 in "shading.ppm" becomes 127.
    for (size_t i = 0; i < bytes; i++) t->shading[i] = halve ? (uint8_t)(pixels[i] >> 1) : pixels[i];
    std::free(pixels);
    return 1;
}

static int load_shadows(terrain *t, const char *folder) {
    int c = t->samples_per_side;
    size_t count = (size_t)c * c;
    t->shadows = static_cast<uint8_t *>(xmalloc(count));
    // Cleared before the file is tried, so a track without shadows is fully lit. A file that opens
    // but can't be used still fails the load.
    std::memset(t->shadows, 0, count);
    data_stream *s = open_in_dir(folder, "shadows.pgm", "rb", 0);
    if (!s) return 1;
    int w = 0, h = 0;
    uint8_t *grey = read_pgm(s, (int64_t)c * c, &w, &h);
    stream_close(s);
    if (!grey) {
        console_print("Error reading shadows");
        return 0;
    }
    if (w != c || h != c) {
        log_printf("Bad shadow dimensions (%dx%d)\n", w, h);
        std::free(grey);
        return 0;
    }
    for (size_t i = 0; i < count; i++) t->shadows[i] = (uint8_t)(255 - grey[i]);
    std::free(grey);
    return 1;
}

// "texturelist" is read only when "tileinfo" can't be opened, and missing both fails the load.
// load_tilemap relies on tile_count afterwards, so this has to run first.
static int load_tile_types(terrain *t, const char *folder) {
    data_stream *s = open_in_dir(folder, "tileinfo", "rb", 0);
    if (s) {
        tileinfo_parse(t, s);
        stream_close(s);
        return 1;
    }
    s = open_in_dir(folder, "texturelist", "rb", 1);
    if (!s) return 0;
    texturelist_parse(t, s);
    stream_close(s);
    return 1;
}

static int load_tilemap(terrain *t, const char *folder) {
    data_stream *s = open_in_dir(folder, "tilemap", "rb", 1);
    if (!s) return 0;
    size_t count = (size_t)1 << (2 * t->size_exponent);
    t->tilemap = static_cast<uint8_t *>(xmalloc(count));
    std::memset(t->tilemap, 0, count);  // a short file leaves tile type 0 behind its end
    size_t done = 0;
    while (done < count) {
        int got = stream_read(s, t->tilemap + done, (int)std::min<size_t>(count - done, 1 << 20));
        if (got <= 0) break;
        done += (size_t)got;
    }
    stream_close(s);
    // Limits each index to the last tile type: with 12 types a cell of 40 becomes 11.
    uint8_t top = (uint8_t)(t->tile_count - 1);  // 255 without tile types
    for (size_t i = 0; i < count; i++)
        if (t->tile_count <= 0 || t->tilemap[i] > top) t->tilemap[i] = top;
    return 1;
}

// Stores the normal's x and z in the first and third bytes and the light, 255 minus the shadow, in
// the middle one, so heights and shadows have to be loaded first.
static void build_normal_map(terrain *t) {
    int c = t->samples_per_side;
    t->normal_map = static_cast<uint8_t *>(xmalloc((size_t)c * c * 3));
    for (int Z = 0; Z < c; Z++)
        for (int X = 0; X < c; X++) {
            float n[3];
            terrain_vertex_normal(t, X, Z, n);
            size_t i = (size_t)Z * c + X;
            auto enc = [](float v) {
                // Maps -1 to 1, 0 to 128 and 1 to 255; 0.5 truncates to 63 and gives 191. The
                // limits keep a component slightly beyond 1 from wrapping in the byte.
                int q = (int)std::trunc(127.0f * v);
                q = q < -127 ? -127 : (q > 127 ? 127 : q);
                return (uint8_t)(128 + q);
            };
            t->normal_map[i * 3 + 0] = enc(n[0]);
            t->normal_map[i * 3 + 1] = (uint8_t)(255 - t->shadows[i]);
            t->normal_map[i * 3 + 2] = enc(n[2]);
        }
}

// Decals are optional: no file, or no memory for them, leaves the terrain without any and the load
// still succeeds.
static void load_decals(terrain *t, const char *folder) {
    data_stream *s = open_in_dir(folder, "decals", "rb", 0);
    if (!s) return;
    if (!decal_storage_create(t)) {
        log_printf("No memory for the decals\n");
        stream_close(s);
        return;
    }
    char name[1024];
    for (;;) {
        decal d;
        std::memset(&d, 0, sizeof d);
        // Reading stops at the first entry without all six fields, be it the end or a damaged
        // line, and keeps what came before. %s ends at white space, so names can't contain any.
        if (stream_scanf(s, "[ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle, &d.size, &d.aspect, name) != 6) break;
        if (t->texture_mode <= TEXTURE_MODE_SOFTWARE) {
            uint8_t *texels = nullptr;
            int w = 0, h = 0;
            if (image_load_cached_external(name, &texels, &w, &h)) {
                d.texels = texels;
                d.width = w;
                d.height = h;
            }
        } else {
            d.texture = (int)texture_load_external(name);
            // A normal and a specular picture are looked up beside the decal's: "mud.png" leads to
            // "mud_tnorm.png", then "mud_tnorm.ppm". The inner loop stops at the first that loads,
            // and a field stays 0 when neither does.
            if (t->normal_mapped && std::strchr(name, '.')) {
                const char *dot = std::strrchr(name, '.');
                static const char *const companions[2][2] = {{"_tnorm.png", "_tnorm.ppm"},
                                                             {"_tspec.png", "_tspec.ppm"}};
                int *fields[2] = {&d.normal_texture, &d.specular_texture};
                for (int k = 0; k < 2; k++)
                    for (int m = 0; m < 2 && !*fields[k]; m++) {
                        char *other = replace_suffix(name, dot, companions[k][m]);
                        if (other) {
                            *fields[k] = (int)texture_load_external(other);
                            std::free(other);
                        }
                    }
            }
        }
        if (!d.texels && !d.texture) continue;  // a decal without its picture is dropped
        d.sine = std::sin(d.angle);
        d.cosine = std::cos(d.angle);
        if (!growable_array_append(&t->decals, &d)) log_printf("Decal %.900s left out -- out of memory\n", name);
    }
    stream_close(s);
    // The grid refers to decals by their position in the list, so it is built once the list is
    // complete and dropped entries leave no gaps.
    decal_grid_clear(t);
    for (int i = 0; i < t->decals.count; i++) decal_index_add(t, i);
}

// Returns 1 with the record filled, or 0 with it empty. The old terrain goes first, so a failed
// load doesn't bring it back. requested is a wish for a terrain_texture_mode; one that can't be
// had becomes software mode.
int terrain_load(terrain *t, const char *folder, int requested) {
    RV_ASSERT(t && folder, "a terrain load without a terrain or a folder");
    terrain_free(t);
    data_stream *s = open_in_dir(folder, "terrain.hf", "rb", 1);
    if (!s) return 0;
    int n = 0;
    float spacing = 0, lo = 0, hi = 0;
    // The trailing space eats the white space after the header, so the next character tells
    // whether raw heights follow a ':' or the heights are in "terrain.png".
    if (stream_scanf(s, "%d %f %f %f ", &n, &spacing, &lo, &hi) < 4) {
        console_print("Bad height field parameters");
        console_print("Error reading heights");
        return fail(t, s);
    }
    // Sizes come from the file: refuse what the grid, the tile map and the
    // texture cache can't hold before anything is allocated.
    if (n < TERRAIN_MIN_EXPONENT || n > TERRAIN_MAX_EXPONENT || !(spacing > 0.0f) || !std::isfinite(spacing) ||
        !std::isfinite(lo) || !std::isfinite(hi)) {
        console_printf(
            "Bad height field parameters (size %d, spacing %g): the size must be 7 to 11 and the "
            "spacing above 0",
            n, (double)spacing);
        console_print("Error reading heights");
        return fail(t, s);
    }
    int marker = stream_getc(s);
    terrain_set_geometry(t, n, spacing);
    int c = t->samples_per_side;
    t->lod_detail = render_settings.detail;
    t->edit_count = 1;
    t->min_height = lo;
    t->max_height = hi;
    t->lod_pass_edit_count = 0;
    t->lod_pass_level = n;
    // The sum 1 + 4 + 16 + ... + 4^n, which is 21845 for n = 7.
    size_t nodes = (((size_t)1 << (2 * (n + 1))) - 1) / 3;
    t->active_bits = static_cast<uint8_t *>(xmalloc(nodes / 8 + 1));
    std::memset(t->active_bits, 0, nodes / 8 + 1);
    size_t count = (size_t)c * c;
    t->heights = static_cast<float *>(xmalloc(count * sizeof(float)));

    std::vector<uint16_t> values(count);
    if (marker == ':') {
        size_t missing = read_raw_heights(s, values);
        if (missing > 0)
            console_printf(
                "Warning: the height field ends early: %zu of %zu samples missing, set to the "
                "maximum height",
                missing, count);
    } else if (!read_png_heights(t, folder, values)) {
        console_print("Error reading heights");
        return fail(t, s);
    }
    double range = (double)hi - (double)lo;
    // Value 0 stands for lo and 65535 for hi, with even steps between them.
    for (size_t i = 0; i < count; i++) t->heights[i] = (float)(lo + values[i] * range * height_step);
    if (texture_settings.debug_level == 2) log_height_digest(values);

    t->node_values = static_cast<float *>(xmalloc(nodes * sizeof(float)));
    t->node_values_next = static_cast<float *>(xmalloc(nodes * sizeof(float)));
    std::memset(t->node_values, 0, nodes * sizeof(float));
    std::memset(t->node_values_next, 0, nodes * sizeof(float));
    terrain_compute_errors(t, 0x7fffffff);
    stream_close(s);

    int setting = render_settings.ground_texture_size > 0 ? render_settings.ground_texture_size : 64;
    GLuint fb = 0;
    if (requested == TEXTURE_MODE_FRAMEBUFFER && gl_caps.framebuffer_object && gl_ext_procs.glGenFramebuffersEXT)
        gl_ext_procs.glGenFramebuffersEXT(1, &fb);
    // Falls through to software, not to copy, when framebuffer objects are missing or no name was
    // generated. The name is stored in the record so that terrain_free can delete it.
    if (requested == TEXTURE_MODE_FRAMEBUFFER && fb) {
        t->texture_mode = TEXTURE_MODE_FRAMEBUFFER;
        t->tile_framebuffer = fb;
        t->cache_texture_size = setting;
        console_print("Terrain texture rendering with framebuffer objects");
    } else if (requested == TEXTURE_MODE_COPY) {
        t->texture_mode = TEXTURE_MODE_COPY;
        // Copy and software tiles are capped at 256 texels; framebuffer tiles take the setting as
        // it is.
        t->cache_texture_size = std::min(setting, 256);
        console_print("Terrain texture rendering with CopyTexSubImage");
    } else {
        t->texture_mode = TEXTURE_MODE_SOFTWARE;
        t->cache_texture_size = std::min(setting, 256);
        console_print("Terrain texture rendering with TexSubImage");
    }
    // Needs the final texture mode, and decides whether load_decals looks for companion pictures
    // and whether a normal map is built.
    t->normal_mapped =
        render_settings.shader_terrain && track_lighting.dynamic_lighting && t->texture_mode >= TEXTURE_MODE_COPY;

    if (!load_shading(t, folder)) return fail(t, nullptr);
    if (!load_shadows(t, folder)) return fail(t, nullptr);
    if (texture_settings.debug_level >= 1)
        log_printf("%lu bytes texture memory used before ground tiles loaded\n", (unsigned long)texture_bytes_used);
    if (!load_tile_types(t, folder)) return fail(t, nullptr);
    if (texture_settings.debug_level >= 1)
        log_printf("%lu bytes texture memory used after ground tiles loaded\n", (unsigned long)texture_bytes_used);
    if (!load_tilemap(t, folder)) return fail(t, nullptr);
    if (t->normal_mapped) build_normal_map(t);

    if (texture_settings.debug_level >= 1 && t->texture_mode >= TEXTURE_MODE_COPY) {
        int v = ((1 << (n + 1)) / 128 + 2) / 3;
        log_printf("%dx%d low detail textures needed for %dx%d field\n", v, v, c, c);
    }
    // The shading pieces (modes 2 and 3), then every clip slot and full tile
    // with its placeholder texture.
    terrain_cache_create(t);
    if (texture_settings.debug_level >= 1)
        log_printf("%lu bytes texture memory used after low detail ground textures\n",
                   (unsigned long)texture_bytes_used);
    load_decals(t, folder);
    return 1;
}

// A file written beside the old one, put in its place only when the whole
// save succeeded.
struct pending_file {
    std::string temp, target;
};

static data_stream *open_pending(const char *folder, const char *name, std::vector<pending_file> &pending) {
    std::string target = std::string(folder) + "/" + name;
    std::string temp = target + ".new";
    data_stream *s = stream_open(temp.c_str(), "wb");
    if (!s) {
        console_printf("Can't open '%s'", name);
        return nullptr;
    }
    // The pair is recorded once the file has opened, so save_abort has only copies made by this
    // save to remove.
    pending.push_back({temp, target});
    return s;
}

static int close_pending(data_stream *s, const char *name) {
    if (stream_close(s) != 0) {
        console_printf("Can't write '%s'", name);
        return 0;
    }
    return 1;
}

static int save_abort(std::vector<pending_file> &pending) {
    for (const pending_file &p : pending) {
        // The temporary copies go; the previous files stay as they were.
        std::string path = p.temp;
        // remove knows nothing of data names, so a leading '@' is replaced by the first data root.
        if (path[0] == '@') {
            const char *root = data_root_get(0);
            if (!root) continue;
            path = std::string(root) + path.substr(1);
        }
        std::remove(path.c_str());
    }
    return 0;
}

// Writes the record into folder_name and returns 1, or 0 when it holds no heights or a step fails.
// It refreshes min_height and max_height in t on the way. Shadows are not among the files written.
int terrain_save_to(terrain *t, const char *folder_name) {
    if (!t->heights) return 0;
    // Every file and its temporary copy go into the same folder: the home
    // folder's copy of the track for a data name.
    std::string base = folder_name;
    if (folder_name[0] == '@') {
        const char *root = data_root_get(0);
        if (root && data_name_is_safe(folder_name + 1)) {
            base = std::string(root) + (folder_name + 1);
            make_folder_path((base + "/").c_str());
        }
    }
    const char *folder = base.c_str();
    std::vector<pending_file> pending;
    int c = t->samples_per_side;
    size_t count = (size_t)c * c;

    data_stream *s = open_pending(folder, "terrain.hf", pending);
    if (!s) return save_abort(pending);
    // The header's range and the scaled heights have to agree, so the range is brought up to date
    // before either is written.
    terrain_update_height_range(t);
    // No ':' follows the header, which sends terrain_load to "terrain.png" for the heights.
    stream_printf(s, "%d %f %f %f\n", t->size_exponent, (double)t->spacing, (double)t->min_height,
                  (double)t->max_height);
    if (!close_pending(s, "terrain.hf")) return save_abort(pending);

    // A flat terrain (min = max) stores every value as 0.
    std::vector<uint16_t> values(count, 0);
    double range = (double)t->max_height - (double)t->min_height;
    if (range > 0.0) {
        float scale = (float)(1.0 / range);
        for (size_t i = 0; i < count; i++) {
            // Adding 0.5 before truncating rounds to the nearest step. With a range of 0 to 100,
            // height 50 is stored as 32768 and loads as about 50.0008.
            float v = std::trunc((t->heights[i] - t->min_height) * scale * 65535.0f + 0.5f);
            long long q = (long long)v;
            values[i] = (uint16_t)(q & 0xffff);
        }
    }
    std::string png_temp = std::string(folder) + "/terrain.png.new";
    // Recorded before writing, since a writer that fails may leave a partial file behind.
    pending.push_back({png_temp, std::string(folder) + "/terrain.png"});
    if (!write_png_gray16(png_temp.c_str(), values.data(), c, c)) {
        console_print("Can't write 'terrain.png'");
        return save_abort(pending);
    }

    s = open_pending(folder, "shading.ppm", pending);
    if (!s) return save_abort(pending);
    stream_printf(s, "P6\n%d %d\n255\n", c, c);
    {
        std::vector<uint8_t> doubled(count * 3);
        // "shading.ppm" carries full intensities, so stored values above 127 stop at 255 and lose
        // detail; "shadingx2.ppm" keeps the bytes unchanged, and loading prefers it.
        for (size_t i = 0; i < count * 3; i++) doubled[i] = (uint8_t)std::min(2 * t->shading[i], 255);
        stream_write(s, doubled.data(), (int)doubled.size());
    }
    if (!close_pending(s, "shading.ppm")) return save_abort(pending);

    s = open_pending(folder, "shadingx2.ppm", pending);
    if (!s) return save_abort(pending);
    stream_printf(s, "P6\n%d %d\n255\n", c, c);
    stream_write(s, t->shading, (int)(count * 3));
    if (!close_pending(s, "shadingx2.ppm")) return save_abort(pending);

    s = open_pending(folder, "tilemap", pending);
    if (!s) return save_abort(pending);
    stream_write(s, t->tilemap, 1 << (2 * t->size_exponent));
    if (!close_pending(s, "tilemap")) return save_abort(pending);

    if (t->decals.items) {
        s = open_pending(folder, "decals", pending);
        if (!s) return save_abort(pending);
        for (int i = 0; i < t->decals.count; i++) {
            const decal *d = decal_at(t, i);
            const char *name = d->texels ? image_get_name(d->texels) : texture_get_name((uint32_t)d->texture);
            // A placeholder keeps six fields on the line; without a name the reader could no
            // longer match the entries as written.
            if (!name) name = "null";
            stream_printf(s, "[%f %f] %f %f %f %s\n", (double)d->x, (double)d->z, (double)d->angle, (double)d->size,
                          (double)d->aspect, name);
        }
        if (!close_pending(s, "decals")) return save_abort(pending);
    }

    // "terrain.hf" goes in last, and only when everything else is in place:
    // until then the previous header still matches the previous heights.
    for (size_t k = 1; k <= pending.size(); k++) {
        // Taking k modulo the count visits entry 0 last: with five files the order is 1, 2, 3, 4,
        // 0. Entry 0 is "terrain.hf" because it was opened first, so that opening order has to
        // stay.
        const pending_file &p = pending[k % pending.size()];
        if (!file_replace(p.temp.c_str(), p.target.c_str())) {
            console_printf("Can't replace '%s'", p.target.c_str());
            // Files already swapped in stay new; only the copies from the failing one onwards are
            // removed.
            std::vector<pending_file> rest;
            for (size_t m = k; m <= pending.size(); m++) rest.push_back(pending[m % pending.size()]);
            return save_abort(rest);
        }
    }
    return 1;
}

int terrain_save(terrain *t) {
    if (!current_track.folder[0]) {
        console_print("Can't save the terrain: no track is loaded");
        return 0;
    }
    // The '@' makes it a data name, which terrain_save_to resolves against the first data root.
    std::string folder = std::string("@") + current_track.folder;
    return terrain_save_to(t, folder.c_str());
}
