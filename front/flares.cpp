// Light flares: the per-pixel visibility test and the additive glows.
#include "front/flares.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "core/clamp.h"
#include "core/settings.h"
#include "front/gl_calls.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/scene.h"
#include "platform/array.h"
#include "race/race.h"
#include "race/track_lighting.h"

namespace {

// Every colour byte must be above this for the source to count as seen.
const int BRIGHT_LEVEL = 223;
// A directional source (the sun) needs at least this much of the depth range in front of it.
const float SKY_DEPTH = 0.4f;
// The expected depth of a point source by its distance, for planes of 0.25 and 5000 ft.
const float POINT_DEPTH_NEAR = 0.25f;
// About 1 / (5000 - 0.25), so a source 1000 ft away is expected at (1000 - 0.25) * 0.00020001,
// roughly 0.2 of the depth range.
const float POINT_DEPTH_SCALE = 0.00020001f;

}  // namespace

// The rows of o turn v into view axes, where in front means a negative cz. With hx = 1, cx = 1 and
// cz = -2 the source is inside and sx is 0.5. The outputs stay unwritten when 0 is returned.
int flare_in_view(const float v[3], const float o[3][3], float hx, float hy, float *sx, float *sy, float *depth_z) {
    const float cx = v[0] * o[0][0] + v[1] * o[0][1] + v[2] * o[0][2];
    const float cy = v[0] * o[1][0] + v[1] * o[1][1] + v[2] * o[1][2];
    const float cz = v[0] * o[2][0] + v[1] * o[2][1] + v[2] * o[2][2];
    // The negated comparisons also reject NaN, and cz < 0 keeps the divisions below away from
    // zero.
    if (!(std::fabs(cx) <= -hx * cz) || !(std::fabs(cy) <= -hy * cz) || !(cz < 0)) return 0;
    *sx = -cx / cz;
    *sy = -cy / cz;
    if (depth_z) *depth_z = cz;
    return 1;
}

// Maps -hx..hx onto 0..width: with hx = 1 and width 800, sx = 0 gives pixel 400. The far edge sx =
// 1 gives 800, one past the last pixel, which the final test rejects.
int flare_pixel(float sx, float sy, float hx, float hy, int width, int height, int *px, int *py) {
    if (!(hx > 0) || !(hy > 0)) return 0;
    *px = (int)(clamp01((sx + hx) / (2 * hx)) * (float)width);
    *py = (int)(clamp01((sy + hy) / (2 * hy)) * (float)height);
    return *px >= 0 && *px < width && *py >= 0 && *py < height;
}

int flare_colour_bright(const unsigned char rgb[3]) {
    return rgb[0] > BRIGHT_LEVEL && rgb[1] > BRIGHT_LEVEL && rgb[2] > BRIGHT_LEVEL;
}

// The inner quotient is the distance from the eye: n for d = 0 and f for d = 1. With n = 1, f =
// 100 and d = 0.5 it is 1.98, so the result is about 0.0099. The planes must differ.
float flare_linear_depth(float d, float n, float f) { return (n * (-f) / ((f - n) * d - f) - n) / (f - n); }

int flare_depth_visible(int directional, float l, float cz) {
    if (directional) return l >= SKY_DEPTH;
    // The pixel must lie at least as deep as the source itself. Within 0.25 ft the expected depth
    // clamps to 0, and beyond 5000 ft to 1.
    return l >= clamp01((-cz - POINT_DEPTH_NEAR) * POINT_DEPTH_SCALE);
}

float flare_edge_fade(float sx, float sy, float hx, float hy) {
    // The fading border is 1/32 of the smaller half extent: for 1.6 by 1 it is 0.03125, so sx =
    // 1.59 fades to 0.32.
    const float m = std::min(hx, hy) / 32;
    auto fade = [m](float s, float h) {
        float k = 1;
        if (s < -h + m)
            k = (s + h) / m;
        else if (s > h - m)
            k = (h - s) / m;
        return clamp01(k);
    };
    return std::min(fade(sx, hx), fade(sy, hy));
}

// Every flare is tested before the first glow is drawn, because a glow would brighten the pixels
// that later tests read back.
void update_light_flares(const float eye[3], const float orientation[3][3]) {
    if (!flares.items || flares.count <= 0 || lens_flares_choice.selected != 1) return;
    const float hx = view_extent[0], hy = view_extent[1];
    const int W = view_pixels[0], H = view_pixels[1];
    const float n = track_lighting.near_plane, f = track_lighting.far_plane;
    for (int i = 0; i < flares.count; i++) {
        flare *fl = growable_array_at<flare>(&flares, i);
        // Cleared first, so that each early continue below leaves the flare undrawn in the second
        // pass.
        fl->visibility = 0;
        float v[3];
        // A directional source holds a direction, which the eye's position must not shift.
        for (int k = 0; k < 3; k++) v[k] = fl->directional ? fl->position[k] : fl->position[k] - eye[k];
        float sx, sy, cz;
        if (!flare_in_view(v, orientation, hx, hy, &sx, &sy, &cz)) continue;
        fl->screen_x = sx;
        fl->screen_y = sy;
        int px, py;
        if (!flare_pixel(sx, sy, hx, hy, W, H, &px, &py)) continue;
        unsigned char rgb[4] = {0, 0, 0, 0};
        front_gl.read_pixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        if (!flare_colour_bright(rgb)) continue;
        float d = 0;
        // Depth is read only for pixels that passed the colour test, which saves a read-back for
        // the rest.
        front_gl.read_pixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        if (!flare_depth_visible(fl->directional, flare_linear_depth(d, n, f), cz)) continue;
        fl->visibility = flare_edge_fade(sx, sy, hx, hy);
    }

    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    for (int i = 0; i < flares.count; i++) {
        const flare *fl = growable_array_at<flare>(&flares, i);
        if (fl->visibility == 0) continue;
        const float sx = fl->screen_x, sy = fl->screen_y;
        const int elements = std::clamp(fl->element_count, 0, (int)FLARE_ELEMENTS);
        for (int e = 0; e < elements; e++) {
            front_bind_texture(fl->texture[e]);
            const float a = fl->placement[e][0], b = fl->placement[e][1], s = fl->size[e];
            // b moves along the line from the centre through the source and a moves at right
            // angles to it. With the source at (0.4, 0.2), a = 0 and b = -0.5 the glow sits at
            // (-0.2, -0.1), across the centre.
            const float x0 = b * sx + a * sy, y0 = b * sy - a * sx;
            glColor4f(fl->visibility * fl->colour[e][0], fl->visibility * fl->colour[e][1],
                      fl->visibility * fl->colour[e][2], 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(x0 - s, y0 + s, -1);
            glTexCoord2f(0, 0);
            glVertex3f(x0 - s, y0 - s, -1);
            glTexCoord2f(1, 0);
            glVertex3f(x0 + s, y0 - s, -1);
            glTexCoord2f(1, 1);
            glVertex3f(x0 + s, y0 + s, -1);
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}
