/*
 * Sets up terrain records and answers questions about the ground: height, normal, standing
 * orientation, smoothed height and tile type at a world point. The height and normal queries both
 * go through pick_triangle, which finds the grid triangle and clamps its samples, so a point off
 * the grid reads the border. terrain_set_geometry has to run before a query, because the queries
 * take the spacing, the sample count and the exponent it stores. The tilted orientation is built
 * from three height queries around the point.
 */
#include "terrain/terrain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "core/vec3.h"
#include "terrain/terrain_file.h"

terrain track_terrain;
terrain *app_terrain;

void terrain_reset_empty(terrain *t) {
    int tile_count = t->tile_count;  // kept until the next load sets it
    // Pointers are dropped, not freed, so the record must hold nothing that still needs freeing.
    std::memset(t, 0, sizeof *t);
    t->tile_count = tile_count;
    t->cache_texture_size = 128;
    t->camera_cell[0] = t->camera_cell[1] = TERRAIN_NO_CAMERA_CELL;
    t->x1270_workaround = -1;
}

void terrain_set_geometry(terrain *t, int n, float spacing) {
    t->size_exponent = n;
    t->samples_per_side = (1 << (n + 1)) + 1;
    t->spacing = spacing;
    t->inv_spacing = 1.0f / spacing;
    t->tile_cell = 2.0f * spacing;
    t->extent = (float)(1 << (n + 1)) * spacing;
}

void terrain_update_height_range(terrain *t) {
    size_t count = (size_t)t->samples_per_side * t->samples_per_side;
    if (!t->heights || count == 0) return;
    float lo = t->heights[0], hi = t->heights[0];
    for (size_t i = 1; i < count; i++) {
        float h = t->heights[i];
        if (h < lo) lo = h;
        if (h > hi) hi = h;
    }
    t->min_height = lo;
    t->max_height = hi;
}

int terrain_create_flat(terrain *t, int n, float spacing, float height) {
    // Frees before checking, so a refused n or spacing leaves an empty record. The record has to
    // be zeroed or already set up, because terrain_free reads its pointers.
    terrain_free(t);
    if (n < 1 || n > TERRAIN_MAX_EXPONENT || !(spacing > 0.0f) || !std::isfinite(spacing)) return 0;
    terrain_set_geometry(t, n, spacing);
    size_t c = (size_t)t->samples_per_side;
    size_t samples = c * c;
    t->heights = static_cast<float *>(xmalloc(samples * sizeof(float)));
    for (size_t i = 0; i < samples; i++) t->heights[i] = height;
    t->min_height = t->max_height = height;
    t->shading = static_cast<uint8_t *>(xmalloc(samples * 3));
    // Shading holds half intensities, so 127 stands for nearly full light.
    std::memset(t->shading, 127, samples * 3);
    t->shadows = static_cast<uint8_t *>(xmalloc(samples));
    std::memset(t->shadows, 0, samples);
    size_t tiles = (size_t)1 << (2 * n);
    t->tilemap = static_cast<uint8_t *>(xmalloc(tiles));
    std::memset(t->tilemap, 0, tiles);
    t->tile_count = 1;
    tile_type_set_defaults(t, 0);
    t->edit_count = 1;
    return 1;
}

static inline int clamp_index(int i, int c) { return i < 0 ? 0 : (i >= c ? c - 1 : i); }

// Chooses the triangle under (x, z): its corners (x0, z0), (x1, z0), (x0, z1)
// as clamped sample indices, the same corners before clamping (where they
// stand in the world), and the fractions along the two legs.
struct triangle_pick {
    int x0, x1, z0, z1;
    int cx0, cx1, cz0, cz1;  // unclamped
    float fu, fv;
};

// Grid coordinates beyond this read the border samples like any point off
// the grid; the limit keeps the sample indices within an int (a NaN takes it too).
static const float pick_limit = 16777216.0f;

static inline float pick_coordinate(float g) {
    if (!(g > -pick_limit)) return -pick_limit;
    return g < pick_limit ? g : pick_limit;
}

static inline triangle_pick pick_triangle(const terrain *t, float x, float z) {
    float u = pick_coordinate(x * t->inv_spacing), v = pick_coordinate(z * t->inv_spacing);
    float fx = std::floor(u), fz = std::floor(v);
    int X = (int)fx, Z = (int)fz;
    triangle_pick p;
    p.fu = u - fx;
    p.fv = v - fz;
    // The right-angled corner lies off the diagonal: at (X + 1, Z) when the parities match, at (X,
    // Z) otherwise. fu is measured from that corner, hence the mirroring.
    if (((X ^ Z) & 1) == 0) {
        p.x0 = X + 1;
        p.x1 = X;
        p.fu = 1.0f - p.fu;
    } else {
        p.x0 = X;
        p.x1 = X + 1;
    }
    p.z0 = Z;
    p.z1 = Z + 1;
    // Past the diagonal the point belongs to the other triangle, so the corners swap and the
    // fractions turn round. With spacing 1, (0.25, 0.75) starts at corner (1, 0) with fractions
    // 0.75 and 0.75, and ends at corner (0, 1) with 0.25 and 0.25.
    if (p.fu + p.fv > 1.0f) {
        int s = p.x0;
        p.x0 = p.x1;
        p.x1 = s;
        s = p.z0;
        p.z0 = p.z1;
        p.z1 = s;
        p.fu = 1.0f - p.fu;
        p.fv = 1.0f - p.fv;
    }
    int c = t->samples_per_side;
    p.cx0 = p.x0;
    p.cx1 = p.x1;
    p.cz0 = p.z0;
    p.cz1 = p.z1;
    p.x0 = clamp_index(p.x0, c);
    p.x1 = clamp_index(p.x1, c);
    p.z0 = clamp_index(p.z0, c);
    p.z1 = clamp_index(p.z1, c);
    return p;
}

