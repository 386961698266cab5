// The editor's view: the terrain seen from straight above, the statues, the
// overlays of the current mode (rings, arrows, gradients, the profile graph,
// gates with their numbers, the brush outline, the snap cell), the side
// panel with its widgets and readouts, and the window-to-map mapping.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "core/settings.h"
#include "editor/editor.h"
#include "editor/editor_view.h"
#include "editor/gradient.h"
#include "editor/object_tools.h"
#include "front/overlay.h"
#include "front/statue_draw.h"
#include "front/widget_draw.h"
#include "front/widgets.h"
#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/objects.h"
#include "terrain/decal.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"
#include "terrain/tiletype.h"

namespace {

constexpr float PI_F = 3.14159265f;
// Thirty-two steps sweep a half circle, so the arcs of the brush and the gates are as finely
// divided as a full ring of RING_SEGMENTS.
constexpr float HALF_CIRCLE_STEP = 0.09817477f;  // pi / 32
constexpr int RING_SEGMENTS = 64;
// With a drawable 960 pixels high one unit is 15 pixels, so a row of 1.5 units is 22.5 pixels and
// the 20-unit panel is 300 pixels wide. The panel therefore scales with the window's height, not
// its width.
constexpr float PANEL_UNITS = 64.0f;  // panel units over the drawable's height
constexpr float PANEL_WIDTH = 20.0f;  // units
constexpr float PANEL_ROW = 1.5f;     // units per row
constexpr int TEXTURE_UPDATES_PER_FRAME = 8;
constexpr int FORCED_GROUND_DETAIL = 6;
constexpr float RADIANS_TO_DEGREES = 57.29578f;
constexpr float GRID_TOP = 100.0f;           // feet of the profile graph
// Serves both as the half side of the query box and as the radius of the exact distance test in
// editor_draw_decal_markers.
constexpr float DECAL_ARROW_REACH = 100.0f;  // feet around the cursor

// The software ground keeps only the tile types' texels, no textures: the
// swatch uploads the chosen type's (with their chain) and keeps the texture
// while those texels are chosen, until the editor closes or the ground unloads.
struct tile_swatch_upload {
    // The cache key: compared by address alone, so the upload has to be released when the memory
    // behind it goes away, or a new array at the same address would match the old texture.
    const uint8_t *texels;
    uint32_t texture;
};
tile_swatch_upload tile_swatch = {nullptr, 0};

// Prefers the terrain's own texture for the tile and falls back to a single cached upload of its
// texels. Returns 0 when the terrain, the tile's entry or its texels are absent. The tile must not
// be negative, which draw_panel ensures by clamping the slider value.
uint32_t tile_swatch_texture(const terrain *t, int tile) {
    if (!t || tile >= TILE_TYPES_MAX) return 0;
    if (t->tile_texture[tile]) return (uint32_t)t->tile_texture[tile];
    const uint8_t *texels = t->tile_texels[tile];
    if (!texels) return 0;
    if (tile_swatch.texels != texels) {
        // Releasing first deletes the previous tile's texture, so at most one swatch texture
        // exists however many tiles are looked at.
        editor_release_tile_swatch();
        tile_swatch.texture = texture_create(texels, t->tile_width[tile], t->tile_height[tile], 4);
        tile_swatch.texels = texels;
    }
    return tile_swatch.texture;
}

// Angles run from +z towards +x (sine on x, cosine on z), the same convention as the atan2(dx, dz)
// calls below. The line loop closes itself, so the first point is not repeated.
void circle_loop(float x, float z, float r) {
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < RING_SEGMENTS; k++) {
        float a = (float)k * 2.0f * PI_F / RING_SEGMENTS;
        glVertex3f(x + r * std::sin(a), 0.0f, z + r * std::cos(a));
    }
    glEnd();
}

}  // namespace

// Can be called when nothing is held: a texture of 0 skips the deletion and the record is just
// cleared again. A held texture needs the GL context that created it to be current.
void editor_release_tile_swatch() {
    if (tile_swatch.texture) {
        GLuint texture = tile_swatch.texture;
        glDeleteTextures(1, &texture);
    }
    tile_swatch = {nullptr, 0};
}

// A flat band of width w centred on radius r. Markers are drawn as a pair: with r = 0.5, a width
// of 0.375 covers 0.3125 to 0.6875 and a width of 0.25 then covers 0.375 to 0.625, which leaves a
// rim of 0.0625 on both sides in the first colour.
void draw_ring(float x, float z, float r, float w) {
    glBegin(GL_QUAD_STRIP);
    // Runs to k = 64 inclusive: a quad strip does not close itself, so the first pair of vertices
    // is repeated at the full turn.
    for (int k = 0; k <= RING_SEGMENTS; k++) {
        float a = (float)k * 2.0f * PI_F / RING_SEGMENTS;
        float s = std::sin(a), c = std::cos(a);
        glVertex3f(x + (r - w * 0.5f) * s, 0.0f, z + (r - w * 0.5f) * c);
        glVertex3f(x + (r + w * 0.5f) * s, 0.0f, z + (r + w * 0.5f) * c);
    }
    glEnd();
}

