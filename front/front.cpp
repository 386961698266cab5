// NOT YET BUILT: minimal stand-in until the presentation and front end is built.
// Menus, overlays, the HUD and particles do nothing yet (the setting
// widgets live in front/widgets.cpp).
// What it does now: the world views (projection, the first-person, chase and
// trackside or free cameras), the ground under the track's sun, ambient and
// fog, and every rider's bike from its bodies' placements with an unposed
// rider; no sky, boards, billboards, statues, reflections or ghost fading.
#include "front/front.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "gfx/anim.h"
#include "gfx/model.h"
#include "gfx/shader.h"
#include "race/race.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"
#include "vehicle/bike.h"
#include "vehicle/crash.h"
#include "vehicle/roost.h"

texture_variants skin_lists[SKIN_LIST_COUNT];

menu_state_t menu_state = {PAGE_NONE, 0, nullptr, nullptr, nullptr};
const widget_rect *const *menu_page_items[MENU_PAGE_COUNT];
volatile int quit_requested;

int view_mode;
int viewed_slot;
int track_camera_index = -1;
int auto_camera;
float chase_centre[3] = {0.0f, 2.52f, 0.52f};
int spy_mode;
track_camera free_camera = {0, 0, 0, 0, 0, 0, 0, 90, 0};
float free_camera_speed;
float spectator_yaw;
float spectator_distance = 10;
float spectator_height = 5;
float chase_camera_eye[3];

void list_texture_variants(const char *, char ***names, char ***paths) {
    char **n = (char **)xmalloc(sizeof(char *));
    char **p = (char **)xmalloc(sizeof(char *));
    n[0] = xstrdup("default");
    p[0] = xstrdup("default");
    *names = n;
    *paths = p;
}

const char *bike_graphics_prefix() { return "450sxf-"; }

// NOT YET BUILT: the variant search; the list holds "default" alone.
void rebuild_bike_graphics_list() { setup_skin_list_default(SKIN_BIKE); }

void menu_key(int) {}
void draw_menu() {}

// ---- World views -------------------------------------------------------------

namespace {

const float sky_colour[4] = {0.55f, 0.7f, 0.9f, 1.0f};

// The drawable size of the last set_projection, for views with a field of view of their own.
float projection_width, projection_height;
// The slot drawn from its own helmet (-1 none), while its view is drawn.
int first_person_slot = -1;
uint32_t white_texture;

// The texture, or a white one when the model has none: the lit programs
// multiply by the texture.
uint32_t texture_or_white(uint32_t texture) {
    if (texture) return texture;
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

// The view transform: rows right, up, back of the eye's orientation, then the eye to the origin.
void load_view_matrix(const float eye[3], const float o[3][3]) {
    float m[16];
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) m[c * 4 + r] = o[r][c];
        m[12 + r] = -(o[r][0] * eye[0] + o[r][1] * eye[1] + o[r][2] * eye[2]);
        m[r * 4 + 3] = 0;
    }
    m[15] = 1;
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
}

// Light 0 from the track's sun (a direction, so set under the view matrix),
// the light-model ambient, the default front material and the fog.
void set_track_lighting() {
    const track_lighting_t &l = track_lighting;
    const float position[4] = {l.sun_direction[0], l.sun_direction[1], l.sun_direction[2], 0};
    const float sun[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
    const float ambient[4] = {l.ambient_colour[0], l.ambient_colour[1], l.ambient_colour[2], 1};
    const float global[4] = {l.global_ambient_colour[0], l.global_ambient_colour[1], l.global_ambient_colour[2], 1};
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
    glFogi(GL_FOG_MODE, GL_EXP);
    // The track's fog (none without its lighting file).
    glFogf(GL_FOG_DENSITY, fog_density);
    glFogfv(GL_FOG_COLOR, fog_colour);
    glEnable(GL_FOG);
}

// A body's placement as an OpenGL matrix and as the rows of its rotation.
void body_placement(dBodyID body, float matrix[16], float position[3], float orientation[9]) {
    const dReal *p = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            orientation[i * 3 + j] = (float)r[i * 4 + j];
            matrix[j * 4 + i] = (float)r[i * 4 + j];
        }
        matrix[i * 4 + 3] = 0;
        position[i] = (float)p[i];
        matrix[12 + i] = (float)p[i];
    }
    matrix[15] = 1;
}

