// The robot driver for 40 robots racing on the sample track with its
// expert lines: autopilot_drive per tick (path upkeep, line picks over eight
// segments, steering, avoidance, speed control) beside dWorldStep for the
// same bikes, averaged over a lap after the gate drop, with the worst tick;
// and one line pick on its own. Goals: the driver at most half the world
// step on average, one pick under 2 ms.
//   ./build/bench/rv_bench --benchmark_filter=Robot
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "platform/array.h"
#include "race/autopilot.h"
#include "race/gates.h"
#include "race/lines.h"
#include "race/progress.h"
#include "race/race_state.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/bike_step.h"
#include "vehicle/collide.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int ROBOTS = 40;

struct robot_track {
    bool ready = false;
    std::vector<bike *> bikes;
    robot_track() {
        bench::use_generated_data();
        bench::unload_track();
        std::snprintf(current_track.folder, sizeof current_track.folder, "rabbithill");
        ready = terrain_load(&track_terrain, "@rabbithill", 0) == 1;
        timing_gates_load("@rabbithill/timing_gates");
        ready = ready && autopilot_segments && lines_read("lines_expert");
        autopilot_compute_best_paths();
    }
    void place() {
        bench::destroy_bikes(&bikes);
        setup_reset_refusals();
        setup_apply_stability(100);
        for (int s = 0; s < autopilot_segment_count; s++)
            for (autopilot_line &l : autopilot_segments[s].lines) l.last_picked_tick = -1000000;
        static const char *const names[] = {"brell", "tovik", "ranza"};
        for (int i = 0; i < ROBOTS; i++) {
            bike *b = bike_create("kx125", i, "20", nullptr, nullptr, nullptr, nullptr);
            const start_gate &g = start_gates[i % start_gate_count];
            float back = 10.0f * ((float)(i / start_gate_count) + 0.0625f);
            bike_reset(b);
            bike_rotate(b, 0, 1, 0, g.heading);
            bike_stand_on_ground(b, g.position[0] + back * std::sin(g.heading),
                                 g.position[2] + back * std::cos(g.heading), BIKE_STAND_SET_DOWN);
            autopilot_set_personality(b, names[i % 3]);
            rider_slot_table[i] = {b, SLOT_ROBOT};
            bikes.push_back(b);
        }
        dJointGroupEmpty(contact_group);
        race_clock = {};
        race_clock.start_board_tick = START_BOARD_TICK;
        race_clock.start_tick = 1664;
        race_clock.total_laps = 1000;
    }
    // One race tick; the driver's and the world step's time added in.
    void tick(double *driver, double *world, double *worst) {
        for (bike *b : bikes) bike_collide_terrain(b);
        for (size_t i = 0; i < bikes.size(); i++)
            for (size_t j = i + 1; j < bikes.size(); j++) bike_collide_bike(bikes[i], bikes[j], 0);
        auto t0 = clock_type::now();
        dWorldStep(ode_world, sim_dt);
        auto t1 = clock_type::now();
        dJointGroupEmpty(contact_group);
        double d = 0;
        for (bike *b : bikes) {
            auto a = clock_type::now();
            autopilot_drive(b);
            d += std::chrono::duration<double>(clock_type::now() - a).count();
            bike_step(b);
            race_check_gate_crossings(b);
        }
        race_clock.tick++;
        *driver += d;
        *world += std::chrono::duration<double>(t1 - t0).count();
        if (d > *worst) *worst = d;
    }
};

// The ticks of the first lap along the fastest line of every first-lap segment.
int first_lap_ticks() {
    int ticks = 0;
    for (int s = 0; s < autopilot_first_lap_segments(); s++) {
        int fastest = 0;
        for (const autopilot_line &l : autopilot_segments[s].lines)
            if (l.point_count > 0 && (fastest == 0 || l.learned_ticks < fastest)) fastest = l.learned_ticks;
        ticks += fastest;
    }
    return ticks;
}

robot_track &track() {
    static robot_track t;
    return t;
}

void BM_RobotDriverOverALap(benchmark::State &state) {
    bench::create_ode_world();
    robot_track &t = track();
    if (!t.ready) {
        state.SkipWithError("rabbithill or its lines did not load");
        return;
    }
    double driver = 0, world = 0, worst = 0;
    long ticks = 0;
    for (auto _ : state) {
        t.place();
        double skip_d = 0, skip_w = 0, skip_worst = 0;
        while (race_clock.tick < race_clock.start_tick) t.tick(&skip_d, &skip_w, &skip_worst);
        // One lap after the drop: the first lap of the fastest lines.
        const int lap_ticks = first_lap_ticks();
        for (int k = 0; k < lap_ticks; k++) t.tick(&driver, &world, &worst);
        ticks += lap_ticks;
    }
    state.counters["driver_us_per_tick"] = driver / (double)ticks * 1e6;
    state.counters["world_step_us_per_tick"] = world / (double)ticks * 1e6;
    state.counters["driver_share_of_world_step"] = driver / world;
    state.counters["worst_driver_tick_us"] = worst * 1e6;
    state.counters["lap_s"] = (double)ticks / state.iterations() / sim_ticks_per_second;
    bench::destroy_bikes(&t.bikes);
}
BENCHMARK(BM_RobotDriverOverALap)->Iterations(1)->Unit(benchmark::kSecond);

void BM_RobotLinePick(benchmark::State &state) {
    bench::create_ode_world();
    robot_track &t = track();
    if (!t.ready) {
        state.SkipWithError("rabbithill or its lines did not load");
        return;
    }
    t.place();
    bike *b = t.bikes[0];
    int segment = autopilot_first_lap_segments();
    for (auto _ : state) {
        b->robot_path.count = 0;
        b->path_index = 0;
        b->robot_segment = segment;
        benchmark::DoNotOptimize(autopilot_pick_next_line(b));
    }
    bench::destroy_bikes(&t.bikes);
}
BENCHMARK(BM_RobotLinePick)->Unit(benchmark::kMicrosecond);

}  // namespace
