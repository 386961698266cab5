// Sphere-set shapes: the collision description of bike parts, riders and
// track objects, read from ".shp" files, cached once by name; every user owns
// a copy whose centres the collision code may overwrite.
#pragma once

struct shape_sphere {
    float centre[3];
    float radius;
    float mu;
    float kp;  // spring constant of the soft contact (lbf/ft)
    float kd;  // damping constant (lbf s/ft)
};

// One allocation: this header, then the spheres, then the name.
struct shape {
    char *name;  // the file name exactly as asked for
    int count;
    shape_sphere *spheres;
    const shape *master;    // null in a cached set; the cached set in a copy
    float bounding_radius;  // max |centre| + radius over the spheres, 0 when empty
};

// The most spheres a set may hold; files claiming more are refused.
enum { SHAPE_MAX_SPHERES = 10000 };

// The cached set of that name, read on first request; null when the file is
// missing, short or malformed (failures are not cached).
[[nodiscard]] const shape *shape_load_cached(const char *name);
// A private copy of the cached set (free it with free()); null on failure.
[[nodiscard]] shape *shape_load(const char *name);
const char *shape_name(const shape *s);
float shape_radius(const shape *s);
// Frees the cached sets (shutdown and tests).
void shape_cache_free();

// The RIPEMD-160 digest of the seven stock sphere-set files, in the order
// frame, upper fork, lower fork, swingarm, front wheel, rear wheel, rider.
extern const char *const stock_shape_names[7];
extern const char stock_shape_digest_hex[41];
// Digest of the stock files as found through the search roots; 1 when all seven
// were read (the digest is then in digest_out), else 0.
[[nodiscard]] int shape_stock_digest(unsigned char digest_out[20]);
