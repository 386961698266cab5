// The whole race tick on rabbithill after the drop, for 10, 40 and 160
// riders made by the race reset and ridden up the start straight through
// its gates: microseconds per tick in collisions, the world step, the riders'
// own dynamics, gates and standings, and the multiple of real time.
//   ./build/bench/rv_bench --benchmark_filter=RaceTick
// Goals for 40 riders, each printed as a ratio of the same run: the
// project's own work per tick (everything but the world step) at most 0.30
// of the world step (own_over_step), and at least 4 times faster than real
// time on one core (x_realtime). 160 riders have no goal.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <cmath>
#include <cstdlib>

#include "gfx/scene.h"
#include "platform/window.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

namespace {

struct race_track {
    bool ready = false;
    race_track() {
        bench::use_generated_data();
        // The track's textures need an OpenGL context; another benchmark of
        // the program may have opened the window.
        if (!app_window) app_window = gl_window_open("race bench", 64, 48, 24, 0, 16, 0, 0);
        bench::choose_sample_track();
        for (auto &slot : rider_slot_table) slot = {nullptr, SLOT_REMOTE};
        setup_apply_stability(100);
        ready = app_window != nullptr;
    }
    // n riders on the grid, the gate dropped.
    bool start(int n) {
        int grid[RIDER_SLOTS] = {};
        for (int i = 0; i < n; i++) grid[i] = GRID_ROBOT;
        if (!race_reset({.slot_list = grid, .laps = 3})) return false;
        // The robots' own driver holds them still; the benchmark rides them
        // instead, as the player's controls would.
        for (int i = 0; i < n; i++) {
            rider_slot_table[i].kind = SLOT_LOCAL;
            rider_slot_table[i].bike->clutch = 1;
        }
        race_clock.tick = race_clock.start_tick - 64;
        for (int i = 0; i < 64 + 17; i++) race_tick();
        return true;
    }
    // A steady throttle toward 40 ft/s, straight on.
    static void ride() {
        for (auto &slot : rider_slot_table) {
            bike *b = slot.bike;
            if (!b) continue;
            const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
            double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            double t = (40 - speed) * 0.25;
            bike_set_throttle(b, (float)(t < 0 ? 0 : (t > 1 ? 1 : t)));
            bike_set_clutch(b, 1);
            bike_set_front_brake(b, 0);
            bike_set_rear_brake(b, 0);
        }
    }
};

race_track &track() {
    static race_track t;
    return t;
}

void BM_RaceTick(benchmark::State &state) {
    bench::create_ode_world();
    race_track &t = track();
    if (!t.ready || !t.start((int)state.range(0))) {
        state.SkipWithError("rabbithill did not load");
        return;
    }
    race_tick_profile = {};
    long ticks = 0, gates = 0;
    for (auto _ : state) {
        // Back to the grid every 4 s: up the start straight again.
        if (ticks % (4 * sim_ticks_per_second) == 0 && ticks > 0) {
            state.PauseTiming();
            race_tick_profile.enabled = 0;
            for (auto &slot : rider_slot_table)
                if (slot.bike) gates += race_gates_passed(slot.bike);
            t.start((int)state.range(0));
            state.ResumeTiming();
        }
        t.ride();
        race_tick_profile.enabled = 1;
        race_tick();
        race_tick_profile.enabled = 0;
        ticks++;
    }
    for (auto &slot : rider_slot_table)
        if (slot.bike) gates += race_gates_passed(slot.bike);
    const race_tick_profile_t &p = race_tick_profile;
    double total = p.collisions + p.world_step + p.riders + p.gates + p.standings + p.other;
    double per = 1e6 / (double)ticks;
    state.counters["collisions_us"] = p.collisions * per;
    state.counters["world_step_us"] = p.world_step * per;
    state.counters["riders_us"] = p.riders * per;
    state.counters["gates_us"] = p.gates * per;
    state.counters["standings_us"] = p.standings * per;
    state.counters["other_us"] = p.other * per;
    state.counters["us_per_tick"] = total * per;
    state.counters["own_over_step"] = (total - p.world_step) / p.world_step;
    state.counters["x_realtime"] = sim_dt / (total / (double)ticks);
    state.counters["gates_passed"] = (double)gates;
}
BENCHMARK(BM_RaceTick)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond)->Iterations(2048);

}  // namespace
