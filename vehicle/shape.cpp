/*
 * Parses sphere sets from text into single heap blocks and hands them out either as shared cached
 * masters or as private copies that point back to their master. A copy request goes through the
 * cache first, so once a set is cached its copies are plain memory duplication. Names are matched
 * byte for byte, so two spellings of one path give two masters. Copies keep using their master's
 * centres for placement, so they must not be placed after the cache is freed.
 */
#include "vehicle/shape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/rmd160.h"
#include "core/stream.h"
#include "core/util.h"
#include "platform/array.h"

const char *const stock_shape_names[7] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp",
};

// The digest the sample-data generator's stock files have (checked by a test).
const char stock_shape_digest_hex[41] = "95bf96a68adf066c39044d3c4a8ee90674ead30b";

namespace {

growable_array shape_cache;  // shape *, in load order
bool cache_ready = false;

// The last byte is the name's terminator: 2 spheres of 28 bytes and a 5-letter name take the
// header plus 62 bytes.
size_t shape_block_size(int count, size_t name_length) {
    return sizeof(shape) + (size_t)count * sizeof(shape_sphere) + name_length + 1;
}

shape *read_shape_file(const char *name) {
    data_stream *in = stream_open(name, "rb");
    if (!in) return nullptr;
    int count = 0;
    if (stream_scanf(in, "%d", &count) != 1) {
        stream_close(in);
        return nullptr;
    }
    // Checked before the count sizes the allocation; zero passes and gives an empty set of radius
    // 0.
    if (count < 0 || count > SHAPE_MAX_SPHERES) {
        console_printf("Sphere set '%.900s' claims %d spheres; not loaded\n", name, count);
        stream_close(in);
        return nullptr;
    }
    size_t length = std::strlen(name);
    shape *s = static_cast<shape *>(xmalloc(shape_block_size(count, length)));
    s->count = count;
    // Both pointers aim into this same block, so one free() releases everything. The name goes
    // last because chars need no alignment.
    s->spheres = reinterpret_cast<shape_sphere *>(s + 1);
    s->name = reinterpret_cast<char *>(s->spheres + count);
    std::memcpy(s->name, name, length + 1);
    s->master = nullptr;
    float radius = 0;
    for (int i = 0; i < count; i++) {
        shape_sphere &sp = s->spheres[i];
        // One missing number discards the whole block, so a partly filled set never gets out.
        if (stream_scanf(in, "%f", &sp.centre[0]) != 1 || stream_scanf(in, "%f", &sp.centre[1]) != 1 ||
            stream_scanf(in, "%f", &sp.centre[2]) != 1 ||
            stream_scanf(in, "%f %f %f %f", &sp.radius, &sp.mu, &sp.kp, &sp.kd) != 4) {
            std::free(s);
            stream_close(in);
            return nullptr;
        }
        // Measured from the body's origin, so it holds under any rotation: centre (3, 4, 0) with
        // radius 1 reaches 5 + 1 = 6.
        float reach =
            std::sqrt(sp.centre[0] * sp.centre[0] + sp.centre[1] * sp.centre[1] + sp.centre[2] * sp.centre[2]) +
            sp.radius;
        if (reach > radius) radius = reach;
    }
    s->bounding_radius = radius;
    stream_close(in);
    return s;
}

}  // namespace

const shape *shape_load_cached(const char *name) {
    if (!name) return nullptr;
    if (cache_ready) {
        for (int i = 0; i < shape_cache.count; i++) {
            shape *s = *growable_array_at<shape *>(&shape_cache, i);
            if (!std::strcmp(s->name, name)) return s;
        }
    }
    shape *s = read_shape_file(name);
    if (!s) return nullptr;
    // The array is set up on the first successful read; if that fails, the next load tries again.
    if (!cache_ready) cache_ready = growable_array_init(&shape_cache, sizeof(shape *)) != 0;
    // A shape the cache can't hold is still the caller's to use, just not shared.
    if (cache_ready) (void)growable_array_append(&shape_cache, &s);
    return s;
}

shape *shape_load(const char *name) {
    const shape *master = shape_load_cached(name);
    if (!master) return nullptr;
    size_t size = shape_block_size(master->count, std::strlen(master->name));
    shape *copy = static_cast<shape *>(xmalloc(size));
    std::memcpy(copy, master, size);
    // The copied pointers still aim into the master's block; without re-aiming them, placing the
    // copy would overwrite the shared centres.
    copy->spheres = reinterpret_cast<shape_sphere *>(copy + 1);
    copy->name = reinterpret_cast<char *>(copy->spheres + copy->count);
    copy->master = master;
    return copy;
}

const char *shape_name(const shape *s) { return s ? s->name : nullptr; }
float shape_radius(const shape *s) { return s ? s->bounding_radius : 0; }

void shape_cache_free() {
    if (!cache_ready) return;
    for (int i = 0; i < shape_cache.count; i++) std::free(*growable_array_at<shape *>(&shape_cache, i));
    growable_array_free(&shape_cache);
    // Lets a later load set the array up afresh.
    cache_ready = false;
}

int shape_stock_digest(unsigned char digest_out[20]) {
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    // One running digest covers all the files, so their order matters; a failure leaves digest_out
    // untouched.
    for (const char *name : stock_shape_names)
        if (!stream_digest(name, &ctx)) return 0;
    std::memcpy(digest_out, rmd160_final(&ctx), 20);
    return 1;
}
