// Bike and rider drawing: the parts by mode, the lean-back, both passes and
// the debug path markers (see front/bike_draw.h).
#include "front/bike_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/vec3.h"
#include "front/gl_calls.h"
#include "front/pose.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "platform/array.h"
#include "race/race.h"
#include "race/track_lighting.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/course.h"

// Draws one bike and its rider in two passes over the same models: a lit, alpha-blended pass, then
// an additive reflection pass. draw_bike first leans the rider body back in the physics state if
// the shoulders are close to the bars, so that the pose and every part drawn afterwards see the
// leaned body, and it restores the saved state before it returns. Each rigid part is drawn with
// the view matrix captured at the start multiplied by its own placement, while skinned parts use
// the plain view. The captured view and its loaded flag are shared by the helpers, so
// begin_placements must run before any part is drawn and load_view after the last.
float model_alpha = 1.0f;
int draw_debug_level;

namespace {

// Shoulders nearer the bars than this (ft) lean the rider back.
const float LEAN_BACK_REACH = 1.25f;
// Share of the body's Z axis added to its Y axis at full weight. The largest lean is therefore
// atan(0.375), about 20.6 degrees.
const float LEAN_BACK_TILT = 0.375f;
const float MARKER_HALF_SIDE = 1.5f;    // ft: the black square
const float MARKER_RAISED_HALF = 1.0f;  // ft: the coloured squares
const float CURRENT_MARKER_HEIGHT = 0.25f;
const float OTHER_MARKER_HEIGHT = 0.125f;

// Made on the first call that needs it and then reused. It stays 0 while shader programs are off
// or every picture has been present.
uint32_t white_texture;

// Sampling texture 0 in a program gives black: a white texture stands in
// for a missing picture there.
uint32_t diffuse_or_white(uint32_t texture) {
    // Without shader programs the 0 passes through unchanged, and no GL texture is created.
    if (texture || !render_settings.shaders_enabled) return texture;
    if (!white_texture) {
        static const uint8_t white[4] = {255, 255, 255, 255};
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        white_texture = name;
    }
    return white_texture;
}

// The rider body as it was, bit for bit.
struct saved_body {
    dReal position[3];
    dReal rotation[12];
    dReal quaternion[4];
    int enabled;
};

void save_body(dBodyID body, saved_body *s) {
    std::memcpy(s->position, dBodyGetPosition(body), sizeof s->position);
    std::memcpy(s->rotation, dBodyGetRotation(body), sizeof s->rotation);
    std::memcpy(s->quaternion, dBodyGetQuaternion(body), sizeof s->quaternion);
    s->enabled = dBodyIsEnabled(body);
}

// Setting the placement through the library renormalises the quaternion;
// the stored arrays are written back over it so nothing drifts.
void restore_body(dBodyID body, const saved_body *s) {
    // The setters run first so that the library updates whatever it derives from the placement.
    // The raw copies must come after them, or the setters would overwrite the exact values with
    // recomputed ones.
    dBodySetQuaternion(body, s->quaternion);
    dBodySetPosition(body, s->position[0], s->position[1], s->position[2]);
    std::memcpy(const_cast<dReal *>(dBodyGetPosition(body)), s->position, sizeof s->position);
    std::memcpy(const_cast<dReal *>(dBodyGetRotation(body)), s->rotation, sizeof s->rotation);
    std::memcpy(const_cast<dReal *>(dBodyGetQuaternion(body)), s->quaternion, sizeof s->quaternion);
    // The enabled flag is only touched when it differs from the saved one, so a sleeping body is
    // asleep again after the drawing.
    if (s->enabled != dBodyIsEnabled(body)) {
        if (s->enabled)
            dBodyEnable(body);
        else
            dBodyDisable(body);
    }
}

void body_world_point(dBodyID body, const float p[3], float out[3]) {
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int i = 0; i < 3; i++) out[i] = (float)w[i];
}

