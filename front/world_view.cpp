// World view rendering: projection, the view's step order, the sky, the
// rider passes with ghost fading, and the billboard sort, reorder and
// drawing (see front/world_view.h).
#include "front/world_view.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "front/bike_draw.h"
#include "front/flares.h"
#include "front/gl_calls.h"
#include "front/statue_draw.h"
#include "front/widgets.h"
#include "gfx/anim.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "net/net.h"
#include "platform/array.h"
#include "race/flaggers.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/ghosts.h"
#include "race/objects.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/track_lighting.h"
#include "terrain/lod.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

int view_pixels[2];
world_view_profile_t world_view_profile;

namespace {

const float PI = 3.14159265358979f;
const float SKY_HALF_SIZE = 2886.0f;  // ft
const float SQRT3 = 1.7320508f;
const float ALPHA_TEST_LEVEL = 0.75f;
const float KEY_SCALE = 1024.0f;       // per foot
const float KEY_OFFSET = 16777216.0f;  // 2^24
const int RADIX_BUCKETS = 256;

// The sky faces: texture slot and corners (x, y, z) in corner order.
struct sky_face {
    int texture;
    float corners[4][3];
};
const sky_face sky_faces[SKY_FACES] = {
    {SKY_NORTH, {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}},
    {SKY_EAST, {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}}},
    {SKY_SOUTH, {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}}},
    {SKY_WEST, {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}},
    {SKY_UP, {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}},
};
const float sky_texcoords[4][2] = {
    {1 / 128.0f, 1 / 128.0f}, {1 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 1 / 128.0f}};

// Seconds since the last mark, added to a profile entry (only while profiling).
struct profile_clock {
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    void mark(double *entry) {
        if (!world_view_profile.enabled) return;
        glFinish();
        const auto now = std::chrono::steady_clock::now();
        *entry += std::chrono::duration<double>(now - last).count();
        last = now;
    }
};

// A textured, coloured corner of a quad drawn from arrays.
struct quad_vertex {
    float position[3];
    float texcoord[2];
    uint8_t colour[4];
};

// A run of quads of one texture in the billboard array.
struct billboard_run {
    uint32_t texture;
    int first, count;
};

// Kept from frame to frame so drawing allocates only when the count grows.
std::vector<quad_vertex> billboard_vertices;
std::vector<billboard_run> billboard_runs;

// Quads from corners[first] to corners[first + count - 1], with their colours
// or in the current one: from arrays, or one vertex a call under
// "--novertexarrays".
void draw_quads(const quad_vertex *corners, int first, int count, bool colours) {
    if (count <= 0) return;
    if (render_settings.no_vertex_arrays) {
        glBegin(GL_QUADS);
        for (int i = first; i < first + count; i++) {
            if (colours) glColor4ubv(corners[i].colour);
            glTexCoord2fv(corners[i].texcoord);
            glVertex3fv(corners[i].position);
        }
        glEnd();
        return;
    }
    glDrawArrays(GL_QUADS, first, count);
}

// Points the vertex, texture-coordinate (unit 0) and (when asked) colour
// arrays at quad corners.
void quad_arrays_begin(const quad_vertex *v, bool colours) {
    if (render_settings.no_vertex_arrays) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(quad_vertex), v->position);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(quad_vertex), v->texcoord);
    if (!colours) return;
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(quad_vertex), v->colour);
}