// The arrow lies in the y = 0 plane with its tail ring at the origin and its tip ring at z = -L.
// For r = 0.5 and L = 4 the shaft runs from z = -0.5 to z = -3.5, touching both rings at their
// mean radius, and the two barbs go back from (0, -3.5) to (-1, -2.5) and (1, -2.5).
void draw_arrow_marker(float r, float L, float w) {
    draw_ring(0, 0, r, w);
    draw_ring(0, -L, r, w);
    glBegin(GL_QUADS);
    glVertex3f(-w / 2, 0, -r);
    glVertex3f(w / 2, 0, -r);
    glVertex3f(w / 2, 0, r - L);
    glVertex3f(-w / 2, 0, r - L);
    // The barbs run at 45 degrees, so an offset of c = w / sqrt(2) along z on either side of the
    // centre line gives a stroke exactly w wide, equal to the shaft. The same c cuts the barb ends
    // square.
    float c = w * std::sqrt(2.0f) / 2.0f;
    glVertex3f(0, 0, r - L + c);
    glVertex3f(0, 0, r - L - c);
    glVertex3f(-L / 4 - c, 0, r - 3 * L / 4);
    glVertex3f(-L / 4, 0, r - 3 * L / 4 + c);
    glVertex3f(0, 0, r - L - c);
    glVertex3f(0, 0, r - L + c);
    glVertex3f(L / 4, 0, r - 3 * L / 4 + c);
    glVertex3f(L / 4 + c, 0, r - 3 * L / 4);
    glEnd();
}

namespace {

// An object's arrow: outline then fill, at (x, z) turned by the angle.
void object_arrow(float x, float z, float angle, const float outline[3], const float fill[3]) {
    // The marker is built in units of the pick distance: its rings have a mean radius of half that
    // distance and its tip is four of them away from the object.
    float s = editor_pick_distance();
    glPushMatrix();
    glTranslatef(x, 0, z);
    // Angle 0 points to -z, which is up on the screen, and a positive angle turns the arrow
    // towards -x, so a quarter turn points left.
    glRotatef(angle * RADIANS_TO_DEGREES, 0, 1, 0);
    glScalef(s, s, s);
    glColor3fv(outline);
    draw_arrow_marker(0.5f, 4.0f, 0.375f);
    glColor3fv(fill);
    // The fill has to follow the outline. Overlays are drawn with the depth function at GL_ALWAYS,
    // so whatever is drawn later covers what is under it.
    draw_arrow_marker(0.5f, 4.0f, 0.25f);
    glPopMatrix();
}

const float BLACK[3] = {0, 0, 0}, GREY[3] = {0.5f, 0.5f, 0.5f}, WHITE[3] = {1, 1, 1};

}  // namespace

// Draws one gradient as a line with a ring at both ends and a cross at the start, which tells the
// start from the end. An index for which gradient_at gives null draws nothing.
void editor_draw_gradient(int index) {
    const editor_state_t &e = editor_state;
    const gradient *g = gradient_at(index);
    if (!g) return;
    float s = editor_pick_distance();
    int is_selected = index == e.selected_gradient;
    // Only the selected gradient in placement mode is opaque; in the other modes gradients stay
    // faint so that they don't hide the ground being edited.
    float a = is_selected && e.mode == MODE_GRADIENT_PLACEMENT ? 1.0f : 0.25f;
    // Saves the blend and texture state changed below, so that it can be called between other
    // overlays. The current colour is not part of these groups, so a caller has to set its own
    // colour afterwards.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, a);
    glBegin(GL_LINES);
    glVertex3f(g->start_x, 0, g->start_z);
    glVertex3f(g->end_x, 0, g->end_z);
    glVertex3f(g->start_x - 2 * s, 0, g->start_z);
    glVertex3f(g->start_x + 2 * s, 0, g->start_z);
    glVertex3f(g->start_x, 0, g->start_z - 2 * s);
    glVertex3f(g->start_x, 0, g->start_z + 2 * s);
    glEnd();
    const float ends[2][2] = {{g->start_x, g->start_z}, {g->end_x, g->end_z}};
    for (const auto &p : ends) {
        glColor4f(0, 0, 0, a);
        draw_ring(p[0], p[1], 0.5f * s, 0.375f * s);
        glColor4f(1, 1, 1, a);
        draw_ring(p[0], p[1], 0.5f * s, 0.25f * s);
    }
    glColor4f(1, 1, 1, 0.25f);
    if (is_selected) {
        // While a profile point is being edited the circle shows that point's distance from the
        // start; otherwise it shows the whole length. A selected point beyond the profile draws no
        // circle at all rather than falling back to the length.
        if (e.mode == MODE_GRADIENT_EDIT && e.selected_point >= 0) {
            if (e.selected_point < g->profile.count)
                circle_loop(g->start_x, g->start_z, profile_at(g, e.selected_point)->distance);
        } else {
            circle_loop(g->start_x, g->start_z, gradient_length(g));
        }
    }
    glPopAttrib();
}

