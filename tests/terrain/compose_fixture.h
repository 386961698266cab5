// A small ground for the composition, cache and drawing tests: an n = 7
// in-memory terrain with gentle hills, three tile types with pictures of
// their own colour (mode 1 texels, modes 2 and 3 textures) and optionally one
// decal, lit from the default track lighting.
#pragma once

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/image.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "terrain/decal.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain/texcache.h"
#include "terrain/tiletype.h"

namespace ground_test {

// A w x h RGBA picture with its chain, every texel (r, g, b, a).
inline uint8_t *solid_picture(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    // Only level 0 is filled by hand; mip_chain_rgba derives the smaller levels from it in the
    // same block, so the size must cover the whole chain. The block comes from malloc because
    // ground releases its pictures with free.
    uint8_t *p = static_cast<uint8_t *>(std::malloc(mip_chain_bytes(w, h, 4)));
    for (int i = 0; i < w * h; i++) {
        p[4 * i] = r;
        p[4 * i + 1] = g;
        p[4 * i + 2] = b;
        p[4 * i + 3] = a;
    }
    mip_chain_rgba(p, w, h);
    return p;
}

// Owns the terrain and every picture handed to it. The constructor's order matters: heights before
// the height range and the lighting, texture_mode before the first picture.
struct ground {
    terrain t{};
    std::vector<uint8_t *> pictures;
    std::vector<uint32_t> textures;

    // mode 0 (no textures), 1, 2 or 3; Q the cache texture size.
    ground(int mode, int Q, bool hills = true, bool with_decal = false) {
        // These settings are global and are not restored, so a test that wants another value must
        // set it after constructing its ground.
        render_settings.ground_texture_detail = 1;
        render_settings.ground_mipmaps = 1;
        render_settings.no_vertex_arrays = 0;
        track_lighting = default_track_lighting;
        const int made = terrain_create_flat(&t, 7, 2.0f, 10.0f);
        EXPECT_TRUE(made);
        int c = t.samples_per_side;
        // Two slow waves of up to 6 ft around 10 ft, plus a repeating roughness of 0 to 1.2 ft
        // from the remainder 0..4.
        if (hills)
            for (int Z = 0; Z < c; Z++)
                for (int X = 0; X < c; X++)
                    t.heights[(size_t)Z * c + X] =
                        10.0f + 6.0f * std::sin(X * 0.05f) * std::cos(Z * 0.07f) + 0.3f * ((X * 13 + Z * 7) % 5);
        terrain_update_height_range(&t);
        t.node_values = static_cast<float *>(std::calloc(nodes(), sizeof(float)));
        t.node_values_next = static_cast<float *>(std::calloc(nodes(), sizeof(float)));
        t.active_bits = static_cast<uint8_t *>(std::calloc(nodes() / 8 + 1, 1));
        t.lod_detail = 0.125f / 70.0f;
        t.texture_mode = mode;
        t.cache_texture_size = Q;
        const uint8_t colours[3][3] = {{150, 110, 70}, {60, 140, 50}, {200, 190, 130}};
        t.tile_count = 3;
        for (int i = 0; i < 3; i++) {
            tile_type_set_defaults(&t, i);
            add_tile_picture(i, solid_picture(64, 64, colours[i][0], colours[i][1], colours[i][2]), 64, 64);
        }
        int side = 1 << t.size_exponent;
        // Type 0 fills columns 0..39; the rest is type 1 for rows below 70 and type 2 from there
        // on. Cell (64, 64) is therefore type 1.
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++) t.tilemap[z * side + x] = (uint8_t)(x < 40 ? 0 : (z < 70 ? 1 : 2));
        if (with_decal) add_decal(120.0f, 100.0f, 0.6f, 24.0f, 2.0f, solid_picture(32, 32, 230, 40, 30, 255));
        terrain_relight(&t, 0, 0, c - 1, c - 1);
        if (mode != 0) terrain_cache_create(&t);
    }
    ~ground() {
        terrain_free(&t);
        for (uint8_t *p : pictures) std::free(p);
    }
    // Nodes of a full quadtree with levels 0 to size_exponent: 1 + 4 + 16 and so on, which for 7
    // gives (4^8 - 1) / 3 = 21845.
    size_t nodes() const { return (((size_t)1 << (2 * (t.size_exponent + 1))) - 1) / 3; }

    // Takes ownership of pixels at each call. A picture shared by several types must have its
    // extra entries dropped from pictures, or the destructor frees it twice. Modes 2 and 3 need a
    // current GL context.
    void add_tile_picture(int type, uint8_t *pixels, int w, int h) {
        pictures.push_back(pixels);
        t.tile_texels[type] = t.texture_mode <= 1 ? pixels : nullptr;
        t.tile_width[type] = w;
        t.tile_height[type] = h;
        t.tile_texture[type] = t.texture_mode >= 2 ? (int32_t)texture_create(pixels, w, h, 4) : 0;
    }
    void add_decal(float x, float z, float angle, float size, float aspect, uint8_t *pixels, int w = 32, int h = 32) {
        pictures.push_back(pixels);
        // The first decal creates the storage, so a ground without decals has none.
        if (!t.decals.items) {
            ASSERT_TRUE(decal_storage_create(&t));
        }
        decal d;
        std::memset(&d, 0, sizeof d);
        d.x = x, d.z = z, d.angle = angle, d.size = size, d.aspect = aspect;
        d.sine = std::sin(angle), d.cosine = std::cos(angle);
        if (t.texture_mode <= 1) {
            d.texels = pixels;
            d.width = w;
            d.height = h;
        } else {
            d.texture = (int)texture_create(pixels, w, h, 4);
        }
        ASSERT_TRUE(growable_array_append(&t.decals, &d));
        // The grid refers to decals by index, so this must follow the append that gives the decal
        // its place.
        decal_index_add(&t, t.decals.count - 1);
    }
    // Every shading sample set to one value.
    void set_shading(uint8_t v) {
        // Three bytes per sample. This overwrites the constructor's lighting; 128 is neutral and
        // 64 turns 150 into 75.
        size_t n = (size_t)t.samples_per_side * t.samples_per_side * 3;
        std::memset(t.shading, v, n);
    }
};

// Level 0 of a texture as RGB rows.
inline std::vector<uint8_t> read_texture(uint32_t texture, int Q, int level = 0) {
    int side = Q >> level;
    std::vector<uint8_t> out((size_t)side * side * 3);
    // The default alignment of 4 would pad the 6-byte rows of a 2-texel level to 8 and write past
    // the tightly sized vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

}  // namespace ground_test
