// The race drawn on real Mesa after a real race reset on the sample track:
// the sky's faces in order (texture 0 without sky pictures), posed riders
// on textured bikes inside the region their bodies project to, hands and
// feet at grips and pegs, the lean-back undone bit for bit, a fading rider
// blended by half with its reflections at half, a rider faded out leaving
// no trace in any pass, dirt particles among the billboards, path markers only
// at debug level 2, the sun's flare over the sky but not behind a statue,
// and the trackside view's lap box. Texture binds and read-backs are counted
// by a layer that passes every call on to OpenGL.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "front/bike_draw.h"
#include "front/camera.h"
#include "front/front.h"
#include "front/gl_calls.h"
#include "front/particles.h"
#include "front/pose.h"
#include "front/race_view_fixture.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "gfx/model.h"
#include "gfx/png.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "net/net.h"
#include "platform/array.h"
#include "race/ghosts.h"
#include "race/objects.h"
#include "race/race.h"
#include "race/race_fixture.h"
#include "race/race_state.h"
#include "race/track_cameras.h"
#include "race/track_lighting.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/course.h"
#include "vehicle/crash.h"

namespace {

const int W = 320, H = 240;
const float *const SUN = fronttest::SAMPLE_SUN;

// The counting layer.
struct gl_counts {
    int unit = 0;
    std::vector<unsigned> binds[3];
    int read_backs = 0;
} counted;
void counting_bind(unsigned target, unsigned texture) {
    counted.binds[counted.unit].push_back(texture);
    glBindTexture(target, texture);
}
void counting_active(unsigned unit) {
    counted.unit = (int)(unit - GL_TEXTURE0_ARB);
    if (gl_ext_procs.glActiveTextureARB) gl_ext_procs.glActiveTextureARB(unit);
}
void counting_read(int x, int y, int w, int h, unsigned format, unsigned type, void *pixels) {
    counted.read_backs++;
    glReadPixels(x, y, w, h, format, type, pixels);
}

struct RaceView : racetest::race_world {
    front_gl_calls real = front_gl;
    // The race world's set-up with a window of the pictures' size.
    void SetUp() override {
        window_width = W;
        window_height = H;
        window_depth_bits = 24;
        race_world::SetUp();
        if (HasFatalFailure()) return;
        fronttest::race_view_settings();
        front_gl.bind_texture = counting_bind;
        front_gl.active_texture = counting_active;
        front_gl.read_pixels = counting_read;
        counted = gl_counts();
    }
    void TearDown() override {
        front_gl = real;
        if (render_settings.shaders_enabled) shader_programs_destroy();
        render_settings.shaders_enabled = 0;
        app_terrain = nullptr;
        race_world::TearDown();
    }
    void start(std::initializer_list<int> grid) {
        ASSERT_EQ(reset(grid), 1);
        for (int i = 0; i < 64; i++) race_tick();
        set_projection((float)W, (float)H, 70);
    }
    bike *rider(int slot) const { return rider_slot_table[slot].bike; }
    static void body_point(dBodyID body, const float p[3], float out[3]) {
        dVector3 w;
        dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
        for (int i = 0; i < 3; i++) out[i] = (float)w[i];
    }
    static std::vector<uint8_t> read_rgb() {
        glFinish();
        std::vector<uint8_t> px((size_t)W * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static void save(const std::string &name) {
        std::vector<uint8_t> px = read_rgb();
        EXPECT_TRUE(write_png_rgb8(rvtest::render_output_path(name).c_str(), px.data(), W, H));
    }
    // The view from eye toward a point, level right axis.
    static void aim(const float eye[3], const float at[3], float o[3][3]) { fronttest::aim_view(eye, at, o); }
    // Draws twice so the ground cache has composed what is near.
    void view(const float eye[3], const float o[3][3], int slot = -1) {
        render_world_view(eye, o, 70, slot);
        for (int i = 0; i < 60; i++) terrain_update_textures(&track_terrain);
        render_world_view(eye, o, 70, slot);
    }
    // Window pixel of a world point in the last view.
    static bool project(const float p[3], int *x, int *y) {
        const float *e = view_camera.position;
        const float v[3] = {p[0] - e[0], p[1] - e[1], p[2] - e[2]};
        float c[3];
        for (int j = 0; j < 3; j++)
            c[j] = v[0] * view_camera.orientation[j][0] + v[1] * view_camera.orientation[j][1] +
                   v[2] * view_camera.orientation[j][2];
        if (c[2] >= 0) return false;
        const float sx = -c[0] / c[2], sy = -c[1] / c[2];
        *x = (int)((sx + view_extent[0]) / (2 * view_extent[0]) * W);
        *y = (int)((sy + view_extent[1]) / (2 * view_extent[1]) * H);
        return true;
    }
    static bool difference_box(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int box[4]) {
        std::vector<uint8_t> mask(a.size(), 0);
        for (size_t i = 0; i + 2 < a.size(); i += 3)
            if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24)
                mask[i] = mask[i + 1] = mask[i + 2] = 255;
        const uint8_t black[3] = {0, 0, 0};
        return rvtest::content_box(mask, W, H, black, 0, box);
    }
    // The side view of a rider slot's bike from 9 ft.
    void side_view(int slot, float eye[3], float o[3][3], float distance = 9) const {
        const dReal *p = dBodyGetPosition(bike_frame_body(rider(slot)));
        dVector3 side;
        dBodyVectorToWorld(bike_frame_body(rider(slot)), 1, 0, 0, side);
        const float at[3] = {(float)p[0], (float)p[1] + 0.8f, (float)p[2]};
        for (int i = 0; i < 3; i++) eye[i] = at[i] + (float)side[i] * distance;
        eye[1] += 1.5f;
        aim(eye, at, o);
    }
};

// One face of the generated sky as its file holds it.
struct sky_picture {
    int n = 0;
    std::vector<uint8_t> rgb;
    bool load(const std::string &path) {
        std::ifstream f(path, std::ios::binary);
        std::string magic;
        int w, h, max;
        f >> magic >> w >> h >> max;
        f.get();
        if (magic != "P6" || w != h) return false;
        n = w;
        rgb.resize((size_t)w * h * 3);
        f.read((char *)rgb.data(), (std::streamsize)rgb.size());
        return (bool)f;
    }
    const uint8_t *at(float u, float v) const {
        int c = std::min(n - 1, std::max(0, (int)(u * n))), r = std::min(n - 1, std::max(0, (int)(v * n)));
        return &rgb[((size_t)r * n + c) * 3];
    }
};

TEST_F(RaceView, TheSkyShowsEachFaceWhereItBelongs) {
    start({1});
    // North, east, south, west: looking along -z, +x, +z, -x, tilted up a little.
    const char *names[4] = {"n", "e", "s", "w"};
    const float dirs[4][3] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
    const float corners[4][2][3] = {
        {{-1, 1, -1}, {1, 1, -1}}, {{1, 1, -1}, {1, 1, 1}}, {{1, 1, 1}, {-1, 1, 1}}, {{-1, 1, 1}, {-1, 1, -1}}};
    const float eye[3] = {1024, 200, 1024};
    std::vector<uint8_t> tops;
    for (int f = 0; f < 4; f++) {
        SCOPED_TRACE(names[f]);
        sky_picture pic;
        ASSERT_TRUE(pic.load(rvtest::data_dir() + "sky-" + names[f] + ".ppm"));
        const float p = 0.1f;
        const float at[3] = {eye[0] + dirs[f][0] * std::cos(p), eye[1] + std::sin(p),
                             eye[2] + dirs[f][2] * std::cos(p)};
        float o[3][3];
        aim(eye, at, o);
        counted = gl_counts();
        render_world_view(eye, o, 70, -1);
        // The sky's five faces are the first textures the frame binds, in order, each its own picture.
        ASSERT_GE(counted.binds[0].size(), 5u);
        for (int k = 0; k < 5; k++) EXPECT_EQ(counted.binds[0][k], sky_textures[k]);
        const std::vector<uint8_t> px = read_rgb();
        // The top centre pixel's ray meets this face at height y; sample the face's file there.
        float ray[3];
        for (int i = 0; i < 3; i++) ray[i] = -o[2][i] + o[1][i] * view_extent[1];
        const float axis = std::fabs(ray[0]) > std::fabs(ray[2]) ? std::fabs(ray[0]) : std::fabs(ray[2]);
        const float y = ray[1] / axis;
        ASSERT_LT(y, 1.0f);
        const float u = 0.5f, v = (1 - y) / 2;  // the faces' first row is at the top
        (void)corners;
        const uint8_t *expected = pic.at(u, v);
        const uint8_t *got = &px[((size_t)(H - 1) * W + W / 2) * 3];
        for (int c = 0; c < 3; c++) EXPECT_NEAR(got[c], expected[c], 12) << "channel " << c;
        tops.insert(tops.end(), got, got + 3);
        if (f == 0) save("sky_north.png");
    }
    // Each face its own hue: a wrong order shows.
    for (int a = 0; a < 4; a++)
        for (int b = a + 1; b < 4; b++)
            EXPECT_GT(std::abs(tops[3 * a] - tops[3 * b]) + std::abs(tops[3 * a + 1] - tops[3 * b + 1]) +
                          std::abs(tops[3 * a + 2] - tops[3 * b + 2]),
                      20);
    // A track without sky pictures: five faces with texture 0.
    std::memset(sky_textures, 0, sizeof sky_textures);
    counted = gl_counts();
    float o[3][3];
    const float at[3] = {eye[0], eye[1] + 1, eye[2] - 1};
    aim(eye, at, o);
    render_world_view(eye, o, 70, -1);
    ASSERT_GE(counted.binds[0].size(), 5u);
    for (int k = 0; k < 5; k++) EXPECT_EQ(counted.binds[0][k], 0u);
}

TEST_F(RaceView, PosedRiderOnATexturedBikeWhereItsBodiesProject) {
    start({1});
    bike *b = rider(0);
    ASSERT_NE(b->bike_texture, 0u);
    ASSERT_NE(b->body_texture, 0u);
    for (int shaders : {0, 1}) {
        SCOPED_TRACE(shaders ? "shader programs" : "fixed function");
        if (shaders) {
            ASSERT_TRUE(shaders_init());
            render_settings.shaders_enabled = 1;
        }
        float eye[3], o[3][3];
        side_view(0, eye, o, 14);
        rider_slot_table[0].bike = nullptr;
        view(eye, o);
        const std::vector<uint8_t> ground = read_rgb();
        rider_slot_table[0].bike = b;
        counted = gl_counts();
        view(eye, o);
        const std::vector<uint8_t> scene = read_rgb();
        save(shaders ? "rider_side_shaders.png" : "rider_side_fixed.png");
        int box[4];
        ASSERT_TRUE(difference_box(ground, scene, box));
        // Frame, rider, head, wheels and grips project inside what was drawn.
        float points[6][3];
        const float zero[3] = {0, 0, 0};
        body_point(b->bodies[BODY_FRAME], zero, points[0]);
        body_point(b->bodies[BODY_RIDER], zero, points[1]);
        body_point(b->bodies[BODY_RIDER], b->info.head_point, points[2]);
        body_point(b->bodies[BODY_FRONT_WHEEL], zero, points[3]);
        body_point(b->bodies[BODY_REAR_WHEEL], zero, points[4]);
        body_point(b->bodies[BODY_FORK_UPPER], b->info.grip_left, points[5]);
        for (auto &p : points) {
            int x, y;
            ASSERT_TRUE(project(p, &x, &y));
            EXPECT_GE(x, box[0] - 2);
            EXPECT_LE(x, box[2] + 2);
            EXPECT_GE(y, box[1] - 2);
            EXPECT_LE(y, box[3] + 2);
        }
        EXPECT_LT((box[2] - box[0]) * (box[3] - box[1]), W * H * 3 / 4);
        // Textured: many colours of the bike's picture, not a flat white.
        std::vector<uint8_t> inside;
        for (int y = box[1]; y < box[3]; y++)
            for (int x = box[0]; x < box[2]; x++) {
                const size_t i = ((size_t)y * W + x) * 3;
                if (std::abs(ground[i] - scene[i]) > 8) inside.insert(inside.end(), &scene[i], &scene[i] + 3);
            }
        EXPECT_GT(rvtest::distinct_colours(inside), 30u);
        // The bike's own textures were bound; without programs nothing went to units 1 and 2.
        bool bike_bound = false, body_bound = false;
        for (unsigned t : counted.binds[0]) bike_bound |= t == b->bike_texture, body_bound |= t == b->body_texture;
        EXPECT_TRUE(bike_bound);
        EXPECT_TRUE(body_bound);
        if (!shaders) {
            EXPECT_TRUE(counted.binds[1].empty());
            EXPECT_TRUE(counted.binds[2].empty());
            EXPECT_EQ(render_stats.shader_changes, 0);
        }
    }
}

TEST_F(RaceView, HandsAndFeetReachGripsAndPegs) {
    start({1});
    bike *b = rider(0);
    float positions[RIDER_BONES][3], rotations[RIDER_BONES][9];
    rider_arm_pose(b, positions, rotations);
    rider_leg_pose(b, positions, rotations);
    float grip_l[3], grip_r[3], foot_l[3], foot_r[3], wl, wr;
    body_point(b->bodies[BODY_FORK_UPPER], b->info.grip_left, grip_l);
    body_point(b->bodies[BODY_FORK_UPPER], b->info.grip_right, grip_r);
    rider_feet_targets(b, foot_l, &wl, foot_r, &wr);
    auto dist = [](const float *a, const float *c) {
        return std::sqrt((a[0] - c[0]) * (a[0] - c[0]) + (a[1] - c[1]) * (a[1] - c[1]) + (a[2] - c[2]) * (a[2] - c[2]));
    };
    // The forearm ends at the grip, the shin at the foot, within the reach cap's slack.
    EXPECT_NEAR(dist(positions[BONE_LEFT_FOREARM], grip_l), b->info.forearm_length, 0.12f);
    EXPECT_NEAR(dist(positions[BONE_RIGHT_FOREARM], grip_r), b->info.forearm_length, 0.12f);
    EXPECT_NEAR(dist(positions[BONE_LEFT_SHIN], foot_l), b->info.shin_length, 0.17f);
    EXPECT_NEAR(dist(positions[BONE_RIGHT_SHIN], foot_r), b->info.shin_length, 0.17f);
    // Feet on the pegs unless dabbing: where they are planted they stand on the ground.
    float peg_l[3];
    body_point(b->bodies[BODY_FRAME], b->info.peg_left, peg_l);
    if (wl == 0) {
        EXPECT_LT(dist(foot_l, peg_l), 1e-4);
    } else {
        EXPECT_LT(foot_l[1], peg_l[1]);
        EXPECT_GT(foot_l[1], terrain_height(&track_terrain, foot_l[0], foot_l[2]) - 0.2f);
    }
    // The vehicle asks the posing once the front end is hooked in.
    front_install_hooks();
    EXPECT_EQ(rider_feet_hook, (rider_feet_fn)rider_feet_targets);
}

TEST_F(RaceView, TheLeanBackIsUndoneBitForBit) {
    start({1});
    bike *b = rider(0);
    dBodyID rider_body = b->bodies[BODY_RIDER];
    // Crouch the rider over the bars: its shoulders come within reach of them.
    float shoulder[3], bar[3];
    const float s[3] = {0, b->info.shoulder_left[1], b->info.shoulder_left[2]};
    const float g[3] = {0, b->info.grip_left[1], b->info.grip_left[2]};
    body_point(rider_body, s, shoulder);
    body_point(b->bodies[BODY_FORK_UPPER], g, bar);
    const dReal *p = dBodyGetPosition(rider_body);
    dBodySetPosition(rider_body, p[0] + (bar[0] - shoulder[0]) * 0.8, p[1] + (bar[1] - shoulder[1]) * 0.8,
                     p[2] + (bar[2] - shoulder[2]) * 0.8);
    for (int enabled : {1, 0}) {
        if (enabled)
            dBodyEnable(rider_body);
        else
            dBodyDisable(rider_body);
        dReal pos[3], rot[12], quat[4];
        std::memcpy(pos, dBodyGetPosition(rider_body), sizeof pos);
        std::memcpy(rot, dBodyGetRotation(rider_body), sizeof rot);
        std::memcpy(quat, dBodyGetQuaternion(rider_body), sizeof quat);
        float eye[3], o[3][3];
        side_view(0, eye, o);
        render_world_view(eye, o, 70, -1);
        EXPECT_EQ(std::memcmp(pos, dBodyGetPosition(rider_body), sizeof pos), 0);
        EXPECT_EQ(std::memcmp(rot, dBodyGetRotation(rider_body), sizeof rot), 0);
        EXPECT_EQ(std::memcmp(quat, dBodyGetQuaternion(rider_body), sizeof quat), 0);
        EXPECT_EQ(dBodyIsEnabled(rider_body), enabled);
    }
}

TEST_F(RaceView, AFadingReplayedRiderIsBlendedByItsAlpha) {
    start({1, 2});
    bike *local = rider(0), *ghost = rider(1);
    ASSERT_NE(ghost, nullptr);
    rider_slot_table[1].kind = SLOT_REMOTE;  // replayed
    ASSERT_EQ(net_online(), 0);
    // The local rider 7.5 ft from the ghost, out of sight under the ground.
    float eye[3], o[3][3];
    side_view(1, eye, o, 7);
    const dReal *gp = dBodyGetPosition(bike_frame_body(ghost)), *lp = dBodyGetPosition(bike_frame_body(local));
    bike_translate(local, (float)(gp[0] - lp[0]), (float)(gp[1] - lp[1]) - 7.5f, (float)(gp[2] - lp[2]));
    ghost_fade_distance_slider.value = 10;
    render_settings.reflections = 0;           // the lit pass alone
    for (int i = 0; i < 4; i++) view(eye, o);  // the ground's cache settled first
    const std::vector<uint8_t> half = read_rgb();
    save("ghost_half.png");
    ghost_fade_distance_slider.value = 0;  // no fading: opaque
    view(eye, o);
    const std::vector<uint8_t> opaque = read_rgb();
    rider_slot_table[1].bike = nullptr;
    view(eye, o);
    const std::vector<uint8_t> none = read_rgb();
    rider_slot_table[1].bike = ghost;
    ghost_fade_distance_slider.value = 10;
    // Where the opaque rider differs clearly from the ground the faded one lies
    // between the two, half-way for the typical pixel (parts seen through
    // each other blend twice, so a few lie nearer the rider's colours).
    std::vector<float> share;
    int outside = 0;
    for (size_t i = 0; i < none.size(); i += 3) {
        int c = 0, d = 0;
        for (int k = 0; k < 3; k++)
            if (std::abs(opaque[i + k] - none[i + k]) > d) d = std::abs(opaque[i + k] - none[i + k]), c = k;
        if (d < 60) continue;
        share.push_back((float)(half[i + c] - none[i + c]) / (float)(opaque[i + c] - none[i + c]));
        if (share.back() < -0.1f || share.back() > 1.1f) outside++;
    }
    ASSERT_GT(share.size(), 200u);
    std::sort(share.begin(), share.end());
    EXPECT_NEAR(share[share.size() / 2], 0.5f, 0.1f);
    EXPECT_LT(outside, (int)share.size() / 20);
    // At 4 ft it vanishes; from 10 ft on it is opaque.
    EXPECT_FLOAT_EQ(ghost_alpha(4, 10), 0);
}

// Riders that fade, with and without shader programs (each loads the models
// its own way, so each runs in a process of its own).
struct FadedRider : RaceView, ::testing::WithParamInterface<int> {
    float eye[3], o[3][3];
    bike *ghost = nullptr;
    // A replayed rider in slot 1 in a side view, the local rider out of sight
    // under the ground `below` ft beneath it.
    void place(float below) {
        if (GetParam()) {
            ASSERT_TRUE(shaders_init());
            render_settings.shaders_enabled = 1;
        }
        start({1, 2});
        ghost = rider(1);
        ASSERT_NE(ghost, nullptr);
        environment_texture = texture_load("@sky-env.ppm");  // the sample lighting's
        ASSERT_NE(environment_texture, 0u);
        rider_slot_table[1].kind = SLOT_REMOTE;
        ASSERT_EQ(net_online(), 0);
        side_view(1, eye, o, 7);
        const dReal *gp = dBodyGetPosition(bike_frame_body(ghost)), *lp = dBodyGetPosition(bike_frame_body(rider(0)));
        bike_translate(rider(0), (float)(gp[0] - lp[0]), (float)(gp[1] - lp[1]) - below, (float)(gp[2] - lp[2]));
        ghost_fade_distance_slider.value = 10;
        for (int i = 0; i < 4; i++) view(eye, o);  // the ground's cache settled first
    }
    int triangles = 0;  // what the last frame drew, seen or not
    std::vector<uint8_t> frame() {
        view(eye, o);
        triangles = render_stats.triangles;
        return read_rgb();
    }
    static int differing_pixels(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i += 3) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return n;
    }
};

TEST_P(FadedRider, AWhollyFadedRiderLeavesTheFrameAsWithoutIt) {
    place(4);  // 4 ft from the local rider: wholly faded
    if (HasFatalFailure()) return;
    for (int reflections : {0, 1}) {
        SCOPED_TRACE(reflections ? "reflections" : "no reflections");
        render_settings.reflections = reflections;
        rider_slot_table[1].bike = nullptr;
        const std::vector<uint8_t> none = frame();
        const int none_triangles = triangles;
        rider_slot_table[1].bike = ghost;
        // Faded near the local rider, and faded as a ghost past its states.
        // Not drawn at all: a rider drawn wholly transparent leaves the
        // pixels as they were on one path and not on the other, so what was
        // drawn is counted as well as what shows.
        const std::vector<uint8_t> near_local = frame();
        const int near_local_triangles = triangles;
        rider_slot_table[0].kind = SLOT_ROBOT;  // no local rider; slot 1 has no states
        ASSERT_EQ(rider_is_ghost(1), 1);
        const std::vector<uint8_t> past_states = frame();
        const int past_states_triangles = triangles;
        rider_slot_table[0].kind = SLOT_LOCAL;
        EXPECT_EQ(differing_pixels(none, near_local), 0);
        EXPECT_EQ(differing_pixels(none, past_states), 0);
        EXPECT_EQ(near_local_triangles, none_triangles);
        EXPECT_EQ(past_states_triangles, none_triangles);
        // The same rider unfaded is in the view.
        ghost_fade_distance_slider.value = 0;
        EXPECT_GT(differing_pixels(none, frame()), 1000);
        EXPECT_GT(triangles, none_triangles);
        ghost_fade_distance_slider.value = 10;
    }
}

TEST_P(FadedRider, AHalfFadedRidersReflectionsFadeWithIt) {
    place(7.5f);  // half faded
    if (HasFatalFailure()) return;
    // No light: the lit pass draws the rider black, so what the reflections
    // add shows unsaturated.
    for (float *c : {track_lighting.sun_colour, track_lighting.ambient_colour, track_lighting.global_ambient_colour})
        c[0] = c[1] = c[2] = 0;
    auto drawn = [&](int reflections, int fade_distance) {
        render_settings.reflections = reflections;
        ghost_fade_distance_slider.value = fade_distance;
        return frame();
    };
    const std::vector<uint8_t> half_lit = drawn(0, 10), half = drawn(1, 10);
    save(GetParam() ? "ghost_half_reflections_shaders.png" : "ghost_half_reflections_fixed.png");
    const std::vector<uint8_t> opaque_lit = drawn(0, 0), opaque = drawn(1, 0);
    // What the reflections add to the half-faded rider is half what they add
    // to the opaque one, wherever they add clearly.
    std::vector<float> share;
    for (size_t i = 0; i < opaque.size(); i++) {
        const int added = opaque[i] - opaque_lit[i];
        if (added < 40 || opaque[i] == 255 || half[i] == 255) continue;
        share.push_back((float)(half[i] - half_lit[i]) / (float)added);
    }
    ASSERT_GT(share.size(), 200u);
    std::sort(share.begin(), share.end());
    EXPECT_NEAR(share[share.size() / 2], 0.5f, 0.1f);
}

INSTANTIATE_TEST_SUITE_P(FixedAndShaders, FadedRider, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &p) { return p.param ? "Shaders" : "Fixed"; });

