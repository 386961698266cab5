// Model drawing: level-of-detail choice, the lit and environment passes,
// processor skinning and environment coordinates, and the per-part draw paths.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "gfx/glprobe.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/shader.h"

namespace {

// Draws multi-part models through fixed-function OpenGL in two passes: lit and unlit parts first,
// then environment-mapped parts. Each pass picks a detail level by camera distance, hands the
// bones to the shader code, then walks the level's part list, setting the material, skinning on
// the processor when shaders are off, and drawing. A part is drawn by its display list if it has
// one, otherwise from vertex arrays or in immediate mode. The passes share front_specular, a
// record of the last specular material sent, which holds only while specular changes made
// elsewhere are followed by model_draw_forget_state.
void client_unit(GLenum unit) {
    if (gl_ext_procs.glClientActiveTextureARB) gl_ext_procs.glClientActiveTextureARB(unit);
}

// The front faces' specular colour and shininess last set, so that a part
// of the same material sends neither again.
struct specular_state {
    // While false, colour and shininess are meaningless and the next set_specular sends both.
    bool known = false;
    float colour[4];
    float shininess;
};
specular_state front_specular;

void remember_specular(const float colour[4], float shininess) {
    specular_state &s = front_specular;
    s.known = true;
    std::memcpy(s.colour, colour, sizeof s.colour);
    s.shininess = shininess;
}

void set_specular(const float colour[4], float shininess) {
    const specular_state &s = front_specular;
    // The colours are compared byte by byte, so a mere difference in representation, such as 0
    // against -0, costs one extra send and nothing worse.
    if (s.known && s.shininess == shininess && std::memcmp(s.colour, colour, sizeof s.colour) == 0) return;
    glMaterialfv(GL_FRONT, GL_SPECULAR, colour);
    glMaterialf(GL_FRONT, GL_SHININESS, shininess);
    remember_specular(colour, shininess);
}

// An environment-mapped part's reflection colour: its colour scaled by its
// alpha and by the strength it is drawn with.
void send_env_colour(const mesh_part *part, float strength = 1) {
    // With an alpha of 0.5 and a strength of 0.5, s is 0.25, so a red of 0.8 is sent as 0.2. The
    // alpha sent stays 1 because the scaling is already in the colour.
    const float s = part->colour[3] * strength;
    glColor4f(s * part->colour[0], s * part->colour[1], s * part->colour[2], 1);
}

float part_shininess(const mesh_part *part) { return part->material <= 0.125f ? 0.125f : part->material; }

// Whether the part's display list sets its own material (see mesh_part_material).
bool list_holds_material(const mesh_part *part) { return part->display_list && part->material != MODEL_MATERIAL_UNLIT; }

// Called before the part is drawn. After an unlit part has been drawn, restore_after_unlit must
// run before the next lit one, since this changes light state that the other branches don't set
// back.
void set_part_material(const mesh_part *part) {
    if (list_holds_material(part)) {
        // Sent by the list: remembered as sent.
        if (part->material != MODEL_MATERIAL_ENV) remember_specular(part->colour, part_shininess(part));
        return;
    }
    // An unlit part shows its flat colour through the ambient term alone: the global ambient,
    // diffuse and specular terms are blacked out, and light 0's ambient becomes the part's colour.
    if (part->material == MODEL_MATERIAL_UNLIT) {
        static const float black[4] = {0, 0, 0, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glLightfv(GL_LIGHT0, GL_AMBIENT, part->colour);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
        set_specular(black, 1);
        return;
    }
    if (part->material == MODEL_MATERIAL_ENV) {
        send_env_colour(part);
        return;
    }
    set_specular(part->colour, part_shininess(part));
}

// Undoes the unlit branch of set_part_material. The black specular needs no undoing, because
// front_specular remembers it and the next part with another colour sends its own.
void restore_after_unlit() {
    const float global[4] = {track_lighting.global_ambient_colour[0], track_lighting.global_ambient_colour[1],
                             track_lighting.global_ambient_colour[2], 1};
    const float ambient[4] = {track_lighting.ambient_colour[0], track_lighting.ambient_colour[1],
                              track_lighting.ambient_colour[2], 1};
    static const float white[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
}

}  // namespace

// Sends the material directly, without looking at or updating front_specular. Calls compiled into
// a display list take effect when the list runs, so set_part_material does the remembering at that
// time. Unlit parts send nothing here, as their light changes are made outside the list.
void mesh_part_material(const mesh_part *part) {
    if (part->material == MODEL_MATERIAL_UNLIT) return;
    if (part->material == MODEL_MATERIAL_ENV) {
        send_env_colour(part);
        return;
    }
    glMaterialfv(GL_FRONT, GL_SPECULAR, part->colour);
    glMaterialf(GL_FRONT, GL_SHININESS, part_shininess(part));
}

// To be called when the specular material may have changed without set_specular knowing; otherwise
// a part whose values match the stale record would be drawn with the wrong highlight.
void model_draw_forget_state() { front_specular.known = false; }

// Returns the last level in the chain whose switching distance has been reached, or null for a
// null model. The chain must run from near to far, since the walk stops at the first level that is
// still too far. The first level is the fallback whatever its own lod_distance says.
mesh_part *model_choose_lod(mesh_part *model, const float position[3]) {
    if (!model) return nullptr;
    float d2 = 0;
    for (int k = 0; k < 3; k++) {
        const float d = view_camera.position[k] - position[k];
        d2 += d * d;
    }
    // Distances are compared squared, which saves a square root, so the scale is squared too.
    const float q = d2 * render_settings.lod_scale * render_settings.lod_scale;
    mesh_part *choice = model;
    for (mesh_part *level = model->next_lod; level; level = level->next_lod) {
        const float e = level->lod_distance - render_settings.lod_bias;
        // With a scale of 1, a bias of 2 and a lod_distance of 10, e is 8: at 9 units 64 is not
        // above 81 and the level is taken, at 7 units 64 exceeds 49 and the walk stops. A bias
        // that brings e to zero or below makes the level count as reached; without the e > 0 test
        // its square could wrongly refuse it.
        if (e > 0 && e * e > q) break;
        choice = level;
    }
    return choice;
}

// The lit pass. Unskinned models come through here too, with a bone count of zero and null bone
// arrays.
void model_draw_skinned(mesh_part *model, const float *, const float position[3], const float *, const float *centres,
                        const float *translations, const float *rotations, int bone_count) {
    mesh_part *level = model_choose_lod(model, position);
    if (!level) return;
    shader_set_bones(bone_count, centres, translations, rotations);
    for (mesh_part *part = level; part; part = part->next_part) {
        if (part->material == MODEL_MATERIAL_ENV) break;  // the environment parts come last
        set_part_material(part);
        if (bone_count > 0) mesh_skin(part, centres, translations, rotations, bone_count);
        mesh_draw(part);
        // Must follow the draw, which still needs the unlit light settings.
        if (part->material == MODEL_MATERIAL_UNLIT) restore_after_unlit();
    }
}

// The reflection pass, covering the parts that model_draw_skinned stops at. Strength dims the
// reflection; 1 or more draws it at its full colour and no brighter.
void model_draw_env_skinned(mesh_part *model, const float eye[3], const float position[3], const float orientation[9],
                            const float *centres, const float *translations, const float *rotations, int bone_count,
                            float strength) {
    mesh_part *level = model_choose_lod(model, position);
    if (!level) return;
    shader_set_bones(bone_count, centres, translations, rotations);
    for (mesh_part *part = level; part; part = part->next_part) {
        // Skips the leading lit and unlit parts to reach the environment parts at the end of the
        // list.
        if (part->material != MODEL_MATERIAL_ENV) continue;
        // Without shaders the reflection is looked up through texture coordinates computed here,
        // which depend on the eye and so are redone for each draw.
        if (!render_settings.shaders_enabled) mesh_env_texcoords(part, eye, position, orientation);
        // A display list sends the part's full colour: a weaker reflection
        // sends its own and draws the part without the list.
        const bool whole = !(strength < 1);
        if (whole)
            set_part_material(part);
        else
            send_env_colour(part, strength);
        if (bone_count > 0) mesh_skin(part, centres, translations, rotations, bone_count);
        if (whole)
            mesh_draw(part);
        else
            mesh_draw_unlisted(part);
    }
}

void model_draw(mesh_part *model, const float eye[3], const float position[3], const float orientation[9]) {
    model_draw_skinned(model, eye, position, orientation, nullptr, nullptr, nullptr, 0);
}

void model_draw_env(mesh_part *model, const float eye[3], const float position[3], const float orientation[9],
                    float strength) {
    model_draw_env_skinned(model, eye, position, orientation, nullptr, nullptr, nullptr, 0, strength);
}

int model_has_envmap(const mesh_part *model) {
    return render_settings.reflections && model && model->environment ? 1 : 0;
}

void model_draw_wire(const mesh_part *part) {
    if (!part) return;
    for (int i = 0; i < part->triangle_count; i++) {
        glBegin(GL_LINE_LOOP);
        // Triangles hold vertex numbers and positions hold three floats per vertex, so vertex 5
        // starts at float 15.
        for (int k = 0; k < 3; k++) glVertex3fv(part->positions + 3 * part->triangles[3 * i + k]);
        glEnd();
    }
}

// The listed path counts its own vertices and triangles, while the other leaves that to
// mesh_draw_unlisted, so a part is counted once either way.
void mesh_draw(mesh_part *part) {
    if (!part->display_list) {
        mesh_draw_unlisted(part);
        return;
    }
    render_stats.vertices += part->vertex_count;
    render_stats.triangles += part->triangle_count;
    glCallList(part->display_list);
}

// Draws from the part's arrays even if it has a display list, which lets a caller keep a colour
// that the list would replace.
void mesh_draw_unlisted(const mesh_part *part) {
    render_stats.vertices += part->vertex_count;
    render_stats.triangles += part->triangle_count;
    if (render_settings.no_vertex_arrays)
        mesh_draw_immediate(part);
    else
        mesh_draw_arrays(part);
}

// The arrays stay owned by the part and are read during glDrawElements. The texture units carry
// the shader inputs: texture coordinates on unit 0, tangents on unit 1, bone weights and indices
// on units 2 and 3.
void mesh_draw_arrays(const mesh_part *part) {
    if (part->triangle_count <= 0) return;
    const bool shaders = render_settings.shaders_enabled != 0;
    const bool skinned = shaders && part->bone_count > 0 && part->bone_weights;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, part->positions);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, part->normals);
    // glTexCoordPointer and the texture coordinate switch act on the selected client unit, so the
    // unit must be chosen before each of them.
    client_unit(GL_TEXTURE0_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, part->texcoords);
    if (shaders) {
        client_unit(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, part->tangents);
    }
    if (skinned) {
        client_unit(GL_TEXTURE2_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_FLOAT, 0, part->bone_weights);
        client_unit(GL_TEXTURE3_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_INT, 0, part->bone_indices);
    }
    glDrawElements(GL_TRIANGLES, 3 * part->triangle_count, GL_UNSIGNED_INT, part->triangles);
    // Each array enabled above is switched off again, or a later draw would read this part's
    // pointers. Going from unit 3 down to unit 0 also leaves unit 0 selected for code that expects
    // it.
    if (skinned) {
        client_unit(GL_TEXTURE3_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        client_unit(GL_TEXTURE2_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (shaders) {
        client_unit(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    client_unit(GL_TEXTURE0_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void mesh_draw_immediate(const mesh_part *part) {
    const bool shaders = render_settings.shaders_enabled != 0 && gl_ext_procs.glMultiTexCoord3fvARB;
    const bool skinned = shaders && part->bone_count > 0 && part->bone_weights;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3 * part->triangle_count; i++) {
        const int v = part->triangles[i];
        if (shaders) gl_ext_procs.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, part->tangents + 3 * v);
        if (skinned) {
            gl_ext_procs.glMultiTexCoord4fvARB(GL_TEXTURE2_ARB, part->bone_weights + 4 * v);
            gl_ext_procs.glMultiTexCoord4ivARB(GL_TEXTURE3_ARB, part->bone_indices + 4 * v);
        }
        glNormal3fv(part->normals + 3 * v);
        glTexCoord2fv(part->texcoords + 2 * v);
        // glVertex comes last because it emits the vertex with whatever normal and coordinates are
        // current at that moment.
        glVertex3fv(part->positions + 3 * v);
    }
    glEnd();
}

// Rewrites the part's positions, normals and tangents for the given pose. It does nothing when
// shaders are on, when the part was built for another bone count, or when a bone array is missing,
// which leaves the arrays as they were.
void mesh_skin(mesh_part *part, const float *centres, const float *translations, const float *rotations,
               int bone_count) {
    if (render_settings.shaders_enabled || part->bone_count != bone_count || bone_count <= 0) return;
    if (!part->bone_weights || !centres || !translations || !rotations) return;
    const int n = part->vertex_count;
    // Each array holds 2n vertices: the first n are drawn and overwritten here, the second n keep
    // the bind pose. Reading from the second half means that repeated calls don't pile up one pose
    // on another.
    const float *bind_p = part->positions + 3 * (size_t)n;
    const float *bind_n = part->normals + 3 * (size_t)n;
    const float *bind_t = part->tangents + 3 * (size_t)n;
    for (int v = 0; v < n; v++) {
        float p[3] = {0, 0, 0}, nn[3] = {0, 0, 0}, t[3] = {0, 0, 0};
        for (int i = 0; i < 4; i++) {
            const float w = part->bone_weights[4 * v + i];
            // Unused influences have weight zero and are passed over before their bone index is
            // used.
            if (!(w > 0)) continue;
            const int b = part->bone_indices[4 * v + i];
            const float *r = rotations + 9 * b, *c = centres + 3 * b, *tr = translations + 3 * b;
            const float *bp = bind_p + 3 * v, *bn = bind_n + 3 * v, *bt = bind_t + 3 * v;
            const float d[3] = {bp[0] - c[0], bp[1] - c[1], bp[2] - c[2]};
            for (int k = 0; k < 3; k++) {
                // The translation is where the bone's centre ends up, not an offset from it. With
                // centre (1,0,0), no rotation and translation (0,2,0), a bind position of (3,0,0)
                // gives d = (2,0,0) and lands at (2,2,0). The weights must sum to 1, since the
                // position is not divided by their total. The matrices are stored by columns,
                // unlike the orientation in mesh_env_texcoords.
                p[k] += w * (r[k] * d[0] + r[3 + k] * d[1] + r[6 + k] * d[2] + tr[k]);
                nn[k] += w * (r[k] * bn[0] + r[3 + k] * bn[1] + r[6 + k] * bn[2]);
                t[k] += w * (r[k] * bt[0] + r[3 + k] * bt[1] + r[6 + k] * bt[2]);
            }
        }
        // Blending shortens directions: two unit normals at right angles, weighted half each, give
        // a length of about 0.71. They are scaled back to 1, except a zero sum, which is kept to
        // avoid dividing by zero.
        const float ln = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
        const float lt = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        for (int k = 0; k < 3; k++) {
            part->positions[3 * v + k] = p[k];
            part->normals[3 * v + k] = ln > 0 ? nn[k] / ln : nn[k];
            part->tangents[3 * v + k] = lt > 0 ? t[k] / lt : t[k];
        }
    }
}

// Writes, for each vertex, where the reflected view ray falls on a round map whose centre is
// straight up. This overwrites the part's texcoords and expects unit normals.
void mesh_env_texcoords(mesh_part *part, const float eye[3], const float position[3], const float orientation[9]) {
    const float *r = orientation;
    const float e[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
    // Orientation is stored by rows and turns model space into world space, so its transpose
    // brings the eye offset into model space once, instead of turning each vertex into world
    // space.
    const float local_e[3] = {r[0] * e[0] + r[3] * e[1] + r[6] * e[2], r[1] * e[0] + r[4] * e[1] + r[7] * e[2],
                              r[2] * e[0] + r[5] * e[1] + r[8] * e[2]};
    const float two_pi = 6.28318530717958647692f;
    for (int i = 0; i < part->vertex_count; i++) {
        const float *P = part->positions + 3 * i, *N = part->normals + 3 * i;
        float v[3] = {P[0] + local_e[0], P[1] + local_e[1], P[2] + local_e[2]};
        const float vn = v[0] * N[0] + v[1] * N[1] + v[2] * N[2];
        // Mirrors the view ray about the normal: a ray (0,-1,0) on a normal (0,1,0) has vn = -1
        // and becomes (0,1,0).
        for (int k = 0; k < 3; k++) v[k] -= 2 * vn * N[k];
        // The reflected ray goes back to world space, because the map is fixed to the world and
        // not to the model.
        float w[3] = {r[0] * v[0] + r[1] * v[1] + r[2] * v[2], r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
                      r[6] * v[0] + r[7] * v[1] + r[8] * v[2]};
        const float lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        float *tc = part->texcoords + 2 * i;
        if (!(lw > 0)) {
            tc[0] = tc[1] = 0.5f;
            continue;
        }
        for (float &c : w) c /= lw;
        // The angle from straight up as a fraction of a full turn, 0 at the top and 0.5 at the
        // bottom. Rounding can push w[1] just past 1, where acos would return NaN, hence the
        // clamp.
        const float a = std::acos(w[1] < -1 ? -1 : (w[1] > 1 ? 1 : w[1])) / two_pi;
        const float h = std::sqrt(w[0] * w[0] + w[2] * w[2]);
        if (!(h > 0)) {
            // Straight up is the map's centre; straight down any point of its rim.
            tc[0] = 0.5f + a;
            tc[1] = 0.5f;
            continue;
        }
        const float k = 1 / h;
        // The horizontal direction, scaled to length 1 by k, is stepped out from the centre by a.
        // A level ray along (1,0,0) has a = 0.25 and lands at (0.75, 0.5).
        tc[0] = w[0] * k * a + 0.5f;
        tc[1] = w[2] * k * a + 0.5f;
    }
}
