/*
 * Chooses how finely each part of the height grid is drawn and sends it to OpenGL as textured
 * triangle fans. An error pass, which can be spread over several calls, turns the heights into one
 * squared activation distance per node. Refinement compares these values with the camera position
 * to set the active bits, and drawing walks the tree from the root, emitting fans for the parts
 * that are not divided further. terrain_draw sets the camera cell, view octant and clip window
 * origins before the walk, because refinement and texture choice read them.
 */
#include "terrain/lod.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/glprobe.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"

void (*terrain_fan_hook)(const terrain *t, const float *positions, int count, int node_level, int texture_level);

static inline int clampi(int v, int lo, int hi) { return v > hi ? hi : (v < lo ? lo : v); }

// ---- the error pass ---------------------------------------------------

// A node's value is the square of the horizontal distance (ft) within which it
// is refined: (E / detail + R)², E its largest height error (ft), R half its
// diagonal; detail is thus the height error allowed per foot of distance.
// Without a setting, the start-up's derivation at the default Ground Geometric
// Detail: 0.125 / 70.
constexpr float DETAIL_PER_GROUND_DETAIL = 0.125f;
constexpr float DEFAULT_GROUND_DETAIL = 70.0f;
// Per foot of a node's side: half its diagonal (√2 / 2), and the reach added to
// its outer neighbours' children's distances, √10 times 1/2 + 1/2048 (a
// margin), applied one factor after the other.
constexpr float NODE_HALF_DIAGONAL = 0.7071067811865476f;
constexpr float NEIGHBOUR_REACH_ROOT = 3.1622776985168457f;
constexpr float NEIGHBOUR_REACH_SHARE = 0.5f + 1.0f / 2048;
// Work units of the per-frame pass (10 a triangle, k - 2 a row of k samples).
constexpr int FRAME_ERROR_BUDGET = 8000;

static inline float sample_height(const terrain *t, int X, int Z) {
    return t->heights[(size_t)Z * t->samples_per_side + X];
}