TEST_F(RaceView, DirtFliesAmongTheBillboardsAndMarkersOnlyWhenDebugging) {
    start({1});
    bike *b = rider(0);
    float eye[3], o[3][3];
    side_view(0, eye, o);
    roost_params roost = {};
    roost.texture = (int32_t)texture_load("@roost.png");
    roost.size = 0.3f;
    roost.r = 120, roost.g = 90, roost.b = 60, roost.a = 255;
    const dReal *p = dBodyGetPosition(bike_frame_body(b));
    // The track's own billboards (its trees) in this view.
    view(eye, o);
    const int trackside = render_stats.billboards;
    // A sheet of dirt 2 ft in front of the bike, across the view.
    for (int i = 0; i < PARTICLE_POOL_SIZE; i++) {
        float at[3];
        for (int k = 0; k < 3; k++)
            at[k] = (float)p[k] + o[2][k] * 2 + o[0][k] * ((i % 40) * 0.1f - 2) + o[1][k] * ((i / 40) * 0.05f - 1);
        const float v[3] = {0, 1, 0};
        ASSERT_EQ(spawn_particle(at, v, &roost), 1);
    }
    view(eye, o);
    EXPECT_EQ(render_stats.billboards, trackside + PARTICLE_POOL_SIZE);
    EXPECT_LE(render_stats.texture_changes, 40);  // one texture: one bind for all of them
    save("dirt.png");
    particles_reset();
    view(eye, o);
    EXPECT_EQ(render_stats.billboards, trackside);

    // A robot's path drawn as markers, only at debug level 2.
    line_point pt = {(float)p[0], (float)p[1], (float)p[2] + 3, 10, 0};
    for (int i = 0; i < 5; i++, pt.z -= 1.5f) ASSERT_TRUE(growable_array_append(&b->robot_path, &pt));
    const std::vector<uint8_t> before = read_rgb();
    view(eye, o);
    EXPECT_EQ(rvtest::compare_pixels(before, read_rgb(), 0).over_tolerance, 0u);
    draw_debug_level = 2;
    view(eye, o);
    EXPECT_GT(rvtest::compare_pixels(before, read_rgb(), 8).over_tolerance, 100u);
    draw_debug_level = 0;
}

