// The world views drawn offscreen on the sample track with a bike standing
// on its start straight: the projection's extents, the ground under the
// camera, the bike where each camera puts it, the own helmet kept out of the
// first-person view and the statistics counted per view.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/view.h"
#include "core/settings.h"
#include "front/camera.h"
#include "front/front.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/glprobe.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "race/objects.h"
#include "race/race_state.h"
#include "race/track_cameras.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "terrain/span.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain/texcache.h"
#include "vehicle/bike.h"
#include "vehicle/shape.h"
#include "vehicle/world.h"

namespace {

const int W = 320, H = 240;
const float bike_x = 600.0f, bike_z = 1500.0f;  // on the start straight

struct WorldView : ::testing::Test {
    rvtest::temp_dir home;
    rvtest::gl_context *gl = nullptr;
    bike *b = nullptr;

    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        gl = new rvtest::gl_context(W, H);
        ASSERT_TRUE(gl->ok()) << gl->error;
        gl_probe();
        mmx_enabled = 1;
        render_settings.ground_texture_size = 64;
        render_settings.ground_texture_detail = 1;
        render_settings.ground_mipmaps = 1;
        render_settings.detail = 0.125f / 70.0f;
        render_settings.lod_scale = 1;
        track_lighting = default_track_lighting;
        ASSERT_EQ(terrain_load(&track_terrain, "@rabbithill", 1), 1);
        app_terrain = &track_terrain;

        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -sim_gravity, 0);
        contact_group = dJointGroupCreate(0);
        b = bike_create("yz125", 0, "7", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        bike_stand_on_ground(b, bike_x, bike_z, 0);
        for (auto &slot : rider_slot_table) slot = {nullptr, SLOT_REMOTE};
        set_projection((float)W, (float)H, 70);
    }
    void TearDown() override {
        for (auto &slot : rider_slot_table) slot = {nullptr, SLOT_REMOTE};
        if (b) bike_destroy(b);
        shape_cache_free();
        if (contact_group) dJointGroupDestroy(contact_group);
        if (ode_world) dWorldDestroy(ode_world);
        contact_group = nullptr;
        ode_world = nullptr;
        dCloseODE();
        app_terrain = nullptr;
        terrain_free(&track_terrain);
        if (render_settings.shaders_enabled) shader_programs_destroy();
        render_settings.shaders_enabled = 0;
        delete gl;
    }

    const dReal *frame_position() const { return dBodyGetPosition(bike_frame_body(b)); }

    // Draws a view a few times over first so the ground cache has composed
    // every texture near the camera, then the picture.
    template <typename Draw>
    std::vector<uint8_t> picture(Draw draw, bool with_bike) {
        rider_slot_table[0] = {with_bike ? b : nullptr, SLOT_ROBOT};  // a robot is never a ghost
        draw();
        for (int i = 0; i < 120; i++) terrain_update_textures(&track_terrain);
        draw();
        glFinish();
        rider_slot_table[0] = {nullptr, SLOT_REMOTE};
        return gl->read_pixels_rgb();
    }

    // Where the with- and without-bike pictures differ.
    static bool difference_box(const std::vector<uint8_t> &a, const std::vector<uint8_t> &c, int box[4]) {
        std::vector<uint8_t> mask(a.size(), 0);
        for (size_t i = 0; i + 2 < a.size(); i += 3)
            if (std::abs(a[i] - c[i]) + std::abs(a[i + 1] - c[i + 1]) + std::abs(a[i + 2] - c[i + 2]) > 24)
                mask[i] = mask[i + 1] = mask[i + 2] = 255;
        const uint8_t black[3] = {0, 0, 0};
        return rvtest::content_box(mask, W, H, black, 0, box);
    }
};

