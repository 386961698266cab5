// Costs of the terrain queries the physics tick leans on, and of loading the
// sample track.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <cstdlib>
#include <string>

#include <SDL2/SDL.h>

#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

// Times height and surface-normal lookups on a synthetic terrain, and loads of a real track.
// query_terrain starts flat and is roughened with repeatable heights from 0 to 9.6, so each run
// queries the same ground. The two lookup benchmarks each hold their own instance and walk a point
// across it, while the load benchmark fills and frees the shared track_terrain.
struct query_terrain {
    terrain t{};
    query_terrain() {
        if (!terrain_create_flat(&t, 9, 2.0f, 0.0f)) std::abort();
        int c = t.samples_per_side;
        for (int Z = 0; Z < c; Z++)
            for (int X = 0; X < c; X++) t.heights[Z * c + X] = (float)((X * 7919 + Z * 104729) % 97) * 0.1f;
    }
    ~query_terrain() { terrain_free(&t); }
};

void BM_terrain_height(benchmark::State &state) {
    // Static because the library may call this function several times to settle on an iteration
    // count; the terrain is built once, outside the timed loop.
    static query_terrain q;
    float x = 13.7f, z = 801.3f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height(&q.t, x, z));
        x += 3.31f;
        // Drops back by 2030, so 2041 becomes 11 and the queried x stays between 10 and 2040.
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
    bench::use_generated_data();
    bench::unload_track();
    SDL_Window *w;
    SDL_GLContext ctx = bench::open_hidden_gl("bench", 64, 64, 0, &w);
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
        // Freeing is kept out of the measured time, but has to happen before the next load fills
        // the same record.
        state.PauseTiming();
        terrain_free(&track_terrain);
        state.ResumeTiming();
    }
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(w);
}
BENCHMARK(BM_terrain_load_rabbithill)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
