// Skipping forward in a demo of 40 riders on rabbithill: a one-second skip
// runs 128 race ticks of replayed riders placed from their histories. The
// benchmark first records its own demo (40 riders ridden up the start
// straight for 20 s after the drop), then plays it and skips through the
// racing part second by second: milliseconds per skip, race ticks per
// second and the multiple of real time.
//   ./build/bench/rv_bench --benchmark_filter=DemoSkip
// Goal: a skip runs at least 10 times faster than real time on one core,
// so a one-second skip takes at most 0.1 s.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "front/widgets.h"
#include "gfx/scene.h"
#include "platform/window.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_state.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

namespace {

constexpr int DEMO_RIDERS = 40;
constexpr int RACING_SECONDS = 20;
// The recorded riders hold about this speed, straight on.
constexpr double RIDE_SPEED = 30.0;

struct replay_track {
    bool ready = false;
    int end_tick = 0;  // the last recorded tick
    replay_track() {
        bench::use_generated_data();
        // Another benchmark of this program may have made the window; the
        // track's textures need its context.
        if (!app_window) app_window = gl_window_open("replay bench", 64, 48, 24, 0, 16, 0, 0);
        bench::choose_sample_track();
        setup_apply_stability(100);
        ready = app_window != nullptr && record();
    }
    // 40 riders from the reset to 20 s after the drop, recorded as the
    // default demo of the scratch home.
    bool record() {
        for (auto &slot : rider_slot_table)
            if (!slot.bike) slot = {nullptr, SLOT_REMOTE};
        int grid[RIDER_SLOTS] = {};
        for (int i = 0; i < DEMO_RIDERS; i++) grid[i] = GRID_ROBOT;
        demo_file_to_play = nullptr;
        demo_backups = 0;
        if (!race_reset({.slot_list = grid, .record_demo = 1, .laps = 3}) || !demo_recording) return false;
        // The robots' own driver may hold them still; they are ridden here
        // instead, as the player's controls would.
        for (int i = 0; i < DEMO_RIDERS; i++) rider_slot_table[i].kind = SLOT_LOCAL;
        end_tick = race_clock.start_tick + RACING_SECONDS * sim_ticks_per_second;
        while (race_clock.tick < end_tick) {
            if (race_clock.tick > race_clock.start_tick) ride();
            race_tick();
        }
        demo_record_tick(1);
        demo_record_stop();
        return true;
    }
    static void ride() {
        for (auto &slot : rider_slot_table) {
            bike *b = slot.bike;
            if (!b) continue;
            const dReal *v = dBodyGetLinearVel(bike_frame_body(b));
            double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            double t = (RIDE_SPEED - speed) * 0.25;
            bike_set_throttle(b, (float)(t < 0 ? 0 : (t > 1 ? 1 : t)));
            bike_set_clutch(b, 1);
            bike_set_front_brake(b, 0);
            bike_set_rear_brake(b, 0);
        }
    }
    // The demo played from its start, skipped on to the drop: every slot
    // with a bike is a replayed rider.
    bool play() {
        int grid[RIDER_SLOTS] = {};
        demo_file_to_play = nullptr;
        if (!race_reset({.slot_list = grid, .play_demo = 1, .laps = 10}) || !demo_playing ||
            race_state.live_count != DEMO_RIDERS)
            return false;
        demo_seek((float)((race_clock.start_tick - race_clock.tick) * sim_dt));
        return true;
    }
};

replay_track &track() {
    static replay_track t;
    return t;
}

void BM_DemoSkip(benchmark::State &state) {
    bench::create_ode_world();
    replay_track &t = track();
    if (!t.ready || !t.play()) {
        state.SkipWithError("the 40-rider demo on rabbithill was not recorded or does not play");
        return;
    }
    race_tick_profile = {};
    long ticks = 0, skips = 0;
    double seconds = 0, slowest = 0;
    for (auto _ : state) {
        // Back to the drop once the next skip would leave the demo.
        if (race_clock.tick + sim_ticks_per_second > t.end_tick) {
            state.PauseTiming();
            t.play();
            state.ResumeTiming();
        }
        int before = race_clock.tick;
        auto start = std::chrono::steady_clock::now();
        race_tick_profile.enabled = 1;
        demo_seek(1.0f);
        race_tick_profile.enabled = 0;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += s;
        if (s > slowest) slowest = s;
        ticks += race_clock.tick - before;
        skips++;
    }
    // Where a tick's time goes: placing the riders from their histories and
    // reading the demo count with the rest.
    const race_tick_profile_t &p = race_tick_profile;
    double per = 1e6 / (double)ticks;
    state.counters["world_step_us"] = p.world_step * per;
    state.counters["riders_us"] = p.riders * per;
    state.counters["gates_us"] = (p.gates + p.standings) * per;
    state.counters["placing_other_us"] = (p.other + p.collisions) * per;
    state.counters["riders"] = race_state.live_count;
    state.counters["ms_per_skip"] = 1e3 * seconds / (double)skips;
    state.counters["slowest_skip_ms"] = 1e3 * slowest;
    state.counters["ticks_per_s"] = (double)ticks / seconds;
    state.counters["x_realtime"] = (double)ticks * sim_dt / seconds;
    demo_playback_close();
}
BENCHMARK(BM_DemoSkip)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
