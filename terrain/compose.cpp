/*
 * Builds one ground cache texture's picture on the CPU. soft_compose_texels clears the terrain's
 * scratch buffer and runs three passes over one Q x Q RGB image: cell pictures, decals, then
 * lighting, which comes last because it scales whatever the first two left there.
 * soft_compose_tile uploads the result and makes the smaller levels behind it in the same buffer.
 * Other users of terrain_scratch share that buffer, so a composed image lasts only until something
 * else is written there.
 */
#include "terrain/compose.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/util.h"
#include "gfx/scene.h"
#include "terrain/span.h"
#include "terrain/terrain.h"

// Sized for Q x Q texels at four bytes: level 0 takes three, and the smaller levels together add
// less than a third of that. Q = 1024 is the largest that fits.
enum { SCRATCH_BYTES = 4 << 20 };

uint8_t *terrain_scratch(terrain *t) {
    if (!t->scratch) t->scratch = static_cast<uint8_t *>(xmalloc(SCRATCH_BYTES));
    return t->scratch;
}

static inline int clampi(int v, int lo, int hi) { return v > hi ? hi : (v < lo ? lo : v); }

// Fixed point by truncation, kept inside the int range.
static inline int fixed16(double v) {
    v *= 65536.0;
    // The negated test also catches NaN, which becomes the lower limit; casting an out-of-range
    // double to int would be undefined.
    if (!(v > -2147483647.0)) return -2147483647;
    if (v > 2147483647.0) return 2147483647;
    return (int)v;
}

// First and last texel whose centre lies inside [a, b): floor(a - 0.5) + 1 to
// floor(b - 0.5), limited to 0..Q-1; false when the range is empty.
static inline bool texel_range(float a, float b, int Q, int *first, int *last) {
    // With a = 2.2 and b = 5.1 this gives floor(1.7) + 1 = 2 to floor(4.6) = 4, the centres 2.5,
    // 3.5 and 4.5. Two spans sharing an edge get neighbouring texels, with no overlap and no gap.
    double f = std::floor((double)a - 0.5) + 1.0, l = std::floor((double)b - 0.5);
    if (f >= Q || l < 0 || !(f <= l)) return false;
    *first = f < 0 ? 0 : (int)f;
    *last = l > Q - 1 ? Q - 1 : (int)l;
    return *first <= *last;
}

// ---- decals -----------------------------------------------------------

static void plain_nearest_row(uint8_t *d, int count, const uint8_t *src, int w, int h, int u, int v, int du, int dv) {
    for (int i = 0; i < count; i++, d += 3, u += du, v += dv) {
        const uint8_t *p = src + ((size_t)clampi(v >> 16, 0, h - 1) * w + clampi(u >> 16, 0, w - 1)) * 4;
        unsigned a = p[3];
        if (a == 0) continue;
        if (a == 255) {
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
            continue;
        }
        for (int k = 0; k < 3; k++) d[k] = (uint8_t)((p[k] * a + d[k] * (255 - a)) / 255);
    }
}

static void plain_bilinear_row(uint8_t *d, int count, const uint8_t *src, int w, int h, int u, int v, int du, int dv) {
    const size_t row = (size_t)w * 4;
    for (int i = 0; i < count; i++, d += 3, u += du, v += dv) {
        // Taking off half a texel makes the whole part pick the left or upper of the two nearest
        // centres. The limit keeps the neighbour inside: w = 4 allows 767, texel 2 with fraction
        // 255.
        int uq = clampi((u - 32768) >> 8, 0, w * 256 - 257), vq = clampi((v - 32768) >> 8, 0, h * 256 - 257);
        // For a w or h of 1 the limit is -1, so the clamp can return a negative position.
        if (uq < 0) uq = 0;
        if (vq < 0) vq = 0;
        int X = uq >> 8, Y = vq >> 8;
        unsigned fx = uq & 255, fy = vq & 255;
        const uint8_t *p00 = src + (size_t)Y * row + (size_t)X * 4;
        const uint8_t *p10 = p00 + (X + 1 < w ? 4 : 0);
        const uint8_t *p01 = p00 + (Y + 1 < h ? row : 0);
        const uint8_t *p11 = p01 + (X + 1 < w ? 4 : 0);
        // The weights sum to 65536, so the shifts by 16 yield means: fx = 64, fy = 128 gives
        // 24576, 8192, 24576 and 8192.
        unsigned w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
        unsigned S = w00 * p00[3] + w10 * p10[3] + w01 * p01[3] + w11 * p11[3];
        unsigned a = S >> 16;
        if (a < 255 && S <= 65535) continue;
        for (int k = 0; k < 3; k++) {
            unsigned c = (w00 * p00[k] + w10 * p10[k] + w01 * p01[k] + w11 * p11[k]) >> 16;
            d[k] = (uint8_t)(a >= 255 ? c : (c * a + d[k] * (255 - a)) / 255);
        }
    }
}

