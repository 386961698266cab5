/*
 * Turns terrain heights into lighting and carries each change through to the cached ground
 * textures. terrain_brush changes heights and calls terrain_relight, which recomputes normals and
 * shading bytes and then reports the rectangle to terrain_mark_dirty. In the copy and framebuffer
 * modes that only records a rectangle on each affected shading piece; terrain_upload_shading later
 * uploads dirty pieces, a limited number per call, and stamps the cache textures then. In other
 * modes the cache textures are stamped at once. A stamp of 0 means unchanged, and rectangles are
 * in samples with both ends included.
 */
#include "terrain/lighting.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/util.h"
#include "gfx/scene.h"
#include "gfx/texture.h"
#include "terrain/compose.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"

static inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void terrain_vertex_normal(const terrain *t, int column, int row, float out[3]) {
    // Neighbours in ring order, so that each pair of consecutive ones forms a triangle with the
    // vertex and the cross product below points up.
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
        // Beyond the border the nearest height is reused at the true position, as if the ground
        // ran on level.
        q[j][1] = h[(size_t)clampi(Z, 0, c - 1) * c + clampi(X, 0, c - 1)] - py;
        q[j][2] = Z * s - pz;
    }
    float sum[3] = {0, 0, 0};
    for (int j = 0; j < 8; j++) {
        const float *a = q[(j + 1) & 7], *b = q[j];
        float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Scaled to unit length first, so each triangle counts equally whatever its area; a
        // zero-length normal is left out.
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
    // Halved because the composer doubles it again, which leaves room for light up to 2. Sun 1,
    // ambient 0.5 and w = 1 give 0.75, stored as 191; in full shadow 63.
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
            // Stores x and z of the normal around 128 and the inverted shadow between them; y is
            // not kept. n[0] = 0.5 gives 128 + 63 = 191.
            if (t->normal_mapped && t->normal_map) {
                t->normal_map[i * 3 + 0] = (uint8_t)(128 + clampi((int)std::trunc(127.0f * n[0]), -127, 127));
                t->normal_map[i * 3 + 1] = (uint8_t)(255 - shadow);
                t->normal_map[i * 3 + 2] = (uint8_t)(128 + clampi((int)std::trunc(127.0f * n[2]), -127, 127));
            }
        }
    terrain_mark_dirty(t, x0, z0, x1, z1);
}

// Stamps count from 1: a change before the first frame is drawn still counts.
static inline void mark_stamp(int *stamp, int frame_stamp) {
    // A stamp already set stays, so it tells the first change since it was last 0.
    if (*stamp == 0) *stamp = frame_stamp > 0 ? frame_stamp : 1;
}

// Marks the cache textures whose lighting samples overlap the rectangle: a
// full tile reads samples 128a..128a + 128 (both ends: the bilinear lighting
// reaches the first sample of the next tile), a level-t clip slot
// 2^(t+1)-sample squares likewise. With piece >= 0 only the textures that take
// their lighting from that shading piece (their first sample inside it).
static void mark_cache(terrain *t, int x0, int z0, int x1, int z1, int piece_col, int piece_row) {
    int n = t->size_exponent;
    if (n < TERRAIN_MIN_EXPONENT || x1 < x0 || z1 < z0) return;
    // A piece spans 384 samples, three full tiles; a piece_col of -1 lets all textures through.
    auto in_piece = [&](int xs, int zs) { return piece_col < 0 || (xs / 384 == piece_col && zs / 384 == piece_row); };
    if (t->full_tile_stamps) {
        int f = t->full_tiles_per_side;
        // x0 - 1 brings in the tile that ends on x0: for x0 = 128, 127 >> 7 is tile 0, whose
        // lighting reads sample 128. For x0 = 0 the shift gives -1, which is clamped to 0.
        int c0 = clampi((x0 - 1) >> 7, 0, f - 1), c1 = clampi(x1 >> 7, 0, f - 1);
        int r0 = clampi((z0 - 1) >> 7, 0, f - 1), r1 = clampi(z1 >> 7, 0, f - 1);
        for (int r = r0; r <= r1; r++)
            for (int col = c0; col <= c1; col++)
                if (in_piece(col * 128, r * 128)) mark_stamp(&t->full_tile_stamps[r * f + col], t->frame_stamp);
    }
    // Levels below the detail setting are not marked; a negative setting counts as 0.
    int first = render_settings.ground_texture_detail < 0 ? 0 : render_settings.ground_texture_detail;
    for (int level = first; level < TERRAIN_CLIP_LEVELS; level++) {
        int ox = terrain_clip_origin(t, level, t->camera_cell[0]);
        int oz = terrain_clip_origin(t, level, t->camera_cell[1]);
        if (ox == TERRAIN_NO_CAMERA_CELL || oz == TERRAIN_NO_CAMERA_CELL) continue;
        int span = 1 << (level + 1);
        for (int row = 0; row < 4; row++) {
            int sz0 = (oz + row) * span, sz1 = sz0 + span;
            if (sz1 < z0 || sz0 > z1) continue;
            for (int col = 0; col < 4; col++) {
                int sx0 = (ox + col) * span, sx1 = sx0 + span;
                if (sx1 < x0 || sx0 > x1 || !in_piece(sx0, sz0)) continue;
                mark_stamp(&t->clip_stamps[level][row][col], t->frame_stamp);
            }
        }
    }
}

