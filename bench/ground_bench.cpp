// Drawing the sample track offscreen at 1280 x 720 with the default settings
// (software composition, 64-texel cache textures, texture levels from 1):
// from the start straight and from the hill. Reports the frame time, the
// triangles drawn and the composition work (cache textures and cells plus
// decals composed) per frame.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>

#include "gfx/scene.h"
#include "terrain/lod.h"
#include "terrain/span.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain/texcache.h"

namespace {

int compositions;
void count_composition(terrain *, int, int, int) { compositions++; }

struct offscreen {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    offscreen() {
        bench::use_generated_data();
        context = bench::open_hidden_gl("ground", 1280, 720, 24, &window);
    }
};

// Eye at (x, z), 5 ft above the ground, looking along the heading and down.
void view(terrain *t, float x, float z, float heading_deg, float pitch_deg) {
    float eye_y = terrain_height(t, x, z) + 5.0f;
    float h = heading_deg * (float)M_PI / 180, p = pitch_deg * (float)M_PI / 180;
    t->camera_pos[0] = x, t->camera_pos[1] = eye_y, t->camera_pos[2] = z;
    t->view_dir[0] = std::cos(p) * std::cos(h), t->view_dir[1] = -std::sin(p),
    t->view_dir[2] = std::cos(p) * std::sin(h);
    glViewport(0, 0, 1280, 720);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float half = 0.1f * std::tan(40.0f * (float)M_PI / 180);
    glFrustum(-half, half, -half * 720 / 1280, half * 720 / 1280, 0.1, 4000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(pitch_deg, 1, 0, 0);
    glRotatef(90.0f + heading_deg, 0, 1, 0);
    glTranslatef(-x, -eye_y, -z);
}

void draw_view(benchmark::State &state, float x, float z, float heading, float pitch) {
    static offscreen gl;
    if (!gl.context) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    // The ground's own settings for this benchmark, the game's back after it.
    const auto settings = render_settings;
    const auto lighting = track_lighting;
    bench::unload_track();
    render_settings.ground_texture_size = 64;
    render_settings.ground_texture_detail = 1;
    render_settings.ground_mipmaps = 1;
    render_settings.detail = 0.125f / 70.0f;
    render_settings.shader_terrain = 0;
    track_lighting = default_track_lighting;
    cpu_detect_mmx();
    terrain *t = &track_terrain;
    if (!terrain_load(t, "@rabbithill", 1)) {
        state.SkipWithError("load failed");
        return;
    }
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.2f, 0.6f, 0.8f, 0);
    for (int k = 0; k < 120; k++) {  // the cache settles first
        view(t, x, z, heading, pitch);
        terrain_update_textures(t);
    }
    terrain_compose_hook = count_composition;
    compositions = 0;
    long long triangles = 0, work = 0;
    int frames = 0;
    float wobble = 0;
    for (auto _ : state) {
        // A slow drift along the view keeps the windows moving as in a ride.
        wobble += 0.5f;
        view(t, x + wobble * std::cos(heading * (float)M_PI / 180), z, heading, pitch);
        terrain_update_step(t);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        terrain_update_textures(t);
        terrain_draw(t);
        SDL_GL_SwapWindow(gl.window);
        glFinish();
        triangles += t->ground_triangles;
        work += t->decals_drawn;
        frames++;
    }
    terrain_compose_hook = nullptr;
    state.counters["triangles"] = benchmark::Counter((double)triangles / frames);
    state.counters["compositions"] = benchmark::Counter((double)compositions / frames);
    state.counters["cells+decals"] = benchmark::Counter((double)work / frames);
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    terrain_free(t);
    render_settings = settings;
    track_lighting = lighting;
}

void BM_ground_start_straight(benchmark::State &state) { draw_view(state, 600.0f, 1500.0f, 0.0f, 12.0f); }
BENCHMARK(BM_ground_start_straight)->Unit(benchmark::kMillisecond)->Iterations(120)->UseRealTime();

void BM_ground_from_the_hill(benchmark::State &state) { draw_view(state, 1000.0f, 1200.0f, 200.0f, 10.0f); }
BENCHMARK(BM_ground_from_the_hill)->Unit(benchmark::kMillisecond)->Iterations(120)->UseRealTime();

}  // namespace