TEST(Projection, ExtentsFollowTheWidestFourByThreeView) {
    rvtest::gl_context gl(64, 64);
    ASSERT_TRUE(gl.ok()) << gl.error;
    struct {
        float w, h, fov, hx, hy;
    } cases[] = {
        {1920, 1080, 90, 1.333333f, 0.75f},  // wider than 4:3: the height keeps 3/4 of the width at 4:3
        {1280, 1024, 90, 1.0f, 0.8f},        // narrower: the width spans the field of view
        {800, 600, 90, 1.0f, 0.75f},
        {800, 600, 60, 0.577350f, 0.433013f},
    };
    for (const auto &c : cases) {
        set_projection(c.w, c.h, c.fov);
        EXPECT_NEAR(view_extent[0], c.hx, 1e-4) << c.w << "x" << c.h << " fov " << c.fov;
        EXPECT_NEAR(view_extent[1], c.hy, 1e-4) << c.w << "x" << c.h << " fov " << c.fov;
        // A point at the extents one foot ahead lands on the corner of the view.
        float p[16];
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        const float x = c.hx, y = c.hy, z = -1;
        const float cx = p[0] * x + p[8] * z, cy = p[5] * y + p[9] * z, cw = p[11] * z + p[15];
        EXPECT_NEAR(cx / cw, 1.0f, 1e-4);
        EXPECT_NEAR(cy / cw, 1.0f, 1e-4);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], (int)c.w);
        EXPECT_EQ(viewport[3], (int)c.h);
    }
}

// The tests of one process share the context: one made at another size
// before draws and reads back the whole picture at the new size.
TEST(Projection, AContextOfAnotherSizeDrawsItsWholePicture) {
    for (int size : {64, W}) {
        rvtest::gl_context gl(size, size * H / W);
        ASSERT_TRUE(gl.ok()) << gl.error;
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        std::vector<uint8_t> rgb = gl.read_pixels_rgb();
        ASSERT_EQ(rgb.size(), (size_t)size * (size * H / W) * 3);
        EXPECT_EQ(rgb[rgb.size() - 3], 255) << size;  // the top right corner is drawn
        EXPECT_EQ(rvtest::distinct_colours(rgb), 1u) << size;
    }
}

// Each camera aimed at the bike shows it in the middle of the picture and
// leaves the rest of the ground as it was; aimed away, it shows no bike.
TEST_F(WorldView, CamerasShowTheBikeWhereTheyAim) {
    for (int shaders : {0, 1}) {
        if (shaders) {
            ASSERT_TRUE(shaders_init());
            render_settings.shaders_enabled = 1;
        }
        const dReal *p = frame_position();
        const float target[3] = {(float)p[0], (float)p[1], (float)p[2]};
        struct {
            const char *name;
            float dx, dy, dz;  // free camera: where it stands from the bike
            bool at_bike;
        } cases[] = {
            {"chase", 0, 0, 0, true},
            {"free, from the side and above", 18, 6, 4, true},
            {"free, from ahead", -3, 3, -16, true},
            {"free, looking away", 18, 6, 4, false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (shaders ? ", shader programs" : ", fixed function"));
            auto draw = [&] {
                if (c.dx == 0 && c.dz == 0) {
                    const float forward[3] = {-1, 0, 0}, still[3] = {0, 0, 0};
                    float eye[3], o[3][3];
                    spectator_yaw = 0;
                    chase_camera_compute(0, target, forward, still, &track_terrain, eye, o);
                    render_world_view(eye, o, 70, -1);
                    return;
                }
                free_camera = {target[0] + c.dx, target[1] + c.dy, target[2] + c.dz, 0, 0, 0, 0, 70, 0};
                float h = std::sqrt(c.dx * c.dx + c.dz * c.dz);
                free_camera.yaw = std::atan2(-c.dx, -c.dz) + (c.at_bike ? 0.0f : 3.14159265f);
                free_camera.pitch = c.at_bike ? std::atan2(-c.dy, h) : -0.3f;
                track_camera_index = -1;
                render_camera_view();
            };
            std::vector<uint8_t> ground = picture(draw, false);
            std::vector<uint8_t> scene = picture(draw, true);
            EXPECT_GT(rvtest::distinct_colours(ground), 50u);  // the ground is drawn, not a cleared screen
            // The lower half is ground, not the cleared sky.
            const uint8_t sky[3] = {ground[(H - 1) * W * 3], ground[(H - 1) * W * 3 + 1], ground[(H - 1) * W * 3 + 2]};
            int lower_sky = 0;
            for (int y = 0; y < H / 2; y++)
                for (int x = 0; x < W; x++) lower_sky += std::memcmp(&ground[(y * W + x) * 3], sky, 3) == 0;
            EXPECT_LT(lower_sky, W * H / 20);
            int box[4];
            bool differs = difference_box(ground, scene, box);
            if (!c.at_bike) {
                EXPECT_FALSE(differs) << "box " << box[0] << "," << box[1] << " .. " << box[2] << "," << box[3];
                continue;
            }
            ASSERT_TRUE(differs);
            EXPECT_LE(box[0], W / 2);
            EXPECT_GE(box[2], W / 2);
            EXPECT_LE(box[1], H / 2);
            EXPECT_GE(box[3], H / 2);
            EXPECT_GT((box[2] - box[0]) * (box[3] - box[1]), W * H / 200);  // more than a speck
            EXPECT_LT((box[2] - box[0]) * (box[3] - box[1]), W * H / 2);    // the bike, not the whole view
            if (c.dx == 0 && !shaders) gl->save_png(rvtest::render_output_path("world_view_chase.png"));
        }
    }
}