// The large circle has half the billboard's width as its radius: a height of 10 with an aspect of
// 2 is 20 wide and gives a radius of 10. The circle and the handle's inner ring share colour_a,
// and colour_b is the handle's rim.
void editor_draw_billboard_marker(const billboard *b, const float colour_a[3], const float colour_b[3]) {
    float s = editor_pick_distance();
    glColor3fv(colour_a);
    circle_loop(b->x, b->z, b->height * b->aspect * 0.5f);
    glColor3fv(colour_b);
    draw_ring(b->x, b->z, 0.5f * s, 0.375f * s);
    glColor3fv(colour_a);
    draw_ring(b->x, b->z, 0.5f * s, 0.25f * s);
}

// Draws the models as black wireframes at their real height and orientation. It leaves the depth
// function to the caller: editor_draw sets GL_LEQUAL first, so the wires are tested against the
// ground's depth.
void editor_draw_statues() {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    for (int i = 0; i < statues.count; i++) {
        const statue *st = growable_array_at<statue>(&statues, i);
        // A statue without a model has nothing to draw here, but it still gets its arrow in statue
        // mode.
        if (!st->model) continue;
        const float *o = st->orientation;
        // The 3 x 3 rotation stored row by row, as a column-major 4 x 4.
        float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, 0, 0, 0, 1};
        glPushMatrix();
        glTranslatef(st->x, st->base_height, st->z);
        glMultMatrixf(m);
        glColor4f(0, 0, 0, 1);
        model_draw_wire(st->model);
        glPopMatrix();
    }
}

// Marks the decals near the cursor rather than all of them on the track. The spatial query narrows
// the candidates, then the exact distance and decal_eligible, which compares against the selected
// decal, decide which get an arrow.
void editor_draw_decal_markers() {
    const editor_state_t &e = editor_state;
    terrain *t = e.ground;
    if (!t || !t->decals.items) return;
    float cx, cz;
    editor_cursor_world(&cx, &cz);
    // Stays null when the selected index is -1 or no longer inside the decal array.
    const decal *selected =
        e.selected_decal >= 0 && e.selected_decal < t->decals.count ? decal_at(t, e.selected_decal) : nullptr;
    const growable_array *near =
        decal_query(t, cx - DECAL_ARROW_REACH, cz - DECAL_ARROW_REACH, cx + DECAL_ARROW_REACH, cz + DECAL_ARROW_REACH);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    for (int k = 0; k < near->count; k++) {
        int i = growable_array_at<int32_t>(near, 0)[k];
        // The query yields indices, so they are checked against the array before decal_at uses
        // them.
        if (i < 0 || i >= t->decals.count) continue;
        const decal *d = decal_at(t, i);
        float dx = d->x - cx, dz = d->z - cz;
        // Cuts the query's square down to a circle: a decal 80 feet away on both axes is inside
        // the box but about 113 feet from the cursor, so it is skipped.
        if (dx * dx + dz * dz > DECAL_ARROW_REACH * DECAL_ARROW_REACH) continue;
        if (!decal_eligible(d, selected)) continue;
        // The selection is tested before the group, so a selected decal that also belongs to the
        // group shows white, not grey.
        if (i == e.selected_decal)
            object_arrow(d->x, d->z, d->angle, BLACK, WHITE);
        else if (decal_in_group(i))
            object_arrow(d->x, d->z, d->angle, BLACK, GREY);
        else
            object_arrow(d->x, d->z, d->angle, GREY, BLACK);
    }
}

// Outlines the area the brush covers. Without an anchor that is a circle around the cursor; with
// one it is a capsule from the cursor to the anchor. A negative anchor_x means that no anchor is
// set.
void editor_draw_brush(float cx, float cz) {
    const editor_state_t &e = editor_state;
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    float R = editor_brush_radius(), Ri = editor_inner_radius();
    float radii[2] = {Ri, R};
    // Index 0 is the inner radius and index 1 the full one. With the focus slider at zero the loop
    // starts at 1 and only the outer outline is drawn.
    for (int k = editor_focus_slider.value > 0 ? 0 : 1; k < 2; k++) {
        float r = radii[k];
        if (e.anchor_x >= 0.0f) {
            // The direction from cursor to anchor. The cursor's half circle covers the side facing
            // away from the anchor and the anchor's half the opposite side; the line loop joins
            // them with two straight edges. With the anchor towards +x (a = pi / 2), the first arc
            // goes from -z through -x to +z and the second from +z through +x to -z.
            float a = std::atan2(e.anchor_x - cx, e.anchor_z - cz);
            glBegin(GL_LINE_LOOP);
            for (float t = a + PI_F / 2; t < a + 3 * PI_F / 2; t += HALF_CIRCLE_STEP)
                glVertex3f(cx + r * std::sin(t), 0, cz + r * std::cos(t));
            // The stepped loop stops short of the end angle, so the exact end point is added to
            // keep the straight edge tangent to the arc.
            glVertex3f(cx + r * std::sin(a + 3 * PI_F / 2), 0, cz + r * std::cos(a + 3 * PI_F / 2));
            for (float t = a - PI_F / 2; t < a + PI_F / 2; t += HALF_CIRCLE_STEP)
                glVertex3f(e.anchor_x + r * std::sin(t), 0, e.anchor_z + r * std::cos(t));
            glVertex3f(e.anchor_x + r * std::sin(a + PI_F / 2), 0, e.anchor_z + r * std::cos(a + PI_F / 2));
            glEnd();
        } else {
            circle_loop(cx, cz, r);
        }
    }
}