// Leans the rider body back when its shoulders come near the bars; 1 when it moved.
int lean_back(bike *b, saved_body *saved) {
    dBodyID rider = b->bodies[BODY_RIDER], fork = b->bodies[BODY_FORK_UPPER];
    if (!rider || !fork) return 0;
    const bike_info &info = b->info;
    // X is set to 0 in both points, which moves the left shoulder and left grip onto the centre
    // line. One distance then stands for both arms.
    const float shoulder[3] = {0, info.shoulder_left[1], info.shoulder_left[2]};
    const float bar[3] = {0, info.grip_left[1], info.grip_left[2]};
    float S[3], G[3];
    body_world_point(rider, shoulder, S);
    body_world_point(fork, bar, G);
    const float w = lean_back_weight(v3::distance(S, G));
    // Nothing has been saved at this point, so a return of 0 also tells the caller that its
    // saved_body is unset and must not be restored. The negated test also turns away a NaN weight.
    if (!(w > 0)) return 0;
    save_body(rider, saved);
    // The rotation below turns the body about its own origin, which would swing the hips off the
    // seat. The hip's world position is noted before and after, and the body is shifted by the
    // difference. As the lean keeps the X axis, holding the left hip still holds the whole hip
    // line.
    float hip_before[3];
    body_world_point(rider, info.hip_left, hip_before);
    float r[9], leaned[9];
    const dReal *R = dBodyGetRotation(rider);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[3 * i + j] = (float)R[4 * i + j];
    lean_back_rotation(r, w, leaned);
    dMatrix3 m;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) m[4 * i + j] = leaned[3 * i + j];
        m[4 * i + 3] = 0;
    }
    dBodySetRotation(rider, m);
    float hip_after[3];
    body_world_point(rider, info.hip_left, hip_after);
    const dReal *p = dBodyGetPosition(rider);
    dBodySetPosition(rider, p[0] + (hip_before[0] - hip_after[0]), p[1] + (hip_before[1] - hip_after[1]),
                     p[2] + (hip_before[2] - hip_after[2]));
    return 1;
}

// The model-view matrix the bike is drawn in, and whether it is loaded: each
// part loads the view times its placement rather than pushing and popping.
float bike_view[16];
// True while GL holds bike_view itself. load_placement clears it and load_view sets it, so code
// that loads another matrix in between without clearing it would make load_view skip a load that
// is needed.
bool bike_view_loaded;

// Reads the caller's model-view matrix back from GL once per bike. The caller must have the world
// view loaded, since the body placements are world positions.
void begin_placements() {
    glGetFloatv(GL_MODELVIEW_MATRIX, bike_view);
    bike_view_loaded = true;
}

// Loads the view times a placement (column-major).
void load_placement(const float m[16]) {
    float c[16];
    for (int col = 0; col < 4; col++)
        for (int row = 0; row < 4; row++) {
            float v = 0;
            // Column-major product of view and placement: entry (row, col) sums bike_view[4k +
            // row] * m[4col + k]. The placement applies to a vertex first, then the view.
            for (int k = 0; k < 4; k++) v += bike_view[4 * k + row] * m[4 * col + k];
            c[4 * col + row] = v;
        }
    glLoadMatrixf(c);
    bike_view_loaded = false;
}

void load_view() {
    if (bike_view_loaded) return;
    glLoadMatrixf(bike_view);
    bike_view_loaded = true;
}

// A placement from a position and a row-major rotation.
void placement_matrix(const float position[3], const float rotation[9], float m[16]) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) m[c * 4 + r] = rotation[3 * r + c];
        m[12 + r] = position[r];
        m[r * 4 + 3] = 0;
    }
    m[15] = 1;
}

// Narrows the library's placement to floats and drops the padding value at the end of each
// rotation row, hence the stride of 4 on the source and 3 on the result.
void body_placement(dBodyID body, float position[3], float rotation[9]) {
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        position[i] = (float)p[i];
        for (int j = 0; j < 3; j++) rotation[3 * i + j] = (float)r[4 * i + j];
    }
}

// Draws a rigid model at a placement, lit or (env) in the reflection pass.
void draw_placed(mesh_part *model, const float position[3], const float rotation[9], int env) {
    float m[16];
    placement_matrix(position, rotation, m);
    load_placement(m);
    if (env)
        model_draw_env(model, view_camera.position, position, rotation, model_alpha);
    else
        model_draw(model, view_camera.position, position, rotation);
}

// A missing model or body is skipped quietly, so callers can pass the parts of a partly loaded
// bike without checking them.
void draw_rigid(mesh_part *model, dBodyID body, int env) {
    if (!model || !body) return;
    float position[3], rotation[9];
    body_placement(body, position, rotation);
    draw_placed(model, position, rotation, env);
}

