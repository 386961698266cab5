// The cost of the 2-D overlays at 1280 x 720 offscreen: the HUD of a rider on
// the sample track, the results and statistics overlay and the New Race page
// (the page with the most items) or the main page, against a frame that
// only clears.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cstdlib>

#include "front/hud.h"
#include "front/menu.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "gfx/scene.h"
#include "race/race.h"
#include "race/race_state.h"
#include "terrain/terrain.h"

namespace {

// Times whole frames with and without the overlays, so that the difference between two benchmarks
// gives the cost of what was drawn. One scene, built by the first benchmark to run, holds the
// window, the context and a race of one human and two robots, and the later ones share it. Each
// run picks a menu page, draws five untimed frames and then the timed ones.
struct overlay_scene {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    bool ready = false;
    overlay_scene() {
        bench::use_generated_data();
        context = bench::open_hidden_gl("overlays", 1280, 720, 24, &window);
        if (!context) return;
        gl_probe();
        fonts_load();
        render_settings.ground_texture_size = 64;
        render_settings.ground_texture_detail = 1;
        track_lighting = default_track_lighting;
        bench::create_ode_world();
        app_terrain = &track_terrain;
        bench::choose_sample_track();
        int grid[RIDER_SLOTS] = {GRID_HUMAN, GRID_ROBOT, GRID_ROBOT};
        // A result other than 1 leaves ready false, and run() then skips.
        ready = race_reset({.slot_list = grid, .laps = 5}) == 1;
        drawable_width = 1280;
        drawable_height = 720;
    }
};

void frame(overlay_scene &s, bool overlays) {
    set_projection(1280, 720, 90);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (overlays) {
        draw_race_hud(0);
        draw_results_table(0);
    }
    // Called in every variant, the cleared one included, with menu_state.page deciding what it
    // shows.
    draw_menu();
    SDL_GL_SwapWindow(s.window);
    // Waits until the GL commands are complete, so a frame's time covers the drawing and not just
    // its queueing.
    glFinish();
}

void run(benchmark::State &state, bool overlays, menu_page_code page) {
    static overlay_scene s;
    if (!s.ready) {
        state.SkipWithError("no OpenGL context or no race");
        return;
    }
    menu_state.page = page;
    menu_state.selected = 3;
    // Warm-up frames keep first-use costs out of the timing.
    for (int i = 0; i < 5; i++) frame(s, overlays);
    for (auto _ : state) frame(s, overlays);
    menu_state.page = PAGE_NONE;
}

void BM_frame_cleared_only(benchmark::State &state) { run(state, false, PAGE_NONE); }
// Wall time is used because waiting in glFinish need not show up as CPU time.
BENCHMARK(BM_frame_cleared_only)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_frame_hud_and_results(benchmark::State &state) { run(state, true, PAGE_NONE); }
BENCHMARK(BM_frame_hud_and_results)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_frame_main_page(benchmark::State &state) { run(state, false, PAGE_MAIN); }
BENCHMARK(BM_frame_main_page)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_frame_hud_results_and_new_race_page(benchmark::State &state) { run(state, true, PAGE_NEW_RACE); }
BENCHMARK(BM_frame_hud_results_and_new_race_page)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

}  // namespace