// Scans the rectangle row by row. It is convex, so each row is one span between a left edge (T to
// L, then L to B) and a right edge (T to R, then R to B). T must have the smallest y and B the
// largest.
void soft_draw_decal(uint8_t *dst, int Q, const uint8_t *texels, int w, int h, const float T[2], const float L[2],
                     const float B[2], const float R[2], const float O[2], const float rs[2], const float cs[2]) {
    if (!texels || w <= 0 || h <= 0 || Q <= 0) return;
    int r0, r1;
    if (!texel_range(T[1], B[1] + 0.0f, Q, &r0, &r1)) {
        // texel_range wants a half-open range; a bottom exactly on a centre is
        // still outside, as floor(B.y - 0.5) already says.
        return;
    }
    auto slope = [](const float *a, const float *b) {
        float dy = b[1] - a[1];
        // A level edge gets slope 0 instead of a division by zero. When T and L share a y, the
        // left side comes from L to B alone.
        return dy == 0.0f ? 0.0f : (b[0] - a[0]) / dy;
    };
    float tl = slope(T, L), lb = slope(L, B), tr = slope(T, R), rb = slope(R, B);
    // Filtering is used when the picture is enlarged in either direction, that is, a step is
    // shorter than one decal texel: (0.6, 0.6) has squared length 0.72, (0.8, 0.8) has 1.28.
    bool bilinear = rs[0] * rs[0] + rs[1] * rs[1] < 1.0f || cs[0] * cs[0] + cs[1] * cs[1] < 1.0f;
    int sdu = fixed16(rs[0]), sdv = fixed16(rs[1]);
    for (int i = r0; i <= r1; i++) {
        float y = i + 0.5f;
        float left = y < L[1] ? T[0] + (y - T[1]) * tl : L[0] + (y - L[1]) * lb;
        float right = i >= R[1] - 0.5f ? R[0] + (y - R[1]) * rb : T[0] + (y - T[1]) * tr;
        int first, last;
        if (!texel_range(left, right, Q, &first, &last)) continue;
        float ox = first + 0.5f - O[0], oy = y - O[1];
        int u = fixed16(ox * rs[0] + oy * cs[0]);
        int v = fixed16(ox * rs[1] + oy * cs[1]);
        uint8_t *d = dst + ((size_t)i * Q + first) * 3;
        int count = last - first + 1;
        if (mmx_enabled) {
            if (bilinear)
                mmx_span_bilinear_blend(d, count, texels, w, h, u, v, sdu, sdv);
            else
                mmx_span_nearest_blend(d, count, texels, w, h, u, v, sdu, sdv);
        } else if (bilinear) {
            plain_bilinear_row(d, count, texels, w, h, u, v, sdu, sdv);
        } else {
            plain_nearest_row(d, count, texels, w, h, u, v, sdu, sdv);
        }
    }
}

// ---- the composer -----------------------------------------------------