// From its own helmet the rider sees the ground ahead over the bars: no
// helmet or rider in the way, and nothing of the bike above the middle.
TEST_F(WorldView, FirstPersonLeavesOutTheOwnHelmet) {
    view_camera = {};
    auto first_person = [&] { render_first_person_view(bike_rider_body(b), 0); };
    rider_slot_table[0].bike = b;
    std::vector<uint8_t> own = picture(first_person, true);
    gl->save_png(rvtest::render_output_path("world_view_first_person.png"));
    // The same eye with no bike anywhere.
    float eye[3], o[3][3];
    std::memcpy(eye, view_camera.position, sizeof eye);
    std::memcpy(o, view_camera.orientation, sizeof o);
    const dReal *p = frame_position();
    EXPECT_NEAR(eye[0], p[0], 2.0);
    EXPECT_GT(eye[1], p[1]);
    std::vector<uint8_t> empty = picture([&] { render_world_view(eye, o, (float)fov_slider.value, -1); }, false);
    int box[4];
    if (difference_box(own, empty, box)) {
        EXPECT_LE(box[3], H / 2) << "the bike reaches row " << box[3];
    }
    EXPECT_GT(rvtest::distinct_colours(own), 50u);
}

// The counters start again with every view: two views of the same scene
// count the same, and the bike adds to them.
TEST_F(WorldView, StatisticsCountEachView) {
    const dReal *p = frame_position();
    const float eye[3] = {(float)p[0], (float)p[1] + 5, (float)p[2] + 12};
    const float o[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    rider_slot_table[0] = {b, SLOT_ROBOT};  // a ghost would be faded out and drawn in no pass
    render_world_view(eye, o, 70, -1);
    const render_stats_t first = render_stats;
    render_world_view(eye, o, 70, -1);
    EXPECT_GT(first.triangles, 0);
    EXPECT_EQ(render_stats.triangles, first.triangles);
    EXPECT_EQ(render_stats.vertices, first.vertices);
    rider_slot_table[0].bike = nullptr;
    render_world_view(eye, o, 70, -1);
    EXPECT_EQ(render_stats.triangles, 0);
    // The terrain was given the view.
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(track_terrain.camera_pos[k], eye[k]);
    EXPECT_FLOAT_EQ(track_terrain.view_dir[2], -1.0f);
}

// ---- The view's pure parts ---------------------------------------------------

billboard board(float x, float z, float height, uint32_t texture, float aspect = 1, uint8_t alpha = 255) {
    billboard b = {};
    b.x = x;
    b.z = z;
    b.height = height;
    b.aspect = aspect;
    b.texture = texture;
    b.tint[0] = b.tint[1] = b.tint[2] = 255;
    b.tint[3] = alpha;
    return b;
}

// Sorted indexes up to the -1 that ends them.
std::vector<int> sorted(const int32_t *scratch) {
    std::vector<int> out;
    for (int i = 0; scratch[i] != -1; i++) out.push_back(scratch[i]);
    return out;
}

TEST(BillboardSort, KeysAreClampedAndTheEyePlaneIsNotDrawn) {
    EXPECT_EQ(billboard_key(0), 1 << 24);
    EXPECT_EQ(billboard_key(1), (1 << 24) + 1024);
    EXPECT_EQ(billboard_key(-0.5f / 1024), (1 << 24) - 1);
    EXPECT_EQ(billboard_key(-16384), 0);
    EXPECT_EQ(billboard_key(-20000), 0);  // beyond 16384 ft the key stays at 0, never negative
    EXPECT_EQ(billboard_key(3e9f), 2147483647);
    EXPECT_EQ(billboard_key(NAN), 0);

    // Looking along -z from z = 0: boards at negative z are in front.
    const float back[3] = {0, 0, 1}, eye[3] = {0, 0, 0};
    std::vector<billboard> list(PARTICLE_BILLBOARDS + 4);
    for (auto &b : list) b = board(0, 0, 1, 0);              // no texture: never drawn
    list[PARTICLE_BILLBOARDS + 0] = board(0, 0, 2, 5);       // on the eye plane
    list[PARTICLE_BILLBOARDS + 1] = board(0, -10, 2, 5);     // in front
    list[PARTICLE_BILLBOARDS + 2] = board(0, 10, 2, 5);      // behind
    list[PARTICLE_BILLBOARDS + 3] = board(0, -30000, 2, 5);  // far beyond the key range, still sorted first
    std::vector<int32_t> scratch(2 * list.size());
    EXPECT_EQ(billboard_select_sort(list.data(), (int)list.size(), back, eye, scratch.data()), 2);
    EXPECT_EQ(sorted(scratch.data()), (std::vector<int>{PARTICLE_BILLBOARDS + 3, PARTICLE_BILLBOARDS + 1}));
}

TEST(BillboardSort, FarthestFirstEqualKeysInListOrderAndParticlesBySize) {
    const float back[3] = {0, 0, 1}, eye[3] = {0, 0, 100};
    // Particles (the first 2000) sort as if nearer by their width; a faded one is skipped.
    std::vector<billboard> list(PARTICLE_BILLBOARDS + 5);
    for (auto &b : list) b = board(0, 0, 1, 0);
    list[0] = board(0, 99.5f, 1, 7);                     // half a foot ahead, a foot wide: behind the eye plane
    list[1] = board(0, 50, 2, 7);                        // key as z = 52
    list[2] = board(0, 40, 2, 7, 1, 0);                  // alpha 0: not drawn, though it keeps flying
    list[PARTICLE_BILLBOARDS + 0] = board(0, 52, 9, 3);  // same key as particle 1
    list[PARTICLE_BILLBOARDS + 1] = board(0, 20, 1, 3);
    list[PARTICLE_BILLBOARDS + 2] = board(0, 52, 1, 4);  // same key again, later in the list
    list[PARTICLE_BILLBOARDS + 3] = board(0, 90, 1, 4);
    list[PARTICLE_BILLBOARDS + 4] = board(0, 20, 1, 4);  // same key as +1
    std::vector<int32_t> scratch(2 * list.size());
    const int kept = billboard_select_sort(list.data(), (int)list.size(), back, eye, scratch.data());
    EXPECT_EQ(kept, 6);
    EXPECT_EQ(sorted(scratch.data()),
              (std::vector<int>{PARTICLE_BILLBOARDS + 1, PARTICLE_BILLBOARDS + 4, 1, PARTICLE_BILLBOARDS + 0,
                                PARTICLE_BILLBOARDS + 2, PARTICLE_BILLBOARDS + 3}));
    // Keys spanning all four bytes sort right.
    std::vector<billboard> wide(2003);
    for (auto &b : wide) b = board(0, 0, 1, 0);
    const float zs[3] = {-8000.0f, 99.99f, -1.0f};
    for (int i = 0; i < 3; i++) wide[2000 + i] = board(0, zs[i], 1, 1);
    std::vector<int32_t> s2(2 * wide.size());
    billboard_select_sort(wide.data(), (int)wide.size(), back, eye, s2.data());
    EXPECT_EQ(sorted(s2.data()), (std::vector<int>{2000, 2002, 2001}));
}

TEST(BillboardSort, ReorderMovesSameTexturesTogetherOnlyPastBoardsThatDontOverlap) {
    const float back[3] = {0, 0, 1}, eye[3] = {0, 0, 0};
    struct {
        const char *name;
        float middle_x;  // where the board of the other texture stands
        int lookahead;
        const float *back;
        std::vector<int> order;
    } cases[] = {
        {"apart on screen", 30, 8, back, {0, 2, 1}},
        {"overlapping", 0.5f, 8, back, {0, 1, 2}},
        {"lookahead 1", 30, 1, back, {0, 1, 2}},
        {"lookahead 2 sees only the next", 30, 2, back, {0, 1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A (texture 1) far, B (texture 2) between, A again nearer; all 4 ft wide.
        billboard list[3] = {board(0, -50, 4, 1), board(c.middle_x, -40, 4, 2), board(0, -30, 4, 1)};
        int32_t order[4] = {0, 1, 2, -1};
        billboard_reorder(order, list, c.back, eye, c.lookahead);
        EXPECT_EQ(sorted(order), c.order);
    }
    // Looking straight down the boards have no width and nothing moves.
    const float down[3] = {0, 1, 0};
    billboard list[3] = {board(0, -50, 4, 1), board(30, -40, 4, 2), board(0, -30, 4, 1)};
    int32_t order[4] = {0, 1, 2, -1};
    billboard_reorder(order, list, down, eye, 8);
    EXPECT_EQ(sorted(order), (std::vector<int>{0, 1, 2}));
}

TEST(GhostAlpha, FadesFromHalfTheDistanceToTheWhole) {
    struct {
        float d, alpha;
    } cases[] = {{0, 0}, {4, 0}, {5, 0}, {7.5f, 0.5f}, {10, 1}, {25, 1}};
    for (const auto &c : cases) EXPECT_FLOAT_EQ(ghost_alpha(c.d, 10), c.alpha) << c.d;
    EXPECT_FLOAT_EQ(ghost_alpha(3, 0), 1);  // a fade distance of 0: no fading, no division by zero
}

TEST(Sky, TheCubeFitsInsideTheFarPlane) {
    EXPECT_FLOAT_EQ(sky_half_size(5000), 2886);
    const float s = sky_half_size(1000);
    EXPECT_LT(s * std::sqrt(3.0f), 1000.0f);
    EXPECT_GT(s * std::sqrt(3.0f), 990.0f);
}

}  // namespace

// A bike is left out only when all of it is out of the view: seen from its
// side, with its frame just past the view's edge its wheel still shows;
// turned well away, or with the bike behind, nothing of it is drawn.
TEST_F(WorldView, ABikeIsLeftOutOnlyWhenWhollyOutOfView) {
    const dReal *p = frame_position();
    const float eye[3] = {(float)p[0] + 12, (float)p[1] + 1, (float)p[2]};
    const float edge = std::atan(view_extent[0]);
    struct view_case {
        const char *what;
        float turn;  // radians from looking straight at the frame
        bool shows;
    } cases[] = {
        {"straight at it", 0, true},
        {"the frame just past the edge", edge + 0.06f, true},
        {"turned well away", edge + 0.9f, false},
        {"behind the eye", 3.14159265f, false},
    };
    for (const view_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Looking along -x turned by c.turn about the vertical.
        const float back[3] = {std::cos(c.turn), 0, -std::sin(c.turn)};
        const float o[3][3] = {{back[2], 0, -back[0]}, {0, 1, 0}, {back[0], back[1], back[2]}};
        auto draw = [&] { render_world_view(eye, o, 70, -1); };
        const std::vector<uint8_t> without = picture(draw, false);
        const std::vector<uint8_t> with = picture(draw, true);
        const size_t changed = rvtest::compare_pixels(without, with, 24).over_tolerance;
        if (c.shows) {
            EXPECT_GT(changed, 20u);
            EXPECT_GT(render_stats.triangles, 0);
        } else {
            EXPECT_EQ(changed, 0u);
            EXPECT_EQ(render_stats.triangles, 0);
        }
    }
}
