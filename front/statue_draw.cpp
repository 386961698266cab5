// Statue drawing: both passes over the track's statues and one statue's
// culling, facing and placement (see front/statue_draw.h).
#include "front/statue_draw.h"

#include <GL/gl.h>

#include <cmath>

#include "core/settings.h"
#include "front/bike_draw.h"
#include "front/gl_calls.h"
#include "front/widgets.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "platform/array.h"
#include "race/objects.h"
#include "race/track_lighting.h"

namespace {

// Up to this model detail far statues are culled.
const float CULL_DETAIL = 10.0f;
// Multiplied by the detail squared: detail 5 culls beyond 500 ft, detail 10 beyond 2000 ft, and
// above 10 nothing is culled.
const float CULL_DISTANCE_PER_DETAIL2 = 20.0f;  // ft

// What is bound on texture units 1 and 2 during the passes.
struct map_units {
    // Mirrors the GL state so a map is bound only on change; 0 means none. It must follow each
    // front_unit_map call while statues are still to be drawn.
    uint32_t normal = 0, specular = 0;
};

}  // namespace

int statue_culled(float distance, float model_detail) {
    return model_detail <= CULL_DETAIL && distance > CULL_DISTANCE_PER_DETAIL2 * model_detail * model_detail;
}

int statue_faces_viewer(float facing_distance, float distance, float lod_bias, float lod_scale) {
    if (facing_distance == 0) return 0;
    const float f = facing_distance - lod_bias;
    // Squares both sides of |f| < distance * lod_scale: with facing distance 100, bias 0 and scale
    // 1, the statue turns once the viewer is beyond 100 ft.
    return f * f < distance * distance * lod_scale * lod_scale;
}

void statue_facing_orientation(const float position[3], const float eye[3], float orientation[9]) {
    float vx = eye[0] - position[0], vz = eye[2] - position[2];
    const float l = std::sqrt(vx * vx + vz * vz);
    if (!(l > 0)) return;  // straight above: no horizontal direction, keep the last one
    vx /= l;
    vz /= l;
    // z points level at the eye and x is y cross z, which keeps the frame right-handed; an eye
    // straight along +z gives the identity.
    const float x[3] = {vz, 0, -vx}, y[3] = {0, 1, 0}, z[3] = {vx, 0, vz};
    for (int i = 0; i < 3; i++) {
        orientation[3 * i] = x[i];
        orientation[3 * i + 1] = y[i];
        orientation[3 * i + 2] = z[i];
    }
}

void draw_statue(statue *s, const float eye[3], int pass) {
    if (!s || !s->model) return;
    const float position[3] = {s->x, s->base_height, s->z};
    const float v[3] = {eye[0] - position[0], eye[1] - position[1], eye[2] - position[2]};
    const float distance = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Both early returns come before glPushMatrix, so the matrix stack stays balanced.
    if (statue_culled(distance, (float)model_detail_slider.value)) return;
    // The new facing is stored in the statue, so one that the viewer approaches keeps the last
    // direction it turned to.
    if (statue_faces_viewer(s->facing_distance, distance, render_settings.lod_bias, render_settings.lod_scale))
        statue_facing_orientation(position, eye, s->orientation);
    float m[16];
    for (int r = 0; r < 3; r++) {
        // orientation is row-major and OpenGL wants columns, so element (r, c) goes to c * 4 + r;
        // the translation fills 12 to 14.
        for (int c = 0; c < 3; c++) m[c * 4 + r] = s->orientation[3 * r + c];
        m[12 + r] = position[r];
        m[r * 4 + 3] = 0;
    }
    m[15] = 1;
    glPushMatrix();
    glMultMatrixf(m);
    glColor4f(1, 1, 1, 1);
    if (pass == STATUE_PASS_ENV)
        model_draw_env(s->model, eye, position, s->orientation, model_alpha);
    else
        model_draw(s->model, eye, position, s->orientation);
    glPopMatrix();
}

void draw_statues(const float eye[3]) {
    const int shaders = render_settings.shaders_enabled;
    const int count = statues.items ? statues.count : 0;
    if (shaders) shader_use(SHADER_LIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // With lighting on, alpha comes from the diffuse material, not glColor, so model_alpha goes in
    // here for the lit pass; the reflection pass hands it to model_draw_env.
    const float material[4] = {1, 1, 1, model_alpha};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    map_units units;
    uint32_t bound = 0;
    int any_bound = 0;
    for (int i = 0; i < count; i++) {
        statue *s = growable_array_at<statue>(&statues, i);
        if (!s->model || !s->texture) continue;
        if (!any_bound || s->texture != bound) {
            front_bind_texture(s->texture);
            bound = s->texture;
            any_bound = 1;
        }
        if (shaders) {
            int changed = 0;
            if (s->normal_map != units.normal) {
                front_unit_map(1, s->normal_map);
                units.normal = s->normal_map;
                changed = 1;
            }
            if (s->specular_map != units.specular) {
                front_unit_map(2, s->specular_map);
                units.specular = s->specular_map;
                changed = 1;
            }
            if (changed) {
                // The specular map decides first, then the normal map; a statue with neither
                // returns to plain lighting.
                shader_use(s->specular_map ? SHADER_NORM_SPEC_LIT : s->normal_map ? SHADER_NORM_LIT : SHADER_LIT);
                // Texture binds act on the active unit, so unit 0 must be active before the next
                // statue's base texture.
                front_active_unit(0);
            }
        }
        draw_statue(s, eye, STATUE_PASS_LIT);
    }
    if (shaders && units.normal) {
        if (units.specular) front_unit_map(2, 0);
        front_unit_map(1, 0);
        front_active_unit(0);
        // Cleared to match the unbound units, so the reflection pass binds its first normal map
        // afresh.
        units = map_units();
    }

    // Reflections.
    if (shaders) shader_use(SHADER_ENV);
    glDisable(GL_LIGHTING);
    // Reflections are added to the lit colour already drawn, so black adds nothing.
    glBlendFunc(GL_ONE, GL_ONE);
    front_bind_texture(environment_texture);
    for (int i = 0; i < count; i++) {
        statue *s = growable_array_at<statue>(&statues, i);
        if (!s->model || !s->texture || !model_has_envmap(s->model)) continue;
        // Specular maps play no part in this pass; only a changed normal map switches the shader.
        if (shaders && s->normal_map != units.normal) {
            front_unit_map(1, s->normal_map);
            units.normal = s->normal_map;
            front_active_unit(0);
            shader_use(s->normal_map ? SHADER_NORM_ENV : SHADER_ENV);
        }
        draw_statue(s, eye, STATUE_PASS_ENV);
    }
    if (shaders && units.normal) {
        front_unit_map(1, 0);
        front_active_unit(0);
    }
    glDisable(GL_BLEND);
    if (shaders) shader_use(SHADER_FIXED);
}