void draw_skinned(mesh_part *model, const float position[3], const float rotation[9], const bike_info &info,
                  const rider_pose &pose, int env) {
    if (!model) return;
    load_view();  // skinned in world space
    if (env)
        model_draw_env_skinned(model, view_camera.position, position, rotation, info.rider_pose, &pose.positions[0][0],
                               &pose.rotations[0][0], RIDER_BONES, model_alpha);
    else
        model_draw_skinned(model, view_camera.position, position, rotation, info.rider_pose, &pose.positions[0][0],
                           &pose.rotations[0][0], RIDER_BONES);
}

// Takes its frame from rider_upper_body_frame rather than from the rider body, and has no null
// checks of its own: callers test the model and the rider body first.
void draw_helmet(mesh_part *model, const bike *b, int env) {
    float position[3], rotation[9];
    rider_upper_body_frame(b, position, rotation);
    draw_placed(model, position, rotation, env);
}

// Reflection-pass parts of one group: the normal map is bound before its first drawn part.
struct env_group {
    uint32_t normal_map;
    int bound = 0;
    // Whether the model reflects; binds the group's map before the first that does.
    bool begin(mesh_part *model) {
        if (!model || !model_has_envmap(model)) return false;
        if (!bound) bind_texture_with_normal_map(normal_map);
        bound = 1;
        return true;
    }
    void draw(mesh_part *model, dBodyID body) {
        if (body && begin(model)) draw_rigid(model, body, 1);
    }
};

// Texturing and blending are switched off and not switched on again. The colours are set per
// vertex inside one quad batch, so nothing but vertex and colour calls may be added to the loop.
void draw_path_markers(const bike *b) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBegin(GL_QUADS);
    const int n = b->robot_path.count;
    for (int i = 0; i < n; i++) {
        const line_point *p = growable_array_at<line_point>(&b->robot_path, i);
        const float at[3] = {p->x, p->y, p->z};
        static const float white[3] = {1, 1, 1}, grey[3] = {0.5f, 0.5f, 0.5f}, blue[3] = {0.5f, 0.5f, 1.0f};
        // The point at the bike's path_index is white and twice as high as the others. Elsewhere a
        // negative speed shows blue and any other speed grey.
        if (i == b->path_index)
            draw_marker_quads(at, white, CURRENT_MARKER_HEIGHT);
        else
            draw_marker_quads(at, p->speed >= 0 ? grey : blue, OTHER_MARKER_HEIGHT);
    }
    glEnd();
}

}  // namespace

// The rear end is left out in both helmet views until a crash brings it back. For example,
// first-person mode with a loaded body gives only rider_body, and rider_body plus rear once
// crashed.
bike_parts bike_parts_drawn(int mode, int crashed, int body_loaded) {
    bike_parts p;
    p.rear = mode == BIKE_DRAW_ALL || crashed;
    p.rider_body = mode != BIKE_DRAW_NO_RIDER && body_loaded;
    p.helmet = mode == BIKE_DRAW_ALL;
    p.rider_plate = mode == BIKE_DRAW_ALL && body_loaded;
    return p;
}

// Falls linearly with the distance: 1.25 ft or more gives 0, 1.0 ft gives 0.25, and 0.25 ft or
// less gives 1.
float lean_back_weight(float distance) { return std::clamp(LEAN_BACK_REACH - distance, 0.0f, 1.0f); }

// Keeps X, tilts Y towards Z by 0.375 w and rebuilds the other two axes with cross products, so
// the result stays orthonormal. At w = 0.5 the tilt is atan(0.1875), about 10.6 degrees. All three
// columns are read before anything is written, which is what lets the output overlay the input.
void lean_back_rotation(const float rotation[9], float w, float rotation_out[9]) {
    float X[3], Y[3], Z[3], Y1[3], Z1[3], Y2[3];
    v3::column(X, rotation, 0);
    v3::column(Y, rotation, 1);
    v3::column(Z, rotation, 2);
    v3::madd(Y1, Y, Z, LEAN_BACK_TILT * w);
    v3::normalise(Y1, Y1);
    v3::cross(Z1, X, Y1);
    v3::cross(Y2, Z1, X);
    for (int i = 0; i < 3; i++) {
        rotation_out[3 * i] = X[i];
        rotation_out[3 * i + 1] = Y2[i];
        rotation_out[3 * i + 2] = Z1[i];
    }
}

