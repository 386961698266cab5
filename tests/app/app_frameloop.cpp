#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/frameloop.h"
#include "app/view.h"
#include "front/front.h"
#include "front/menu_fixture.h"
#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "net/net.h"
#include "race/race.h"
#include "support/gl_context.h"
#include "support/test_support.h"

namespace {

struct step_case {
    const char *what;
    double elapsed;
    int online;
    float lock_fps;
    int warp;
    double sleep;
    double step;  // 0: sleep, then measure again
};

TEST(FrameStep, ChoiceFromMeasuredTime) {
    const step_case cases[] = {
        {"1 ms sleeps the rest of a tick, then measures again", 0.001, 0, 0, 0, sim_dt - 0.001, 0},
        {"nothing elapsed sleeps a whole tick", 0.0, 0, 0, 0, sim_dt, 0},
        {"exactly one tick", sim_dt, 0, 0, 0, 0, sim_dt},
        {"50 ms is taken as measured", 0.05, 0, 0, 0, 0, 0.05},
        {"0.5 s is capped at 16 ticks", 0.5, 0, 0, 0, 0, 0.125},
        {"a long stall is capped too", 30.0, 0, 0, 0, 0, 0.125},
        {"lock 30: a fast frame sleeps to 1/30", 0.01, 0, 30, 0, 1.0 / 30 - 0.01, 1.0 / 30},
        {"lock 30: a slow frame still steps 1/30", 0.2, 0, 30, 0, 0, 1.0 / 30},
        {"warp: 100 ticks without sleeping", 0.001, 0, 0, 1, 0, 100 * sim_dt},
        {"lock wins over warp", 0.001, 0, 30, 1, 1.0 / 30 - 0.001, 1.0 / 30},
        {"online ignores the lock rate", 0.5, 1, 30, 0, 0, 0.125},
        {"online ignores warp", 0.001, 1, 0, 1, sim_dt - 0.001, 0},
    };
    for (const step_case &c : cases) {
        SCOPED_TRACE(c.what);
        frame_step_choice r = frame_step_choose(c.elapsed, c.online, c.lock_fps, c.warp);
        EXPECT_NEAR(r.sleep, c.sleep, 1e-12);
        EXPECT_NEAR(r.step, c.step, 1e-12);
    }
}

// The ticks a run of frames gives, the way the loop runs them.
int ticks_for_frames(double step, int frames, std::vector<int> *per_frame) {
    double target = 0, reached = 0;
    int total = 0;
    for (int f = 0; f < frames; f++) {
        target += step;
        int n = 0;
        while (reached < target) {
            reached += sim_dt;
            n++;
        }
        if (per_frame) per_frame->push_back(n);
        total += n;
    }
    return total;
}

TEST(FrameStep, TicksPerFrame) {
    // A 1 ms frame sleeps, measures one tick's worth and runs one tick.
    frame_step_choice first = frame_step_choose(0.001, 0, 0, 0);
    frame_step_choice again = frame_step_choose(0.001 + first.sleep, 0, 0, 0);
    EXPECT_EQ(ticks_for_frames(again.step, 1, nullptr), 1);
    // Half a second of stall gives 16 ticks, not 64.
    EXPECT_EQ(ticks_for_frames(frame_step_choose(0.5, 0, 0, 0).step, 1, nullptr), 16);
    // Locked at 30: 4 ticks a frame with a fifth now and then; 15 frames = 0.5 s.
    std::vector<int> per;
    EXPECT_EQ(ticks_for_frames(frame_step_choose(0.001, 0, 30, 0).step, 15, &per), 64);
    int fives = 0;
    for (int n : per) {
        EXPECT_TRUE(n == 4 || n == 5) << n;
        fives += n == 5;
    }
    EXPECT_EQ(fives, 4);
}

struct stretch_case {
    const char *what;
    int server_tick, race_tick, start_tick;
    double factor;
};

TEST(FrameStep, OnlineStretch) {
    const stretch_case cases[] = {
        {"2 s behind before the start: 4 times", 1000 + 256 + 1, 1000, 5000, 4.0},
        {"far behind before the start stays at 4", 100000, 1000, 200000, 4.0},
        {"0.5 s behind before the start: 2.5 times", 1000 + 64 + 1, 1000, 5000, 2.5},
        {"1 s behind after the start: 1.125", 1000 + 128 + 1, 1000, 0, 1.125},
        {"1/16 s behind after the start: 1.0625", 1000 + 8 + 1, 1000, 1000, 1.0625},
        {"in step: unchanged", 1001, 1000, 0, 1.0},
        {"0.5 s ahead: 0.75", 1000 - 64 + 1, 1000, 0, 0.75},
        {"2 s ahead: 0.5 at least", 1000 - 256 + 1, 1000, 0, 0.5},
    };
    for (const stretch_case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(frame_step_stretch(0.02, c.server_tick, c.race_tick, c.start_tick), 0.02 * c.factor, 1e-12);
    }
}

TEST(FrameStep, HistogramBuckets) {
    const struct {
        double elapsed;
        int bucket;
    } cases[] = {
        {0.0, 0}, {sim_dt * 0.999, 0}, {sim_dt, 1}, {sim_dt * 3, 2}, {0.49, 6}, {0.5, 7}, {10.0, 7},
    };
    for (const auto &c : cases) EXPECT_EQ(frame_time_bucket(c.elapsed), c.bucket) << c.elapsed;
}

}  // namespace

