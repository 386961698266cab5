// One frame of the race at 1280x720 on the machine's OpenGL (llvmpipe under
// the offscreen driver): the chase view of the grid's 20 riders among
// statues, billboards and 2000 dirt particles under the sun's flare, at the
// default settings; with the ground alone measured in the same run, the
// frame's shares (sky, terrain, riders, posing, statues, billboards, flare
// read-backs) in a benchmark of their own, and what the HUD, the results and
// the main page add to the frame. RV_BENCH_NO_REFLECTIONS or
// RV_BENCH_NO_SHADERS in the environment measure the same frame without them.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "app/view.h"
#include "core/settings.h"
#include "front/front.h"
#include "front/hud.h"
#include "front/menu.h"
#include "front/particles.h"
#include "front/pose.h"
#include "front/widgets.h"
#include "front/world_view.h"
#include "gfx/font.h"
#include "gfx/glprobe.h"
#include "gfx/model.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "platform/window.h"
#include "race/objects.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/track_cameras.h"
#include "race/track_lighting.h"
#include "terrain/terrain.h"
#include "terrain/texcache.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"
#include "vehicle/setup.h"

namespace {

const int FRAME_W = 1280, FRAME_H = 720, RIDERS = 20, STATUES = 40, BOARDS = 300;

struct race_scene {
    bool ok = false;
    const char *error = "";
    dorl_window *window = nullptr;
    roost_params roost = {};
    float eye[3], o[3][3];

    race_scene() {
        bench::use_generated_data();
        window = gl_window_open("frame bench", FRAME_W, FRAME_H, 24, 0, 24, 0, 0);
        if (!window) {
            error = "no OpenGL window";
            return;
        }
        gl_probe();
        // The program's defaults: the Compatibility preset, shader programs where they build.
        graphics_preset_compatibility();
        app_derive_render_settings();
        render_settings.shaders_enabled = use_shaders_choice.selected == 1 && gl_shader_capable() && shaders_init();
        fonts_load();
        bench::create_ode_world();
        bench::choose_sample_track();
        if (!growable_array_init(&camera_keyframes, 36)) std::abort();
        if (!growable_array_init(&track_cameras, 36)) std::abort();
        setup_apply_stability(100);
        int grid[RIDER_SLOTS] = {};
        grid[0] = GRID_HUMAN;
        for (int i = 1; i < RIDERS; i++) grid[i] = GRID_ROBOT;
        if (!race_reset({.slot_list = grid, .laps = 3})) {
            error = "race reset failed";
            return;
        }
        app_terrain = &track_terrain;
        for (int i = 0; i < 64; i++) race_tick();
        place_objects();
        set_projection(FRAME_W, FRAME_H, (float)fov_slider.value);
        chase_eye();
        // Let the ground's texture cache settle on this view.
        for (int i = 0; i < 4; i++) {
            render_world_view(eye, o, (float)fov_slider.value, -1);
            for (int k = 0; k < 200; k++) terrain_update_textures(&track_terrain);
        }
        ok = true;
    }

    bike *local() const { return rider_slot_table[viewed_slot].bike; }

    void chase_eye() {
        const dReal *p = dBodyGetPosition(bike_frame_body(local()));
        dVector3 f;
        dBodyVectorToWorld(bike_frame_body(local()), 0, 0, -1, f);
        const float target[3] = {(float)p[0], (float)p[1], (float)p[2]};
        const float forward[3] = {(float)f[0], (float)f[1], (float)f[2]}, still[3] = {0, 0, 0};
        chase_camera_compute(1, target, forward, still, &track_terrain, eye, o);
    }