void bind_bike_textures(uint32_t diffuse, uint32_t normal_map, uint32_t specular_map) {
    if (render_settings.shaders_enabled) {
        // A specular map counts only together with a normal map. Alone it is replaced by 0 and the
        // plain lit program is chosen, so the units and the program agree.
        front_unit_map(2, specular_map && normal_map ? specular_map : 0);
        front_unit_map(1, normal_map);
        // Unit 0 has to be active before the diffuse texture is bound below, or the picture would
        // land on a map unit.
        front_active_unit(0);
        shader_use(normal_map && specular_map ? SHADER_NORM_SPEC_LIT : normal_map ? SHADER_NORM_LIT : SHADER_LIT);
    }
    front_bind_texture(diffuse_or_white(diffuse));
}

void bind_texture_with_normal_map(uint32_t normal_map) {
    if (!render_settings.shaders_enabled) return;
    front_unit_map(1, normal_map);
    front_active_unit(0);
    shader_use(normal_map ? SHADER_NORM_ENV : SHADER_ENV);
}

void draw_marker_quads(const float point[3], const float colour[3], float height) {
    const float x = point[0], y = point[1], z = point[2];
    const float s = MARKER_HALF_SIDE, t = MARKER_RAISED_HALF;
    // The black square is sent twice with opposite windings, so face culling cannot hide it from
    // either side. The coloured squares above and below it each face outwards. Being 2 ft wide
    // against 3 ft, they leave a black border of half a foot.
    glColor3f(0, 0, 0);
    glVertex3f(x - s, y, z - s);
    glVertex3f(x - s, y, z + s);
    glVertex3f(x + s, y, z + s);
    glVertex3f(x + s, y, z - s);
    glVertex3f(x - s, y, z - s);
    glVertex3f(x + s, y, z - s);
    glVertex3f(x + s, y, z + s);
    glVertex3f(x - s, y, z + s);
    glColor3f(colour[0], colour[1], colour[2]);
    glVertex3f(x - t, y + height, z - t);
    glVertex3f(x - t, y + height, z + t);
    glVertex3f(x + t, y + height, z + t);
    glVertex3f(x + t, y + height, z - t);
    glVertex3f(x - t, y - height, z - t);
    glVertex3f(x + t, y - height, z - t);
    glVertex3f(x + t, y - height, z + t);
    glVertex3f(x - t, y - height, z + t);
}

