// The robot race report: three seeded races (the reset's clock 1, 2 and 3)
// of ten robots on rabbithill (the three personalities in turn on the
// grid, 250s from the roster), at the menu's default robot skill, over three
// laps, run headless through the race reset and the race tick. Printed per
// robot and in total: the laps done and each lap's time beside the lines'
// nominal lap, crashes (the rider off the bike), ticks with both wheels on
// grass, stuck pushes, and ticks touching another rider in the first 10 s
// after the gate drop; then every crash and push with where it happened. RV_ROBOT_TRACE=<slot> also prints that
// robot's state every 4 ticks.
//   ./build/bench/rv_bench --benchmark_filter=RobotRaceReport
// Goals: at most 0.3 crashes per robot and lap on average, at most 5 % of
// the ticks on grass, no stuck push, every lap within 15 % of its nominal
// lap, no two robots touching in the first 10 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/settings.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "platform/array.h"
#include "platform/window.h"
#include "race/autopilot.h"
#include "race/gates.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "terrain/terrain.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"
#include "vehicle/suspension.h"
#include "vehicle/world.h"

namespace {

constexpr int ROBOTS = 10;
constexpr int LAPS = 3;
constexpr int TICKS_PER_S = sim_ticks_per_second;
constexpr int CONTACT_WINDOW_TICKS = 10 * TICKS_PER_S;
constexpr int STUCK_PUSH_TICKS = 19 * TICKS_PER_S;  // the driver pushes a robot stuck this long
// Below this friction at the lowest sliding speed a tile is grass.
constexpr float GRASS_FRICTION_BELOW = 0.82f;
// Roster numbers: brell, tovik and ranza in turn.
const int grid_numbers[ROBOTS] = {40, 60, 80, 41, 61, 81, 44, 64, 84, 45};

struct robot_figures {
    int crashes = 0, grass_ticks = 0, ridden_ticks = 0, pushes = 0, push_ticks = 0, contact_ticks = 0;
    bool crashed = false, pushed = false;
};

struct event {
    int tick, slot, gates;
    const char *what;
    double x, z, speed;
};

// Seconds of the lines of table segments from .. to - 1: each segment's
// lines' mean recorded time.
double nominal_seconds(int from, int to) {
    double ticks = 0;
    for (int s = from; s < to; s++) {
        double sum = 0;
        int n = 0;
        for (const autopilot_line &l : autopilot_segments[s].lines)
            if (l.point_count > 0) sum += l.learned_ticks, n++;
        if (n) ticks += sum / n;
    }
    return ticks / TICKS_PER_S;
}

// One line of a robot's state: tick, gates, frame position and speed, its
// path's speed and height where it is, wheel contact depths, angular
// velocity in the frame's axes, throttle, front brake, lean, steering and
// crash timer.
void trace(bike *b, int tick) {
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]), *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    dVector3 w;
    const dReal *aw = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
    dBodyVectorFromWorld(b->bodies[BODY_FRAME], aw[0], aw[1], aw[2], w);
    int m = (int)autopilot_path_progress(b);
    const line_point *at = b->robot_path.count > 0
                               ? growable_array_at<line_point>(&b->robot_path, std::min(m, b->robot_path.count - 1))
                               : nullptr;
    std::printf(
        "trace %d g%d [%.1f %.1f %.1f] v %.1f path %.1f %.1f depth %.2f %.2f w %.2f %.2f %.2f "
        "throttle %.2f brake %.2f lean %.2f steer %.2f crash %d\n",
        tick, b->gates_passed, p[0], p[1], p[2], std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]),
        at ? at->speed : 0.0f, at ? at->y : 0.0f, b->front_contact.depth, b->rear_contact.depth, w[0], w[1], w[2],
        b->throttle, b->front_brake_control, body_lean_angle(b->bodies[BODY_FRAME]), b->steer, b->crash_timer);
}

bool on_grass(const float *p) {
    int type = terrain_tile_at(&track_terrain, p[0], p[2]);
    return track_terrain.tile_friction[type][0].value < GRASS_FRICTION_BELOW;
}

bool ready() {
    static bool done = false, ok = false;
    if (done) return ok;
    done = true;
    bench::use_generated_data();
    // The track's textures need an OpenGL context.
    if (!app_window) app_window = gl_window_open("robot report", 64, 48, 24, 0, 16, 0, 0);
    bench::create_ode_world();
    bench::choose_sample_track();
    for (auto &slot : rider_slot_table) slot = {nullptr, SLOT_REMOTE};
    setup_apply_stability(100);
    ok = app_window != nullptr;
    return ok;
}