TEST_F(RaceView, TheSunsFlareShowsOverTheSkyNotBehindAStatue) {
    start({1});
    lens_flares_choice.selected = 1;
    growable_array_free(&flares);
    ASSERT_TRUE(growable_array_init(&flares, sizeof(flare)));
    flare sun = {};
    const float sl = std::sqrt(SUN[0] * SUN[0] + SUN[1] * SUN[1] + SUN[2] * SUN[2]);
    for (int k = 0; k < 3; k++) sun.position[k] = SUN[k] / sl;
    sun.directional = 1;
    sun.element_count = 2;
    sun.texture[0] = sun.texture[1] = texture_load("@flare.png");
    sun.size[0] = 0.2f, sun.size[1] = 0.08f;
    sun.placement[1][1] = 0.5f;
    for (int k = 0; k < 3; k++) sun.colour[0][k] = sun.colour[1][k] = 1;
    ASSERT_TRUE(growable_array_append(&flares, &sun));
    flare *f = growable_array_at<flare>(&flares, 0);

    const float eye[3] = {1024, 120, 1024};
    const float at[3] = {eye[0] + sun.position[0], eye[1] + sun.position[1], eye[2] + sun.position[2]};
    float o[3][3];
    aim(eye, at, o);
    view(eye, o);
    EXPECT_EQ(counted.read_backs >= 2, true);
    EXPECT_GT(f->visibility, 0.9f);
    save("flare_over_sky.png");

    // Off: nothing read back, nothing drawn.
    lens_flares_choice.selected = 0;
    counted.read_backs = 0;
    view(eye, o);
    EXPECT_EQ(counted.read_backs, 0);
    lens_flares_choice.selected = 1;

    // Behind the eye: no read-back.
    float back[3][3];
    const float behind[3] = {eye[0] - sun.position[0], eye[1] - sun.position[1], eye[2] - sun.position[2]};
    aim(eye, behind, back);
    counted.read_backs = 0;
    render_world_view(eye, back, 70, -1);
    EXPECT_EQ(counted.read_backs, 0);
    EXPECT_EQ(f->visibility, 0);

    // A barrel between the eye and the sun hides it.
    statue s = {};
    s.model = model_load("@statues/barrel.dm");
    s.texture = texture_load("@statues/barrel.png");
    ASSERT_NE(s.model, nullptr);
    s.x = eye[0] + sun.position[0] * 6;
    s.base_height = eye[1] + sun.position[1] * 6 - 1.5f;
    s.z = eye[2] + sun.position[2] * 6;
    s.orientation[0] = s.orientation[4] = s.orientation[8] = 1;
    const int track_statues = statues.count;  // the track's own, freed with the track
    ASSERT_TRUE(growable_array_append(&statues, &s));
    counted.read_backs = 0;
    view(eye, o);
    EXPECT_GE(counted.read_backs, 1);
    EXPECT_EQ(f->visibility, 0);
    save("flare_behind_statue.png");
    statues.count = track_statues;
    growable_array_free(&flares);
    ASSERT_TRUE(growable_array_init(&flares, sizeof(flare)));
}