    // Statues and boards in front of the chase camera, the sun's flare, and
    // the 2000 particles in flight over the grid.
    void place_objects() {
        const dReal *p = dBodyGetPosition(bike_frame_body(local()));
        dVector3 f, r;
        dBodyVectorToWorld(bike_frame_body(local()), 0, 0, -1, f);
        dBodyVectorToWorld(bike_frame_body(local()), 1, 0, 0, r);
        const char *models[2][2] = {{"@statues/haybale.dm", "@statues/haybale.png"},
                                    {"@statues/banner.dm", "@statues/banner.png"}};
        for (int i = 0; i < STATUES; i++) {
            statue s = {};
            s.model = model_load(models[i % 2][0]);
            s.texture = texture_load(models[i % 2][1]);
            const float ahead = 15 + 6 * (i / 2), side = (i % 2 ? 1 : -1) * (12 + (i % 5));
            s.x = (float)(p[0] + f[0] * ahead + r[0] * side);
            s.z = (float)(p[2] + f[2] * ahead + r[2] * side);
            s.base_height = terrain_height(&track_terrain, s.x, s.z);
            s.orientation[0] = s.orientation[4] = s.orientation[8] = 1;
            s.facing_distance = i % 2 ? 64 : 0;
            if (!growable_array_append(&statues, &s)) std::abort();
        }
        const uint32_t board_texture = texture_load("@statues/banner.png");
        for (int i = 0; i < BOARDS; i++) {
            billboard b = {};
            const float ahead = 30 + (i % 30) * 8, side = ((i / 30) - 5) * 14.0f;
            b.x = (float)(p[0] + f[0] * ahead + r[0] * side);
            b.z = (float)(p[2] + f[2] * ahead + r[2] * side);
            b.base_height = terrain_height(&track_terrain, b.x, b.z);
            b.height = 12;
            b.aspect = 0.5f;
            b.texture = board_texture;
            b.tint[0] = b.tint[1] = b.tint[2] = b.tint[3] = 255;
            if (!growable_array_append(&billboards, &b)) std::abort();
            if (!growable_array_append(&billboard_sort_scratch, nullptr)) std::abort();
            if (!growable_array_append(&billboard_sort_scratch, nullptr)) std::abort();
        }
        flare sun = {};
        const float l = std::sqrt(0.45f * 0.45f + 0.62f * 0.62f + 0.64f * 0.64f);
        sun.position[0] = -0.45f / l, sun.position[1] = 0.62f / l, sun.position[2] = 0.64f / l;
        sun.directional = 1;
        sun.element_count = 3;
        for (int e = 0; e < 3; e++) {
            sun.texture[e] = texture_load("@flare.png");
            sun.size[e] = 0.1f * (e + 1);
            sun.placement[e][1] = 1 - 0.6f * e;
            sun.colour[e][0] = sun.colour[e][1] = sun.colour[e][2] = 1;
        }
        if (!growable_array_append(&flares, &sun)) std::abort();
        roost.texture = (int32_t)texture_load("@roost.png");
        roost.size = 0.3f;
        roost.grow = 4;
        roost.r = 120, roost.g = 90, roost.b = 60, roost.a = 255;
    }

