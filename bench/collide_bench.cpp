// Collisions of 40 bikes bunched at a start: terrain, a statue and every
// pair of bikes, against the world step that follows them.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/collide.h"
#include "vehicle/course.h"
#include "vehicle/shape.h"
#include "vehicle/world.h"

namespace {

struct start_grid {
    std::vector<bike *> bikes;
    shape statue{};
    shape_sphere statue_sphere{{20, 2, -6}, 2, 1, 2500, 250};
    // A world of the benchmark's own on flat ground.
    start_grid() {
        bench::use_generated_data();
        bench::create_ode_world();
        bench::unload_track();
        if (!terrain_create_flat(&track_terrain, 7, 4, 0)) std::abort();
        // Four rows of ten, 2.5 ft apart side by side: neighbours' bars and
        // pegs overlap, as at a crowded gate.
        for (int i = 0; i < 40; i++) {
            bike *b = bike_create("450sxf(2013)", i, "1", nullptr, nullptr, nullptr, nullptr);
            bike_translate(b, 100 + 2.5f * (i % 10), 0, 100 + 9.0f * (i / 10));
            bikes.push_back(b);
        }
        statue.count = 1;
        statue.spheres = &statue_sphere;
        statue.bounding_radius = 2;
        statue_sphere.centre[0] = 112;
        statue_sphere.centre[2] = 97;
    }
    ~start_grid() {
        bench::destroy_bikes(&bikes);
        terrain_free(&track_terrain);
    }
    void collide() {
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (bike *b : bikes) {
            bike_collide_terrain(b);
            bike_collide_object(b, &statue, nullptr, statue_sphere.centre, identity);
        }
        for (size_t i = 0; i < bikes.size(); i++)
            for (size_t j = i + 1; j < bikes.size(); j++) bike_collide_bike(bikes[i], bikes[j], 0);
    }
};

void BM_collide_40_bikes(benchmark::State &state) {
    start_grid g;
    for (auto _ : state) {
        race_clock.tick++;
        g.collide();
        state.PauseTiming();
        dJointGroupEmpty(contact_group);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_collide_40_bikes)->Unit(benchmark::kMicrosecond);

void BM_world_step_40_bikes(benchmark::State &state) {
    start_grid g;
    for (auto _ : state) {
        state.PauseTiming();
        race_clock.tick++;
        g.collide();
        state.ResumeTiming();
        dWorldStep(ode_world, sim_dt);
        state.PauseTiming();
        dJointGroupEmpty(contact_group);
        for (bike *b : g.bikes) bike_reset(b);
        for (size_t i = 0; i < g.bikes.size(); i++)
            bike_translate(g.bikes[i], 100 + 2.5f * (i % 10), 0, 100 + 9.0f * (i / 10));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_world_step_40_bikes)->Unit(benchmark::kMicrosecond);

}  // namespace
