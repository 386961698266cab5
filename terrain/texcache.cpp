/*
 * Composes the ground textures of a terrain: a grid of tiles covering the whole map, and for each
 * clip level a 4 x 4 window of tiles that follows the camera. terrain_cache_create fills both with
 * placeholder pictures; terrain_update_textures then moves the windows and redraws what is stale.
 * A redraw goes through compose_set, which layers tile pictures, decals and lighting, in software
 * or with OpenGL. Stamps and ready flags carry the state between calls: a full tile at -1 was
 * never composed, 0 asks for nothing, and a positive stamp waits for a redraw, smallest first.
 */
#include "terrain/texcache.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "gfx/glprobe.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "platform/log.h"
#include "terrain/compose.h"
#include "terrain/lighting.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

// Called by compose_set before it draws, even when textures are off. Full tiles report level 6
// with their grid row and column. Null means no hook.
void (*terrain_compose_hook)(terrain *t, int level, int row, int column);

static inline int clampi(int v, int lo, int hi) { return v > hi ? hi : (v < lo ? lo : v); }

// Gives the first tile of the 4-wide window along one axis. A tile of this level spans 2^(level+1)
// camera cells, and the window is centred on the tile corner nearest the camera: at level 0, cells
// 101 and 102 both give 49, so tiles 49 to 52 cover cells 98 to 105. The sentinel passes through
// unchanged, so callers can tell that no window was placed yet.
int terrain_clip_origin(const terrain *t, int level, int cell) {
    if (cell == TERRAIN_NO_CAMERA_CELL) return TERRAIN_NO_CAMERA_CELL;
    int hi = (1 << (t->size_exponent - level)) - 4;
    int o = clampi(((cell - (1 << level)) >> (level + 1)) - 1, 0, hi);
    // On a map less than 4 tiles wide at this level, hi is negative and the clamp returns it, so
    // the origin is lifted back to 0.
    return o < 0 ? 0 : o;
}

// Sets up the cache without composing anything. A terrain below the minimum exponent gets no
// arrays, which terrain_update_textures detects by the null stamp array.
void terrain_cache_create(terrain *t) {
    int n = t->size_exponent;
    if (n < TERRAIN_MIN_EXPONENT) return;
    t->camera_cell[0] = t->camera_cell[1] = TERRAIN_NO_CAMERA_CELL;
    // -1 means undecided; the first terrain_update_textures settles it from the renderer name.
    t->x1270_workaround = -1;
    if (t->texture_mode == TEXTURE_MODE_FRAMEBUFFER && !t->tile_framebuffer && gl_ext_procs.glGenFramebuffersEXT) {
        GLuint fb = 0;
        gl_ext_procs.glGenFramebuffersEXT(1, &fb);
        t->tile_framebuffer = fb;
    }
    std::memset(t->clip_ready, 0, sizeof t->clip_ready);
    std::memset(t->clip_stamps, 0, sizeof t->clip_stamps);
    if (t->texture_mode != TEXTURE_MODE_NONE)
        for (int m = 0; m < TERRAIN_CLIP_LEVELS; m++)
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) {
                    // Placeholders get darker and their squares smaller with the level: brightness
                    // 255, 212, 170 and squares of 64, 32, 16 for levels 0, 1 and 2.
                    int b = (1530 - 255 * m) / 6;
                    t->clip_textures[m][r][c] = make_checker_texture(t, 64 >> m, b);
                    if (t->normal_mapped) {
                        t->clip_normal_textures[m][r][c] = make_checker_texture(t, 64 >> m, b);
                        t->clip_specular_textures[m][r][c] = make_checker_texture(t, 64 >> m, b);
                    }
                }
    // A full tile covers 64 x 64 tilemap cells, so a map with exponent 8 has 4 tiles per side, 16
    // in all.
    int f = 1 << (n - 6);
    size_t tiles = (size_t)f * f;
    t->full_tiles_per_side = f;
    auto ids = [tiles]() { return static_cast<uint32_t *>(std::calloc(tiles, sizeof(uint32_t))); };
    t->full_tile_textures = ids();
    t->full_tile_stamps = static_cast<int *>(xmalloc(tiles * sizeof(int)));
    if (t->normal_mapped) {
        t->full_tile_normals = ids();
        t->full_tile_speculars = ids();
    }
    for (size_t i = 0; i < tiles; i++) {
        // Marks the tile as never composed, so the next update draws it at once instead of
        // queueing it.
        t->full_tile_stamps[i] = -1;
        if (t->texture_mode == TEXTURE_MODE_NONE) continue;
        t->full_tile_textures[i] = make_checker_texture(t, 16, 0);
        if (t->normal_mapped) {
            t->full_tile_normals[i] = make_checker_texture(t, 16, 0);
            t->full_tile_speculars[i] = make_checker_texture(t, 16, 0);
        }
    }
    terrain_shading_pieces_create(t);
}