static void compose_cells(terrain *t, uint8_t *dst, int Q, int x, int z, int size) {
    const int n = t->size_exponent;
    const float d = 1.0f / size + 1.0f / size;
    for (int i = 0; i < size; i++) {
        float Z0 = (i * d - 1.0f + 1.0f) * Q * 0.5f, Z1 = (d + i * d - 1.0f + 1.0f) * Q * 0.5f;
        int r0, r1;
        if (!texel_range(Z0, Z1, Q, &r0, &r1)) continue;
        const uint8_t *row_tiles = t->tilemap + ((size_t)(z + i) << n) + x;
        for (int j = 0; j < size; j++) {
            int type = row_tiles[j];
            const uint8_t *pic = t->tile_texels[type];
            int w = t->tile_width[type], h = t->tile_height[type];
            if (!pic || w <= 0 || h <= 0) continue;
            float X0 = (j * d - 1.0f + 1.0f) * Q * 0.5f, X1 = (d + j * d - 1.0f + 1.0f) * Q * 0.5f;
            int c0, c1;
            if (!texel_range(X0, X1, Q, &c0, &c1)) continue;
            // Only the middle 14/16 of a picture is stretched over the cell, skipping a sixteenth
            // at each side: w = 64 over 64 texels steps 0.875 and starts at 4.
            float du = w * (0.9375f - 0.0625f) / (X1 - X0), dv = h * (0.9375f - 0.0625f) / (Z1 - Z0);
            // Each smaller level directly follows its parent in memory. Both axes must step more
            // than one texel, so a picture shrunk along one axis only keeps its level.
            while (w >= 2 && h >= 2 && du > 1.0f && dv > 1.0f) {
                pic += (size_t)w * h * 4;
                w /= 2;
                h /= 2;
                du *= 0.5f;
                dv *= 0.5f;
            }
            int U0 = fixed16(((c0 + 0.5f - X0) * du + w * 0.0625f));
            int step = fixed16(du);
            for (int r = r0; r <= r1; r++) {
                int sr = (int)((r + 0.5f - Z0) * dv + h * 0.0625f);
                sr = clampi(sr, 0, h - 1);
                const uint8_t *src = pic + (size_t)sr * w * 4;
                uint8_t *o = dst + ((size_t)r * Q + c0) * 3;
                int U = U0;
                for (int c = c0; c <= c1; c++, o += 3, U += step) {
                    const uint8_t *p = src + (size_t)clampi(U >> 16, 0, w - 1) * 4;
                    o[0] = p[0];
                    o[1] = p[1];
                    o[2] = p[2];
                }
            }
        }
    }
}

static void compose_decals(terrain *t, uint8_t *dst, int Q, int x, int z, int size) {
    if (!t->decals.items) return;
    const float s = t->spacing;
    const float x0 = 2.0f * x * s, x1 = 2.0f * (x + size) * s, z0 = 2.0f * z * s, z1 = 2.0f * (z + size) * s;
    // The numbers come back ascending, so a higher-numbered decal is painted over a lower one. The
    // grid is coarse: some found decals may miss the area, and the range checks in soft_draw_decal
    // drop them.
    const growable_array *found = decal_query(t, x0, z0, x1, z1);
    t->decals_drawn += found->count;
    const float k = 1.0f / (x1 - x0);
    for (int m = 0; m < found->count; m++) {
        const decal *dc = decal_at(t, *growable_array_at<int32_t>(found, m));
        const uint8_t *tex = dc->texels;
        int w = dc->width, h = dc->height;
        if (!tex || w <= 0 || h <= 0 || !(dc->size > 0.0f) || !(dc->aspect > 0.0f)) continue;
        float sa = dc->sine, ca = dc->cosine;
        float cx = Q * (dc->x - x0) * k, cy = Q * (dc->z - z0) * k;
        // (wx, wy) is half the decal's width and (dx, dy) half its size, both turned by the angle
        // and scaled to destination texels; the corners are their sums and differences about the
        // centre.
        float wx = Q * dc->aspect * dc->size * k * ca / 2, wy = -Q * dc->aspect * dc->size * k * sa / 2;
        float dx = Q * dc->size * k * sa / 2, dy = Q * dc->size * k * ca / 2;
        float A[2] = {cx - wx - dx, cy - wy - dy}, Bc[2] = {cx - wx + dx, cy - wy + dy};
        float F[2] = {cx + wx - dx, cy + wy - dy}, G[2] = {cx + wx + dx, cy + wy + dy};
        float across = dc->aspect * dc->size * k * Q, down = dc->size * k * Q;
        float rs[2] = {ca * w / across, sa * h / down};
        float cs[2] = {-sa * w / across, ca * h / down};
        // Goes to smaller levels until both steps are shorter than 2 texels or a side would drop
        // below 2. A step of 4 is halved twice, since 2 still meets the >= 4 test on squares.
        if (w >= 2 && h >= 2)
            while ((rs[0] * rs[0] + rs[1] * rs[1] >= 4.0f || cs[0] * cs[0] + cs[1] * cs[1] >= 4.0f) && w / 2 >= 2 &&
                   h / 2 >= 2) {
                for (float *v : {&rs[0], &rs[1], &cs[0], &cs[1]}) *v *= 0.5f;
                tex += (size_t)w * h * 4;
                w /= 2;
                h /= 2;
            }
        const float *top, *left, *bottom, *right;
        // The uppermost corner depends on the angle; the other three follow round the rectangle.
        // At angle 0, A and F are level and the third case applies, with F as top and A as left.
        if (A[1] < F[1]) {
            if (A[1] < Bc[1]) {
                top = A;
                left = Bc;
                bottom = G;
                right = F;
            } else {
                top = Bc;
                left = G;
                bottom = F;
                right = A;
            }
        } else if (F[1] < G[1]) {
            top = F;
            left = A;
            bottom = Bc;
            right = G;
        } else {
            top = G;
            left = F;
            bottom = A;
            right = Bc;
        }
        soft_draw_decal(dst, Q, tex, w, h, top, left, bottom, right, A, rs, cs);
    }
}

