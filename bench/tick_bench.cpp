// One race tick's physics on the sample track for 1, 10, 40 and 160 bikes:
// the tyre contacts, the bike steps and the world step, with the share of
// the world step and the multiple of real time.
//   ./build/bench/rv_bench --benchmark_filter=Tick
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"
#include "vehicle/wheel.h"
#include "vehicle/world.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct tick_track {
    bool ready = false;
    std::vector<bike *> bikes;
    // A world of this benchmark's own over rabbithill's terrain.
    void open() {
        bench::use_generated_data();
        bench::create_ode_world();
        bench::unload_track();
        ready = terrain_load(&track_terrain, "@rabbithill", 0) == 1;
    }
    void clear() { bench::destroy_bikes(&bikes); }
    // A starting grid of rows of ten, 8 ft apart across and 16 ft along,
    // facing up the track, each set down on its tyres.
    void place(int n) {
        clear();
        setup_reset_refusals();
        setup_apply_stability(100);
        for (int i = 0; i < n; i++) {
            bike *b = bike_create("450sxf(2013)", i, "1", nullptr, nullptr, nullptr, nullptr);
            bike_reset(b);
            setup_apply_to_bike(b);
            float x = 960 + 8.0f * (i % 10), z = 1950 - 16.0f * (i / 10) + 60;
            bike_stand_on_ground(b, x, z, BIKE_STAND_SET_DOWN);
            b->clutch = 1;
            bikes.push_back(b);
        }
    }
    // The riders: a steady throttle toward 30 ft/s, straight on.
    void ride() {
        for (bike *b : bikes) {
            const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
            double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            double t = (30 - speed) * 0.25;
            b->throttle = (float)(t < 0 ? 0 : (t > 1 ? 1 : t));
        }
    }
};

void BM_Tick(benchmark::State &state) {
    tick_track t;
    t.open();
    if (!t.ready) {
        state.SkipWithError("rabbithill did not load");
        return;
    }
    int n = (int)state.range(0);
    t.place(n);
    double own = 0, step = 0;
    long ticks = 0;
    for (auto _ : state) {
        if (ticks % (sim_ticks_per_second * 15) == 0 && ticks > 0) {  // back to the grid every 15 s
            state.PauseTiming();
            t.place(n);
            state.ResumeTiming();
        }
        t.ride();
        auto t0 = clock_type::now();
        for (bike *b : t.bikes) {
            wheel_collide_terrain(&track_terrain, &b->front_contact, 1);
            wheel_collide_terrain(&track_terrain, &b->rear_contact, 1);
        }
        auto t1 = clock_type::now();
        dWorldStep(ode_world, sim_dt);
        dJointGroupEmpty(contact_group);
        auto t2 = clock_type::now();
        race_clock.tick++;
        for (bike *b : t.bikes) bike_step(b);
        auto t3 = clock_type::now();
        own += std::chrono::duration<double>(t1 - t0).count() + std::chrono::duration<double>(t3 - t2).count();
        step += std::chrono::duration<double>(t2 - t1).count();
        ticks++;
    }
    double per_tick = (own + step) / (double)ticks;
    state.counters["us_per_tick"] = per_tick * 1e6;
    state.counters["own_us"] = own / (double)ticks * 1e6;
    state.counters["world_step_us"] = step / (double)ticks * 1e6;
    state.counters["world_step_share"] = step / (own + step);
    state.counters["x_realtime"] = sim_dt / per_tick;
    t.clear();
}
BENCHMARK(BM_Tick)->Arg(1)->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);

}  // namespace
