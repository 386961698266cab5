// The drawing settings the race view's pictures are taken with: fixed
// function with reflections, a small ground cache at full detail and the
// sample lighting's sun, set after the race world's own set-up.
#pragma once

#include <cmath>

#include "front/bike_draw.h"
#include "gfx/glprobe.h"
#include "gfx/scene.h"
#include "terrain/terrain.h"

namespace fronttest {

const float SAMPLE_SUN[3] = {-0.45f, 0.62f, 0.64f};  // the sample lighting's sun

inline void race_view_settings() {
    gl_probe();
    render_settings.shaders_enabled = 0;
    render_settings.reflections = 1;
    render_settings.ground_texture_size = 64;
    render_settings.ground_texture_detail = 1;
    render_settings.detail = 0.125f / 70.0f;
    render_settings.lod_scale = 1;
    track_lighting = default_track_lighting;
    const float length = std::sqrt(0.9965f);  // of SAMPLE_SUN
    for (int k = 0; k < 3; k++) track_lighting.sun_direction[k] = SAMPLE_SUN[k] / length;
    draw_debug_level = 0;
    app_terrain = &track_terrain;
}

// The view's orientation rows (right, up, back) from eye toward a point,
// its right axis level.
inline void aim_view(const float eye[3], const float at[3], float o[3][3]) {
    float back[3] = {eye[0] - at[0], eye[1] - at[1], eye[2] - at[2]};
    float l = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    for (float &c : back) c /= l;
    float right[3] = {back[2], 0, -back[0]};
    l = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    for (float &c : right) c /= l;
    const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                         back[0] * right[1] - back[1] * right[0]};
    for (int i = 0; i < 3; i++) o[0][i] = right[i], o[1][i] = up[i], o[2][i] = back[i];
}

}  // namespace fronttest