void quad_arrays_end(bool colours) {
    if (render_settings.no_vertex_arrays) return;
    if (colours) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

terrain *view_ground() { return app_terrain ? app_terrain : &track_terrain; }

// The depth buffer cleared for the frame (the colour too when flat shading
// draws no sky).
void clear_for_sky() {
    if (render_settings.flat_shading)
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    else
        glClear(GL_DEPTH_BUFFER_BIT);
}

// The sky's faces where nothing was drawn yet: pushed to the far end of the
// depth range, they pass only where the cleared depth is left, and write none.
void draw_sky(const float rotation[16]) {
    if (render_settings.flat_shading) return;
    const float s = sky_half_size(track_lighting.far_plane);
    quad_vertex corners[SKY_FACES][4];
    for (int f = 0; f < SKY_FACES; f++)
        for (int k = 0; k < 4; k++) {
            quad_vertex &v = corners[f][k];
            for (int i = 0; i < 3; i++) v.position[i] = sky_faces[f].corners[k][i] * s;
            v.texcoord[0] = sky_texcoords[k][0];
            v.texcoord[1] = sky_texcoords[k][1];
            v.colour[0] = v.colour[1] = v.colour[2] = v.colour[3] = 255;
        }
    // Fog is on only for a track with a density.
    const bool fog = fog_density > 0;
    if (fog) glDisable(GL_FOG);
    glPushMatrix();
    glLoadMatrixf(rotation);
    glDepthFunc(GL_LEQUAL);
    glDepthRange(1, 1);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    quad_arrays_begin(corners[0], false);
    for (int f = 0; f < SKY_FACES; f++) {
        front_bind_texture(sky_textures[sky_faces[f].texture]);
        draw_quads(corners[0], 4 * f, 4, false);
    }
    quad_arrays_end(false);
    glDepthMask(GL_TRUE);
    glDepthRange(0, 1);
    glPopMatrix();
    if (fog) glEnable(GL_FOG);
}

void set_light() {
    const track_lighting_t &l = track_lighting;
    const float position[4] = {l.sun_direction[0], l.sun_direction[1], l.sun_direction[2], 0};
    const float ambient[4] = {l.ambient_colour[0], l.ambient_colour[1], l.ambient_colour[2], 1};
    const float sun[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
    const float global[4] = {l.global_ambient_colour[0], l.global_ambient_colour[1], l.global_ambient_colour[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glEnable(GL_LIGHT0);
}

float frame_distance(const bike *a, const bike *b) {
    const dReal *p = dBodyGetPosition(bike_frame_body(a)), *q = dBodyGetPosition(bike_frame_body(b));
    const double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    return (float)std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// How far a bike's or rider's drawing reaches past its bodies' centres (ft).
const float BIKE_DRAWING_REACH = 4.0f;

// Whether any of a bike's drawing can show: a sphere around its bodies
// against the view's sides and depth range (always, before a projection).
bool bike_in_view(const bike *b, const float eye[3], const float o[3][3]) {
    const float ex = view_extent[0], ey = view_extent[1];
    if (!(ex > 0) || !(ey > 0)) return true;
    const dReal *f = dBodyGetPosition(bike_frame_body(b));
    const float centre[3] = {(float)f[0], (float)f[1], (float)f[2]};
    float reach = 0;
    for (dBodyID body : b->bodies) {
        if (!body) continue;
        const dReal *p = dBodyGetPosition(body);
        const float d[3] = {(float)p[0] - centre[0], (float)p[1] - centre[1], (float)p[2] - centre[2]};
        reach = std::max(reach, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    }
    const float r = reach + BIKE_DRAWING_REACH;
    const float v[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
    float c[3];
    for (int i = 0; i < 3; i++) c[i] = o[i][0] * v[0] + o[i][1] * v[1] + o[i][2] * v[2];
    const float depth = -c[2];
    const float n = track_lighting.near_plane > 0 ? track_lighting.near_plane : 0.25f;
    const float far = track_lighting.far_plane > n ? track_lighting.far_plane : 5000.0f;
    if (!(depth + r > n) || !(depth - r < far)) return false;
    // The distance past a side plane through the eye, with the plane's slope allowed for.
    if (!(std::fabs(c[0]) - ex * depth <= r * std::sqrt(1 + ex * ex))) return false;
    if (!(std::fabs(c[1]) - ey * depth <= r * std::sqrt(1 + ey * ey))) return false;
    return true;
}

int bike_mode(int slot, int viewed_slot) {
    if (slot != viewed_slot) return BIKE_DRAW_ALL;
    return hide_rider_choice.selected == 1 ? BIKE_DRAW_NO_RIDER : BIKE_DRAW_FIRST_PERSON;
}

// Ghost alpha of every slot with a bike (1 for the rest).
void rider_alphas(float alpha[RIDER_SLOTS]) {
    const bike *local = nullptr;
    for (int s = 0; s < RIDER_SLOTS && !local; s++)
        if (rider_slot_table[s].kind == SLOT_LOCAL && rider_slot_table[s].bike) local = rider_slot_table[s].bike;
    const int offline = !net_online();
    for (int s = 0; s < RIDER_SLOTS; s++) {
        alpha[s] = 1;
        const bike *b = rider_slot_table[s].bike;
        if (!b) continue;
        if (local && offline && rider_slot_table[s].kind == SLOT_REMOTE)
            alpha[s] = ghost_alpha(frame_distance(local, b), (float)ghost_fade_distance_slider.value);
        else if (rider_is_ghost(s))
            alpha[s] = 0;
    }
}

void draw_learned_lines(const float eye[3]) {
    if (!autopilot_segments || !gate_sequence.first_lap) return;
    int first_lap_segments = entries_ending_segments(gate_sequence.first_lap, gate_sequence.first_lap_count);
    first_lap_segments = std::min(first_lap_segments, autopilot_segment_count);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (int s = 0; s < first_lap_segments; s++)
        for (const autopilot_line &line : autopilot_segments[s].lines) {
            if (!line.points || line.point_count <= 0) continue;
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < line.point_count; i++) {
                const line_point &p = line.points[i];
                const float d[3] = {p.x - eye[0], p.y - eye[1], p.z - eye[2]};
                const float a = std::clamp(1 - 0.001f * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 0.0625f, 1.0f);
                glColor4f(1, 1, 1, a);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// The view's horizontal right axis for the back axis b (unnormalised when b is vertical).
void billboard_right(const float b[3], float r[3]) {
    r[0] = b[2];
    r[1] = 0;
    r[2] = -b[0];
    const float l = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    if (l > 0) {
        r[0] /= l;
        r[2] /= l;
    }
}

// x-z cross product.
float cross_xz(const float a[2], const float c[2]) { return a[0] * c[1] - a[1] * c[0]; }

// A billboard's ends relative to the eye in the x-z plane.
void billboard_ends(const billboard &bb, const float r[3], const float eye[3], float left[2], float right[2]) {
    const float half = bb.height * bb.aspect * 0.5f;
    left[0] = bb.x - r[0] * half - eye[0];
    left[1] = bb.z - r[2] * half - eye[2];
    right[0] = bb.x + r[0] * half - eye[0];
    right[1] = bb.z + r[2] * half - eye[2];
}

bool billboards_overlap(const billboard &a, const billboard &c, const float r[3], const float eye[3]) {
    float al[2], ar[2], cl[2], cr[2];
    billboard_ends(a, r, eye, al, ar);
    billboard_ends(c, r, eye, cl, cr);
    return !(cross_xz(ar, cl) >= 0 || cross_xz(cr, al) >= 0);
}

}  // namespace

void projection_extent(float width, float height, float fov_degrees, float extent[2]) {
    const float t = std::tan(fov_degrees * PI / 360.0f);
    if (width / height > 4.0f / 3.0f) {
        extent[1] = 0.75f * t;
        extent[0] = extent[1] * width / height;
    } else {
        extent[0] = t;
        extent[1] = extent[0] * height / width;
    }
}

void set_projection(float width, float height, float fov_degrees) {
    if (!(width > 0) || !(height > 0)) {
        view_extent[0] = view_extent[1] = 0;
        return;
    }
    view_pixels[0] = (int)width;
    view_pixels[1] = (int)height;
    // A field of view out of the slider's range would turn the view inside out.
    const float fov = std::clamp(fov_degrees, 1.0f, 179.0f);
    projection_extent(width, height, fov, view_extent);
    const float hw = view_extent[0], hh = view_extent[1];
    const float n = track_lighting.near_plane > 0 ? track_lighting.near_plane : 0.25f;
    const float f = track_lighting.far_plane > n ? track_lighting.far_plane : 5000.0f;
    glViewport(0, 0, (int)width, (int)height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-hw * n, hw * n, -hh * n, hh * n, n, f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void orientation_to_columns(const float rows[3][3], float out[9]) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out[3 * i + j] = rows[j][i];
}

float ghost_alpha(float distance, float fade_distance) {
    if (!(fade_distance > 0)) return 1;  // no fading without a distance
    const float half = fade_distance / 2;
    return std::clamp((distance - half) / (fade_distance - half), 0.0f, 1.0f);
}

int32_t billboard_key(float v) {
    const double k = std::floor((double)KEY_SCALE * (double)v + (double)KEY_OFFSET);
    if (!(k > 0)) return 0;  // also NaN
    if (k >= 2147483647.0) return 2147483647;
    return (int32_t)k;
}

int billboard_select_sort(billboard *list, int count, const float b[3], const float eye[3], int32_t *scratch) {
    if (count <= 0 || !scratch) return 0;
    const int32_t k0 = billboard_key(b[0] * eye[0] + b[1] * eye[1] + b[2] * eye[2]);
    int32_t *first = scratch, *second = scratch + count;
    int kept = 0;
    for (int i = 0; i < count; i++) {
        billboard &bb = list[i];
        if (!bb.texture || !bb.tint[3]) continue;
        const float s = i < PARTICLE_BILLBOARDS ? bb.height * bb.aspect : 0;
        bb.depth_key = billboard_key(b[0] * bb.x + b[1] * bb.base_height + b[2] * bb.z + s);
        if (bb.depth_key < k0) first[kept++] = i;
    }
    // Least significant byte first; each pass is stable.
    int32_t *from = first, *to = second;
    for (int pass = 0; pass < 4; pass++) {
        const int shift = 8 * pass;
        int counts[RADIX_BUCKETS + 1] = {0};
        for (int i = 0; i < kept; i++) counts[(((uint32_t)list[from[i]].depth_key) >> shift & 255) + 1]++;
        for (int i = 0; i < RADIX_BUCKETS; i++) counts[i + 1] += counts[i];
        for (int i = 0; i < kept; i++) {
            const int32_t index = from[i];
            to[counts[((uint32_t)list[index].depth_key) >> shift & 255]++] = index;
        }
        std::swap(from, to);
    }
    // Four passes end where they began: in the first half.
    first[kept] = -1;
    return kept;
}

void billboard_reorder(int32_t *order, const billboard *list, const float b[3], const float eye[3], int lookahead) {
    if (lookahead <= 1 || (b[0] == 0 && b[2] == 0)) return;
    float r[3];
    billboard_right(b, r);
    for (int i = 0; order[i] != -1; i++) {
        const uint32_t texture = list[order[i]].texture;
        int j = 0;
        for (int k = 1; k < lookahead; k++) {
            if (order[i + k] == -1) break;
            if (list[order[i + k]].texture == texture) {
                j = k;
                break;
            }
        }
        if (j <= 1) continue;
        const billboard &moved = list[order[i + j]];
        bool overlaps = false;
        for (int k = 1; k < j && !overlaps; k++) overlaps = billboards_overlap(list[order[i + k]], moved, r, eye);
        if (overlaps) continue;
        const int32_t index = order[i + j];
        std::memmove(order + i + 2, order + i + 1, sizeof(int32_t) * (size_t)(j - 1));
        order[i + 1] = index;
    }
}

void billboard_draw(const int32_t *order, const billboard *list, const float b[3]) {
    float r[3];
    billboard_right(b, r);
    // Every quad into one array (corners in drawing order), then one draw per
    // run of one texture.
    billboard_vertices.clear();
    billboard_runs.clear();
    for (int i = 0; order[i] != -1; i++) {
        const billboard &bb = list[order[i]];
        if (billboard_runs.empty() || bb.texture != billboard_runs.back().texture)
            billboard_runs.push_back({bb.texture, (int)billboard_vertices.size(), 0});
        const float half = bb.height * bb.aspect * 0.5f, top = bb.base_height + bb.height;
        const float lx = bb.x - r[0] * half, lz = bb.z - r[2] * half, rx = bb.x + r[0] * half, rz = bb.z + r[2] * half;
        const quad_vertex corners[4] = {
            {{lx, bb.base_height, lz}, {0, 1}, {bb.tint[0], bb.tint[1], bb.tint[2], bb.tint[3]}},
            {{rx, bb.base_height, rz}, {1, 1}, {bb.tint[0], bb.tint[1], bb.tint[2], bb.tint[3]}},
            {{rx, top, rz}, {1, 0}, {bb.tint[0], bb.tint[1], bb.tint[2], bb.tint[3]}},
            {{lx, top, lz}, {0, 0}, {bb.tint[0], bb.tint[1], bb.tint[2], bb.tint[3]}},
        };
        billboard_vertices.insert(billboard_vertices.end(), corners, corners + 4);
        billboard_runs.back().count += 4;
        render_stats.billboards++;
    }
    if (billboard_runs.empty()) return;
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    quad_arrays_begin(billboard_vertices.data(), true);
    for (const billboard_run &run : billboard_runs) {
        front_bind_texture(run.texture);
        draw_quads(billboard_vertices.data(), run.first, run.count, true);
    }
    quad_arrays_end(true);
    // The colour array leaves the current colour undefined: the last tint, as it was.
    const uint8_t *last = billboard_vertices.back().colour;
    glColor4ub(last[0], last[1], last[2], last[3]);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

float sky_half_size(float far_plane) {
    // The corners lie sqrt(3) half-sizes away; keep them a little inside the far plane.
    if (!(far_plane > 0) || SKY_HALF_SIZE * SQRT3 <= far_plane) return SKY_HALF_SIZE;
    return far_plane / SQRT3 * 0.999f;
}

void render_world_view(const float eye[3], const float o[3][3], float fov_degrees, int viewed_slot) {
    render_stats = render_stats_t{};
    const int switches_before = shader_switch_count;
    profile_clock clock;
    double unused = 0;
    if (world_view_profile.enabled) clock.mark(&unused);
    const auto started = clock.last;
    front_gl_forget();
    model_draw_forget_state();
    if (gate_sequence.first_lap_count + gate_sequence.lap_count > 0) update_boards_and_flaggers();
    texture_anim_update(race_clock.tick);

    for (int i = 0; i < 3; i++) {
        view_camera.position[i] = eye[i];
        for (int j = 0; j < 3; j++) view_camera.orientation[i][j] = o[i][j];
    }
    terrain *ground = view_ground();
    if (ground->heights) {
        for (int i = 0; i < 3; i++) {
            ground->camera_pos[i] = eye[i];
            ground->view_dir[i] = -o[2][i];
        }
        terrain_update_textures(ground);
        front_gl_forget();
    }
    clock.mark(&world_view_profile.terrain);

    if (view_pixels[0] > 0 && view_pixels[1] > 0)
        set_projection((float)view_pixels[0], (float)view_pixels[1], fov_degrees);
    float rotation[16];
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) rotation[c * 4 + r] = o[r][c];
        rotation[12 + r] = 0;
        rotation[r * 4 + 3] = 0;
    }
    rotation[15] = 1;
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(rotation);
    if (render_settings.shaders_enabled) {
        float columns[9];
        orientation_to_columns(o, columns);
        shader_set_envmat(columns);
    }

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_ALPHA_TEST);
    clear_for_sky();
    // The model and ground programs fog by the fixed-function density even
    // while fog is off: keep it at the track's (0 for none).
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, fog_density > 0 ? fog_density : 0.0f);
    glFogfv(GL_FOG_COLOR, fog_colour);
    if (fog_density > 0) glEnable(GL_FOG);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    set_light();

    // The ground carries its own lighting (baked, or the terrain program's).
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    if (ground->heights) {
        terrain_draw(ground);
        front_gl_forget();
    }
    clock.mark(&world_view_profile.terrain);

    // The sky behind the ground rather than under it.
    draw_sky(rotation);
    clock.mark(&world_view_profile.sky);

    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, ALPHA_TEST_LEVEL);

    float alpha[RIDER_SLOTS];
    rider_alphas(alpha);
    // Riders wholly out of the view, and riders faded out, are left out of every pass.
    bool drawn[RIDER_SLOTS];
    for (int s = 0; s < RIDER_SLOTS; s++)
        drawn[s] = rider_slot_table[s].bike && alpha[s] > 0 && bike_in_view(rider_slot_table[s].bike, eye, o);
    for (int s = 0; s < RIDER_SLOTS; s++)
        if (drawn[s] && alpha[s] >= 1) draw_bike(rider_slot_table[s].bike, bike_mode(s, viewed_slot));
    clock.mark(&world_view_profile.riders);

    draw_statues(eye);
    glDisable(GL_ALPHA_TEST);
    clock.mark(&world_view_profile.statues);

    if (billboards.items && billboards.count > 0 && billboard_sort_scratch.count >= 2 * billboards.count) {
        billboard *list = growable_array_at<billboard>(&billboards, 0);
        int32_t *scratch = growable_array_at<int32_t>(&billboard_sort_scratch, 0);
        if (billboard_select_sort(list, billboards.count, o[2], eye, scratch) > 0) {
            billboard_reorder(scratch, list, o[2], eye, billboard_optimize_lookahead);
            billboard_draw(scratch, list, o[2]);
        }
    }
    clock.mark(&world_view_profile.billboards);

    // Fading riders last, over everything they stand in front of.
    for (int s = 0; s < RIDER_SLOTS; s++)
        if (drawn[s] && alpha[s] < 1) {
            model_alpha = alpha[s];
            draw_bike(rider_slot_table[s].bike, bike_mode(s, viewed_slot));
            model_alpha = 1.0f;
        }
    clock.mark(&world_view_profile.riders);

    if (render_settings.shaders_enabled) shader_use(SHADER_FIXED);
    if (draw_debug_level >= 2) draw_learned_lines(eye);
    glDisable(GL_FOG);

    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    update_light_flares(eye, o);
    clock.mark(&world_view_profile.flares);
    if (world_view_profile.enabled)
        world_view_profile.total += std::chrono::duration<double>(clock.last - started).count();

    // Plain state for the overlays.
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, 0);
    render_stats.shader_changes = shader_switch_count - switches_before;
}
