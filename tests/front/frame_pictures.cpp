// The race frame keeps its pictures: a busy chase view of the grid (riders,
// statues, boards, a sheet of dirt, the sun's flare over the sky) and a view
// up at the sky over a statue, with and without shader programs, compared
// with pictures kept in tests/front/frame_pictures/ within a small tolerance.
// RV_WRITE_FRAME_PICTURES=1 in the environment writes those pictures afresh.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/view.h"
#include "core/settings.h"
#include "front/particles.h"
#include "front/race_view_fixture.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/image.h"
#include "gfx/model.h"
#include "gfx/png.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "race/objects.h"
#include "race/race.h"
#include "race/race_fixture.h"
#include "race/race_state.h"
#include "race/track_lighting.h"
#include "support/gl_context.h"
#include "support/test_support.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"

namespace {

// Every size in this file follows from these two: the window, the projection, the read-back buffer
// and the kept pictures. Changing either makes kept() reject the stored pictures until they are
// written again.
const int W = 320, H = 180;
// RIDERS must not exceed RIDER_SLOTS, since it indexes the slot list. STATUES make pairs at equal
// distance, and BOARDS make five columns of 12.
const int RIDERS = 12, STATUES = 16, BOARDS = 60;
const float *const SUN = fronttest::SAMPLE_SUN;

// A channel counts as changed beyond this difference; a handful of pixels
// on an edge may land on the other side of it when the drawing order of a
// rasteriser's pieces changes.
const int CHANNEL_TOLERANCE = 24;
// The share is taken of the buffer's byte count, not its pixel count: 320 * 180 * 3 = 172800 bytes
// give a limit of 345.6, so 345 passes and 346 fails.
const double CHANGED_SHARE = 0.002;

std::string picture_path(const std::string &name) {
    return std::string(RV_SOURCE_DIR) + "/tests/front/frame_pictures/" + name;
}

// A test calls build_scene() once, then takes an eye from chase_eye() or sky_eye(), both of which
// read that scene, and hands it to draw() and check(). The member roost outlives build_scene(), as
// the particles spawned with its address are still drawn afterwards.
struct FramePictures : racetest::race_world {
    roost_params roost = {};

    void SetUp() override {
        window_width = W;
        window_height = H;
        window_depth_bits = 24;
        race_world::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // asked for here.
        if (HasFatalFailure()) return;
        fronttest::race_view_settings();
        // Set after race_view_settings(), so this choice stands whatever that call selected.
        lens_flares_choice.selected = 1;
    }
    void TearDown() override {
        particles_reset();
        // The sun is dropped and an empty array left in its place, ready for the next test.
        growable_array_free(&flares);
        ASSERT_TRUE(growable_array_init(&flares, sizeof(flare)));
        // The programs exist only if a shader case was reached; the flag tells, and is cleared so
        // that the next test starts without them.
        if (render_settings.shaders_enabled) shader_programs_destroy();
        render_settings.shaders_enabled = 0;
        app_terrain = nullptr;
        race_world::TearDown();
    }

    bike *local() const { return rider_slot_table[0].bike; }