TEST_F(RaceView, TheTracksideViewShowsTheLapBox) {
    start({1});
    fonts_load();
    track_camera c = {};
    const dReal *p = dBodyGetPosition(bike_frame_body(rider(0)));
    c.x = (float)p[0] + 40, c.y = (float)p[1] + 10, c.z = (float)p[2] + 30;
    c.fov = 40;
    growable_array_free(&track_cameras);
    ASSERT_TRUE(growable_array_init(&track_cameras, sizeof(track_camera)));
    ASSERT_TRUE(growable_array_append(&track_cameras, &c));
    track_camera_index = track_cameras.count - 1;
    track_camera *cam = growable_array_at<track_camera>(&track_cameras, track_camera_index);
    const float target[3] = {(float)p[0], (float)p[1], (float)p[2]}, still[3] = {0, 0, 0}, controls[9] = {};
    aim_camera_step(cam, controls, target, still, 1, 1);
    race_clock.total_laps = 3;
    render_camera_view();
    for (int i = 0; i < 60; i++) terrain_update_textures(&track_terrain);
    render_camera_view();
    const std::vector<uint8_t> px = read_rgb();
    save("trackside.png");
    // The lap box: green at the top right.
    int green = 0;
    for (int y = H - H / 40 * 3; y < H; y++)
        for (int x = W - W / 8; x < W; x++) {
            const uint8_t *q = &px[((size_t)y * W + x) * 3];
            green += q[1] > 200 && q[0] < 60 && q[2] < 60;
        }
    EXPECT_GT(green, 20);
    // The bike is in the middle of the view.
    int x, y;
    ASSERT_TRUE(project(target, &x, &y));
    EXPECT_NEAR(x, W / 2, W / 10);
    EXPECT_NEAR(y, H / 2, H / 10);
    track_camera_index = -1;
    growable_array_free(&track_cameras);
}

