#include "terrain/lighting.h"

#include <cmath>
#include <cstring>

#include "core/app.h"
#include "race/race.h"
#include "terrain/terrain.h"

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void terrain_vertex_normal(const terrain *t, int column, int row, float out[3]) {
    static const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    int c = t->samples_per_side;
    float s = t->spacing;
    const float *h = t->heights;
    float px = column * s, pz = row * s;
    float py = h[(size_t)clampi(row, 0, c - 1) * c + clampi(column, 0, c - 1)];
    float q[8][3];
    for (int j = 0; j < 8; j++) {
        int X = column + offsets[j][0], Z = row + offsets[j][1];
        q[j][0] = X * s - px;
        q[j][1] = h[(size_t)clampi(Z, 0, c - 1) * c + clampi(X, 0, c - 1)] - py;
        q[j][2] = Z * s - pz;
    }
    float sum[3] = {0, 0, 0};
    for (int j = 0; j < 8; j++) {
        const float *a = q[(j + 1) & 7], *b = q[j];
        float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len > 0.0f)
            for (int k = 0; k < 3; k++) sum[k] += n[k] / len;
    }
    float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    if (len > 0.0f) {
        for (int k = 0; k < 3; k++) out[k] = sum[k] / len;
    } else {
        out[0] = 0.0f;
        out[1] = 1.0f;
        out[2] = 0.0f;
    }
}

int terrain_light_byte(float w, int shadow_amount, float sun, float ambient) {
    if (!(w > 0.0f)) w = 0.0f;
    if (w > 1.0f) w = 1.0f;
    float lit = w * (1.0f - shadow_amount / 255.0f);
    float value = 0.5f * (sun * lit + ambient);
    float b = std::trunc(value * 255.0f);
    if (!(b > 0.0f)) return 0;
    if (b > 255.0f) return 255;
    return (int)b;
}

void terrain_relight(terrain *t, int x0, int z0, int x1, int z1) {
    if (!t->heights || !t->shading) return;
    int c = t->samples_per_side;
    x0 = clampi(x0, 0, c - 1);
    z0 = clampi(z0, 0, c - 1);
    x1 = clampi(x1, 0, c - 1);
    z1 = clampi(z1, 0, c - 1);
    const track_lighting_t &light = track_lighting;
    for (int Z = z0; Z <= z1; Z++)
        for (int X = x0; X <= x1; X++) {
            float n[3];
            terrain_vertex_normal(t, X, Z, n);
            float w = light.sun_direction[0] * n[0] + light.sun_direction[1] * n[1] + light.sun_direction[2] * n[2];
            size_t i = (size_t)Z * c + X;
            int shadow = t->shadows ? t->shadows[i] : 0;
            for (int k = 0; k < 3; k++)
                t->shading[i * 3 + k] =
                    (uint8_t)terrain_light_byte(w, shadow, light.sun_colour[k], light.ambient_colour[k]);
            if (t->normal_mapped && t->normal_map) {
                t->normal_map[i * 3 + 0] = (uint8_t)(128 + clampi((int)std::trunc(127.0f * n[0]), -127, 127));
                t->normal_map[i * 3 + 1] = (uint8_t)(255 - shadow);
                t->normal_map[i * 3 + 2] = (uint8_t)(128 + clampi((int)std::trunc(127.0f * n[2]), -127, 127));
            }
        }
    terrain_mark_dirty(t, x0, z0, x1, z1);
}

static inline void mark_stamp(int *stamp, int frame_stamp) {
    if (*stamp == 0) *stamp = frame_stamp;
}

void terrain_mark_cache_dirty(terrain *t, int x0, int z0, int x1, int z1) {
    int n = t->size_exponent;
    if (t->full_tile_stamps && n >= 6) {
        int f = t->full_tiles_per_side;
        int c0 = clampi(x0 >> 7, 0, f - 1), c1 = clampi(x1 >> 7, 0, f - 1);
        int r0 = clampi(z0 >> 7, 0, f - 1), r1 = clampi(z1 >> 7, 0, f - 1);
        for (int r = r0; r <= r1; r++)
            for (int col = c0; col <= c1; col++) mark_stamp(&t->full_tile_stamps[r * f + col], t->frame_stamp);
    }
    if (t->texture_mode == 0) return;
    for (int level = render_settings.ground_texture_detail < 0 ? 0 : render_settings.ground_texture_detail;
         level <= 5 && level <= n - 2; level++) {
        int hi = (1 << (n - level)) - 4;
        int ox = clampi(((t->camera_cell[0] - (1 << level)) >> (level + 1)) - 1, 0, hi < 0 ? 0 : hi);
        int oz = clampi(((t->camera_cell[1] - (1 << level)) >> (level + 1)) - 1, 0, hi < 0 ? 0 : hi);
        int span = 1 << (level + 1);
        for (int row = 0; row < 4; row++) {
            int sz0 = (oz + row) * span, sz1 = sz0 + span;
            if (sz1 < z0 || sz0 > z1) continue;
            for (int col = 0; col < 4; col++) {
                int sx0 = (ox + col) * span, sx1 = sx0 + span;
                if (sx1 < x0 || sx0 > x1) continue;
                mark_stamp(&t->clip_stamps[level][row][col], t->frame_stamp);
            }
        }
    }
}

void terrain_mark_dirty(terrain *t, int x0, int z0, int x1, int z1) {
    if (t->texture_mode == 2 || t->texture_mode == 3) {
        int v = t->shading_pieces_per_side;
        if (!t->shading_piece_dirty || v <= 0) return;
        int c0 = clampi(x0 / 384, 0, v - 1), c1 = clampi(x1 / 384, 0, v - 1);
        int r0 = clampi(z0 / 384, 0, v - 1), r1 = clampi(z1 / 384, 0, v - 1);
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++) t->shading_piece_dirty[r * v + c] = 1;
        return;
    }
    terrain_mark_cache_dirty(t, x0, z0, x1, z1);
}

// NOT YET BUILT: the shading pieces of texture modes 2 and 3 (rebuild and
// upload of the card-side lighting) come with the ground texture cache.
void terrain_upload_shading(terrain *t, int) {
    if (t->texture_mode == 1) return;
}

void terrain_brush(terrain *t, float x, float z, float radius, float amount) {
    if (amount == 0.0f || !t->heights) return;
    float s = t->spacing;
    float rho = radius / s;
    if (!(rho > 0.0f) || rho > 1e6f) return;
    int N = 2 * (int)std::ceil(rho);
    int cx = (int)std::floor(x / s), cz = (int)std::floor(z / s);
    int c = t->samples_per_side;
    float u = x / s, v = z / s;
    for (int Z = cz - N / 2 + 1; Z <= cz + N / 2; Z++)
        for (int X = cx - N / 2 + 1; X <= cx + N / 2; X++) {
            float d = std::sqrt((X - u) * (X - u) + (Z - v) * (Z - v));
            float tt = d / rho;
            if (tt > 1.0f) continue;
            float w = 2.0f * tt * tt * tt - 3.0f * tt * tt + 1.0f;
            if (X < 0 || Z < 0 || X >= c || Z >= c || t->edits_locked) continue;
            float &h = t->heights[(size_t)Z * c + X];
            h += amount * w;
            t->heights_edited = 1;
            if (h > t->max_height) t->max_height = h;
            if (h < t->min_height) t->min_height = h;
        }
    terrain_relight(t, cx - N / 2, cz - N / 2, cx + N / 2 + 1, cz + N / 2 + 1);
    t->edit_count++;
}