// Outlines the grid cell under (x, z). The ground must be set, which editor_draw checks before it
// gets here.
void editor_draw_snap_cell(float x, float z) {
    const terrain *t = editor_state.ground;
    // The cell is the sample spacing doubled until it is at least the strength: a spacing of 1 and
    // a strength of 5 give 8. Cells thus stay a power of two times the spacing. The spacing has to
    // be positive, or the doubling would not end.
    float c = t->spacing, A = editor_strength();
    while (c < A) c *= 2.0f;
    // Rounding down rather than towards zero keeps negative positions in the right cell: with c =
    // 8, x = 13 gives the cell from 8 to 16 and x = -3 the cell from -8 to 0.
    float x0 = c * std::floor(x / c), z0 = c * std::floor(z / c);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_LINE_LOOP);
    glVertex3f(x0, 0, z0);
    glVertex3f(x0, 0, z0 + c);
    glVertex3f(x0 + c, 0, z0 + c);
    glVertex3f(x0 + c, 0, z0);
    glEnd();
}

// Draws the selected gradient's profile as a graph lying on the map, with its origin at the
// gradient's start: distance goes to +x and height to -z, up the screen, both at one foot per
// foot. A point at distance 30 and height 12 appears at (ox + 30, oz - 12), whatever direction the
// gradient itself has.
void editor_draw_profile_view() {
    const editor_state_t &e = editor_state;
    for (int i = 0; i < gradient_count(); i++) editor_draw_gradient(i);
    const gradient *g = gradient_selected();
    if (!g || g->profile.count == 0) return;
    int n = g->profile.count;
    float s = editor_pick_distance();
    // Takes the first and last points as the graph's left and right edges, which relies on the
    // points being ordered by distance.
    float d0 = profile_at(g, 0)->distance, d1 = profile_at(g, n - 1)->distance;
    float ox = g->start_x, oz = g->start_z;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 0.25f);
    glBegin(GL_QUADS);
    glVertex3f(ox + d0, 0, oz);
    glVertex3f(ox + d1, 0, oz);
    glVertex3f(ox + d1, 0, oz - GRID_TOP);
    glVertex3f(ox + d0, 0, oz - GRID_TOP);
    glEnd();
    // Two grids overlaid: a stronger one every 10 feet and a faint one every 2.5. Every fourth
    // fine line falls on a coarse one and darkens it. The vertical lines are counted from the
    // first point's distance d0, not from zero.
    const float steps[2] = {10.0f, 2.5f}, alphas[2] = {0.25f, 0.0625f};
    for (int k = 0; k < 2; k++) {
        glColor4f(0, 0, 0, alphas[k]);
        glBegin(GL_LINES);
        for (int j = 0; (float)j * steps[k] <= GRID_TOP; j++) {
            glVertex3f(ox + d0, 0, oz - (float)j * steps[k]);
            glVertex3f(ox + d1, 0, oz - (float)j * steps[k]);
        }
        for (int j = 0; (float)j * steps[k] <= d1 - d0; j++) {
            glVertex3f(ox + d0 + (float)j * steps[k], 0, oz);
            glVertex3f(ox + d0 + (float)j * steps[k], 0, oz - GRID_TOP);
        }
        glEnd();
    }
    glDisable(GL_BLEND);
    glColor4f(0, 0, 0, 1);
    // The loop starts on the base line under the first point, follows the profile and comes down
    // under the last one, so closing it draws the base.
    glBegin(GL_LINE_LOOP);
    glVertex3f(ox + d0, 0, oz);
    for (int i = 0; i < n; i++) {
        const profile_point *p = profile_at(g, i);
        // The type at index i belongs to the segment from point i to point i + 1. Where the list
        // has no entry for a point, it is joined by a straight line.
        int curve = i < g->segment_types.count && *segment_type_at(g, i) == SEGMENT_CURVE;
        if (curve && i < n - 1) {
            float da = p->distance, db = profile_at(g, i + 1)->distance;
            // Samples the curve every quarter foot, starting at point i itself; the far end is
            // left to the next point. With da = 10 and db = 12, k = 4 gives d = 11 and the
            // fraction 0.5. When both points have the same distance the loop doesn't run, so the
            // division by db - da doesn't meet a zero.
            for (int k = 0; da + 0.25f * (float)k < db; k++) {
                float d = da + 0.25f * (float)k;
                glVertex3f(ox + d, 0, oz - profile_hermite(i, (d - da) / (db - da)));
            }
        } else {
            glVertex3f(ox + p->distance, 0, oz - p->height);
        }
    }
    glVertex3f(ox + d1, 0, oz);
    glEnd();
    for (int i = 0; i < n; i++) {
        const profile_point *p = profile_at(g, i);
        int sel = i == e.selected_point;
        glColor3fv(sel ? BLACK : GREY);
        draw_ring(ox + p->distance, oz - p->height, 0.5f * s, 0.375f * s);
        glColor3fv(sel ? WHITE : BLACK);
        draw_ring(ox + p->distance, oz - p->height, 0.5f * s, 0.25f * s);
    }
}

