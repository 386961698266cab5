// The HUD and the text overlay drawn on real Mesa offscreen over a race on
// the sample track: the instruments of the viewed bike in their corners, the
// lean band turning red past the warning angle, the frame-rate line from
// the slowest frame since the last overlay, the ping line online and the
// render statistics of the view drawn last.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frameloop.h"
#include "core/util.h"
#include "front/front.h"
#include "front/hud.h"
#include "front/menu_fixture.h"
#include "front/world_view.h"
#include "gfx/font.h"
#include "gfx/png.h"
#include "gfx/scene.h"
#include "net/net.h"
#include "net/protocol.h"
#include "net/socket.h"
#include "race/race.h"
#include "race/race_state.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

using menutest::menu_world;

namespace {

struct hud_draw : menu_world {
    void clear() {
        drawable_width = width;
        drawable_height = height;
        set_projection((float)width, (float)height, 90);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    int lit(int x, int y) {
        std::vector<uint8_t> p = pixel(x, y);
        return p[0] + p[1] + p[2];
    }
    // The window pixel at angle a (0 up, pi/2 right) and radius r of the lean band.
    std::vector<uint8_t> band_pixel(float a, float r) {
        float scale = 0.93361005f * height / 2;
        return pixel((int)(width / 2 + r * scale * std::sin(a)), (int)(height / 2 - r * scale * std::cos(a)));
    }
};

int glyphs;
void count(int n, const float *, const float *, const uint32_t *, const float *) { glyphs += n; }

}  // namespace

TEST_F(hud_draw, InstrumentsAreDrawnForTheViewedBikeOnly) {
    ASSERT_EQ(reset({GRID_HUMAN}), 1);
    clear();
    draw_race_hud(1);  // no bike there: no tachometer, no pit board
    glFinish();
    EXPECT_EQ(lit(width - 40, height - 40), 0);
    EXPECT_EQ(lit(40, height - 40), 0);
    clear();
    draw_race_hud(0);
    glFinish();
    EXPECT_GT(lit(width - 40, height - 40), 0);  // the dial
    EXPECT_GT(lit(60, height - 60), 0);          // the board
    EXPECT_EQ(lit(width / 2, 10), 0);            // nothing at the top centre
}

TEST_F(hud_draw, TheLeanBandTurnsRedPastTheWarningAngle) {
    ASSERT_EQ(reset({GRID_HUMAN}), 1);
    bike *b = rider_slot_table[0].bike;
    const dReal *p = dBodyGetPosition(bike_frame_body(b));
    float x = (float)p[0], y = (float)p[1], z = (float)p[2];
    auto reddest = [&](float lean) {
        // Tilt the bike about its own position along the travel axis.
        bike_translate(b, -x, -y, -z);
        bike_rotate(b, 0, 0, 1, lean);
        bike_translate(b, x, y, z);
        clear();
        draw_lean_indicator(b);
        glFinish();
        int red = 0;
        for (float side : {-1.0f, 1.0f}) {
            std::vector<uint8_t> c = band_pixel(side * (3.14159265f / 2 - 0.25f), 0.9f);
            if (c[0] > red) red = c[0];
        }
        bike_translate(b, -x, -y, -z);
        bike_rotate(b, 0, 0, 1, -lean);
        bike_translate(b, x, y, z);
        return red;
    };
    EXPECT_GT(reddest(0.7f), 20);
    EXPECT_EQ(reddest(0.6f), 0);
    EXPECT_GT(reddest(-0.7f), 20);
}

TEST_F(hud_draw, FrameRateComesFromTheSlowestFrameAndResets) {
    console_clear();
    overlay_options = {1, 0, 0, 0};
    text_batch_observer = count;
    clear();
    frame_step_max = 0.05;  // "FPS - 20"
    frame_step_min = 0.01;
    glyphs = 0;
    draw_results_table(0);
    int twenty = glyphs;
    EXPECT_EQ(frame_step_max, 0);
    EXPECT_EQ(frame_step_min, 1.0);
    glyphs = 0;
    draw_results_table(0);          // no frame since: "FPS - 0"
    EXPECT_EQ(twenty - glyphs, 2);  // one digit fewer, with its shadow
    text_batch_observer = nullptr;
    overlay_options = {0, 0, 0, 1};
}

TEST_F(hud_draw, PingLineShowsTheOwnPingOnlyOnlineWithARiderSlot) {
    console_clear();
    overlay_options = {0, 0, 0, 1};
    text_batch_observer = count;
    auto drawn = [&] {
        clear();
        glyphs = 0;
        draw_results_table(0);
        return glyphs;
    };
    EXPECT_EQ(drawn(), 0);  // offline
    net_client.socket = udp_open();
    ASSERT_GE(net_client.socket, 0);
    net_client.own_slot = 3;
    net_client.server_tick = race_clock.tick;
    net_rider_timing[3].ping = 16;  // "Ping - 125ms (0ms offset)"
    int three_digits = drawn();
    EXPECT_GT(three_digits, 0);
    net_rider_timing[3].ping = 1;          // "Ping - 7ms (0ms offset)"
    EXPECT_EQ(three_digits - drawn(), 4);  // two digits fewer, with their shadows
    net_rider_timing[3].ping = 0;
    net_client.own_slot = NET_NO_SLOT;  // not yet given a slot
    EXPECT_EQ(drawn(), 0);
    overlay_options.draw_ping = 0;
    net_client.own_slot = 3;
    EXPECT_EQ(drawn(), 0);
    text_batch_observer = nullptr;
    overlay_options = {0, 0, 0, 1};
    net_reset();
}

namespace {

// Pixels of row y (from the top) between x0 and x1 whose grey level lies
// within 4 of `grey`.
int pixels_of_grey(const std::vector<uint8_t> &rgb, int width, int height, int y, int x0, int x1, int grey) {
    int n = 0;
    const uint8_t *row = &rgb[(size_t)(height - 1 - y) * width * 3];
    for (int x = x0; x < x1; x++) {
        const uint8_t *p = row + 3 * x;
        if (std::abs(p[0] - grey) <= 4 && std::abs(p[1] - grey) <= 4 && std::abs(p[2] - grey) <= 4) n++;
    }
    return n;
}

}  // namespace

// The game keeps face culling on from its start-up and the world view leaves
// it on; the map's square, the results' title bar and their row bands are
// wound either way and must all reach the screen over a mid-grey frame.
TEST_F(hud_draw, TheMapTitleBarAndRowBandsAreOnScreenWithCullingOn) {
    ASSERT_EQ(reset({GRID_HUMAN, GRID_ROBOT, GRID_ROBOT}), 1);
    ASSERT_EQ(race_state.live_count, 3);
    viewed_slot = 0;
    console_clear();
    overlay_options = {0, 0, 0, 0};
    auto frame = [&](auto draw) {
        drawable_width = width;
        drawable_height = height;
        set_projection((float)width, (float)height, 90);
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_CULL_FACE);
        draw();
        glFinish();
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << "the overlay puts the culling state back";
        std::vector<uint8_t> rgb((size_t)width * height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    };

    // The map fills the top-right square of 0.4668 half-heights: away from the
    // rider marks it is the map's picture (no grey of the frame left).
    std::vector<uint8_t> hud = frame([] { draw_race_hud(0); });
    const int side = (int)(0.466805f * (float)height / 2);
    int background = 0;
    for (int y = 2; y < side - 2; y++)
        background += pixels_of_grey(hud, width, height, y, width - side + 2, width - 2, 128);
    EXPECT_EQ(background, 0);
    // The map's corner, inside the picture (the bank round the field), is
    // far from the frame's grey.
    std::vector<uint8_t> corner = pixel(width - 4, 4);
    int off_grey = 0;
    for (int k = 0; k < 3; k++) off_grey = std::max(off_grey, std::abs(corner[k] - 128));
    EXPECT_GT(off_grey, 20);

    // Every rider finished: unofficial results, three rows; the title bar is
    // black at a quarter (128 -> 96), the second row's band white at a
    // quarter (128 -> 159). Both are sampled left of the text.
    for (int i = 0; i < 3; i++) rider_slot_table[i].bike->finished = 1;
    std::vector<uint8_t> table = frame([] { draw_results_table(0); });
    const float line = (float)height / 50;  // one line of the 50-line overlay, pixels
    auto row_y = [&](float lines_below_top) { return (int)(lines_below_top * line); };
    // Title bar from 0.25 to 1.75 lines below the top, the second row's band
    // from 3.25 to 4.25; the first column's text starts right of 2.5 lines.
    const int x0 = (int)(0.5f * line), x1 = (int)(0.9f * line) + 1;
    EXPECT_GE(pixels_of_grey(table, width, height, row_y(1.0f), x0, x1, 96), x1 - x0 - 1);
    EXPECT_GE(pixels_of_grey(table, width, height, row_y(3.75f), x0, x1, 159), x1 - x0 - 1);
    // The first row has no band.
    EXPECT_EQ(pixels_of_grey(table, width, height, row_y(2.75f), x0, x1, 159), 0);
    for (int i = 0; i < 3; i++) rider_slot_table[i].bike->finished = 0;
    overlay_options = {0, 0, 0, 1};
}

TEST_F(hud_draw, RenderStatisticsShowTheViewsCountsAndTheirMaxima) {
    console_clear();
    overlay_options = {0, 0, 1, 0};
    text_batch_observer = count;
    terrain *ground = app_terrain ? app_terrain : &track_terrain;
    struct frame_counts {
        int ground, models, billboards, decals, texture_changes, shader_changes;
    };
    auto draw = [&](const frame_counts &c) {
        ground->ground_triangles = c.ground;
        ground->decals_drawn = c.decals;
        render_stats = {};
        render_stats.triangles = c.models;
        render_stats.billboards = c.billboards;
        render_stats.texture_changes = c.texture_changes;
        render_stats.shader_changes = c.shader_changes;
        clear();
        glyphs = 0;
        draw_results_table(0);
        return glyphs;
    };
    render_stats_max = {};
    const int zeros = draw({0, 0, 0, 0, 0, 0});
    // 670 billboards and 56 texture changes: "670 max=670" and "56 max=56"
    // in place of "0 max=0", six digits more, each with its shadow.
    EXPECT_EQ(draw({0, 0, 670, 0, 56, 0}) - zeros, 2 * 6);
    // Each maximum keeps the largest count shown.
    draw({2000, 900, 12, 40, 80, 3});
    const render_stats_max_t &m = render_stats_max;
    EXPECT_EQ(m.ground, 2000);
    EXPECT_EQ(m.models, 900);
    EXPECT_EQ(m.billboards, 670);
    EXPECT_EQ(m.decals, 40);
    EXPECT_EQ(m.texture_changes, 80);
    EXPECT_EQ(m.shader_changes, 3);
    text_batch_observer = nullptr;
    render_stats_max = {};
    render_stats = {};
    ground->ground_triangles = ground->decals_drawn = 0;
    overlay_options = {0, 0, 0, 1};
}

namespace {

// A larger window, so that each cell of a gear digit covers several pixels.
struct hud_draw_large : hud_draw {
    hud_draw_large() {
        width = 1024;
        height = 768;
    }
    // The lit cells of the digit on the gear tile, read back from the
    // screen: the tile's square on the dial, its white pixels cut to their
    // bounding box, read as `columns` x 7 cells, '#' lit. Empty without ink.
    std::vector<std::string> gear_digit(int columns) {
        const float hx = view_extent[0], hy = view_extent[1];
        const float s = 0.2334025f * hy;  // the dial's scale
        const float cx = hx - s, cy = -hy + s, half = s / 3;
        // Inset a little: the tile's edge blends with the dial beneath.
        const float inset = 0.04f * half;
        auto px = [&](float x) { return (int)std::lround((x + hx) / (2 * hx) * width); };
        auto py = [&](float y) { return (int)std::lround((hy - y) / (2 * hy) * height); };
        const int x0 = px(cx - half + inset), x1 = px(cx + half - inset);
        const int y0 = py(cy + half - inset), y1 = py(cy - half + inset);
        std::vector<uint8_t> rgb((size_t)width * height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        auto ink = [&](int x, int y) {
            const uint8_t *p = &rgb[((size_t)(height - 1 - y) * width + x) * 3];
            return std::min({p[0], p[1], p[2]}) > 180;
        };
        int left = x1, right = x0 - 1, top = y1, bottom = y0 - 1;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (ink(x, y)) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        if (right < left) return {};
        const float cell_w = (float)(right - left + 1) / columns, cell_h = (float)(bottom - top + 1) / 7;
        // A digit drawn in square cells; a taller or wider box is not one.
        if (std::fabs(cell_w / cell_h - 1) > 0.3f) return {"cells of " + std::to_string(cell_w / cell_h)};
        std::vector<std::string> rows(7, std::string(columns, '.'));
        for (int r = 0; r < 7; r++)
            for (int c = 0; c < columns; c++)
                if (ink(left + (int)((c + 0.5f) * cell_w), top + (int)((r + 0.5f) * cell_h))) rows[r][c] = '#';
        return rows;
    }
};

}  // namespace

// The tachometer's gear tile shows the gear the rider is in, 1st to 5th.
TEST_F(hud_draw_large, TheGearTileShowsTheDigitOfTheGear) {
    ASSERT_EQ(reset({GRID_HUMAN}), 1);
    bike *b = rider_slot_table[0].bike;
    const std::vector<std::string> digits[] = {
        {".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"},
        {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
        {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},
        {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
        {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
    };
    for (int gear = 0; gear < 5; gear++) {
        bike_set_gear(b, gear);
        ASSERT_EQ(bike_gear(b), gear);
        clear();
        draw_race_hud(0);
        glFinish();
        const std::vector<std::string> &want = digits[gear];
        EXPECT_EQ(gear_digit((int)want[0].size()), want) << "gear " << gear + 1;
    }
}

// The pit board shows only a band of its picture's rows: everything the
// picture draws (the frame, "LAP") lies inside that band.
TEST_F(hud_draw, ThePitBoardPictureDrawsOnlyInsideTheRowsTheBoardShows) {
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(image_load_rgba("@pitboard.png", &pixels, &w, &h), 1);
    const int top = (int)(HUD_PIT_BOARD_TOP_ROW * h), bottom = (int)(HUD_PIT_BOARD_BOTTOM_ROW * h);
    auto at = [&](int x, int y) {
        return std::vector<uint8_t>(pixels + 4 * ((size_t)y * w + x), pixels + 4 * ((size_t)y * w + x) + 3);
    };
    const std::vector<uint8_t> plain = at(0, 0);
    int hidden_ink = 0, yellow_shown = 0, frame_top = 0, frame_bottom = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            std::vector<uint8_t> p = at(x, y);
            if (y < top || y >= bottom) {
                hidden_ink += p != plain;
                continue;
            }
            yellow_shown += p[0] > 200 && p[1] > 150 && p[2] < 100;
            if (y == top) frame_top += p[0] < 64;
            if (y == bottom - 1) frame_bottom += p[0] < 64;
        }
    std::free(pixels);
    EXPECT_EQ(hidden_ink, 0);
    EXPECT_GT(yellow_shown, 0);  // "LAP"
    EXPECT_EQ(frame_top, w);     // the frame closes the shown band
    EXPECT_EQ(frame_bottom, w);
}