void terrain_mark_cache_dirty(terrain *t, int x0, int z0, int x1, int z1) { mark_cache(t, x0, z0, x1, z1, -1, -1); }

void terrain_mark_dirty(terrain *t, int x0, int z0, int x1, int z1) {
    // In these modes the light comes from the piece textures, so the stamps wait for
    // terrain_upload_shading; redrawing earlier would use old light.
    if (t->texture_mode == TEXTURE_MODE_COPY || t->texture_mode == TEXTURE_MODE_FRAMEBUFFER) {
        int v = t->shading_pieces_per_side;
        if (!t->shading_piece_dirty || v <= 0 || x1 < x0 || z1 < z0) return;
        // Piece j lights the textures starting in samples 384j..384j + 383,
        // which read up to sample 384j + 384: the first sample of the next
        // piece is in its margin too.
        int c0 = clampi((x0 - 1) / 384 - (x0 < 1), 0, v - 1), c1 = clampi(x1 / 384, 0, v - 1);
        // Division truncates towards zero, so (z0 < 1) takes off one to stay below piece 0 before
        // the clamp. z0 = 384 gives 383 / 384 = 0 and so includes the piece before.
        int r0 = clampi((z0 - 1) / 384 - (z0 < 1), 0, v - 1), r1 = clampi(z1 / 384, 0, v - 1);
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++) {
                int k = r * v + c;
                int *rect = t->shading_piece_rect + 4 * k;
                // The rectangle of a clean piece is stale and is replaced; that of a dirty one
                // grows to cover both changes.
                if (!t->shading_piece_dirty[k]) {
                    rect[0] = x0, rect[1] = z0, rect[2] = x1, rect[3] = z1;
                } else {
                    rect[0] = std::min(rect[0], x0), rect[1] = std::min(rect[1], z0);
                    rect[2] = std::max(rect[2], x1), rect[3] = std::max(rect[3], z1);
                }
                t->shading_piece_dirty[k] = 1;
            }
        return;
    }
    terrain_mark_cache_dirty(t, x0, z0, x1, z1);
}

static int piece_side(int samples_after, int) {
    // Adds a margin of 64 samples on either side and rounds up to a power of two, at most 512: 128
    // samples need 256.
    int need = samples_after + 128, p = 1;
    while (p < need && p < 512) p <<= 1;
    return p < 512 ? p : 512;
}

// Piece (j, i)'s texels: W x H, texel (k, l) the map value of sample
// (clamp(384j - 64 + k), clamp(384i - 64 + l)).
static void build_piece(terrain *t, int j, int i, int W, int H, uint8_t *out) {
    const uint8_t *map = t->normal_mapped && t->normal_map ? t->normal_map : t->shading;
    int c = t->samples_per_side, last = c - 1;
    for (int l = 0; l < H; l++) {
        const uint8_t *row = map + (size_t)clampi(384 * i - 64 + l, 0, last) * c * 3;
        uint8_t *o = out + (size_t)l * W * 3;
        for (int k = 0; k < W; k++) {
            const uint8_t *p = row + (size_t)clampi(384 * j - 64 + k, 0, last) * 3;
            o[3 * k] = p[0];
            o[3 * k + 1] = p[1];
            o[3 * k + 2] = p[2];
        }
    }
}

static void piece_size(const terrain *t, int j, int i, int *W, int *H) {
    int full = 1 << (t->size_exponent + 1);
    *W = piece_side(full - 384 * j, 0);
    *H = piece_side(full - 384 * i, 0);
}