    void throw_dirt() {
        particles_reset();
        const dReal *p = dBodyGetPosition(bike_frame_body(local()));
        for (int i = 0; i < PARTICLE_POOL_SIZE; i++) {
            const float at[3] = {(float)p[0] + (i % 50) * 0.4f - 10, (float)p[1] + (i / 50) * 0.05f,
                                 (float)p[2] + ((i * 7) % 40) * 0.5f - 10};
            const float v[3] = {0, 4, 0};
            spawn_particle(at, v, &roost);
        }
    }
};

race_scene &scene() {
    static race_scene s;
    return s;
}

double seconds_of(void (*draw)(race_scene &), race_scene &s) {
    const auto t0 = std::chrono::steady_clock::now();
    draw(s);
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void draw_frame(race_scene &s) { render_world_view(s.eye, s.o, (float)fov_slider.value, -1); }

// The same eye with nothing but sky and ground.
void draw_ground_alone(race_scene &s) {
    bike *kept[RIDER_SLOTS];
    for (int i = 0; i < RIDER_SLOTS; i++) kept[i] = rider_slot_table[i].bike, rider_slot_table[i].bike = nullptr;
    const int statues_kept = statues.count, boards_kept = billboards.count, flares_kept = flares.count;
    statues.count = billboards.count = flares.count = 0;
    render_world_view(s.eye, s.o, (float)fov_slider.value, -1);
    statues.count = statues_kept, billboards.count = boards_kept, flares.count = flares_kept;
    for (int i = 0; i < RIDER_SLOTS; i++) rider_slot_table[i].bike = kept[i];
}

// The frame with the HUD of the viewed rider and the results table over it.
void draw_frame_hud_results(race_scene &s) {
    draw_frame(s);
    draw_race_hud(viewed_slot);
    draw_results_table(viewed_slot);
}

// The frame with the main page open over it.
void draw_frame_main_page(race_scene &s) {
    draw_frame(s);
    menu_state.page = PAGE_MAIN;
    draw_menu();
    menu_state.page = PAGE_NONE;
}

// The middle of a set of per-iteration figures: a load spike on the machine
// in one iteration moves it little.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + (long)(v.size() / 2), v.end());
    return v[v.size() / 2];
}

race_scene *ready_scene(benchmark::State &state) {
    race_scene &s = scene();
    if (!s.ok) {
        state.SkipWithError(s.error);
        return nullptr;
    }
    if (getenv("RV_BENCH_NO_REFLECTIONS")) render_settings.reflections = 0;
    if (getenv("RV_BENCH_NO_SHADERS")) render_settings.shaders_enabled = 0;
    s.throw_dirt();
    world_view_profile = {};
    world_view_profile.enabled = 0;
    return &s;
}

// The whole frame as the game draws it, and the ground alone from the same
// eye right after it in each iteration (not timed); frame_vs_ground is the
// median of the iterations' ratios.
void BM_race_frame_chase_1280x720(benchmark::State &state) {
    race_scene *s = ready_scene(state);
    if (!s) return;
    std::vector<double> frames, grounds, ratios;
    int billboards_drawn = 0;
    for (auto _ : state) {
        const double frame = seconds_of(draw_frame, *s);
        state.SetIterationTime(frame);
        billboards_drawn = render_stats.billboards;
        state.PauseTiming();
        const double ground = seconds_of(draw_ground_alone, *s);
        frames.push_back(frame);
        grounds.push_back(ground);
        ratios.push_back(ground > 0 ? frame / ground : 0);
        state.ResumeTiming();
    }
    const double frame = median(frames);
    state.counters["frame_ms"] = benchmark::Counter(1000 * frame);
    state.counters["fps"] = benchmark::Counter(frame > 0 ? 1 / frame : 0);
    state.counters["ground_alone_ms"] = benchmark::Counter(1000 * median(grounds));
    state.counters["frame_vs_ground"] = benchmark::Counter(median(ratios));
    state.counters["billboards_drawn"] = benchmark::Counter(billboards_drawn);
    state.counters["shaders"] = benchmark::Counter(render_settings.shaders_enabled);
}
BENCHMARK(BM_race_frame_chase_1280x720)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Where the frame's time goes: each part waited for on its own (which makes
// this frame slower than the one above), and the riders' posing alone.
void BM_race_frame_parts_1280x720(benchmark::State &state) {
    race_scene *s = ready_scene(state);
    if (!s) return;
    double posing = 0;
    int frames = 0;
    for (auto _ : state) {
        world_view_profile.enabled = 1;
        state.SetIterationTime(seconds_of(draw_frame, *s));
        world_view_profile.enabled = 0;
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < RIDER_SLOTS; i++)
            if (rider_slot_table[i].bike) {
                rider_pose_input in;
                rider_pose pose;
                rider_pose_input_from_bike(rider_slot_table[i].bike, &in);
                pose_rider(&in, &pose);
                benchmark::DoNotOptimize(pose.positions[0][0]);
            }
        posing += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        frames++;
        state.ResumeTiming();
    }
    const world_view_profile_t &p = world_view_profile;
    const double n = frames > 0 ? frames : 1;
    auto ms = [&](double seconds) { return benchmark::Counter(1000 * seconds / n); };
    state.counters["profiled_frame_ms"] = ms(p.total);
    state.counters["sky_ms"] = ms(p.sky);
    state.counters["terrain_ms"] = ms(p.terrain);
    state.counters["bikes_ms"] = ms(p.riders);
    state.counters["posing_ms"] = ms(posing);
    state.counters["statues_ms"] = ms(p.statues);
    state.counters["billboards_ms"] = ms(p.billboards);
    state.counters["flare_readback_ms"] = ms(p.flares);
}
BENCHMARK(BM_race_frame_parts_1280x720)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// What the overlays add to the race frame, each measured against the bare
// frame drawn next to it in the same iteration: the HUD and results table
// together, and the main page (medians of the iterations' figures).
void BM_race_frame_overlays_1280x720(benchmark::State &state) {
    race_scene *s = ready_scene(state);
    if (!s) return;
    drawable_width = FRAME_W;
    drawable_height = FRAME_H;
    std::vector<double> bare, hud_added, page_added, hud_share, page_share;
    for (auto _ : state) {
        const double with_hud = seconds_of(draw_frame_hud_results, *s);
        state.SetIterationTime(with_hud);
        state.PauseTiming();
        const double frame = seconds_of(draw_frame, *s);
        const double with_page = seconds_of(draw_frame_main_page, *s);
        bare.push_back(frame);
        hud_added.push_back(with_hud - frame);
        page_added.push_back(with_page - frame);
        hud_share.push_back(frame > 0 ? (with_hud - frame) / frame : 0);
        page_share.push_back(frame > 0 ? (with_page - frame) / frame : 0);
        state.ResumeTiming();
    }
    state.counters["frame_ms"] = benchmark::Counter(1000 * median(bare));
    state.counters["hud_results_ms"] = benchmark::Counter(1000 * median(hud_added));
    state.counters["main_page_ms"] = benchmark::Counter(1000 * median(page_added));
    state.counters["hud_results_vs_frame"] = benchmark::Counter(median(hud_share));
    state.counters["main_page_vs_frame"] = benchmark::Counter(median(page_share));
}
BENCHMARK(BM_race_frame_overlays_1280x720)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