    // The grid after a second of racing, with statues and boards in front of
    // the leading rider, a sheet of dirt over the grid and the sun.
    void build_scene() {
        int grid[RIDER_SLOTS] = {};
        grid[0] = GRID_HUMAN;
        for (int i = 1; i < RIDERS; i++) grid[i] = GRID_ROBOT;
        ASSERT_EQ(race_reset({.slot_list = grid, .laps = 3}), 1);
        for (int i = 0; i < 64; i++) race_tick();
        set_projection((float)W, (float)H, 70);
        const dReal *p = dBodyGetPosition(bike_frame_body(local()));
        dVector3 f, r;
        // The bike's forward is its local -z and its right is +x; both are turned into world
        // directions, along which everything below is placed.
        dBodyVectorToWorld(bike_frame_body(local()), 0, 0, -1, f);
        dBodyVectorToWorld(bike_frame_body(local()), 1, 0, 0, r);
        const char *models[2][2] = {{"@statues/haybale.dm", "@statues/haybale.png"},
                                    {"@statues/banner.dm", "@statues/banner.png"}};
        for (int i = 0; i < STATUES; i++) {
            statue s = {};
            s.model = model_load(models[i % 2][0]);
            s.texture = texture_load(models[i % 2][1]);
            ASSERT_NE(s.model, nullptr);
            // Even statues stand on the left and odd ones on the right, a pair every 6 units.
            // Statue 0 is 15 ahead and 12 to the left, statue 5 is 27 ahead and 12 to the right.
            const float ahead = 15 + 6 * (i / 2), side = (i % 2 ? 1 : -1) * (12 + (i % 5));
            s.x = (float)(p[0] + f[0] * ahead + r[0] * side);
            s.z = (float)(p[2] + f[2] * ahead + r[2] * side);
            s.base_height = terrain_height(&track_terrain, s.x, s.z);
            s.orientation[0] = s.orientation[4] = s.orientation[8] = 1;
            s.facing_distance = i % 2 ? 64 : 0;
            ASSERT_TRUE(growable_array_append(&statues, &s));
        }
        // Two board pictures, so the boards change texture as they go back.
        const uint32_t board_textures[2] = {texture_load("@statues/banner.png"), texture_load("@statues/haybale.png")};
        for (int i = 0; i < BOARDS; i++) {
            billboard b = {};
            // Board 17 is sixth in the second column: 30 + 5 * 8 = 70 ahead and (1 - 2) * 14 = -14
            // to the side.
            const float ahead = 30 + (i % 12) * 8, side = ((i / 12) - 2) * 14.0f;
            b.x = (float)(p[0] + f[0] * ahead + r[0] * side);
            b.z = (float)(p[2] + f[2] * ahead + r[2] * side);
            b.base_height = terrain_height(&track_terrain, b.x, b.z);
            b.height = 12;
            b.aspect = 0.5f;
            // The picture changes every 7 boards while a column holds 12, so the change falls at
            // different depths from column to column.
            b.texture = board_textures[(i / 7) % 2];
            // The green runs from 160 to 219 and so fits a byte. Every third board gets alpha 160,
            // which puts translucent boards among the opaque ones.
            b.tint[0] = 255, b.tint[1] = (uint8_t)(160 + i), b.tint[2] = 255, b.tint[3] = (uint8_t)(i % 3 ? 255 : 160);
            ASSERT_TRUE(growable_array_append(&billboards, &b));
            // The scratch array grows by two entries for each board appended; keep the two arrays
            // in step when adding boards.
            ASSERT_TRUE(growable_array_append(&billboard_sort_scratch, nullptr));
            ASSERT_TRUE(growable_array_append(&billboard_sort_scratch, nullptr));
        }
        // Flares already present after the reset are discarded, leaving the sun as the only one.
        growable_array_free(&flares);
        ASSERT_TRUE(growable_array_init(&flares, sizeof(flare)));
        flare sun = {};
        const float l = std::sqrt(SUN[0] * SUN[0] + SUN[1] * SUN[1] + SUN[2] * SUN[2]);
        for (int k = 0; k < 3; k++) sun.position[k] = SUN[k] / l;
        sun.directional = 1;
        sun.element_count = 3;
        for (int e = 0; e < 3; e++) {
            sun.texture[e] = texture_load("@flare.png");
            sun.size[e] = 0.1f * (e + 1);
            // The three elements get 1, 0.4 and -0.2 here.
            sun.placement[e][1] = 1 - 0.6f * e;
            sun.colour[e][0] = sun.colour[e][1] = sun.colour[e][2] = 1;
        }
        ASSERT_TRUE(growable_array_append(&flares, &sun));
        roost.texture = (int32_t)texture_load("@roost.png");
        roost.size = 0.3f;
        roost.grow = 4;
        roost.r = 120, roost.g = 90, roost.b = 60, roost.a = 255;
        particles_reset();
        for (int i = 0; i < PARTICLE_POOL_SIZE; i++) {
            // The offsets spread without random numbers, so each run draws the same sheet.
            // Particle 53 lies at x = 3 * 0.4 - 10 = -8.8, y = 0.05 and z = (371 % 40) * 0.5 - 10
            // = -4.5 from the bike.
            const float at[3] = {(float)p[0] + (i % 50) * 0.4f - 10, (float)p[1] + (i / 50) * 0.05f,
                                 (float)p[2] + ((i * 7) % 40) * 0.5f - 10};
            const float v[3] = {0, 4, 0};
            spawn_particle(at, v, &roost);
        }
    }

    void chase_eye(float eye[3], float o[3][3]) const {
        const dReal *p = dBodyGetPosition(bike_frame_body(local()));
        dVector3 f;
        dBodyVectorToWorld(bike_frame_body(local()), 0, 0, -1, f);
        const float target[3] = {(float)p[0], (float)p[1], (float)p[2]};
        const float forward[3] = {(float)f[0], (float)f[1], (float)f[2]}, still[3] = {0, 0, 0};
        chase_camera_compute(1, target, forward, still, &track_terrain, eye, o);
    }