// ---- the hardware passes ----------------------------------------------

static void full_quad() {
    // Texture coordinates run from -1 to 1 like the corners, so the texture matrix alone decides
    // which part of the bound picture is shown; gl_shading_texture_matrix builds it for that
    // range.
    glBegin(GL_QUADS);
    glTexCoord2f(-1, -1);
    glVertex3f(-1, -1, -1);
    glTexCoord2f(1, -1);
    glVertex3f(1, -1, -1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, -1);
    glTexCoord2f(-1, 1);
    glVertex3f(-1, 1, -1);
    glEnd();
}

// Must be paired with finish_tile_render, which turns depth writes back on and delivers the
// picture to the texture.
void gl_begin_tile_render(terrain *t, uint32_t texture, int, int, int) {
    const int Q = t->cache_texture_size;
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, Q, Q);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With the near plane at 0.5 and half-width 0.5, the view at depth 1 reaches exactly from -1
    // to 1. Everything here is drawn at z = -1, so those coordinates fill the tile and the
    // overhang of decals is clipped.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (t->texture_mode == TEXTURE_MODE_FRAMEBUFFER && gl_ext_procs.glBindFramebufferEXT) {
        gl_ext_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->tile_framebuffer);
        gl_ext_procs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
        GLenum status = gl_ext_procs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            console_printf("Framebuffer error %x", (unsigned)status);
            gl_ext_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        }
    }
}

// Binds the lighting piece holding the square at (xs, zs) and loads a matrix mapping -1..1 onto
// it. The caller must have selected GL_TEXTURE as matrix mode, since the current matrix is
// replaced.
void gl_shading_texture_matrix(terrain *t, int xs, int zs, int n_s) {
    int v = t->shading_pieces_per_side;
    if (v <= 0 || !t->shading_piece_textures) {
        glLoadIdentity();
        return;
    }
    // Pieces advance by 384 texels but begin 64 texels earlier, so neighbours overlap. For xs =
    // 512 and n_s = 128, col is 1 and the square runs from 192.5 to 320.5 texels within that
    // piece.
    int col = clampi(xs / 384, 0, v - 1), row = clampi(zs / 384, 0, v - 1);
    glBindTexture(GL_TEXTURE_2D, t->shading_piece_textures[row * v + col]);
    // The last column and row use their own texel scale instead of 1/512.
    float ku = col == v - 1 ? t->shading_texel_scale : 1.0f / 512;
    float kv = row == v - 1 ? t->shading_texel_scale : 1.0f / 512;
    float u0 = (xs - col * 384 + 64 + 0.5f) * ku, u1 = (n_s + xs - col * 384 + 64 + 0.5f) * ku;
    float v0 = (zs - row * 384 + 64 + 0.5f) * kv, v1 = (n_s + zs - row * 384 + 64 + 0.5f) * kv;
    glLoadIdentity();
    glTranslatef((u0 + u1) / 2, (v0 + v1) / 2, 0);
    glScalef((u1 - u0) / 2, (v1 - v0) / 2, 1);
}

static void decal_vertex(float s, float tc, float x, float y) {
    glTexCoord2f(s, tc);
    glVertex3f(x, y, -1);
}

// Splits large decals on the affected renderer until no part exceeds 256 units: size 600 goes
// through 2 (300 each) to 4 (150 each). Elsewhere the answer is 1.
int gl_decal_subdivisions(const terrain *t, float size) {
    int N = 1;
    if (t->x1270_workaround == 1 && size > 256.0f)
        while ((size / N > 256.0f || N < 2) && N < 1024) N *= 2;
    return N;
}