void terrain_shading_pieces_create(terrain *t) {
    if (t->texture_mode != TEXTURE_MODE_COPY && t->texture_mode != TEXTURE_MODE_FRAMEBUFFER) return;
    int n = t->size_exponent;
    // Full tiles of 128 samples divided by three, rounded up: exponent 8 gives 512 samples, 4
    // tiles, 2 pieces a side.
    int v = ((1 << (n + 1)) / 128 + 2) / 3;
    t->shading_pieces_per_side = v;
    size_t pieces = (size_t)v * v;
    t->shading_piece_textures = static_cast<uint32_t *>(xmalloc(pieces * sizeof(uint32_t)));
    t->shading_piece_dirty = static_cast<uint8_t *>(xmalloc(pieces));
    t->shading_piece_rect = static_cast<int *>(xmalloc(pieces * 4 * sizeof(int)));
    std::memset(t->shading_piece_dirty, 0, pieces);
    std::memset(t->shading_piece_rect, 0, pieces * 4 * sizeof(int));
    t->shading_upload_cursor = 0;
    int W, H;
    // The scale is taken from the last piece, which can be smaller than the others: with exponent
    // 8 the sides are 512 and 256, so it is 1/256.
    piece_size(t, v - 1, v - 1, &W, &H);
    t->shading_texel_scale = 1.0f / W;
    uint8_t *scratch = terrain_scratch(t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < v; i++)
        for (int j = 0; j < v; j++) {
            piece_size(t, j, i, &W, &H);
            build_piece(t, j, i, W, H, scratch);
            GLuint id = 0;
            glGenTextures(1, &id);
            glBindTexture(GL_TEXTURE_2D, id);
            // Only level 0 exists, so GL's default mipmapping filter would leave the texture
            // incomplete.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, W, H, 0, GL_RGB, GL_UNSIGNED_BYTE, scratch);
            texture_bytes_used += (long)W * H * 3;
            t->shading_piece_textures[i * v + j] = id;
        }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void terrain_upload_shading(terrain *t, int k) {
    if (t->texture_mode != TEXTURE_MODE_COPY && t->texture_mode != TEXTURE_MODE_FRAMEBUFFER) return;
    int v = t->shading_pieces_per_side;
    if (v <= 0 || !t->shading_piece_dirty) return;
    int uploaded = 0;
    bool bound = false;
    for (int examined = 0; examined < v * v; examined++) {
        // The cursor survives between calls, so a limited k goes round the pieces in turn instead
        // of favouring the first.
        int p = t->shading_upload_cursor;
        t->shading_upload_cursor = (p + 1) % (v * v);
        if (!t->shading_piece_dirty[p]) continue;
        t->shading_piece_dirty[p] = 0;
        int j = p % v, i = p / v;
        const int *rect = t->shading_piece_rect + 4 * p;
        // The stored rectangle is used for stamping only; the whole piece is rebuilt from the
        // current map below, including changes made since it was marked.
        mark_cache(t, rect[0], rect[1], rect[2], rect[3], j, i);
        int W, H;
        piece_size(t, j, i, &W, &H);
        uint8_t *scratch = terrain_scratch(t);
        build_piece(t, j, i, W, H, scratch);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, t->shading_piece_textures[p]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, scratch);
        bound = true;
        // A k of 0 or less never matches, so all dirty pieces are uploaded.
        if (++uploaded == k) break;
    }
    if (bound) glBindTexture(GL_TEXTURE_2D, 0);
}

void terrain_brush(terrain *t, float x, float z, float radius, float amount) {
    if (amount == 0.0f || !t->heights) return;
    float s = t->spacing;
    float rho = radius / s;
    if (!(rho > 0.0f) || rho > 1e6f || !std::isfinite(x) || !std::isfinite(z)) return;
    // rho = 2.5 gives N = 6; around sample 10 that is 8 to 13, enough for any centre from 10 up to
    // 11.
    int N = 2 * (int)std::ceil(rho);
    double fx = std::floor(x / s), fz = std::floor(z / s);
    if (!(std::fabs(fx) < 1e8 && std::fabs(fz) < 1e8)) return;
    int cx = (int)fx, cz = (int)fz;
    int c = t->samples_per_side;
    float u = x / s, v = z / s;
    // The samples the brush reaches inside the grid, whether or not the
    // heights are locked: their lighting, and that of their neighbours, is
    // recomputed; nothing else.
    int bx0 = c, bz0 = c, bx1 = -1, bz1 = -1;
    for (int Z = cz - N / 2 + 1; Z <= cz + N / 2; Z++)
        for (int X = cx - N / 2 + 1; X <= cx + N / 2; X++) {
            float d = std::sqrt((X - u) * (X - u) + (Z - v) * (Z - v));
            float tt = d / rho;
            if (tt > 1.0f) continue;
            // Smooth falloff: 1 in the centre, 0.5 at half the radius, 0 at the rim, with level
            // slope at both ends.
            float w = 2.0f * tt * tt * tt - 3.0f * tt * tt + 1.0f;
            if (X < 0 || Z < 0 || X >= c || Z >= c || !(w > 0.0f)) continue;
            bx0 = std::min(bx0, X), bz0 = std::min(bz0, Z), bx1 = std::max(bx1, X), bz1 = std::max(bz1, Z);
            if (t->edits_locked) continue;
            float &h = t->heights[(size_t)Z * c + X];
            h += amount * w;
            t->heights_edited = 1;
            // The range only widens; lowering a peak does not bring max_height down.
            if (h > t->max_height) t->max_height = h;
            if (h < t->min_height) t->min_height = h;
        }
    // One sample wider, because each normal depends on the heights of its eight neighbours. bx1 is
    // still -1 when no sample was reached.
    if (bx1 >= 0) terrain_relight(t, bx0 - 1, bz0 - 1, bx1 + 1, bz1 + 1);
    t->edit_count++;
}