void draw_bike(bike *b, int mode) {
    if (!b) return;
    dBodyID *bodies = b->bodies;
    const int crashed = b->crash_timer > 0;
    saved_body saved;
    // Must come before any placement or pose is read, as all of them take the rider body's
    // position from the physics library.
    const int leaned = lean_back(b, &saved);

    // The first-person body falls back to the full one when it is not loaded. Both passes use this
    // choice, so the reflection matches the lit shape.
    mesh_part *body_model = mode == BIKE_DRAW_FIRST_PERSON && b->body_fp_model ? b->body_fp_model : b->body_model;
    const bike_parts parts = bike_parts_drawn(mode, crashed, b->body_model != nullptr);

    begin_placements();
    // Lit pass.
    glEnable(GL_LIGHTING);
    // With lighting on, the alpha of a fragment comes from the diffuse material, so this is where
    // model_alpha fades the bike.
    const float material[4] = {1, 1, 1, model_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, model_alpha);

    bind_bike_textures(b->bike_texture, b->bike_normal_map, b->bike_specular_map);
    draw_rigid(b->frame_model, bodies[BODY_FRAME], 0);
    draw_rigid(b->fork_upper_model, bodies[BODY_FORK_UPPER], 0);
    draw_rigid(b->fork_lower_model, bodies[BODY_FORK_LOWER], 0);
    if (parts.rear) draw_rigid(b->swingarm_model, bodies[BODY_SWINGARM], 0);
    bind_bike_textures(b->wheels_texture, b->wheels_normal_map, b->wheels_specular_map);
    draw_rigid(b->front_wheel_model, bodies[BODY_FRONT_WHEEL], 0);
    if (parts.rear) draw_rigid(b->rear_wheel_model, bodies[BODY_REAR_WHEEL], 0);

    rider_pose pose;
    float rider_position[3] = {0, 0, 0}, rider_rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Skinning needs the rest skeleton.
    const int posed = (parts.rider_body || parts.rider_plate) && bodies[BODY_RIDER] && b->info.rider_pose;
    if (posed) {
        rider_pose_input in;
        rider_pose_input_from_bike(b, &in);
        pose_rider(&in, &pose);
        v3::copy(rider_position, in.rider.position);
        std::memcpy(rider_rotation, in.rider.rotation, sizeof rider_rotation);
    }
    if (parts.rider_body && posed) {
        bind_bike_textures(b->body_texture, b->body_normal_map, b->body_specular_map);
        draw_skinned(body_model, rider_position, rider_rotation, b->info, pose, 0);
    }
    if (parts.helmet && b->head_model && bodies[BODY_RIDER]) {
        bind_bike_textures(b->head_texture, b->head_normal_map, b->head_specular_map);
        draw_helmet(b->head_model, b, 0);
    }
    // Plates have no normal or specular map. Passing 0 for both also drops the maps left by the
    // part drawn before.
    bind_bike_textures(b->plate_texture, 0, 0);
    draw_rigid(b->front_plate_model, bodies[BODY_FORK_UPPER], 0);
    draw_rigid(b->side_plates_model, bodies[BODY_FRAME], 0);
    if (parts.rider_plate && posed)
        draw_skinned(b->rider_plate_model, rider_position, rider_rotation, b->info, pose, 0);

    // Reflection pass.
    glDisable(GL_LIGHTING);
    // Reflections are added to the lit colours already in the frame, so a part without an
    // environment map can simply be left out of this pass.
    glBlendFunc(GL_ONE, GL_ONE);
    if (render_settings.shaders_enabled) {
        front_unit_map(2, 0);
        front_active_unit(0);
    }
    front_bind_texture(environment_texture);
    env_group bike_group{b->bike_normal_map};
    bike_group.draw(b->frame_model, bodies[BODY_FRAME]);
    bike_group.draw(b->fork_upper_model, bodies[BODY_FORK_UPPER]);
    // The lower fork and front wheel follow the rear flag in this pass, while the lit pass draws
    // them in every mode.
    if (parts.rear) {
        bike_group.draw(b->fork_lower_model, bodies[BODY_FORK_LOWER]);
        bike_group.draw(b->swingarm_model, bodies[BODY_SWINGARM]);
        env_group wheel_group{b->wheels_normal_map};
        wheel_group.draw(b->front_wheel_model, bodies[BODY_FRONT_WHEEL]);
        wheel_group.draw(b->rear_wheel_model, bodies[BODY_REAR_WHEEL]);
    }
    if (parts.rider_body && posed) {
        env_group body_group{b->body_normal_map};
        if (body_group.begin(body_model)) draw_skinned(body_model, rider_position, rider_rotation, b->info, pose, 1);
    }
    if (parts.helmet && b->head_model && bodies[BODY_RIDER]) {
        env_group head_group{b->head_normal_map};
        if (head_group.begin(b->head_model)) draw_helmet(b->head_model, b, 1);
    }
    // A group with map 0 still has to bind: its first reflecting plate clears the previous group's
    // normal map and selects the program without one.
    env_group plate_group{0};
    plate_group.draw(b->front_plate_model, bodies[BODY_FORK_UPPER]);
    plate_group.draw(b->side_plates_model, bodies[BODY_FRAME]);
    if (parts.rider_plate && posed && plate_group.begin(b->rider_plate_model))
        draw_skinned(b->rider_plate_model, rider_position, rider_rotation, b->info, pose, 1);

    // Leaves unit 1 empty, unit 0 active and the fixed pipeline selected, which the path markers
    // below and later plain drawing rely on.
    if (render_settings.shaders_enabled) {
        front_unit_map(1, 0);
        front_active_unit(0);
        shader_use(SHADER_FIXED);
    }
    // The last rigid part may have left its own placement loaded. The markers are in world
    // coordinates, and the caller expects its view matrix back.
    load_view();
    if (leaned) restore_body(bodies[BODY_RIDER], &saved);

    if (draw_debug_level >= 2) draw_path_markers(b);
}