// Blends the decals touching the area over what is already drawn. Pass 0 uses their colour, 1
// their normal and 2 their specular textures; a decal lacking the one asked for is skipped, though
// it still counts in decals_drawn. Blending stays enabled on return.
void gl_draw_decals(terrain *t, int x, int z, int size, int pass) {
    if (!t->decals.items) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    const float s = t->spacing;
    // One tilemap cell is two spacings wide, hence the factor 2 between cells and world units.
    const float x0 = 2.0f * x * s, x1 = 2.0f * (x + size) * s, z0 = 2.0f * z * s, z1 = 2.0f * (z + size) * s;
    const growable_array *found = decal_query(t, x0, z0, x1, z1);
    if (found->count == 0) return;
    t->decals_drawn += found->count;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3f(1, 1, 1);
    const float h = 1.0f / (x1 - x0);
    int bound = 0;
    bool open = false;
    for (int m = 0; m < found->count; m++) {
        const decal *d = decal_at(t, *growable_array_at<int32_t>(found, m));
        int tex = pass == 0 ? d->texture : (pass == 1 ? d->normal_texture : d->specular_texture);
        if (!tex) continue;
        if (tex != bound) {
            // A texture cannot be bound between glBegin and glEnd, so a change of texture closes
            // the batch.
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
            bound = tex;
            glBegin(GL_QUADS);
            open = true;
        }
        // World positions become tile coordinates from -1 to 1. In an area 128 units wide starting
        // at 0, a decal at 32 lands at -0.5, and a size of 16 gives a half extent of 0.125.
        float cx = 2 * h * (d->x - x0) - 1, cy = 2 * h * (d->z - z0) - 1;
        float wx = d->aspect * d->size * h * d->cosine, wy = -d->aspect * d->size * h * d->sine;
        float dx = d->size * h * d->sine, dy = d->size * h * d->cosine;
        const int N = gl_decal_subdivisions(t, d->size);
        // Sub-quad (a, b) of N x N: corner = c - W - D + (2a/N) W + (2b/N) D.
        for (int b = 0; b < N; b++)
            for (int a = 0; a < N; a++) {
                float sa0 = (float)a / N, sa1 = (float)(a + 1) / N, sb0 = (float)b / N, sb1 = (float)(b + 1) / N;
                auto px = [&](float fa, float fb) { return cx - wx - dx + 2 * fa * wx + 2 * fb * dx; };
                auto py = [&](float fa, float fb) { return cy - wy - dy + 2 * fa * wy + 2 * fb * dy; };
                decal_vertex(sa0, sb0, px(sa0, sb0), py(sa0, sb0));
                decal_vertex(sa1, sb0, px(sa1, sb0), py(sa1, sb0));
                decal_vertex(sa1, sb1, px(sa1, sb1), py(sa1, sb1));
                decal_vertex(sa0, sb1, px(sa0, sb1), py(sa0, sb1));
            }
    }
    if (open) glEnd();
}

// Draws the colour picture in layers: tile pictures, then decals, then lighting, so that the
// lighting also falls on the decals. The area must lie within the tilemap, as the index is not
// checked.
void gl_compose_tile(terrain *t, int x, int z, int size) {
    const int n = t->size_exponent;
    const float d = 2.0f / size;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor3f(1, 1, 1);
    int bound = -1;
    bool open = false;
    for (int i = 0; i < size; i++)
        for (int j = 0; j < size; j++) {
            int type = t->tilemap[((size_t)(z + i) << n) + x + j];
            int tex = t->tile_texture[type];
            if (!tex) continue;  // a tile type without a picture composes nothing
            if (tex != bound) {
                if (open) glEnd();
                glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
                bound = tex;
                glBegin(GL_QUADS);
                open = true;
            }
            float qx0 = -1 + j * d, qy0 = -1 + i * d, qx1 = -1 + (j + 1) * d, qy1 = -1 + (i + 1) * d;
            // Uses the inner 7/8 of the picture, leaving a margin of 1/16 on each side.
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(qx0, qy0, -1);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(qx1, qy0, -1);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(qx1, qy1, -1);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(qx0, qy1, -1);
        }
    if (open) glEnd();
    t->decals_drawn += size * size;
    gl_draw_decals(t, x, z, size, 0);
    // With normal mapping the lighting map goes into the normal texture instead, so the colour
    // stays unlit.
    if (t->normal_mapped) return;
    glEnable(GL_BLEND);
    // This blend yields 2 x source x destination, so a lighting value of 0.5 leaves the colour
    // unchanged and brighter texels can raise it.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    gl_shading_texture_matrix(t, 2 * x, 2 * z, 2 * size);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    full_quad();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// Copies the lighting map as the base, then draws decal normals over it through a shader. Without
// multitexturing the base alone remains.
void gl_compose_normal_tile(terrain *t, int x, int z, int size) {
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    gl_shading_texture_matrix(t, 2 * x, 2 * z, 2 * size);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    full_quad();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    if (!gl_ext_procs.glActiveTextureARB) return;
    shader_use(SHADER_TERRAIN_NORMALS);
    // Unit 1 offers the shader the same lighting area under the decals, while unit 0 holds the
    // decal texture. Texture matrices belong to a unit, so this one needs its own setup and its
    // own reset below.
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_TEXTURE);
    gl_shading_texture_matrix(t, 2 * x, 2 * z, 2 * size);
    glMatrixMode(GL_MODELVIEW);
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    gl_draw_decals(t, x, z, size, 1);
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    gl_ext_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    shader_use(SHADER_FIXED);
}