namespace {

struct warp_case {
    const char *what;
    int warp, socket;
    int first_lap_gates, lap_gates, leader_gates, race_laps;
    int restarts;
};

// The warp restart: offline only, once the leader has done the race's laps
// (laps done = 0 inside the first lap's gates, else (gates - first) / lap + 1).
TEST(WarpRestart, RotatesTheGridOnceTheLeaderHasFinished) {
    const warp_case cases[] = {
        {"leader still inside the first lap", 1, -1, 3, 4, 2, 1, 0},
        {"first lap's gates done: one lap", 1, -1, 3, 4, 3, 1, 1},
        {"one lap of two", 1, -1, 3, 4, 6, 2, 0},
        {"two laps of two", 1, -1, 3, 4, 7, 2, 1},
        {"more than enough", 1, -1, 3, 4, 40, 2, 1},
        {"without warp", 0, -1, 3, 4, 40, 2, 0},
        {"online warp does nothing", 1, 7, 3, 4, 40, 2, 0},
        {"a lap without gates never ends", 1, -1, 3, 0, 40, 2, 0},
    };
    for (const warp_case &c : cases) {
        SCOPED_TRACE(c.what);
        main_options.warp = c.warp;
        net_client.socket = c.socket;
        gate_sequence.first_lap_count = c.first_lap_gates;
        gate_sequence.lap_count = c.lap_gates;
        race_state.live_count = 1;
        race_state.live_standings[0].gates = c.leader_gates;
        race_clock.total_laps = c.race_laps;
        std::memset(grid_entries, 0, sizeof grid_entries);
        grid_entries[0] = 2;
        grid_entries[RIDER_SLOTS - 1] = 1;
        EXPECT_EQ(frameloop_warp_restart(), c.restarts);
        if (c.restarts) {
            EXPECT_EQ(grid_entries[0], 1);  // the last entry comes round to the first
            EXPECT_EQ(grid_entries[1], 2);
            EXPECT_EQ(grid_entries[RIDER_SLOTS - 1], 0);
        } else {
            EXPECT_EQ(grid_entries[0], 2);
            EXPECT_EQ(grid_entries[RIDER_SLOTS - 1], 1);
        }
    }
    net_client.socket = -1;
    main_options.warp = 0;
}

}  // namespace

namespace {

struct tick_case {
    const char *what;
    int menu_page, viewed_kind, view, paused;
    const char *connect;
    int socket, server_tick, track;
    int race_ticks, paused_after, view_after;
};

// What holds the race in a tick, and what a connect target changes.
TEST(FrameTick, WhenTheRaceTicks) {
    static char host[] = "host";
    const tick_case cases[] = {
        {"a menu over the local rider holds the game offline", 0, SLOT_LOCAL, 0, 0, nullptr, -1, 0, 1, 0, 0, 0},
        {"a menu over a replayed rider: the race goes on", 0, SLOT_REMOTE, 3, 0, nullptr, -1, 0, 1, 1, 0, 3},
        {"no menu: the race ticks", -1, SLOT_LOCAL, 0, 0, nullptr, -1, 0, 1, 1, 0, 0},
        {"paused", -1, SLOT_LOCAL, 0, 1, nullptr, -1, 0, 1, 0, 1, 0},
        {"the title screen", -1, SLOT_LOCAL, 5, 0, nullptr, -1, 0, 1, 0, 0, 5},
        {"the editor offline", -1, SLOT_LOCAL, 2, 0, nullptr, -1, 0, 1, 0, 0, 2},
        {"the editor with a connect target", -1, SLOT_LOCAL, 2, 0, host, -1, 0, 1, 1, 0, 2},
        {"a connect target unpauses and a menu holds nothing", 0, SLOT_LOCAL, 0, 1, host, -1, 0, 1, 1, 0, 0},
        {"connecting without a track: the title screen", -1, SLOT_LOCAL, 0, 0, host, -1, 0, 0, 0, 0, 5},
        {"online before the server's first tick", -1, SLOT_LOCAL, 0, 0, host, 7, 0, 1, 0, 0, 0},
        {"online and running", -1, SLOT_LOCAL, 0, 0, host, 7, 3, 1, 1, 0, 0},
    };
    for (const tick_case &c : cases) {
        SCOPED_TRACE(c.what);
        viewed_slot = 0;
        rider_slot_table[0].kind = c.viewed_kind;
        rider_slot_table[0].bike = nullptr;
        menu_state.page = (menu_page_code)c.menu_page;
        view_mode = c.view;
        game_paused = c.paused;
        net_client.connect_target = c.connect;
        net_client.socket = c.socket;
        net_client.server_tick = c.server_tick;
        track_loaded = c.track;
        sim_target_time = sim_reached_time + sim_dt;
        long before = race_ticks_run;
        frameloop_tick();
        EXPECT_EQ(race_ticks_run - before, c.race_ticks);
        EXPECT_EQ(game_paused, c.paused_after);
        EXPECT_EQ(view_mode, c.view_after);
        EXPECT_DOUBLE_EQ(sim_reached_time, sim_target_time);
    }
    net_client.connect_target = nullptr;
    net_client.socket = -1;
    menu_state.page = PAGE_NONE;
}

}  // namespace