void BM_RobotRaceReport(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("no window for the track");
        return;
    }
    const int seed = (int)state.range(0);
    const char *traced = std::getenv("RV_ROBOT_TRACE");
    const int trace_slot = traced ? std::atoi(traced) : -1;
    for (auto _ : state) {
        int grid[RIDER_SLOTS] = {};
        for (int i = 0; i < ROBOTS; i++) grid[i] = GRID_ROBOT_NUMBER + grid_numbers[i];
        // The reset seeds the random numbers with the clock it finds.
        race_clock.tick = seed;
        if (!race_reset({.slot_list = grid, .laps = LAPS, .skill = robot_skill_choice.selected})) {
            state.SkipWithError("the race did not reset");
            return;
        }
        const int F = autopilot_first_lap_segments(), L = autopilot_lap_segments();
        const double first_nominal = nominal_seconds(0, F), lap_nominal = nominal_seconds(F, F + L);
        std::vector<robot_figures> fig(ROBOTS);
        std::vector<event> events;
        const int limit = race_clock.start_tick + (int)(TICKS_PER_S * (3 * (first_nominal + 2 * lap_nominal) + 60));
        int finished = 0;
        while (race_clock.tick < limit && finished < ROBOTS) {
            race_tick();
            const int tick = race_clock.tick;
            finished = 0;
            for (int s = 0; s < ROBOTS; s++) {
                bike *b = rider_slot_table[s].bike;
                if (!b) continue;
                if (b->finished) {
                    finished++;
                    continue;
                }
                robot_figures &f = fig[s];
                const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
                const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
                double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                bool crashed = b->crash_timer > 0;
                if (trace_slot == s && (tick % 4 == 0 || (crashed && !f.crashed))) trace(b, tick);
                if (crashed && !f.crashed) {
                    f.crashes++;
                    events.push_back({tick, s, b->gates_passed, "crash", p[0], p[2], speed});
                }
                f.crashed = crashed;
                bool pushed = b->recovery_countdown > 0 && tick - b->last_advance_tick > STUCK_PUSH_TICKS;
                if (pushed && !f.pushed) {
                    f.pushes++;
                    events.push_back({tick, s, b->gates_passed, "push", p[0], p[2], speed});
                }
                f.pushed = pushed;
                f.push_ticks += pushed;
                if (tick <= race_clock.start_tick) continue;
                f.ridden_ticks++;
                float front[3], rear[3];
                for (int k = 0; k < 3; k++) {
                    front[k] = (float)dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL])[k];
                    rear[k] = (float)dBodyGetPosition(b->bodies[BODY_REAR_WHEEL])[k];
                }
                f.grass_ticks += on_grass(front) && on_grass(rear);
                if (tick <= race_clock.start_tick + CONTACT_WINDOW_TICKS && b->last_bike_contact_tick == tick - 1)
                    f.contact_ticks++;
            }
        }

        std::printf("\nRobot race report: rabbithill, seed %d, skill %d, %d robots, %d laps\n", seed,
                    robot_skill_choice.selected, ROBOTS, LAPS);
        std::printf("nominal laps (the lines' recorded time): first %.2f s, then %.2f s\n", first_nominal, lap_nominal);
        std::printf("%-4s %-6s %-6s %4s  %-26s %7s %7s %6s %8s\n", "slot", "number", "robot", "laps",
                    "lap times s (vs nominal %)", "crashes", "grass%", "pushes", "contacts");
        int laps_total = 0, crashes = 0, grass = 0, ridden = 0, pushes = 0, contacts = 0, slow_laps = 0;
        double worst_lap = 0;
        for (int s = 0; s < ROBOTS; s++) {
            bike *b = rider_slot_table[s].bike;
            const robot_figures &f = fig[s];
            int laps = race_laps_completed(b);
            laps_total += laps;
            std::string times;
            for (int lap = 1; lap <= laps && lap <= LAPS; lap++) {
                double t = race_lap_time(b, lap), nominal = lap == 1 ? first_nominal : lap_nominal;
                double off = 100.0 * (t - nominal) / nominal;
                worst_lap = std::fmax(worst_lap, std::fabs(off));
                slow_laps += std::fabs(off) > 15;
                char text[32];
                std::snprintf(text, sizeof text, "%s%.1f(%+.0f)", times.empty() ? "" : " ", t, off);
                times += text;
            }
            static const char *const names[] = {"empty", "brell", "tovik", "ranza", "tester"};
            std::printf("%-4d %-6d %-6s %4d  %-26s %7d %6.1f%% %6d %8d\n", s, grid_numbers[s],
                        names[b->personality < 5 ? b->personality : 0], laps, times.c_str(), f.crashes,
                        f.ridden_ticks ? 100.0 * f.grass_ticks / f.ridden_ticks : 0.0, f.pushes, f.contact_ticks);
            crashes += f.crashes;
            grass += f.grass_ticks;
            ridden += f.ridden_ticks;
            pushes += f.pushes;
            contacts += f.contact_ticks;
        }
        double per_lap = (double)crashes / (laps_total > 0 ? laps_total : 1);
        double grass_share = ridden ? 100.0 * grass / ridden : 0;
        std::printf(
            "total: %d laps of %d, %d crashes (%.2f per robot and lap), %.1f%% ticks on grass, %d stuck pushes, "
            "%d contact ticks in the first 10 s, %d laps off nominal by more than 15%% (worst %.0f%%)\n",
            laps_total, ROBOTS * LAPS, crashes, per_lap, grass_share, pushes, contacts, slow_laps, worst_lap);
        for (const event &e : events)
            std::printf("  %6.2f s  slot %d  %-5s  gates %3d  at [%.0f %.0f]  %.1f ft/s\n",
                        (e.tick - race_clock.start_tick) * (1.0 / TICKS_PER_S), e.slot, e.what, e.gates, e.x, e.z,
                        e.speed);
        state.counters["laps"] = laps_total;
        state.counters["crashes_per_robot_lap"] = per_lap;
        state.counters["grass_percent"] = grass_share;
        state.counters["stuck_pushes"] = pushes;
        state.counters["contact_ticks_10s"] = contacts;
        state.counters["laps_off_15_percent"] = slow_laps;
        state.counters["worst_lap_off_percent"] = worst_lap;
    }
}
BENCHMARK(BM_RobotRaceReport)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