// Starts from a constant colour, so areas without specular decals share one value.
void gl_compose_spec_tile(terrain *t, int x, int z, int size) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3f(0, 1, 1);
    full_quad();
    gl_draw_decals(t, x, z, size, 2);
}

// ---- composing one cache texture set ----------------------------------

static void finish_tile_render(terrain *t, uint32_t texture) {
    const int Q = t->cache_texture_size;
    if (t->texture_mode == TEXTURE_MODE_FRAMEBUFFER) {
        // The framebuffer is released before its texture is used as a source for the mipmaps.
        if (gl_ext_procs.glBindFramebufferEXT) gl_ext_procs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        if (render_settings.ground_mipmaps && gl_ext_procs.glGenerateMipmapEXT)
            gl_ext_procs.glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture);
        // Without a framebuffer object the tile was drawn into the current buffer's lower left
        // corner and is copied from there.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, Q, Q);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDepthMask(GL_TRUE);
}

// Redraws one tile in the record's texture mode. The software path fills the colour texture and
// ignores the other two.
static void compose_set(terrain *t, uint32_t colour, uint32_t normal, uint32_t specular, int x, int z, int size,
                        int level, int row, int column) {
    if (terrain_compose_hook) terrain_compose_hook(t, level, row, column);
    if (t->texture_mode == TEXTURE_MODE_NONE) return;
    if (t->texture_mode == TEXTURE_MODE_SOFTWARE) {
        soft_compose_tile(t, colour, x, z, size);
        return;
    }
    // Attributes do not include the matrices themselves, so those are pushed separately. Popping
    // the attributes last also restores the caller's matrix mode.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    gl_begin_tile_render(t, colour, x, z, size);
    gl_compose_tile(t, x, z, size);
    finish_tile_render(t, colour);
    if (t->normal_mapped) {
        gl_begin_tile_render(t, normal, x, z, size);
        gl_compose_normal_tile(t, x, z, size);
        finish_tile_render(t, normal);
        gl_begin_tile_render(t, specular, x, z, size);
        gl_compose_spec_tile(t, x, z, size);
        finish_tile_render(t, specular);
    }
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// Row i runs along z and column j along x: i = 1, j = 2 starts at cell x = 128, z = 64.
static void compose_full_tile(terrain *t, int i, int j) {
    int k = i * t->full_tiles_per_side + j;
    t->full_tile_stamps[k] = 0;
    compose_set(t, t->full_tile_textures[k], t->full_tile_normals ? t->full_tile_normals[k] : 0,
                t->full_tile_speculars ? t->full_tile_speculars[k] : 0, 64 * j, 64 * i, 64, 6, i, j);
}

// The area follows from camera_cell, so the camera cell must be updated and the window shifted
// before this is called. At level 2 with origin 11, column 2 starts at cell 13 * 4 = 52.
static void compose_clip_slot(terrain *t, int level, int r, int c) {
    t->clip_ready[level][r][c] = 1;
    t->clip_stamps[level][r][c] = 0;
    int ox = terrain_clip_origin(t, level, t->camera_cell[0]), oz = terrain_clip_origin(t, level, t->camera_cell[1]);
    int side = 1 << level;
    compose_set(t, t->clip_textures[level][r][c], t->clip_normal_textures[level][r][c],
                t->clip_specular_textures[level][r][c], (ox + c) * side, (oz + r) * side, side, level, r, c);
}

// Texture names rotate so that a texture staying inside the window keeps
// its area; ready flags and stamps shift without wrapping.
static void shift_window(uint32_t names[4][4], int dx, int dz) {
    uint32_t old[4][4];
    std::memcpy(old, names, sizeof old);
    // Adding 4 after the remainder keeps the index valid for negative shifts: dx = -1 at column 0
    // reads column 3.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) names[r][c] = old[(((r + dz) % 4) + 4) % 4][(((c + dx) % 4) + 4) % 4];
}

// A slot whose source lies outside the old window gets 0. With dx = 1, column 3 becomes not ready
// and is composed anew; a shift of 4 or more clears the whole window.
static void shift_flags(int flags[4][4], int dx, int dz) {
    int old[4][4];
    std::memcpy(old, flags, sizeof old);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            long long rr = (long long)r + dz, cc = (long long)c + dx;
            flags[r][c] = (rr >= 0 && rr < 4 && cc >= 0 && cc < 4) ? old[rr][cc] : 0;
        }
}

