// Costs of the editor's brush ticks on the sample track (1025 x 1025
// samples): one Raise of radius 64 ft and one Smooth of radius 16 ft, each
// with the relight of the touched rectangle.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL2/SDL.h>

#include "core/settings.h"
#include "editor/editor.h"
#include "front/widgets.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

struct brush_track {
    terrain t{};
    int ok = 0;
    brush_track() {
        bench::use_generated_data();
        // Loading makes the ground cache's placeholder textures: a context is needed.
        SDL_Window *w;
        if (!bench::open_hidden_gl("bench", 64, 64, 0, &w)) return;
        std::snprintf(current_track.folder, sizeof current_track.folder, "rabbithill");
        ok = terrain_load(&t, "@rabbithill", 1);
        if (!ok) return;
        drawable_width = drawable_height = 1024;
        editor_open(&t);
    }
};

brush_track &track() {
    static brush_track b;
    return b;
}

// Radius in feet: the Radius slider is in pixels of a 1024-pixel window.
void brush_once(benchmark::State &state, editor_mode_code mode, float feet, double strength) {
    brush_track &b = track();
    if (!b.ok) {
        state.SkipWithError("rabbithill did not load");
        return;
    }
    editor_state.mode = mode;
    editor_zoom_slider.value = 0;
    editor_radius_slider.value = feet / (b.t.extent / 1024.0f);
    editor_strength_slider.value = strength;
    float x = b.t.extent * 0.5f, z = b.t.extent * 0.5f;
    for (auto _ : state) {
        editor_state.anchor_x = -1;
        editor_brush_apply(x, z);
        x += 0.37f;
    }
}

void BM_editor_raise_radius_64(benchmark::State &state) { brush_once(state, MODE_RAISE, 64.0f, 3); }
void BM_editor_smooth_radius_16(benchmark::State &state) { brush_once(state, MODE_SMOOTH, 16.0f, 3); }
BENCHMARK(BM_editor_raise_radius_64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_editor_smooth_radius_16)->Unit(benchmark::kMicrosecond);

}  // namespace