TEST_F(RaceView, TheFirstPersonViewPrintsItsOrientation) {
    start({1});
    print_orientation = 1;
    testing::internal::CaptureStdout();
    render_first_person_view(bike_rider_body(rider(0)), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    print_orientation = 0;
    float t, p[3], x[3], z[3];
    ASSERT_EQ(std::sscanf(out.c_str(), "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f", &t, &p[0], &p[1],
                          &p[2], &x[0], &x[1], &x[2], &z[0], &z[1], &z[2]),
              10)
        << out;
    EXPECT_FLOAT_EQ(t, race_clock.tick / 128.0f);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], view_camera.position[i], 1e-4);
    const dReal *r = dBodyGetRotation(bike_rider_body(rider(0)));
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(x[i], r[4 * i], 1e-5);
        EXPECT_NEAR(z[i], r[4 * i + 2], 1e-5);
    }
    save("first_person.png");
}

// The generated variants dress a bike: red gear, a helmet stored only
// scrambled, red graphics and wheels; the yz125 has its normal and specular
// maps (looked for with shader programs, for a texture named).
TEST_F(RaceView, TheSampleGraphicsVariantsDressABike) {
    ASSERT_TRUE(shaders_init());
    render_settings.shaders_enabled = 1;
    bike *plain = bike_create("yz125", 5, "12", nullptr, nullptr, "@yz125.png", nullptr);
    bike *dressed = bike_create("yz125", 6, "13", "@rider_body-red.png", "@rider_head-green.png", "@yz125-red.png",
                                "@wheels-red.png");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(dressed, nullptr);
    const uint32_t plain_textures[4] = {plain->body_texture, plain->head_texture, plain->bike_texture,
                                        plain->wheels_texture};
    const uint32_t dressed_textures[4] = {dressed->body_texture, dressed->head_texture, dressed->bike_texture,
                                          dressed->wheels_texture};
    for (int k = 0; k < 4; k++) {
        EXPECT_NE(plain_textures[k], 0u) << k;
        EXPECT_NE(dressed_textures[k], 0u) << k;
        EXPECT_NE(plain_textures[k], dressed_textures[k]) << k;
    }
    EXPECT_NE(plain->bike_normal_map, 0u);
    EXPECT_NE(plain->bike_specular_map, 0u);
    EXPECT_NE(dressed->body_normal_map, 0u);  // "rider_body-red_norm.png" beside the red gear
    bike_destroy(plain);
    bike_destroy(dressed);
}

}  // namespace