// Brings the cache closer to the current camera position. Full tiles never composed are all drawn
// at once; after that, one call redraws at most one further tile, which spreads the cost over
// several calls.
void terrain_update_textures(terrain *t) {
    if (t->x1270_workaround < 0) {
        const char *renderer = t->texture_mode ? (const char *)glGetString(GL_RENDERER) : nullptr;
        t->x1270_workaround = renderer && std::strstr(renderer, "ATI Radeon X1270") ? 1 : 0;
        if (t->x1270_workaround) log_printf("Working around ATI Radeon X1270 bug\n");
    }
    const int n = t->size_exponent;
    t->decals_drawn = 0;
    // Without a cache, only the camera cell is kept current. The negated comparison also catches a
    // spacing that is not a number.
    if (!t->full_tile_stamps || n < TERRAIN_MIN_EXPONENT || !(t->spacing > 0.0f)) {
        if (t->spacing > 0.0f) {
            t->camera_cell[0] = (int)std::floor(t->camera_pos[0] / t->spacing);
            t->camera_cell[1] = (int)std::floor(t->camera_pos[2] / t->spacing);
        }
        return;
    }
    // The old origins must be taken before camera_cell changes, as the window shifts are the
    // differences between the two.
    int old_x[TERRAIN_CLIP_LEVELS], old_z[TERRAIN_CLIP_LEVELS];
    for (int l = 0; l < TERRAIN_CLIP_LEVELS; l++) {
        old_x[l] = terrain_clip_origin(t, l, t->camera_cell[0]);
        old_z[l] = t->camera_cell[0] == TERRAIN_NO_CAMERA_CELL ? TERRAIN_NO_CAMERA_CELL
                                                               : terrain_clip_origin(t, l, t->camera_cell[1]);
    }
    const int f = t->full_tiles_per_side;
    for (int i = 0; i < f; i++)
        for (int j = 0; j < f; j++)
            if (t->full_tile_stamps[i * f + j] == -1) compose_full_tile(t, i, j);

    // Drops the count from the initial full tiles, so the total covers only the single redraw that
    // may follow.
    t->decals_drawn = 0;
    auto cell_of = [t](float v) {
        double c = std::floor((double)v / t->spacing);
        // Limits the cell before the conversion to int, which is undefined for values out of
        // range. The negated test also sends a NaN to the lower limit.
        if (!(c > -1e8)) return -100000000;
        if (c > 1e8) return 100000000;
        return (int)c;
    };
    t->camera_cell[0] = cell_of(t->camera_pos[0]);
    t->camera_cell[1] = cell_of(t->camera_pos[2]);
    for (int l = TERRAIN_CLIP_LEVELS - 1; l >= 0; l--) {
        int dx = terrain_clip_origin(t, l, t->camera_cell[0]) - old_x[l];
        int dz = terrain_clip_origin(t, l, t->camera_cell[1]) - old_z[l];
        if (dx == 0 && dz == 0) continue;
        shift_window(t->clip_textures[l], dx, dz);
        if (t->normal_mapped) {
            shift_window(t->clip_normal_textures[l], dx, dz);
            shift_window(t->clip_specular_textures[l], dx, dz);
        }
        shift_flags(t->clip_ready[l], dx, dz);
        shift_flags(t->clip_stamps[l], dx, dz);
    }
    // Levels below this setting are shifted but never composed here.
    const int first = render_settings.ground_texture_detail < 0 ? 0 : render_settings.ground_texture_detail;
    // Missing tiles come before changed ones, from the largest tiles to the smallest, so wide
    // areas around the camera are filled first.
    for (int l = TERRAIN_CLIP_LEVELS - 1; l >= first; l--)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                if (!t->clip_ready[l][r][c]) {
                    compose_clip_slot(t, l, r, c);
                    return;
                }
    // The oldest change first.
    int best = 0, kind = -1, bl = 0, br = 0, bc = 0;
    for (int l = first; l < TERRAIN_CLIP_LEVELS; l++)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                int s = t->clip_stamps[l][r][c];
                // The strict comparison lets the first tile found win a tie, so a window tile goes
                // before a full tile with the same stamp.
                if (s > 0 && (kind < 0 || s < best)) {
                    best = s;
                    kind = 0;
                    bl = l;
                    br = r;
                    bc = c;
                }
            }
    for (int i = 0; i < f; i++)
        for (int j = 0; j < f; j++) {
            int s = t->full_tile_stamps[i * f + j];
            if (s > 0 && (kind < 0 || s < best)) {
                best = s;
                kind = 1;
                br = i;
                bc = j;
            }
        }
    if (kind == 0) compose_clip_slot(t, bl, br, bc);
    if (kind == 1) compose_full_tile(t, br, bc);
}
