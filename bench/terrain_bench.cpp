// Costs of the terrain queries the physics tick leans on, and of loading the
// sample track.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <SDL2/SDL.h>

#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

struct query_terrain {
    terrain t{};
    query_terrain() {
        terrain_create_flat(&t, 9, 2.0f, 0.0f);
        int c = t.samples_per_side;
        for (int Z = 0; Z < c; Z++)
            for (int X = 0; X < c; X++) t.heights[Z * c + X] = (float)((X * 7919 + Z * 104729) % 97) * 0.1f;
    }
    ~query_terrain() { terrain_free(&t); }
};

void BM_terrain_height(benchmark::State &state) {
    static query_terrain q;
    float x = 13.7f, z = 801.3f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height(&q.t, x, z));
        x += 3.31f;
        if (x > 2040.0f) x -= 2030.0f;
        z += 1.17f;
        if (z > 2040.0f) z -= 2030.0f;
    }
}
BENCHMARK(BM_terrain_height);

void BM_terrain_surface_normal(benchmark::State &state) {
    static query_terrain q;
    float x = 13.7f, z = 801.3f, n[3];
    for (auto _ : state) {
        terrain_surface_normal(&q.t, x, z, n);
        benchmark::DoNotOptimize(n[0]);
        x += 3.31f;
        if (x > 2040.0f) x -= 2030.0f;
        z += 1.17f;
        if (z > 2040.0f) z -= 2030.0f;
    }
}
BENCHMARK(BM_terrain_surface_normal);

// Loading needs the data roots and an OpenGL context (the placeholders of the
// ground texture cache are textures).
void BM_terrain_load_rabbithill(benchmark::State &state) {
    setenv("RV_HOME", RV_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/rv-bench-home", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window *w = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext ctx = w ? SDL_GL_CreateContext(w) : nullptr;
    if (!ctx) {
        state.SkipWithError("no OpenGL context");
        if (w) SDL_DestroyWindow(w);
        return;
    }
    for (auto _ : state) {
        if (!terrain_load(&track_terrain, "@rabbithill", 1)) {
            state.SkipWithError("load failed");
            break;
        }
        state.PauseTiming();
        terrain_free(&track_terrain);
        state.ResumeTiming();
    }
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(w);
}
BENCHMARK(BM_terrain_load_rabbithill)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