float terrain_height(const terrain *t, float x, float z) {
    triangle_pick p = pick_triangle(t, x, z);
    int c = t->samples_per_side;
    const float *h = t->heights;
    float h00 = h[p.z0 * c + p.x0];
    // The height is the corner's plus each leg's rise times its fraction. Beyond an edge both ends
    // of the leg across it clamp to the same sample, so that leg adds nothing.
    return h00 + p.fu * (h[p.z0 * c + p.x1] - h00) + p.fv * (h[p.z1 * c + p.x0] - h00);
}

void terrain_surface_normal(const terrain *t, float x, float z, float normal[3]) {
    triangle_pick p = pick_triangle(t, x, z);
    int c = t->samples_per_side;
    float s = t->spacing;
    const float *h = t->heights;
    // The corners stand where the triangle is; only their heights come from
    // the clamped samples, so beyond the edge the normal is that of the
    // border's extension and its y stays s^2.
    float ay = h[p.z0 * c + p.x0];
    float e1x = (float)(p.cx1 - p.cx0) * s, e1y = h[p.z0 * c + p.x1] - ay, e1z = 0.0f;
    float e2x = 0.0f, e2y = h[p.z1 * c + p.x0] - ay, e2z = (float)(p.cz1 - p.cz0) * s;
    float nx = e1y * e2z - e1z * e2y;
    float ny = e1z * e2x - e1x * e2z;
    float nz = e1x * e2y - e1y * e2x;
    // The cross product points up or down depending on which way the legs run, so a downward one
    // is turned over.
    if (ny < 0.0f) {
        nx = -nx;
        ny = -ny;
        nz = -nz;
    }
    normal[0] = nx;
    normal[1] = ny;
    normal[2] = nz;
}

void terrain_aligned_matrix_on(const terrain *t, float m[9], float x, float z, float heading) {
    if (heading >= 3.25f) {
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(m, identity, sizeof identity);
        return;
    }
    float a[3] = {std::cos(heading), 0.0f, -std::sin(heading)};
    float u[3] = {0.0f, 1.0f, 0.0f};
    if ((double)heading > -6.283185307179586) {
        float h0 = terrain_height(t, x, z);
        float hx = terrain_height(t, x + 1.0f, z);
        float hz = terrain_height(t, x, z + 1.0f);
        // The step is measured after rounding, since at large coordinates (x + 1) - x need not be
        // 1 in a float.
        float dx = (x + 1.0f) - x, dz = (z + 1.0f) - z;
        u[0] = -(hx - h0) * dz;
        u[1] = dx * dz;
        u[2] = -(hz - h0) * dx;
        v3::normalise_by_division(u);
    }
    float f[3], r[3];
    // f is at right angles to the level side axis and the tilted up axis, so it keeps the heading
    // while following the slope. r then comes from two perpendicular unit vectors and needs no
    // normalising.
    v3::cross(f, a, u);
    v3::normalise_by_division(f);
    v3::cross(r, u, f);
    for (int i = 0; i < 3; i++) {
        m[i * 3 + 0] = r[i];
        m[i * 3 + 1] = u[i];
        m[i * 3 + 2] = f[i];
    }
}

void terrain_aligned_matrix(float m[9], float x, float z, float heading) {
    terrain_aligned_matrix_on(&track_terrain, m, x, z, heading);
}

float terrain_height_disc_average(const terrain *t, float x, float z, float radius) {
    float s = t->spacing;
    int c = t->samples_per_side;
    int cx0 = (int)std::floor((x - radius) / s), cx1 = (int)std::ceil((x + radius) / s);
    int rz0 = (int)std::floor((z - radius) / s), rz1 = (int)std::ceil((z + radius) / s);
    float r2 = radius * radius;
    // Samples within the radius count fully and the weight falls to 0 over one more spacing: with
    // s = 2 and radius 3, a sample 4 away counts (5 - 4) / 2 = 0.5. Rows and columns beyond the
    // grid take border heights but keep their true distance.
    float outer = s + radius;
    float outer2 = outer * outer;
    double sum = 0.0, weights = 0.0;
    for (int Z = rz0; Z <= rz1; Z++) {
        float dz = Z * s - z;
        const float *row = t->heights + (size_t)clamp_index(Z, c) * c;
        for (int X = cx0; X <= cx1; X++) {
            float dx = X * s - x;
            float d2 = dx * dx + dz * dz;
            float w;
            if (d2 < r2)
                w = 1.0f;
            else if (d2 < outer2)
                w = (outer - std::sqrt(d2)) / s;
            else
                continue;
            sum += (double)w * row[clamp_index(X, c)];
            weights += w;
        }
    }
    if (weights == 0.0) return t->heights[(size_t)clamp_index(rz0, c) * c + clamp_index(cx0, c)];
    return (float)(sum / weights);
}

int terrain_tile_at(const terrain *t, float x, float z) {
    int side = 1 << t->size_exponent;
    // With n = 7 and tile_cell 2, the point (5, 3) is in column 2 of row 1, index 130.
    int col = (int)(x / t->tile_cell), row = (int)(z / t->tile_cell);
    col = clamp_index(col, side);
    row = clamp_index(row, side);
    return t->tilemap[(row << t->size_exponent) + col];
}