    // Up at the sky past the first statue, the ground's edge low in the view.
    void sky_eye(float eye[3], float o[3][3]) const {
        const statue *s = growable_array_at<statue>(&statues, 0);
        const float at[3] = {s->x, s->base_height + 6, s->z};
        for (int k = 0; k < 3; k++) eye[k] = at[k];
        eye[1] = s->base_height + 2;
        // Stepping back from the statue against the sun's horizontal direction puts the sun on the
        // far side of it, and aiming from 2 up to 6 above the ground tilts the view upward.
        eye[0] -= 12 * SUN[0];
        eye[2] -= 12 * SUN[2];
        fronttest::aim_view(eye, at, o);
    }

    // Draws until the ground's texture cache has composed what is near.
    static std::vector<uint8_t> draw(const float eye[3], const float o[3][3]) {
        for (int i = 0; i < 4; i++) {
            render_world_view(eye, o, 70, -1);
            for (int k = 0; k < 200; k++) terrain_update_textures(&track_terrain);
        }
        render_world_view(eye, o, 70, -1);
        glFinish();
        std::vector<uint8_t> px((size_t)W * H * 3);
        // Rows are packed without padding, as the buffer's size assumes; the default alignment of
        // 4 would pad rows at widths whose byte count is not a multiple of 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }

    // The kept picture, bottom row first like a read-back; empty when missing.
    static std::vector<uint8_t> kept(const std::string &name) {
        uint8_t *pixels = nullptr;
        int w = 0, h = 0, bpp = 0;
        char *info = nullptr;
        if (!read_png_with_info(picture_path(name).c_str(), IMAGE_TEXTURE_MAX_AREA, &pixels, &w, &h, &bpp, &info))
            return {};
        free(info);
        std::vector<uint8_t> rgb;
        // A picture of another size or pixel format also gives an empty result, which check()
        // reports as a missing one.
        if (w == W && h == H && (bpp == 3 || bpp == 4)) {
            rgb.resize((size_t)W * H * 3);
            // The file's top row, y = 0, goes to row 179 of the result; a fourth channel is
            // dropped.
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    for (int c = 0; c < 3; c++)
                        rgb[((size_t)(H - 1 - y) * W + x) * 3 + c] = pixels[((size_t)y * W + x) * bpp + c];
        }
        free(pixels);
        return rgb;
    }

    static void check(const std::string &name, const std::vector<uint8_t> &drawn) {
        SCOPED_TRACE(name);
        // Written before any comparison, so a failing run still leaves its picture to look at.
        EXPECT_TRUE(write_png_rgb8(rvtest::render_output_path(name).c_str(), drawn.data(), W, H));
        // The variable only has to exist, whatever its value; the comparison and the colour count
        // below are then skipped.
        if (getenv("RV_WRITE_FRAME_PICTURES")) {
            ASSERT_TRUE(write_png_rgb8(picture_path(name).c_str(), drawn.data(), W, H));
            return;
        }
        const std::vector<uint8_t> want = kept(name);
        // Stops here on unequal sizes, so the comparison gets two buffers of the same length.
        ASSERT_EQ(want.size(), drawn.size()) << "no kept picture " << picture_path(name);
        const rvtest::pixel_diff d = rvtest::compare_pixels(want, drawn, CHANNEL_TOLERANCE);
        EXPECT_LE((double)d.over_tolerance, CHANGED_SHARE * (double)drawn.size())
            << "largest channel difference " << d.max_delta << "; drawn: " << rvtest::render_output_path(name);
        // Not a blank or uniform frame that happens to match a blank picture.
        EXPECT_GT(rvtest::distinct_colours(drawn), 200u);
    }
};

TEST_F(FramePictures, TheRaceFrameLooksAsBefore) {
    build_scene();
    if (HasFatalFailure()) return;
    ASSERT_GT(particles_active_count(), 1000);
    struct view_case {
        const char *name;
        int shaders;
        bool sky;
    };
    // The cases without shaders come first because the loop turns shaders on but not off again.
    const view_case cases[] = {
        {"chase_fixed.png", 0, false},
        {"sky_fixed.png", 0, true},
        {"chase_shaders.png", 1, false},
        {"sky_shaders.png", 1, true},
    };
    for (const view_case &c : cases) {
        // Runs for the third case only; the fourth finds the flag already set.
        if (c.shaders && !render_settings.shaders_enabled) {
            ASSERT_TRUE(shaders_init());
            render_settings.shaders_enabled = 1;
        }
        float eye[3], o[3][3];
        if (c.sky)
            sky_eye(eye, o);
        else
            chase_eye(eye, o);
        // A fatal failure inside check() ends only that call, so the remaining views are still
        // drawn and compared.
        check(c.name, draw(eye, o));
    }
}

}  // namespace
