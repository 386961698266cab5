// The cost of the 2-D overlays at 1280 x 720 offscreen: the HUD of a rider on
// the sample track, the results and statistics overlay and the New Race page
// (the page with the most items) or the main page, against a frame that
// only clears.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cstdlib>

#include "front/front.h"
#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "vehicle/world.h"

namespace {

struct overlay_scene {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    char folder[16] = "rabbithill", description[16] = "Rabbit Hill";
    char *folders[1] = {folder}, *descriptions[1] = {description};
    const char *options[1] = {description};
    bool ready = false;
    overlay_scene() {
        setenv("RV_HOME", RV_DATA_DIR, 1);
        setenv("XDG_DATA_HOME", "/tmp/rv-bench-home", 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window = SDL_CreateWindow("overlays", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window) context = SDL_GL_CreateContext(window);
        if (!context) return;
        gl_probe();
        fonts_load();
        render_settings.ground_texture_size = 64;
        render_settings.ground_texture_detail = 1;
        track_lighting = default_track_lighting;
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        app_terrain = &track_terrain;
        track_folders = folders;
        track_descriptions = descriptions;
        track_count = 1;
        track_choice.options = options;
        track_choice.option_count = 1;
        track_choice.selected = 0;
        int grid[RIDER_SLOTS] = {GRID_HUMAN, GRID_ROBOT, GRID_ROBOT};
        ready = race_reset(grid, 0, 0, 0, 5, 0) == 1;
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
    draw_menu();
    SDL_GL_SwapWindow(s.window);
    glFinish();
}

void run(benchmark::State &state, bool overlays, int page) {
    static overlay_scene s;
    if (!s.ready) {
        state.SkipWithError("no OpenGL context or no race");
        return;
    }
    menu_state.page = page;
    menu_state.selected = 3;
    for (int i = 0; i < 5; i++) frame(s, overlays);
    for (auto _ : state) frame(s, overlays);
    menu_state.page = PAGE_NONE;
}

void BM_frame_cleared_only(benchmark::State &state) { run(state, false, PAGE_NONE); }
BENCHMARK(BM_frame_cleared_only)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_frame_hud_and_results(benchmark::State &state) { run(state, true, PAGE_NONE); }
BENCHMARK(BM_frame_hud_and_results)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_frame_main_page(benchmark::State &state) { run(state, false, PAGE_MAIN); }
BENCHMARK(BM_frame_main_page)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_frame_hud_results_and_new_race_page(benchmark::State &state) { run(state, true, PAGE_NEW_RACE); }
BENCHMARK(BM_frame_hud_results_and_new_race_page)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

}  // namespace