// Works from the leaves up to the root, since a node's value takes in values of the next finer
// level that this same pass has already written. All loop positions live in the terrain, so a call
// that runs out of budget returns 0 and the next one goes on at the following row. Missing arrays
// count as nothing to do and return 1.
int terrain_compute_errors(terrain *t, int budget) {
    if (!t->heights || !t->node_values || !t->node_values_next) return 1;
    const int n = t->size_exponent;
    // The sign of lod_pass_edit_count is the state of the pass: a value of 0 or more is the edit
    // count that the finished values belong to, a negative one is the negated edit count a running
    // pass started from. An edit during a pass doesn't restart it; the difference is noticed at
    // the first call after the pass has finished. A running pass thus needs a nonzero edit count.
    if (t->lod_pass_edit_count >= 0) {
        if (t->lod_pass_edit_count == t->edit_count) return 1;
        t->lod_pass_edit_count = -t->edit_count;
        t->lod_pass_level = n;
        t->lod_pass_row = t->lod_pass_column = 0;
        t->lod_pass_triangle = 0;
        t->lod_pass_rows_done = 0;
        t->lod_pass_max_error = 0.0f;
    }
    long long remaining = budget;
    // With no setting the divisor is 0.125 / 70, so a height error of 1 ft alone gives a distance
    // of 560 ft, to which R is added before squaring.
    const float detail = t->lod_detail > 0.0f ? t->lod_detail : DETAIL_PER_GROUND_DETAIL / DEFAULT_GROUND_DETAIL;
    float *next = t->node_values_next;
    int level = t->lod_pass_level, row = t->lod_pass_row, column = t->lod_pass_column;
    for (; level >= 0; level--, row = 0) {
        const int side = 1 << level, h = 1 << (n - level), span = 2 * h;
        const int64_t base = terrain_node_index(level, 0, 0);
        const float R = t->extent * std::ldexp(1.0f, -level) * NODE_HALF_DIAGONAL;
        const float D = t->extent * std::ldexp(1.0f, -level) * NEIGHBOUR_REACH_ROOT * NEIGHBOUR_REACH_SHARE;
        for (; row < side; row++, column = 0) {
            for (; column < side; column++) {
                const int x0 = column * span, z0 = row * span, x1 = x0 + span, z1 = z0 + span;
                // The diagonal that splits a node alternates like a chessboard. When column and
                // row have the same parity the right angles lie at (x0, z0) and (x1, z1),
                // otherwise at (x0, z1) and (x1, z0).
                const bool same = ((column ^ row) & 1) == 0;
                // Right-angle corners of the two triangles.
                const int corners[2][2] = {{same ? x0 : x0, same ? z0 : z1}, {same ? x1 : x1, same ? z1 : z0}};
                for (int tri = t->lod_pass_triangle; tri < 2; tri++) {
                    const int cx = corners[tri][0], cz = corners[tri][1];
                    // The signs point from the right-angle corner into the node, so one scan loop
                    // serves all four corner positions. The plane through the triangle's three
                    // corners is then the corner height plus a slope along each axis.
                    const int sx = cx == x0 ? 1 : -1, sz = cz == z0 ? 1 : -1;
                    const float hc = sample_height(t, cx, cz);
                    const float slope_x = (sample_height(t, cx + sx * span, cz) - hc) / span;
                    const float slope_z = (sample_height(t, cx, cz + sz * span) - hc) / span;
                    // Starts from the stored maximum, not from zero: it holds the rows scanned
                    // before an interruption and, for the second triangle, the result of the
                    // first. The node's error is therefore the largest over both triangles.
                    float e = t->lod_pass_max_error;
                    remaining -= 10;
                    for (int m = t->lod_pass_rows_done; m <= span; m++) {
                        const int k_count = span - m + 1, Z = cz + sz * m;
                        const float *hr = t->heights + (size_t)Z * t->samples_per_side;
                        const float start = hc + m * slope_z;
                        for (int k = 0; k < k_count; k++) {
                            float err = std::fabs(hr[cx + sx * k] - (start + k * slope_x));
                            if (err > e) e = err;
                        }
                        // Row m has span - m + 1 samples. For a leaf (span 2) the rows hold 3, 2
                        // and 1 samples and cost 1, 0 and -1, so a leaf triangle costs just its 10
                        // units; with span 4 the rows add 5. The budget is tested only after a
                        // complete row, which lets the saved position be a row number and makes
                        // even a tiny budget advance the pass.
                        remaining -= k_count - 2;
                        if (remaining < 0) {
                            t->lod_pass_level = level;
                            t->lod_pass_row = row;
                            t->lod_pass_column = column;
                            t->lod_pass_triangle = tri;
                            // After the last row this is span + 1. The resumed call then scans
                            // nothing more in this triangle, pays its 10 units and carries on with
                            // the next.
                            t->lod_pass_rows_done = m + 1;
                            t->lod_pass_max_error = e;
                            return 0;
                        }
                    }
                    t->lod_pass_max_error = e;
                    t->lod_pass_rows_done = 0;
                }
                t->lod_pass_triangle = 0;
                float v = t->lod_pass_max_error / detail + R;
                v *= v;
                t->lod_pass_max_error = 0.0f;
                if (level < n) {
                    // The eight nodes of the next finer level that touch the sides of this node's
                    // 2 x 2 block of children, two to a side. They are children of the four edge
                    // neighbours; positions outside the map are skipped below.
                    static const int outer[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
                    const int cside = side * 2;
                    const int64_t cbase = terrain_node_index(level + 1, 0, 0);
                    float V = 0.0f;
                    for (const auto &o : outer) {
                        int ca = 2 * column + o[0], cb = 2 * row + o[1];
                        if (ca < 0 || cb < 0 || ca >= cside || cb >= cside) continue;
                        float w = next[cbase + (int64_t)cb * cside + ca];
                        if (w > V) V = w;
                    }
                    // Keeps the tree restricted. If one of those outer nodes is active, the camera
                    // is within √V of its centre, and that centre is √10 / 4, about 0.79, node
                    // sides from this one's. D is larger than that, so this node becomes active
                    // too. Without this step a drawn node could border one more than a level
                    // finer, and the edge midpoints would no longer close the mesh.
                    float grown = std::sqrt(V) + D;
                    grown *= grown;
                    if (grown > v) v = grown;
                    // The value is also at least that of each child, so a large error deep in the
                    // tree raises all its ancestors. Refinement goes down only through nodes that
                    // pass their own test and could otherwise stop above the detail.
                    for (int c = 0; c < 4; c++) {
                        float w = next[cbase + (int64_t)(2 * row + (c >> 1)) * cside + 2 * column + (c & 1)];
                        if (w > v) v = w;
                    }
                }
                next[base + (int64_t)row * side + column] = v;
            }
        }
    }
    // Refinement reads node_values alone, so it sees the previous complete set until this
    // exchange. The old array becomes the scratch space of the next pass.
    float *swap = t->node_values;
    t->node_values = t->node_values_next;
    t->node_values_next = swap;
    t->lod_pass_level = n;
    t->lod_pass_row = t->lod_pass_column = 0;
    // Turning the count positive again marks the pass as finished for the edit count it started
    // from.
    t->lod_pass_edit_count = -t->lod_pass_edit_count;
    t->lod_budget = (int)(remaining > 0x7fffffff ? 0x7fffffff : remaining);
    return 1;
}

void terrain_update_step(terrain *t) {
    // 8000 units cover about 400 leaf nodes, at two triangles of 10 units each.
    terrain_compute_errors(t, FRAME_ERROR_BUDGET);
    terrain_upload_shading(t, 1);
}

void terrain_update_all(terrain *t) {
    terrain_compute_errors(t, 0x7fffffff);
    terrain_upload_shading(t, 1);
    // Invalidates the remembered camera cell. terrain_draw overwrites it with the real cell, so
    // the texture windows have to be updated before the next draw for the mark to be seen.
    t->camera_cell[0] = TERRAIN_NO_CAMERA_CELL;
}

// ---- refinement -------------------------------------------------------

static inline void set_bit(uint8_t *bits, int64_t i) { bits[i >> 3] |= (uint8_t)(1 << (i & 7)); }
static inline bool get_bit(const uint8_t *bits, int64_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// Returns 0 while there are no active bits. The level and position aren't checked and must name an
// existing node.
int terrain_node_active(const terrain *t, int level, int a, int b) {
    return t->active_bits && get_bit(t->active_bits, terrain_node_index(level, a, b)) ? 1 : 0;
}

// Marks a node when the camera's horizontal distance to its centre is below the node's reach, then
// tries its children; below a node that fails, nothing is marked here. The camera's height plays
// no part. The comparison is written so that a NaN distance also fails.
static void terrain_refine_node(terrain *t, int level, int a, int b, float px, float pz) {
    const int n = t->size_exponent;
    const int64_t i = terrain_node_index(level, a, b);
    const int h = 1 << (n - level);
    const float s = t->spacing;
    float dx = (2 * a + 1) * h * s - px, dz = (2 * b + 1) * h * s - pz;
    if (!(t->node_values[i] > dx * dx + dz * dz)) return;
    set_bit(t->active_bits, i);
    if (level == n) return;
    for (int c = 0; c < 4; c++) terrain_refine_node(t, level + 1, 2 * a + (c & 1), 2 * b + (c >> 1), px, pz);
}

// The limits keep the conversion to int defined for huge coordinates and leave room for the window
// arithmetic done on the result. A NaN coordinate fails the first test and gives the lower limit.
static int camera_cell_of(float v, float s) {
    double c = std::floor((double)v / s);
    if (!(c > -1e8)) return -100000000;
    if (c > 1e8) return 100000000;
    return (int)c;
}

void terrain_refine(terrain *t) {
    const int n = t->size_exponent;
    if (!t->active_bits || !t->node_values || n < 6) return;
    const int64_t nodes = ((((int64_t)1) << (2 * (n + 1))) - 1) / 3;
    std::memset(t->active_bits, 0, (size_t)(nodes / 8 + 1));
    // Forces every node of levels 0 to n - 6, and the first one of level n - 5. For n = 6 that is
    // 2 nodes: the root and node (0, 0) of level 1. A node of level n - 6 spans 64 leaves, the
    // side of a full tile, so no fan is ever larger than one full tile texture.
    const int64_t forced = ((((int64_t)1) << (2 * (n - 5))) - 1) / 3 + 1;
    std::memset(t->active_bits, 0xff, (size_t)(forced / 8));
    for (int64_t i = forced / 8 * 8; i < forced; i++) set_bit(t->active_bits, i);
    // Camera rings: a 4 x 4 (or, where it meets the finer ring, 5 x 5) block
    // of nodes around the camera on every level.
    const int ccx = t->camera_cell[0], ccz = t->camera_cell[1];
    int prev_x0 = 0, prev_x1 = 0, prev_z0 = 0, prev_z1 = 0;
    // Runs from fine to coarse because each block is compared with the finer one just set. A block
    // is set on every level down from 1, so the walk from the root finds an active path to the
    // finest one.
    for (int level = n; level >= 1; level--) {
        const int d = n - level, side = 1 << level;
        // Puts the camera near the middle of four nodes. At the leaf level cell 10 gives ((10 - 1)
        // >> 1) - 1 = 3, so nodes 3 to 6 cover cells 6 to 13. On level 1 side - 4 is negative and
        // clampi can return it, hence the outer max with 0.
        int ox = std::max(0, clampi(((ccx - (1 << d)) >> (d + 1)) - 1, 0, side - 4));
        int oz = std::max(0, clampi(((ccz - (1 << d)) >> (d + 1)) - 1, 0, side - 4));
        int x0 = ox, x1 = ox + 4, z0 = oz, z1 = oz + 4;
        if (level < n) {
            // Block edges are compared in units of the finer level. One that coincides with the
            // finer block's edge moves out by a node, so that the finer block doesn't end where
            // this one does. At the map's border the clipping below takes the step back: ox = 0
            // with prev_x0 = 0 gives -1, then 0.
            if (2 * ox == prev_x0) x0 = ox - 1;
            if (2 * (ox + 4) == prev_x1) x1 = ox + 5;
            if (2 * oz == prev_z0) z0 = oz - 1;
            if (2 * (oz + 4) == prev_z1) z1 = oz + 5;
        }
        x0 = std::max(x0, 0), z0 = std::max(z0, 0), x1 = std::min(x1, side), z1 = std::min(z1, side);
        for (int b = z0; b < z1; b++)
            for (int a = x0; a < x1; a++) set_bit(t->active_bits, terrain_node_index(level, a, b));
        prev_x0 = x0, prev_x1 = x1, prev_z0 = z0, prev_z1 = z1;
    }
    terrain_refine_node(t, 0, 0, 0, t->camera_pos[0], t->camera_pos[2]);
}

// ---- drawing ----------------------------------------------------------

namespace {

// The frame's fans for vertex-array drawing. Emitting a fan appends its
// vertices here; at the end of the frame the fans are gathered by texture
// (the nearest fans first, so that the depth test rejects hidden ground before
// it is textured) and each texture's triangles go out in one indexed draw.
// The arrays grow to the largest frame seen and are then reused.
struct batch_vertex {
    float x, y, z, u, v;
};
struct batch_fan {
    int key, first, count;
};
struct batch_group {
    int key, texture_level;
    uint32_t colour, normal, specular;
    int first_vertex, vertex_count, first_index, index_count;
};
struct fan_batch {
    std::vector<batch_vertex> fan_vertices, grouped;
    std::vector<batch_fan> fans;
    std::vector<uint32_t> indices;
    std::vector<int> group_of_key;  // -1 where the key has no group this frame
    std::vector<batch_group> groups;
    std::vector<batch_group> key_textures;  // textures and level of every key seen this frame
};
// One object for all terrains, so a draw has to finish before another one begins. Between frames
// the fan lists are empty and each group_of_key entry is -1.
fan_batch frame_batch;

struct draw_state {
    terrain *t;
    // Room for the largest fan: the centre and nine rim vertices, the ninth repeating the first to
    // close the ring.
    float positions[10 * 3];
    float texcoords[10 * 2];
    uint8_t colours[10 * 4];
    int count;
    uint32_t last_texture;
    int last_level;
    bool arrays;
    int ox[TERRAIN_CLIP_LEVELS], oz[TERRAIN_CLIP_LEVELS];
    bool cull;
    float clip[16];  // projection x model-view, column by column
};

// Rim directions in turning order, as (column, row) steps of half a node. Even entries are edge
// midpoints and odd ones corners; emit_fan relies on this parity.
const int rim[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
// For each quadrant the camera can be in, the four children from the nearest to the one diagonally
// opposite. rim_start turns the rim by the same quarter turns, which lets one table of fan offsets
// serve all four quadrants.
const int child_order[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
const int rim_start[4] = {0, 6, 2, 4};

struct node_ref {
    int level, a, b;
    int texture_level;
};

}  // namespace

static int node_texture_level(const draw_state &ds, int level, int a, int b) {
    const terrain *t = ds.t;
    const int n = t->size_exponent;
    const int la = a << (n - level), lb = b << (n - level);
    // A texture of clip level tl covers 2^tl leaves a side and the node 2^(n - level), so a finer
    // texture couldn't hold the whole node. A node of 4 x 4 leaves starts looking at level 2, or
    // later if the detail setting is higher.
    int first = std::max(n - level, render_settings.ground_texture_detail);
    for (int tl = first; tl < TERRAIN_CLIP_LEVELS; tl++) {
        int x0 = ds.ox[tl], z0 = ds.oz[tl];
        if (la < (x0 << tl) || la >= ((x0 + 4) << tl) || lb < (z0 << tl) || lb >= ((z0 + 4) << tl)) continue;
        if (t->clip_ready[tl][(lb >> tl) - z0][(la >> tl) - x0]) return tl;
    }
    // No clip texture is ready over the node, so the full tile is used.
    return 6;
}

// The node's texture set: its colour, normal and specular textures and a key
// naming the set (16 t + slot for clip level t, 96 + index for a full tile).
static int node_textures(const draw_state &ds, const node_ref &nd, uint32_t ids[3]) {
    terrain *t = ds.t;
    const int n = t->size_exponent;
    const int la = nd.a << (n - nd.level), lb = nd.b << (n - nd.level);
    const int tl = nd.texture_level;
    ids[1] = ids[2] = 0;
    if (tl < 6) {
        int r = (lb >> tl) - ds.oz[tl], c = (la >> tl) - ds.ox[tl];
        ids[0] = t->clip_textures[tl][r][c];
        ids[1] = t->clip_normal_textures[tl][r][c];
        ids[2] = t->clip_specular_textures[tl][r][c];
        // A slot is 0 to 15, so the keys of different clip levels can't meet: level 1, row 2,
        // column 3 gives 16 + 8 + 3 = 27. Full tiles follow after the last clip level.
        return 16 * tl + 4 * r + c;
    }
    int k = (lb >> 6) * t->full_tiles_per_side + (la >> 6);
    ids[0] = t->full_tile_textures ? t->full_tile_textures[k] : 0;
    if (t->full_tile_normals) ids[1] = t->full_tile_normals[k];
    if (t->full_tile_speculars) ids[2] = t->full_tile_speculars[k];
    return 16 * TERRAIN_CLIP_LEVELS + k;
}

static void terrain_bind_node_texture(draw_state &ds, const uint32_t ids[3], int level) {
    // The colour texture and level stand for the whole set here; the normal and specular textures
    // are not compared.
    if (ids[0] == ds.last_texture && level == ds.last_level) return;
    ds.last_texture = ids[0];
    ds.last_level = level;
    if (ds.t->normal_mapped && gl_ext_procs.glActiveTextureARB) {
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, ids[1]);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, ids[2]);
        // Unit 0 must be current again, because the colour texture is bound to it below and later
        // texture calls expect it.
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, ids[0]);
}

static inline bool neighbour_active(const terrain *t, int level, int a, int b) {
    const int side = 1 << level;
    if (a < 0 || b < 0 || a >= side || b >= side) return true;  // the terrain's border
    return get_bit(t->active_bits, terrain_node_index(level, a, b));
}

// 1 when all the fan's vertices lie beyond one side plane of the view (left,
// right, bottom or top), so that none of its triangles could reach the
// window. The margin keeps the test on the safe side of rounding.
static bool fan_outside_view(const draw_state &ds) {
    const float *m = ds.clip;
    // One bit for each side plane that every vertex so far lies beyond. Vertices beyond different
    // planes clear each other's bits, so a fan that spans a corner of the view is kept. The caller
    // has already turned away fans with fewer than three vertices; an empty one would count as
    // outside.
    unsigned all = 15;
    for (int i = 0; i < ds.count && all; i++) {
        const float *p = ds.positions + 3 * i;
        const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
        const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
        const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
        const float slack = 1e-3f * (std::fabs(x) + std::fabs(y) + std::fabs(w)) + 1e-6f;
        unsigned out = 0;
        if (x + w < -slack) out |= 1;
        if (w - x < -slack) out |= 2;
        if (y + w < -slack) out |= 4;
        if (w - y < -slack) out |= 8;
        all &= out;
    }
    return all != 0;
}

// The vertex-array emitter: the fan joins the frame's batch under its
// texture set (drawn by draw_batch at the end of the frame).
static void terrain_fan_arrays(draw_state &ds, int key, const uint32_t ids[3], int texture_level) {
    if (ds.count < 3) return;  // no triangle
    if (ds.cull && fan_outside_view(ds)) return;
    fan_batch &fb = frame_batch;
    // Entries added for a new highest key start at -1, which draw_batch takes to mean that the key
    // has no group yet.
    if (fb.group_of_key.size() <= (size_t)key) {
        fb.group_of_key.resize((size_t)key + 1, -1);
        fb.key_textures.resize((size_t)key + 1);
    }
    batch_group &kt = fb.key_textures[key];
    kt.key = key, kt.texture_level = texture_level;
    kt.colour = ids[0], kt.normal = ids[1], kt.specular = ids[2];
    const size_t first = fb.fan_vertices.size();
    fb.fans.push_back({key, (int)first, ds.count});
    fb.fan_vertices.resize(first + (size_t)ds.count);
    batch_vertex *v = &fb.fan_vertices[first];
    for (int i = 0; i < ds.count; i++) {
        const float *p = ds.positions + 3 * i, *q = ds.texcoords + 2 * i;
        v[i] = {p[0], p[1], p[2], q[0], q[1]};
    }
}

// The single-vertex emitter: the fan goes out at once between begin and end.
static void terrain_fan_immediate(draw_state &ds, const uint32_t ids[3], int texture_level) {
    terrain_bind_node_texture(ds, ids, texture_level);
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < ds.count; i++) {
        glTexCoord2fv(ds.texcoords + 2 * i);
        glVertex3fv(ds.positions + 3 * i);
    }
    glEnd();
}

// One fan: the centre, then k rim vertices from offset o (relative to fs).
static void emit_fan(draw_state &ds, const node_ref &nd, int fs, int o, int k) {
    terrain *t = ds.t;
    const int n = t->size_exponent;
    const int h = 1 << (n - nd.level);
    const int cx = (2 * nd.a + 1) * h, cz = (2 * nd.b + 1) * h;
    const int m = nd.texture_level < 6 ? 2 << nd.texture_level : 128;
    // The texture's origin is found from the centre, which lies strictly inside one texture
    // square. A rim vertex may lie on the far edge, where its own division would pick the next
    // square: with m = 2 and centre 11 the origin is 10, and the rim at 12 correctly gets
    // coordinate 1.
    const int X0 = cx / m * m, Z0 = cz / m * m;
    const float s = t->spacing, inv_m = 1.0f / m;
    const int c = t->samples_per_side;
    uint32_t ids[3];
    const int key = node_textures(ds, nd, ids);
    ds.count = 0;
    auto put = [&](int X, int Z) {
        float *p = ds.positions + 3 * ds.count;
        p[0] = X * s;
        p[1] = t->heights[(size_t)Z * c + X];
        p[2] = Z * s;
        float *q = ds.texcoords + 2 * ds.count;
        q[0] = (X - X0) * inv_m;
        q[1] = (Z - Z0) * inv_m;
        ds.count++;
    };
    put(cx, cz);
    for (int i = 0; i < k; i++) {
        int dir = (fs + o + i) & 7;
        // An edge midpoint is used only if the neighbour across that edge is active at this level.
        // A coarser neighbour has a straight edge there, and an extra vertex would open a crack.
        // Beyond the map's border neighbours count as active, so the midpoint stays.
        if (!(dir & 1) && !neighbour_active(t, nd.level, nd.a + rim[dir][0], nd.b + rim[dir][1])) continue;
        put(cx + rim[dir][0] * h, cz + rim[dir][1] * h);
    }
    t->ground_triangles += ds.count - 1;
    // Called ahead of the view test, so the hook also receives fans that the batch then drops.
    if (terrain_fan_hook) terrain_fan_hook(t, ds.positions, ds.count, nd.level, nd.texture_level);
    if (ds.arrays)
        terrain_fan_arrays(ds, key, ids, nd.texture_level);
    else
        terrain_fan_immediate(ds, ids, nd.texture_level);
}

// Emits the fans and children of a node from far to near, as seen from the camera's quadrant.
// draw_batch reads the stored fans backwards to get the nearest first, so a change of order here
// changes the order there.
static void terrain_draw_node(draw_state &ds, int level, int a, int b) {
    terrain *t = ds.t;
    const int n = t->size_exponent;
    const int h = 1 << (n - level);
    const float s = t->spacing;
    const int oct = t->view_octant;
    {
        // Takes the corner of the node's box that lies farthest along the view direction, using
        // the height range of the whole terrain. If even that corner is behind the camera, so is
        // the entire node.
        float x = ((oct & 1) ? (a + 1) : a) * 2.0f * h * s;
        float y = (oct & 2) ? t->max_height : t->min_height;
        float z = ((oct & 4) ? (b + 1) : b) * 2.0f * h * s;
        float dot = (x - t->camera_pos[0]) * t->view_dir[0] + (y - t->camera_pos[1]) * t->view_dir[1] +
                    (z - t->camera_pos[2]) * t->view_dir[2];
        if (dot < 0.0f) return;
    }
    node_ref nd = {level, a, b, node_texture_level(ds, level, a, b)};
    int active[4] = {0, 0, 0, 0};
    if (level < n)
        for (int c = 0; c < 4; c++)
            active[c] = neighbour_active(t, level + 1, 2 * a + (c & 1), 2 * b + (c >> 1)) ? 1 : 0;
    if (level == n || !(active[0] | active[1] | active[2] | active[3])) {
        // Nine rim vertices from direction 1 come back to direction 1. That is a corner, which is
        // never left out, so the ring always closes.
        emit_fan(ds, nd, 0, 1, 9);
        return;
    }
    const int centre_x = (2 * a + 1) * h, centre_z = (2 * b + 1) * h;
    const int r = (t->camera_cell[0] >= centre_x) + 2 * (t->camera_cell[1] >= centre_z);
    const int fs = rim_start[r];
    int q[4], w = 0;
    for (int k = 0; k < 4; k++) {
        // Bit k of w belongs to the k-th nearest child, not to child k, so the cases below hold
        // for every camera quadrant.
        q[k] = child_order[r][k];
        if (active[q[k]]) w |= 1 << k;
    }
    auto child = [&](int k) { terrain_draw_node(ds, level + 1, 2 * a + (q[k] & 1), 2 * b + (q[k] >> 1)); };
    auto fan = [&](int o, int k) { emit_fan(ds, nd, fs, o, k); };
    switch (w) {
    case 15: child(3), child(2), child(1), child(0); return;
    // The fans cover exactly the quadrants without an active child. With only child 1 active, the
    // other three are split at a corner: the far part goes out before the child and the near part
    // after it.
    case 2: fan(3, 4), child(1), fan(0, 4); return;
    case 4: fan(4, 4), child(2), fan(7, 4); return;
    case 6: fan(4, 3), child(1), child(2), fan(0, 3); return;
    case 9: child(3), fan(6, 3), fan(2, 3), child(0); return;
    default: break;
    }
    // Offset and rim vertex count for the remaining patterns. For w = 1, seven vertices from
    // offset 2 go round the three quadrants other than the nearest. The zero entries belong to
    // patterns that have already returned.
    static const int fan_of[16][2] = {{0, 0}, {2, 7}, {0, 0}, {2, 5}, {0, 0}, {4, 5}, {0, 0}, {4, 3},
                                      {6, 7}, {0, 0}, {0, 5}, {2, 3}, {6, 5}, {6, 3}, {0, 3}, {0, 0}};
    if (w & 8) {
        child(3);
        if (w & 4) child(2);
        if (w & 2) child(1);
        fan(fan_of[w][0], fan_of[w][1]);
    } else {
        fan(fan_of[w][0], fan_of[w][1]);
        if (w & 4) child(2);
        if (w & 2) child(1);
    }
    if (w & 1) child(0);
}

// Draws the frame's batched fans: one indexed draw of triangles per texture
// set, the sets ordered by their nearest fan and each set's fans nearest first.
static void draw_batch(draw_state &ds) {
    fan_batch &fb = frame_batch;
    fb.groups.clear();
    int vertices = 0, indices = 0;
    // The first of two passes: it counts the vertices and indices of each group. Both passes run
    // backwards over the fans, so groups are created in order of their nearest fan and are filled
    // nearest first.
    for (size_t f = fb.fans.size(); f-- > 0;) {
        const batch_fan &fan = fb.fans[f];
        int &g = fb.group_of_key[fan.key];
        if (g < 0) {
            g = (int)fb.groups.size();
            fb.groups.push_back(fb.key_textures[fan.key]);
            fb.groups.back().vertex_count = fb.groups.back().index_count = 0;
        }
        fb.groups[g].vertex_count += fan.count;
        fb.groups[g].index_count += 3 * (fan.count - 2);
        vertices += fan.count;
        indices += 3 * (fan.count - 2);
    }
    int v = 0, i = 0;
    // Turns the counts into start positions: groups of 10 and 6 vertices begin at 0 and 10.
    for (batch_group &g : fb.groups) {
        g.first_vertex = v, g.first_index = i;
        v += g.vertex_count, i += g.index_count;
        g.vertex_count = g.index_count = 0;  // filled again as the cursors
    }
    fb.grouped.resize((size_t)vertices);
    fb.indices.resize((size_t)indices);
    for (size_t f = fb.fans.size(); f-- > 0;) {
        const batch_fan &fan = fb.fans[f];
        batch_group &g = fb.groups[fb.group_of_key[fan.key]];
        const uint32_t base = (uint32_t)(g.first_vertex + g.vertex_count);
        std::memcpy(&fb.grouped[base], &fb.fan_vertices[(size_t)fan.first], sizeof(batch_vertex) * fan.count);
        uint32_t *ix = &fb.indices[(size_t)(g.first_index + g.index_count)];
        // Splits each fan into separate triangles, which lets unconnected fans share a draw; 10
        // vertices give 8 triangles and 24 indices. The indices count from the start of the whole
        // vertex array, so the pointers are set once for all groups.
        for (int k = 1; k + 1 < fan.count; k++) {
            *ix++ = base;
            *ix++ = base + k;
            *ix++ = base + k + 1;
        }
        g.vertex_count += fan.count;
        g.index_count += 3 * (fan.count - 2);
    }
    if (!fb.groups.empty()) {
        const char *vbase = (const char *)&fb.grouped[0];
        const char *ibase = (const char *)&fb.indices[0];
        glVertexPointer(3, GL_FLOAT, sizeof(batch_vertex), vbase);
        glTexCoordPointer(2, GL_FLOAT, sizeof(batch_vertex), vbase + 12);
        for (const batch_group &g : fb.groups) {
            const uint32_t ids[3] = {g.colour, g.normal, g.specular};
            terrain_bind_node_texture(ds, ids, g.texture_level);
            glDrawRangeElements(GL_TRIANGLES, (GLuint)g.first_vertex, (GLuint)(g.first_vertex + g.vertex_count - 1),
                                g.index_count, GL_UNSIGNED_INT, ibase + 4 * (size_t)g.first_index);
        }
    }
    // Resets only the keys used this frame. A group number left behind would point into the next
    // frame's different group list.
    for (const batch_group &g : fb.groups) fb.group_of_key[g.key] = -1;
    fb.fans.clear();
    fb.fan_vertices.clear();
}

void terrain_draw(terrain *t) {
    if (!t->heights || !t->active_bits || t->size_exponent < 6) return;
    draw_state ds;
    ds.t = t;
    ds.count = 0;
    // Values that no node has, so the first texture set is always bound.
    ds.last_texture = 0xffffffffu;
    ds.last_level = -1;
    ds.arrays = !render_settings.no_vertex_arrays;
    ds.cull = false;
    if (ds.arrays) {
        float proj[16], model[16];
        glGetFloatv(GL_PROJECTION_MATRIX, proj);
        glGetFloatv(GL_MODELVIEW_MATRIX, model);
        for (int c = 0; c < 4; c++)
            for (int r = 0; r < 4; r++) {
                float v = 0;
                // Multiplies the projection by the model-view matrix in OpenGL's column order,
                // giving the clip transform that the view test applies to each vertex. It is
                // needed only for batched drawing, so cull stays off otherwise.
                for (int k = 0; k < 4; k++) v += proj[4 * k + r] * model[4 * c + k];
                ds.clip[4 * c + r] = v;
            }
        ds.cull = true;
    }
    std::memset(ds.colours, 255, sizeof ds.colours);
    if (ds.arrays) {
        glVertexPointer(3, GL_FLOAT, 0, ds.positions);
        glTexCoordPointer(2, GL_FLOAT, 0, ds.texcoords);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, ds.colours);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    t->camera_cell[0] = camera_cell_of(t->camera_pos[0], t->spacing);
    t->camera_cell[1] = camera_cell_of(t->camera_pos[2], t->spacing);
    t->ground_triangles = 0;
    // One bit per axis, set where the view direction isn't negative; terrain_draw_node picks its
    // box corner from these bits.
    t->view_octant = (t->view_dir[0] >= 0) | ((t->view_dir[1] >= 0) << 1) | ((t->view_dir[2] >= 0) << 2);
    for (int l = 0; l < TERRAIN_CLIP_LEVELS; l++) {
        ds.ox[l] = terrain_clip_origin(t, l, t->camera_cell[0]);
        ds.oz[l] = terrain_clip_origin(t, l, t->camera_cell[1]);
    }
    terrain_refine(t);

    glDisable(GL_BLEND);
    // Without multitexture support the ground is drawn with the colour textures alone.
    const bool units = t->normal_mapped && gl_ext_procs.glActiveTextureARB;
    if (units) {
        shader_use(SHADER_TERRAIN);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
        glEnable(GL_TEXTURE_2D);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);

    frame_batch.fans.clear();
    frame_batch.fan_vertices.clear();
    terrain_draw_node(ds, 0, 0, 0);
    if (ds.arrays) draw_batch(ds);

    // Leaves units 1 and 2 unbound and disabled and unit 0 current, so later drawing meets
    // ordinary single-texture state.
    if (units) {
        shader_use(SHADER_FIXED);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    // Wraps to 1, which avoids signed overflow and keeps the advanced stamp from becoming 0.
    t->frame_stamp = t->frame_stamp >= 0x7fffffff ? 1 : t->frame_stamp + 1;
}