// One rigid model in a body's frame, moved by an offset in that frame.
void draw_on_body(mesh_part *model, uint32_t texture, dBodyID body, const float offset[3] = nullptr) {
    if (!model || !body) return;
    float matrix[16], position[3], orientation[9];
    body_placement(body, matrix, position, orientation);
    if (offset)
        for (int i = 0; i < 3; i++)
            position[i] += orientation[i * 3] * offset[0] + orientation[i * 3 + 1] * offset[1] +
                           orientation[i * 3 + 2] * offset[2];
    glBindTexture(GL_TEXTURE_2D, texture_or_white(texture));
    glPushMatrix();
    glMultMatrixf(matrix);
    if (offset) glTranslatef(offset[0], offset[1], offset[2]);
    model_draw(model, view_camera.position, position, orientation);
    glPopMatrix();
}

}  // namespace

void set_projection(float width, float height, float fov_degrees) {
    if (width <= 0 || height <= 0) {
        view_extent[0] = view_extent[1] = 0;
        return;
    }
    projection_width = width;
    projection_height = height;
    float fov = fov_degrees > 1 && fov_degrees < 179 ? fov_degrees : 90;
    float t = std::tan(fov * 3.14159265f / 360.0f), hw, hh;
    if (width / height > 4.0f / 3.0f) {
        hh = 0.75f * t;
        hw = hh * width / height;
    } else {
        hw = t;
        hh = hw * height / width;
    }
    view_extent[0] = hw;
    view_extent[1] = hh;
    glViewport(0, 0, (int)width, (int)height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float near_plane = track_lighting.near_plane, far_plane = track_lighting.far_plane;
    glFrustum(-hw * near_plane, hw * near_plane, -hh * near_plane, hh * near_plane, near_plane, far_plane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void render_world_view(const float eye[3], const float orientation[3][3], float fov_degrees) {
    if (projection_width > 0) set_projection(projection_width, projection_height, fov_degrees);
    for (int i = 0; i < 3; i++) {
        view_camera.position[i] = eye[i];
        for (int j = 0; j < 3; j++) view_camera.orientation[i][j] = orientation[i][j];
    }
    terrain *ground = app_terrain ? app_terrain : &track_terrain;
    if (ground->heights) {
        for (int i = 0; i < 3; i++) {
            ground->camera_pos[i] = eye[i];
            ground->view_dir[i] = -orientation[2][i];
        }
        terrain_update_textures(ground);
    }
    render_stats.vertices = render_stats.triangles = 0;
    texture_anim_update(race_clock.tick);
    if (gate_sequence.first_lap_count + gate_sequence.lap_count > 0) update_boards_and_flaggers();

    glClearColor(sky_colour[0], sky_colour[1], sky_colour[2], sky_colour[3]);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    load_view_matrix(eye, orientation);
    set_track_lighting();

    // The ground carries its own lighting (baked, or the terrain program's).
    glDisable(GL_LIGHTING);
    if (ground->heights) terrain_draw(ground);

    for (int slot = 0; slot < RIDER_SLOTS; slot++)
        if (rider_slot_table[slot].bike) draw_bike(rider_slot_table[slot].bike, slot);

    // Leave plain state behind for the overlays.
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void render_first_person_view(void *rider_body, int slot) {
    dBodyID body = (dBodyID)rider_body;
    if (!body) return;
    // The helmet camera: from low on the body to high and forward by the
    // height setting, looking down by the angle setting.
    static const float low[3] = {0, 0.5f, -0.4f}, high[3] = {0, 1.058383f, -1.1933695f};
    float k = (float)first_person_height_slider.value;
    k = k < 0 ? 0 : k > 1 ? 1 : k;
    dVector3 eye_world;
    dBodyGetRelPointPos(body, low[0] + (high[0] - low[0]) * k, low[1] + (high[1] - low[1]) * k,
                        low[2] + (high[2] - low[2]) * k, eye_world);
    const dReal *r = dBodyGetRotation(body);
    float a = (float)first_person_angle_slider.value * 3.14159265f / 180.0f, ca = std::cos(a), sa = std::sin(a);
    float eye[3], o[3][3];
    for (int i = 0; i < 3; i++) {
        eye[i] = (float)eye_world[i];
        float right = (float)r[i * 4], up = (float)r[i * 4 + 1], back = (float)r[i * 4 + 2];
        o[0][i] = right;
        o[1][i] = ca * up - sa * back;
        o[2][i] = ca * back + sa * up;
    }
    const dReal *v = dBodyGetLinearVel(body);
    for (int i = 0; i < 3; i++) view_camera.velocity[i] = (float)v[i];
    first_person_slot = slot;
    render_world_view(eye, o, (float)fov_slider.value);
    first_person_slot = -1;
}

void render_camera_view() {
    const track_camera *c = &free_camera;
    if (track_camera_index >= 0 && track_camera_index < (int)track_cameras.count && track_cameras.items)
        c = (const track_camera *)track_cameras.items + track_camera_index;
    // Yaw from +z toward +x, pitch up: the camera looks along
    // (sin y cos p, sin p, cos y cos p).
    float sy = std::sin(c->yaw), cy = std::cos(c->yaw), sp = std::sin(c->pitch), cp = std::cos(c->pitch);
    const float eye[3] = {c->x, c->y, c->z};
    const float o[3][3] = {{-cy, 0, sy}, {-sy * sp, cp, -cy * sp}, {-sy * cp, -sp, -cy * cp}};
    std::memset(view_camera.velocity, 0, sizeof view_camera.velocity);
    render_world_view(eye, o, c->fov > 0 ? c->fov : (float)fov_slider.value);
}

void draw_bike(bike *b, int slot) {
    if (!b) return;
    // 0 everything; seen from its own helmet: 1 no rider (Hide Rider), 2 the
    // first-person body and no helmet. The rear parts stay out of the helmet
    // view unless crashed.
    int mode = slot == first_person_slot ? (hide_rider_choice.selected == 1 ? 1 : 2) : 0;
    int rear = mode == 0 || b->crash_timer > 0;

    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    if (render_settings.shaders_enabled) shader_use(SHADER_LIT);

    dBodyID *bodies = b->bodies;
    draw_on_body(b->frame_model, b->bike_texture, bodies[BODY_FRAME]);
    draw_on_body(b->side_plates_model, b->plate_texture ? b->plate_texture : b->bike_texture, bodies[BODY_FRAME]);
    draw_on_body(b->fork_upper_model, b->bike_texture, bodies[BODY_FORK_UPPER]);
    draw_on_body(b->front_plate_model, b->plate_texture ? b->plate_texture : b->bike_texture, bodies[BODY_FORK_UPPER]);
    draw_on_body(b->fork_lower_model, b->bike_texture, bodies[BODY_FORK_LOWER]);
    draw_on_body(b->front_wheel_model, b->wheels_texture, bodies[BODY_FRONT_WHEEL]);
    if (rear) {
        draw_on_body(b->swingarm_model, b->bike_texture, bodies[BODY_SWINGARM]);
        draw_on_body(b->rear_wheel_model, b->wheels_texture, bodies[BODY_REAR_WHEEL]);
    }
    // The rider stands unposed in its rest pose on the rider body; the helmet
    // sits above the shoulders.
    if (mode != 1) {
        mesh_part *body = mode == 2 && b->body_fp_model ? b->body_fp_model : b->body_model;
        draw_on_body(body, b->body_texture, bodies[BODY_RIDER]);
    }
    if (mode == 0) {
        const float *pose = b->info.rider_pose;
        const float head[3] = {0, (pose ? pose[2 * 3 + 1] : 0.875f) + 0.5f, 0};
        draw_on_body(b->head_model, b->head_texture, bodies[BODY_RIDER], head);
        draw_on_body(b->rider_plate_model, b->plate_texture ? b->plate_texture : b->body_texture, bodies[BODY_RIDER]);
    }

    if (render_settings.shaders_enabled) shader_use(SHADER_FIXED);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
}
void draw_race_hud(int) {}
void draw_results_table(int) {}
void draw_loading_screen(const char *) {}
void overlay_begin_text(int) {}
void overlay_end() {}
void draw_statue(int) {}
void draw_statues() {}

// NOT YET BUILT: the posing; until then the feet stay on the pegs.
void rider_feet_targets(bike *b, float left[3], float *left_weight, float right[3], float *right_weight) {
    rider_feet_on_pegs(b, left, left_weight, right, right_weight);
}

void front_install_hooks() {
    roost_spawn = spawn_particle;
    rider_feet_hook = rider_feet_targets;
    setup_bike_changed_hook = rebuild_bike_graphics_list;
}

particle *spawn_particle(const float *, const float *, const roost_params *) { return nullptr; }
void particle_attach_billboard(int, int) {}
void particles_reset() {}
void update_particles() {}

namespace {

const float aim_dt = 1.0f / 128;
const float aim_pi = 3.1415927f, aim_two_pi = 6.2831855f, aim_half_pi = 1.5707964f;
const float aim_rate_limit = 6.2831855f;

float wrap_angle(float a) {
    if (a > aim_pi) return a - aim_two_pi;
    if (a < -aim_pi) return a + aim_two_pi;
    return a;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Moves rate toward desired by at most pi dt.
float limit_rate(float rate, float desired) {
    float g = rate - desired, step = aim_pi * aim_dt;
    if (g > 0) g = g > step ? g - step : 0;
    else g = g < -step ? g + step : 0;
    return desired + g;
}

}  // namespace

// The television camera's pan, tilt and zoom, stepped with the simulation:
// manual aiming by the controls, or automatic aiming at the target with
// feed-forward of its motion.
void aim_track_camera(track_camera *camera, const float *controls, const float *target, const float *velocity,
                      int reset) {
    if (!camera) return;
    track_camera &c = *camera;
    float yaw_rate, pitch_rate;
    if (!auto_camera) {
        yaw_rate = controls ? controls[0] * 1.1780972f : 0;
        pitch_rate = controls ? controls[4] * 0.7853982f : 0;
    } else {
        const float eye[3] = {c.x, c.y, c.z};
        float d[3], n[3];
        for (int k = 0; k < 3; k++) {
            d[k] = target[k] - eye[k];
            n[k] = target[k] + velocity[k] * aim_dt - eye[k];
        }
        float yaw_now = std::atan2(d[0], d[2]), yaw_next = std::atan2(n[0], n[2]);
        float ff = clampf(wrap_angle(yaw_next - yaw_now) / aim_dt, -aim_rate_limit, aim_rate_limit);
        float current = reset ? yaw_now : c.yaw;
        float e = wrap_angle(yaw_now - current);
        if ((ff < 0) != (e < 0)) ff = 0;
        yaw_rate = clampf(e, -aim_half_pi, aim_half_pi) + ff;

        float pitch_now = std::atan2(d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]));
        float pitch_next = std::atan2(n[1], std::sqrt(n[0] * n[0] + n[2] * n[2]));
        float pff = clampf((pitch_next - pitch_now) / aim_dt, -aim_rate_limit, aim_rate_limit);
        float pcurrent = reset ? pitch_now : c.pitch;
        float ep = pitch_now - pcurrent;
        if ((pff < 0) != (ep < 0)) pff = 0;
        pitch_rate = pff + ep * 0.7853981633974483f;
        if (reset) {
            // A camera just switched to starts on the target.
            c.yaw = yaw_now;
            c.pitch = pitch_now;
            c.yaw_rate = yaw_rate;
            c.pitch_rate = pitch_rate;
        }
        if (c.auto_fov_size > 0) {
            float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            float wanted = std::atan2(c.auto_fov_size, distance) * 114.59155902616465f;
            if (reset) {
                c.fov = wanted;
            } else {
                float g = c.fov - wanted, s = (2 * std::fabs(g) + 1) * aim_dt;
                c.fov = g >= 0 ? wanted + std::fmax(g - s, 0.0f) : wanted + std::fmin(g + s, 0.0f);
            }
        }
    }
    c.yaw_rate = limit_rate(c.yaw_rate, yaw_rate);
    c.pitch_rate = limit_rate(c.pitch_rate, pitch_rate);
    c.yaw = wrap_angle(c.yaw + aim_dt * c.yaw_rate);
    c.pitch = clampf(c.pitch + aim_dt * c.pitch_rate, -aim_half_pi, aim_half_pi);
}