namespace {

// The line of the text overlay each glyph batch stands on: the modelview's
// vertical offset in line units (the overlay's origin is the top line).
std::vector<float> caption_rows;
// The row of a text batch in lines of the 30-line overlay (0 its top line,
// downward negative), from the overlay frame the view's extent gives.
void note_caption_row(int, const float *, const float *, const uint32_t *, const float *) {
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    float h = view_extent[1], line = 2 * h / 30;
    caption_rows.push_back((m[13] - (h - line)) / line);
}

}  // namespace

TEST(FrameCaptions, StandOnTheirLinesOfTheOverlay) {
    rvtest::temp_dir home;
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
    rvtest::gl_context gl(320, 240);
    ASSERT_TRUE(gl.ok()) << gl.error;
    gl_probe();
    fonts_load();
    ASSERT_NE(font_text.texture, 0u);
    drawable_width = 320;
    drawable_height = 240;
    viewed_slot = 0;
    rider_slot_table[0].kind = SLOT_LOCAL;
    view_extent[0] = 4.0f / 3;
    view_extent[1] = 1;
    struct {
        const char *what;
        int paused, show, socket, race_slot;
        std::vector<float> lines;  // overlay lines (from 1) drawn on
    } cases[] = {
        {"paused", 1, 1, -1, 0, {2}},
        {"paused with the caption hidden", 1, 0, -1, 0, {}},
        {"running offline", 0, 1, -1, 160, {}},
        {"online without a place in the race", 0, 1, 5, 160, {29}},
        {"online with a place", 0, 1, 5, 3, {}},
        {"paused and warming up", 1, 1, 5, 160, {2, 29}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        game_paused = c.paused;
        main_options.show_paused_caption = c.show;
        net_client.socket = c.socket;
        net_client.race_slot = c.race_slot;
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        caption_rows.clear();
        text_batch_observer = note_caption_row;
        frameloop_draw_captions();
        text_batch_observer = nullptr;
        // Each caption is two batches, the shadow 1/16 below its text.
        ASSERT_EQ(caption_rows.size(), 2 * c.lines.size());
        for (size_t i = 0; i < c.lines.size(); i++) {
            float row = -(c.lines[i] - 1);
            EXPECT_NEAR(caption_rows[2 * i], row - 1.0f / 16, 1e-4);
            EXPECT_NEAR(caption_rows[2 * i + 1], row, 1e-4);
        }
    }
    net_client.socket = -1;
    game_paused = 0;
}

using FrameDraw = menutest::menu_world;

// A frame that draws nothing over part of the window (here: no bike to view,
// no menu) still leaves no pixel of what the buffer held before: every frame
// starts from the clear colour and a cleared depth buffer.
TEST_F(FrameDraw, StartsFromClearedColourAndDepth) {
    ASSERT_EQ(reset({GRID_HUMAN}), 1);
    view_mode = VIEW_FIRST_PERSON;
    viewed_slot = 1;  // no bike there: nothing of the race is drawn
    menu_state.page = PAGE_NONE;
    main_options.show_hud = 0;
    const float sky[4] = {0.196078f, 0.6f, 0.8f, 0.0f};  // the game's clear colour
    for (int frame = 0; frame < 2; frame++) {
        SCOPED_TRACE(frame);
        // What an earlier frame left: magenta, and a depth in front of everything.
        glClearColor(1, 0, 1, 1);
        glClearDepth(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearDepth(1);
        glClearColor(sky[0], sky[1], sky[2], sky[3]);
        glDepthMask(frame == 1 ? GL_FALSE : GL_TRUE);  // a frame that ended with depth writes off
        ASSERT_EQ(frameloop_draw_frame(), 1);
        glFinish();
        for (int y : {0, height / 2, height - 1})
            for (int x : {0, width / 2, width - 1}) {
                std::vector<uint8_t> p = pixel(x, y);
                EXPECT_NEAR(p[0], 50, 2) << x << "," << y;
                EXPECT_NEAR(p[1], 153, 2) << x << "," << y;
                EXPECT_NEAR(p[2], 204, 2) << x << "," << y;
            }
        float depth = 0;
        glReadPixels(width / 2, height / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_FLOAT_EQ(depth, 1.0f);
    }
}