namespace {

// Shows a gate as the half disc on the side its direction faces, with one handle at the centre and
// one on the rim straight ahead. The numbers come in a second pass so that no later gate's outline
// covers them.
void draw_gates() {
    const editor_state_t &e = editor_state;
    float s = editor_pick_distance();
    float R = s * 0.5f, w1 = s * 0.375f, w2 = s * 0.25f;
    glDisable(GL_TEXTURE_2D);
    for (int k = 0; k < checkpoint_count; k++) {
        const checkpoint &g = checkpoints[k];
        int sel = k == e.selected_gate;
        float x = g.position[0], z = g.position[2];
        float a = std::atan2(g.direction[0], g.direction[2]);
        glColor3fv(sel ? WHITE : BLACK);
        glBegin(GL_LINE_LOOP);
        // The arc spans a quarter turn to either side of the heading. The centre added after it
        // lies on the diameter between the arc's ends, so the loop closes as the flat side.
        for (float t = a - PI_F / 2; t < a + PI_F / 2; t += HALF_CIRCLE_STEP)
            glVertex3f(x + g.radius * std::sin(t), 0, z + g.radius * std::cos(t));
        glVertex3f(x + g.radius * std::sin(a + PI_F / 2), 0, z + g.radius * std::cos(a + PI_F / 2));
        glVertex3f(x, 0, z);
        glEnd();
        float hx = g.direction[0], hz = g.direction[2];
        float len = std::sqrt(hx * hx + hz * hz);
        // A zero direction is left as it is, which avoids dividing by zero and puts the rim handle
        // on the centre.
        if (len > 0) {
            hx /= len;
            hz /= len;
        }
        float qx = x + hx * g.radius, qz = z + hz * g.radius;
        glColor3fv(sel ? BLACK : GREY);
        draw_ring(x, z, R, w1);
        draw_ring(qx, qz, R, w1);
        glColor3fv(sel ? WHITE : BLACK);
        draw_ring(x, z, R, w2);
        draw_ring(qx, qz, R, w2);
    }
    for (int k = 0; k < checkpoint_count; k++) {
        const checkpoint &g = checkpoints[k];
        char number[16];
        std::snprintf(number, sizeof number, "%d", k);
        glPushMatrix();
        glTranslatef(g.position[0], g.position[1], g.position[2]);
        // Text is laid out upright in x and y; this turns its up direction to -z, which is up in
        // the view from above.
        glRotatef(-90, 1, 0, 0);
        glScalef(25, 25, 25);
        text_draw_white(number);
        glPopMatrix();
    }
    glDisable(GL_TEXTURE_2D);
}

void draw_billboard_markers() {
    const editor_state_t &e = editor_state;
    glDisable(GL_TEXTURE_2D);
    // Billboards below first_file_billboard get no marker in this loop.
    for (int i = first_file_billboard; i < billboards.count; i++)
        editor_draw_billboard_marker(growable_array_at<billboard>(&billboards, i), BLACK, GREY);
    // The selected billboard is drawn a second time, after the others, so that neighbours don't
    // cover its highlight.
    if (e.selected_billboard >= 0 && e.selected_billboard < billboards.count)
        editor_draw_billboard_marker(growable_array_at<billboard>(&billboards, e.selected_billboard), WHITE, BLACK);
}

void draw_statue_arrows() {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    for (int i = 0; i < statues.count; i++) {
        const statue *st = growable_array_at<statue>(&statues, i);
        int sel = i == editor_state.selected_statue;
        object_arrow(st->x, st->z, st->angle, sel ? BLACK : GREY, sel ? WHITE : BLACK);
    }
}

// Loads the track's sun into light 0 but leaves GL_LIGHTING itself alone. GL transforms the
// position by the modelview matrix current at the call, so this has to run after the view matrix
// is set, or the sun would not follow the map's axes.
void set_light() {
    const track_lighting_t &l = track_lighting;
    // A fourth component of 0 makes this a directional light: the first three are a direction, not
    // a place.
    float position[4] = {l.sun_direction[0], l.sun_direction[1], l.sun_direction[2], 0};
    float ambient[4] = {l.ambient_colour[0], l.ambient_colour[1], l.ambient_colour[2], 1};
    float sun[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
    float global[4] = {l.global_ambient_colour[0], l.global_ambient_colour[1], l.global_ambient_colour[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glEnable(GL_LIGHT0);
}

// ---- The side panel ----

struct panel {
    layout_cursor cursor{0, 0};
    pixels_per_unit ppu{};
    // Panel y is 0 at the top and decreases downwards, so a row is a negative step. The helpers
    // step first and then draw, so the order of calls in draw_panel is the layout from top to
    // bottom.
    void row(float dy = -PANEL_ROW) { overlay_translate(&cursor, 0, dy); }
    void text(const char *t) {
        row();
        draw_text_box(t, ui_theme.label.text, ui_theme.label.background, PANEL_WIDTH, 0);
    }
};

int hovered(int index) { return editor_state.hovered_widget == index; }

// The lit argument keeps a button highlighted without the mouse over it, as for the button of the
// current mode.
void panel_button(panel &p, button_widget *b, int index, int lit = 0) {
    p.row();
    draw_button(b, lit || hovered(index), &p.cursor, &p.ppu, PANEL_WIDTH, 0);
}
void panel_choice(panel &p, choice_widget *c, int index) {
    p.row();
    draw_choice(c, hovered(index), &p.cursor, &p.ppu, PANEL_WIDTH, 0, 0.5f);
}
void panel_slider(panel &p, slider_widget *s, int index) {
    p.row();
    draw_slider(s, hovered(index), &p.cursor, &p.ppu, PANEL_WIDTH, 0, 0.5f);
}

// Counts how the selected gate is entered in the first lap and in the repeated lap. A plain entry
// ends a robot line segment and counts as a switch point; one with SWITCH_POINT_OFFSET added does
// not. Gate 3 entered once as 3 and once as 3 + SWITCH_POINT_OFFSET therefore reads "Mixed".
const char *switch_point_status() {
    int gate = editor_state.selected_gate, a = 0, b = 0;
    for (int i = 0; i < gate_sequence.first_lap_count; i++) {
        a += gate_sequence.first_lap[i] == gate;
        b += gate_sequence.first_lap[i] == gate + SWITCH_POINT_OFFSET;
    }
    for (int i = 0; i < gate_sequence.lap_count; i++) {
        a += gate_sequence.lap[i] == gate;
        b += gate_sequence.lap[i] == gate + SWITCH_POINT_OFFSET;
    }
    if (a > 0 && b > 0) return "Switch Point: Mixed";
    if (b > 0) return "Switch Point: No";
    if (a > 0) return "Switch Point: Yes";
    return "Gate not referenced";
}

// Lays out the side panel afresh each frame from the mode and the selection. It replaces the
// modelview matrix but keeps the projection set up by editor_draw, so map overlays have to be
// drawn before it.
void draw_panel(const float world[2]) {
    editor_state_t &e = editor_state;
    const int mode = e.mode;
    const float H = (float)drawable_height;
    float ef = view_extent[1];
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Puts the origin at the window's top left corner and scales so that PANEL_UNITS units fill
    // the full height of 2 * ef.
    glTranslatef(-view_extent[0], ef, -1);
    glScalef(2 * ef / PANEL_UNITS, 2 * ef / PANEL_UNITS, 2 * ef / PANEL_UNITS);
    panel p;
    // The vertical factor is negative because panel y grows upwards while window pixels are
    // counted downwards.
    p.ppu = {H / PANEL_UNITS, -H / PANEL_UNITS};
    // Spans the whole panel column, so the background between the widgets has a hit rectangle too;
    // it is the last one in widget order.
    editor_dummy_button.hit = {0, 0, (int)(PANEL_WIDTH * H / PANEL_UNITS), drawable_height};

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(0, 0);
    glVertex2f(21, 0);
    glVertex2f(21, -64);
    glVertex2f(0, -64);
    // A second quad, a quarter unit wide, fades from half opaque to transparent to soften the
    // panel's right edge. The colour changes between its vertices do this, so their order matters.
    glVertex2f(21, 0);
    glColor4f(0, 0, 0, 0);
    glVertex2f(21.25f, 0);
    glVertex2f(21.25f, -64);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(21, -64);
    glEnd();

    overlay_translate(&p.cursor, 0.5f, 0);
    // The mode code doubles as the widget index, which holds because the mode buttons are the
    // first 16 widgets, in the order of editor_mode_code.
    for (int m = 0; m < EDITOR_MODE_COUNT; m++) panel_button(p, &editor_mode_buttons[m], m, m == mode);
    panel_choice(p, &editor_submode_choice, W_SUBMODE);
    panel_button(p, &editor_save_button, W_SAVE);
    panel_slider(p, &editor_zoom_slider, W_ZOOM);
    panel_slider(p, &editor_strength_slider, W_STRENGTH);
    panel_slider(p, &editor_focus_slider, W_FOCUS);
    panel_slider(p, &editor_radius_slider, W_RADIUS);
    char line[128];
    std::snprintf(line, sizeof line, "Actual Radius: %.2f (%.2f)", (double)editor_brush_radius(),
                  (double)editor_inner_radius());
    p.text(line);
    std::snprintf(line, sizeof line, "Actual Strength: %.3f", (double)editor_strength());
    p.text(line);

    // From here on the rows depend on the mode. A widget that isn't shown gets its hit rectangle
    // reset, so that a rectangle from an earlier mode doesn't keep catching the mouse where
    // nothing is drawn. A new mode-specific widget needs both branches.
    if (mode == MODE_BILLBOARDS) {
        panel_slider(p, &editor_billboard_spacing_slider, W_BILLBOARD_SPACING);
        panel_slider(p, &editor_height_slider, W_HEIGHT);
        const char *name = nullptr;
        if (e.selected_billboard >= 0 && e.selected_billboard < billboards.count)
            name = texture_get_name(growable_array_at<billboard>(&billboards, e.selected_billboard)->texture);
        p.text(name ? name : "[none]");
    } else {
        widget_rect_reset(&editor_billboard_spacing_slider.hit);
        widget_rect_reset(&editor_height_slider.hit);
    }
    if (mode == MODE_GRADIENT_PLACEMENT) {
        panel_button(p, &editor_new_gradient_button, W_NEW_GRADIENT);
        panel_button(p, &editor_copy_gradient_button, W_COPY_GRADIENT);
        if (const gradient *g = gradient_selected()) {
            std::snprintf(line, sizeof line, "Length: %.2f", (double)gradient_length(g));
            p.text(line);
        }
    } else {
        widget_rect_reset(&editor_new_gradient_button.hit);
        widget_rect_reset(&editor_copy_gradient_button.hit);
    }
    if (mode == MODE_GRADIENT_EDIT) {
        panel_choice(p, &editor_segment_type_choice, W_SEGMENT_TYPE);
        panel_slider(p, &editor_granularity_slider, W_GRANULARITY);
        // Steps -3 + 1.5 = -1.5 units, and the button's own row adds another -1.5, which leaves
        // one blank row under the slider.
        p.row(-3.0f + PANEL_ROW);
        panel_button(p, &editor_set_from_terrain_button, W_SET_FROM_TERRAIN);
        panel_button(p, &editor_flatten_button, W_FLATTEN);
        const gradient *g = gradient_selected();
        if (g && e.selected_point >= 0 && e.selected_point < g->profile.count) {
            // A point without a segment type entry, such as one with no segment after it, shows
            // its height but no slope.
            if (e.selected_point < g->segment_types.count) {
                int curve = *segment_type_at(g, e.selected_point) == SEGMENT_CURVE;
                // The index passed depends on the segment: with point 2 selected, a curve asks
                // profile_slope for 2 and a straight segment asks for 3.
                std::snprintf(line, sizeof line, "Slope: %.3f",
                              (double)profile_slope(curve ? e.selected_point : e.selected_point + 1));
                p.text(line);
            }
            std::snprintf(line, sizeof line, "Height: %.2f", (double)profile_at(g, e.selected_point)->height);
            p.text(line);
        }
    } else {
        widget_rect_reset(&editor_segment_type_choice.hit);
        widget_rect_reset(&editor_granularity_slider.hit);
        widget_rect_reset(&editor_set_from_terrain_button.hit);
        widget_rect_reset(&editor_flatten_button.hit);
    }
    if (mode == MODE_TIMING_GATE) {
        p.text(switch_point_status());
        panel_button(p, &editor_set_switch_button, W_SET_SWITCH);
        panel_button(p, &editor_clear_switch_button, W_CLEAR_SWITCH);
    } else {
        widget_rect_reset(&editor_set_switch_button.hit);
        widget_rect_reset(&editor_clear_switch_button.hit);
    }
    if (mode == MODE_TILEMAP) {
        panel_slider(p, &editor_tile_slider, W_TILE);
        // Moves down 4.5 units for a swatch 4 units high that is drawn upwards from the cursor,
        // leaving half a unit free below the slider's row.
        overlay_translate(&p.cursor, 0.5f, -4.5f);
        double v = editor_tile_slider.value;
        // Clamps to 0..255 and drops the fraction, so 12.9 selects tile 12.
        int tile = v < 0 ? 0 : (v > 255 ? 255 : (int)v);
        uint32_t texture = tile_swatch_texture(e.ground, tile);
        // Saves the enables, the texture binding and the environment mode, so the rows after the
        // swatch get their blending back and GL_REPLACE doesn't leak into the text.
        glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glBindTexture(GL_TEXTURE_2D, texture);
        glColor4f(1, 1, 1, 1);
        glPushMatrix();
        glScalef(4, 4, 4);
        glBegin(GL_QUADS);
        // Texture row 0 goes to the top edge, so t increases downwards on the screen.
        glTexCoord2f(0, 0);
        glVertex2f(0, 1);
        glTexCoord2f(0, 1);
        glVertex2f(0, 0);
        glTexCoord2f(1, 1);
        glVertex2f(1, 0);
        glTexCoord2f(1, 0);
        glVertex2f(1, 1);
        glEnd();
        glPopMatrix();
        glBindTexture(GL_TEXTURE_2D, 0);
        glPopAttrib();
        // Takes back the indent only; the vertical position stays at the swatch's lower edge for
        // the next row.
        overlay_translate(&p.cursor, -0.5f, 0);
    } else {
        widget_rect_reset(&editor_tile_slider.hit);
    }
    if (mode == MODE_STATUES)
        panel_button(p, &editor_snap_to_gradient_button, W_SNAP_TO_GRADIENT);
    else
        widget_rect_reset(&editor_snap_to_gradient_button.hit);
    if (mode == MODE_DECALS) {
        panel_slider(p, &editor_decal_spacing_slider, W_DECAL_SPACING);
        panel_choice(p, &editor_orientation_choice, W_ORIENTATION);
        panel_choice(p, &editor_hide_different_choice, W_HIDE_DIFFERENT);
        panel_choice(p, &editor_level_choice, W_LEVEL);
    } else {
        widget_rect_reset(&editor_decal_spacing_slider.hit);
        widget_rect_reset(&editor_orientation_choice.hit);
        widget_rect_reset(&editor_hide_different_choice.hit);
        widget_rect_reset(&editor_level_choice.hit);
    }
    float height = e.ground ? terrain_height(e.ground, world[0], world[1]) : 0.0f;
    std::snprintf(line, sizeof line, "%.2f %.2f %.2f", (double)world[0], (double)height, (double)world[1]);
    p.text(line);
    p.text(e.status ? e.status : "");
    glDisable(GL_BLEND);
}

}  // namespace

// Converts window pixels to world feet in place. The visible span covers the window's height and
// both axes are divided by that height, so a pixel is equally long both ways. In a 1200 by 800
// window with a span of 400, pixel x = 1000 lies (1000 - 600) / 800 * 400 = 200 feet right of the
// centre. Window y grows downwards, as does z on the map.
void editor_screen_to_world(float point[2]) {
    const editor_state_t &e = editor_state;
    float span = editor_visible_span();
    // A height of zero would divide by zero, so 1 stands in for it.
    float H = drawable_height > 0 ? (float)drawable_height : 1.0f;
    float x = e.centre_x + (point[0] - (float)(drawable_width / 2)) / H * span;
    float z = e.centre_z + (point[1] - (float)(drawable_height / 2)) / H * span;
    point[0] = x;
    point[1] = z;
}

// Draws a complete editor frame: ground, statues, the mode's overlays, then the panel. Draws
// nothing while the editor is closed or has no terrain.
void editor_draw() {
    editor_state_t &e = editor_state;
    terrain *t = e.ground;
    if (!e.open || !t) return;
    float world[2] = {(float)cursor_x, (float)cursor_y};
    editor_screen_to_world(world);
    // The terrain's camera is put at the cursor's map point at height 0 before the texture updates
    // and the terrain drawing. The same position is handed to draw_statues further down.
    t->camera_pos[0] = world[0];
    t->camera_pos[1] = 0;
    t->camera_pos[2] = world[1];
    t->view_dir[0] = t->view_dir[1] = t->view_dir[2] = 0;
    for (int i = 0; i < TEXTURE_UPDATES_PER_FRAME; i++) terrain_update_textures(t);

    glViewport(0, 0, drawable_width, drawable_height);
    float ex = view_extent[0], ef = view_extent[1];
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-ex, ex, -ef, ef, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (gl_caps.fragment_shader) {
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        shader_set_envmat(identity);
    }
    glEnable(GL_DEPTH_TEST);
    // Depth testing stays enabled with GL_ALWAYS because disabling it would also stop depth
    // writes, and the statues need the ground's depth. The function then goes to GL_LEQUAL for the
    // statues and back to GL_ALWAYS, so that the overlays at y = 0 show over ground of any height.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    float zoom = std::pow(2.0f, (float)editor_zoom_slider.value);
    // At slider value 0 the terrain's extent fills the window's height, and each step up doubles
    // the scale, so 3 shows an eighth of it. editor_screen_to_world relies on editor_visible_span
    // agreeing with this, or the cursor and the drawn map drift apart.
    float scale = 2.0f * zoom * ef / t->extent;
    // The calls act on a point in reverse order: shift the centre to the origin, scale, lower by
    // one unit, then tip the map towards the viewer. The turn sends +y to the viewer and +z down
    // the screen.
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    glScalef(scale, scale, scale);
    glTranslatef(-e.centre_x, 0, -e.centre_z);

    glDisable(GL_LIGHTING);
    if (e.mode != MODE_DECALS) {
        int saved = render_settings.ground_texture_detail;
        // Outside decal mode the ground is drawn at a fixed texture detail and the user's setting
        // is put back at once; decal mode draws with the setting itself.
        render_settings.ground_texture_detail = FORCED_GROUND_DETAIL;
        terrain_draw(t);
        render_settings.ground_texture_detail = saved;
    } else {
        terrain_draw(t);
    }
    set_light();
    glDepthFunc(GL_LEQUAL);
    // Drops fragments with an alpha below 0.75, so transparent parts of the statues' textures
    // neither show nor write depth.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
    editor_draw_statues();
    draw_statues(t->camera_pos);  // seen from the map's centre on the ground
    glDisable(GL_ALPHA_TEST);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);

    // Overlays are in world feet and use the view matrix set above. In the paint and add modes the
    // brush is drawn after the gradients so that it stays on top.
    switch (e.mode) {
    case MODE_RAISE:
    case MODE_LOWER:
    case MODE_SMOOTH:
    case MODE_SMUDGE:
    case MODE_TILEMAP: editor_draw_brush(world[0], world[1]); break;
    case MODE_SNAP: editor_draw_snap_cell(world[0], world[1]); break;
    case MODE_LINEAR_PAINT:
    case MODE_LINEAR_ADD:
    case MODE_RADIAL_PAINT:
    case MODE_RADIAL_ADD:
        for (int i = 0; i < gradient_count(); i++) editor_draw_gradient(i);
        editor_draw_brush(world[0], world[1]);
        break;
    case MODE_GRADIENT_PLACEMENT:
        for (int i = 0; i < gradient_count(); i++) editor_draw_gradient(i);
        break;
    case MODE_GRADIENT_EDIT: editor_draw_profile_view(); break;
    case MODE_TIMING_GATE: draw_gates(); break;
    case MODE_BILLBOARDS: draw_billboard_markers(); break;
    case MODE_STATUES: draw_statue_arrows(); break;
    case MODE_DECALS: editor_draw_decal_markers(); break;
    default: break;
    }
    // The panel is flat and goes over everything, so it needs no depth test.
    glDisable(GL_DEPTH_TEST);
    draw_panel(world);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}