static void compose_lighting(terrain *t, uint8_t *dst, int Q, int x, int z, int size) {
    const int cs = t->samples_per_side;
    const uint8_t *map = t->shading;
    if (!map) return;
    const int step = (size * 2 * 65536) / Q;
    // Keeps the right and lower neighbours on the map: cs = 129 gives 32767, sample 127 with
    // fraction 255.
    const int lim = cs * 256 - 257;
    for (int r = 0; r < Q; r++) {
        int V = 2 * z * 65536 + r * step;
        uint8_t *o = dst + (size_t)r * Q * 3;
        if (mmx_enabled) {
            mmx_span_bilinear_modulate(o, Q, map, cs, 2 * x * 65536, V, step);
            continue;
        }
        int vq = std::min(V >> 8, lim);
        int Y = vq >> 8;
        uint64_t fy = (unsigned)vq & 255;
        const uint8_t *top = map + (size_t)Y * cs * 3, *bot = top + (size_t)cs * 3;
        for (int c = 0; c < Q; c++, o += 3) {
            int U = 2 * x * 65536 + c * step;
            int uq = std::min(U >> 8, lim);
            size_t X = (size_t)(uq >> 8) * 3;
            uint64_t fx = (unsigned)uq & 255;
            uint64_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
            for (int k = 0; k < 3; k++) {
                uint64_t light = w00 * top[X + k] + w10 * top[X + 3 + k] + w01 * bot[X + k] + w11 * bot[X + 3 + k];
                // Shifting by 23 instead of 24 doubles the light: a stored 128 leaves 100 at 100,
                // and 255 lifts it to 199.
                uint64_t v = (o[k] * light) >> 23;
                o[k] = (uint8_t)(v > 255 ? 255 : v);
            }
        }
    }
}

void soft_compose_texels(terrain *t, int x, int z, int size) {
    const int Q = t->cache_texture_size;
    uint8_t *dst = terrain_scratch(t);
    if (Q <= 0 || (size_t)Q * Q * 4 > SCRATCH_BYTES || size <= 0) return;
    std::memset(dst, 0, (size_t)Q * Q * 3);
    compose_cells(t, dst, Q, x, z, size);
    t->decals_drawn += size * size;
    compose_decals(t, dst, Q, x, z, size);
    compose_lighting(t, dst, Q, x, z, size);
}

// The texture must already have its Q x Q storage and, with ground_mipmaps, its smaller levels,
// because glTexSubImage2D only replaces texels.
void soft_compose_tile(terrain *t, uint32_t texture, int x, int z, int size) {
    soft_compose_texels(t, x, z, size);
    const int Q = t->cache_texture_size;
    if (Q <= 0 || (size_t)Q * Q * 4 > SCRATCH_BYTES) return;
    uint8_t *level = t->scratch;
    // Rows are packed without padding; at GL's default alignment of 4, a 2-texel row of 6 bytes
    // would be read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Q, Q, GL_RGB, GL_UNSIGNED_BYTE, level);
    if (render_settings.ground_mipmaps) {
        int side = Q;
        for (int m = 1; side > 1; m++) {
            int half = side / 2;
            uint8_t *next = level + (size_t)side * side * 3;
            for (int r = 0; r < half; r++)
                for (int c = 0; c < half; c++)
                    for (int k = 0; k < 3; k++) {
                        const uint8_t *p = level + ((size_t)(2 * r) * side + 2 * c) * 3 + k;
                        size_t down = (size_t)side * 3;
                        next[((size_t)r * half + c) * 3 + k] = (uint8_t)((p[0] + p[3] + p[down] + p[down + 3]) >> 2);
                    }
            glTexSubImage2D(GL_TEXTURE_2D, m, 0, 0, half, half, GL_RGB, GL_UNSIGNED_BYTE, next);
            level = next;
            side = half;
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}
