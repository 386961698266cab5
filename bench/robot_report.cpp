// The robot race report: seeded races (the reset's clock 1 to 5) on each
// sample track, rabbithill with ten robots and flats with four (the places of
// each grid; the three personalities in turn, 250s from the roster), at the menu's default robot
// skill, over three laps, run headless through the race reset and the race
// tick. Printed per race, per robot and in total: the laps done and each
// lap's time beside the lines' nominal lap, crashes (the rider off the bike),
// ticks with both wheels on grass, stuck pushes, and ticks touching another
// rider in the first 10 s after the gate drop; then every crash, push and run
// of touching in those 10 s ("touch") with where it happened and how the bike
// was (lean, pitch, wheels off the ground, touching a rider). After the last race: per track the totals of its races
// against the goals, and the places where riders crashed with the crashes of
// all races there, so that a corner that fells riders stands out.
//   ./build/bench/rv_bench --benchmark_filter=RobotRaceReport
//   RV_ROBOT_TRACE=<slot> ... --benchmark_filter=RobotRaceReport/track:0/seed:2
// prints that robot's state every 4 ticks (filter one race with it);
// RV_ROBOT_DEBUG=1 DORL_LOGFILE=<file> logs the robots' line picks.
// Goals per track: at most 0.10 crashes per robot and lap over all its races
// and 0.20 in any race, at most 0.5 % of the ticks on grass, no stuck push,
// no lap more than 15 % off its nominal lap, no two robots touching in the
// first 10 s, no place with more than 3 crashes over all races.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/settings.h"
#include "core/util.h"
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

constexpr int ROBOTS = 10;  // at most; a track races as many as its grid has places
constexpr int LAPS = 3;
constexpr int SEEDS = 5;
constexpr int TRACKS = 2;
constexpr int TICKS_PER_S = sim_ticks_per_second;
constexpr int CONTACT_WINDOW_TICKS = 10 * TICKS_PER_S;
constexpr int STUCK_PUSH_TICKS = 19 * TICKS_PER_S;  // the driver pushes a robot stuck this long
constexpr int RECENT_CONTACT_TICKS = TICKS_PER_S;   // a crash this soon after touching a rider
// Below this friction at the lowest sliding speed a tile is grass.
constexpr float GRASS_FRICTION_BELOW = 0.82f;
// Crashes this close (ft, in x and z) to a place's first crash count there.
constexpr double PLACE_RADIUS_FT = 40;
// The goals.
constexpr double MAX_CRASHES_PER_LAP = 0.10, MAX_CRASHES_PER_LAP_ONE_RACE = 0.20;
constexpr double MAX_GRASS_PERCENT = 0.5, MAX_LAP_OFF_PERCENT = 15;
constexpr int MAX_CRASHES_AT_A_PLACE = 3;
// Roster numbers: brell, tovik and ranza in turn.
const int grid_numbers[ROBOTS] = {40, 60, 80, 41, 61, 81, 44, 64, 84, 45};

char track_folder_names[TRACKS][16] = {"rabbithill", "flats"};
// Robots per race: the places of each track's grid (flats has four).
const int track_robots[TRACKS] = {ROBOTS, 4};
char track_names[TRACKS][16] = {"Rabbit Hill", "Sample Flats"};
char *track_folder_list[TRACKS] = {track_folder_names[0], track_folder_names[1]};
char *track_name_list[TRACKS] = {track_names[0], track_names[1]};

struct robot_figures {
    int crashes = 0, grass_ticks = 0, ridden_ticks = 0, pushes = 0, push_ticks = 0, contact_ticks = 0;
    bool crashed = false, pushed = false, touching = false;
};

// What a printed event is, and its word in the report.
enum event_kind { EVENT_CRASH, EVENT_PUSH, EVENT_TOUCH };
const char *const EVENT_WORDS[] = {"crash", "push", "touch"};

struct event {
    int tick, slot, gates;
    event_kind kind;
    double x, z, speed;
    double lean, pitch;  // rad
    bool front_off, rear_off, touched;
};

// One race's totals, kept for the track's summary.
struct race_totals {
    int seed, laps, crashes, pushes, contacts, slow_laps;
    double grass_percent, worst_lap;
};

struct place {
    double x, z;  // the first crash there
    int crashes;
    std::vector<int> seeds;
    double min_x, max_x, min_z, max_z, min_speed, max_speed;
    int min_gates, max_gates;
};

struct track_report {
    std::vector<race_totals> races;
    std::vector<place> places;
};
track_report reports[TRACKS];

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

// The frame's pitch: its nose above the horizontal, rad.
double pitch_of(bike *b) {
    dVector3 f;
    dBodyVectorToWorld(b->bodies[BODY_FRAME], 0, 0, -1, f);
    return std::asin(std::clamp((double)f[1], -1.0, 1.0));
}

// The horizontal distance to the nearest other rider, ft.
double nearest_rider_ft(const bike *b) {
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    double best = 1e9;
    for (auto &slot : rider_slot_table) {
        if (!slot.bike || slot.bike == b) continue;
        const dReal *o = dBodyGetPosition(slot.bike->bodies[BODY_FRAME]);
        best = std::min(best, std::hypot(o[0] - p[0], o[2] - p[2]));
    }
    return best;
}

// One line of a robot's state: tick, gates, frame position and speed, its
// path's speed, height and lean where it is and how far the frame is beside
// the path there, wheel contact depths, fork and swingarm travel, angular
// velocity in the frame's axes, throttle, front brake, lean, pitch,
// steering, the nearest rider, the crash timer, and the segment of the
// line picked last with that line's id (0 once its run no longer counts).
void trace(bike *b, int tick) {
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]), *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    dVector3 w;
    const dReal *aw = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
    dBodyVectorFromWorld(b->bodies[BODY_FRAME], aw[0], aw[1], aw[2], w);
    int m = (int)autopilot_path_progress(b);
    const int n = b->robot_path.count;
    const line_point *at = n > 0 ? growable_array_at<line_point>(&b->robot_path, std::clamp(m, 0, n - 1)) : nullptr;
    const line_point *next =
        n > 0 ? growable_array_at<line_point>(&b->robot_path, std::clamp(m + 1, 0, n - 1)) : nullptr;
    // Beside the path: positive when the frame is right of the path's direction.
    double beside = 0;
    if (at && next) {
        double dx = next->x - at->x, dz = next->z - at->z, l = std::hypot(dx, dz);
        if (l > 1e-6) beside = ((p[0] - at->x) * -dz + (p[2] - at->z) * dx) / l;
    }
    std::printf(
        "trace %d g%d [%.1f %.1f %.1f] v %.1f path %.1f %.1f lean %.2f beside %.1f depth %.2f %.2f fork %.2f arm %.2f "
        "w %.2f %.2f %.2f throttle %.2f brake %.2f lean %.2f pitch %.2f steer %.2f near %.1f crash %d line %d/%d\n",
        tick, b->gates_passed, p[0], p[1], p[2], std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]),
        at ? at->speed : 0.0f, at ? at->y : 0.0f, at ? at->lean : 0.0f, beside, b->front_contact.depth,
        b->rear_contact.depth, dJointGetSliderPosition(b->joints[JOINT_FORK]),
        dJointGetHingeAngle(b->joints[JOINT_SWINGARM]), w[0], w[1], w[2], b->throttle, b->front_brake_control,
        body_lean_angle(b->bodies[BODY_FRAME]), pitch_of(b), b->steer, nearest_rider_ft(b), b->crash_timer,
        b->robot_segment - 1, b->recent_line_ids[(b->robot_segment + 3) % 4]);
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
    for (auto &slot : rider_slot_table) slot = {nullptr, SLOT_REMOTE};
    setup_apply_stability(100);
    ok = app_window != nullptr;
    return ok;
}

void add_to_places(std::vector<place> *places, const event &e, int seed) {
    for (place &p : *places)
        if (std::hypot(e.x - p.x, e.z - p.z) <= PLACE_RADIUS_FT) {
            p.crashes++;
            if (std::find(p.seeds.begin(), p.seeds.end(), seed) == p.seeds.end()) p.seeds.push_back(seed);
            p.min_x = std::min(p.min_x, e.x), p.max_x = std::max(p.max_x, e.x);
            p.min_z = std::min(p.min_z, e.z), p.max_z = std::max(p.max_z, e.z);
            p.min_speed = std::min(p.min_speed, e.speed), p.max_speed = std::max(p.max_speed, e.speed);
            p.min_gates = std::min(p.min_gates, e.gates), p.max_gates = std::max(p.max_gates, e.gates);
            return;
        }
    places->push_back({e.x, e.z, 1, {seed}, e.x, e.x, e.z, e.z, e.speed, e.speed, e.gates, e.gates});
}

void print_event(const event &e) {
    std::printf("  %6.2f s  slot %d  %-5s  gates %3d  at [%.0f %.0f]  %.1f ft/s  lean %+.2f pitch %+.2f%s%s%s\n",
                (e.tick - race_clock.start_tick) * (1.0 / TICKS_PER_S), e.slot, EVENT_WORDS[e.kind], e.gates, e.x, e.z,
                e.speed, e.lean, e.pitch, e.front_off ? "  front off" : "", e.rear_off ? "  rear off" : "",
                e.touched ? "  touched a rider" : "");
}

void BM_RobotRaceReport(benchmark::State &state) {
    if (!ready()) {
        state.SkipWithError("no window for the track");
        return;
    }
    const int track = (int)state.range(0), seed = (int)state.range(1);
    const char *traced = std::getenv("RV_ROBOT_TRACE");
    const int trace_slot = traced ? std::atoi(traced) : -1;
    // RV_ROBOT_DEBUG=1 (with DORL_LOGFILE=<file>) logs every line the robots pick.
    if (const char *debug = std::getenv("RV_ROBOT_DEBUG")) debug_level = std::atoi(debug);
    track_list_use(track_folder_list, track_name_list, TRACKS);
    track_choice.selected = track;
    const int robots = track_robots[track];
    for (auto _ : state) {
        int grid[RIDER_SLOTS] = {};
        for (int i = 0; i < robots; i++) grid[i] = GRID_ROBOT_NUMBER + grid_numbers[i];
        // The reset seeds the random numbers with the clock it finds.
        race_clock.tick = seed;
        if (!race_reset({.slot_list = grid, .laps = LAPS, .skill = robot_skill_choice.selected})) {
            state.SkipWithError("the race did not reset");
            return;
        }
        const int F = autopilot_first_lap_segments(), L = autopilot_lap_segments();
        const double first_nominal = nominal_seconds(0, F), lap_nominal = nominal_seconds(F, F + L);
        std::vector<robot_figures> fig(robots);
        std::vector<event> events;
        const int limit = race_clock.start_tick + (int)(TICKS_PER_S * (3 * (first_nominal + 2 * lap_nominal) + 60));
        int finished = 0;
        while (race_clock.tick < limit && finished < robots) {
            race_tick();
            const int tick = race_clock.tick;
            finished = 0;
            for (int s = 0; s < robots; s++) {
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
                auto note = [&](event_kind kind) {
                    bool touched =
                        b->last_bike_contact_tick >= 0 && tick - b->last_bike_contact_tick <= RECENT_CONTACT_TICKS;
                    events.push_back({tick, s, b->gates_passed, kind, p[0], p[2], speed,
                                      body_lean_angle(b->bodies[BODY_FRAME]), pitch_of(b), b->front_contact.depth <= 0,
                                      b->rear_contact.depth <= 0, touched});
                };
                if (crashed && !f.crashed) {
                    f.crashes++;
                    note(EVENT_CRASH);
                }
                f.crashed = crashed;
                bool pushed = b->recovery_countdown > 0 && tick - b->last_advance_tick > STUCK_PUSH_TICKS;
                if (pushed && !f.pushed) {
                    f.pushes++;
                    note(EVENT_PUSH);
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
                const bool touching =
                    tick <= race_clock.start_tick + CONTACT_WINDOW_TICKS && b->last_bike_contact_tick == tick - 1;
                if (touching && !f.touching) note(EVENT_TOUCH);
                f.touching = touching;
                f.contact_ticks += touching;
            }
        }

        std::printf("\nRobot race report: %s, seed %d, skill %d, %d robots, %d laps\n", track_folder_names[track], seed,
                    robot_skill_choice.selected, robots, LAPS);
        std::printf("nominal laps (the lines' recorded time): first %.2f s, then %.2f s\n", first_nominal, lap_nominal);
        std::printf("%-4s %-6s %-6s %4s  %-26s %7s %7s %6s %8s\n", "slot", "number", "robot", "laps",
                    "lap times s (vs nominal %)", "crashes", "grass%", "pushes", "contacts");
        int laps_total = 0, crashes = 0, grass = 0, ridden = 0, pushes = 0, contacts = 0, slow_laps = 0;
        double worst_lap = 0;
        for (int s = 0; s < robots; s++) {
            bike *b = rider_slot_table[s].bike;
            const robot_figures &f = fig[s];
            int laps = race_laps_completed(b);
            laps_total += laps;
            std::string times;
            for (int lap = 1; lap <= laps && lap <= LAPS; lap++) {
                double t = race_lap_time(b, lap), nominal = lap == 1 ? first_nominal : lap_nominal;
                double off = 100.0 * (t - nominal) / nominal;
                worst_lap = std::fmax(worst_lap, std::fabs(off));
                slow_laps += std::fabs(off) > MAX_LAP_OFF_PERCENT;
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
            "total: %d laps of %d, %d crashes (%.2f per robot and lap), %.2f%% ticks on grass, %d stuck pushes, "
            "%d contact ticks in the first 10 s, %d laps off nominal by more than 15%% (worst %.0f%%)\n",
            laps_total, robots * LAPS, crashes, per_lap, grass_share, pushes, contacts, slow_laps, worst_lap);
        for (const event &e : events) print_event(e);
        track_report &rep = reports[track];
        rep.races.push_back({seed, laps_total, crashes, pushes, contacts, slow_laps, grass_share, worst_lap});
        for (const event &e : events)
            if (e.kind == EVENT_CRASH) add_to_places(&rep.places, e, seed);
        state.counters["laps"] = laps_total;
        state.counters["crashes_per_robot_lap"] = per_lap;
        state.counters["grass_percent"] = grass_share;
        state.counters["stuck_pushes"] = pushes;
        state.counters["contact_ticks_10s"] = contacts;
        state.counters["laps_off_15_percent"] = slow_laps;
        state.counters["worst_lap_off_percent"] = worst_lap;
    }
}
BENCHMARK(BM_RobotRaceReport)
    ->ArgNames({"track", "seed"})
    ->ArgsProduct({{0, 1}, {1, 2, 3, 4, 5}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

const char *verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// Per track: the totals of the races run before, against the goals, and the
// places where riders crashed.
void BM_RobotRaceReportSummary(benchmark::State &state) {
    for (auto _ : state) {
        for (int t = 0; t < TRACKS; t++) {
            const track_report &rep = reports[t];
            if (rep.races.empty()) continue;
            int laps = 0, crashes = 0, pushes = 0, contacts = 0, slow = 0;
            double grass = 0, worst_race = 0, worst_lap = 0;
            for (const race_totals &r : rep.races) {
                laps += r.laps, crashes += r.crashes, pushes += r.pushes, contacts += r.contacts, slow += r.slow_laps;
                grass += r.grass_percent / (double)rep.races.size();
                worst_race = std::max(worst_race, (double)r.crashes / std::max(r.laps, 1));
                worst_lap = std::max(worst_lap, r.worst_lap);
            }
            double per_lap = (double)crashes / std::max(laps, 1);
            int worst_place = 0;
            for (const place &p : rep.places) worst_place = std::max(worst_place, p.crashes);
            std::printf("\nRobot race summary: %s, %zu races, %d laps\n", track_folder_names[t], rep.races.size(),
                        laps);
            std::printf("  crashes per robot and lap: %.3f in all (goal <= %.2f: %s), worst race %.3f (<= %.2f: %s)\n",
                        per_lap, MAX_CRASHES_PER_LAP, verdict(per_lap <= MAX_CRASHES_PER_LAP), worst_race,
                        MAX_CRASHES_PER_LAP_ONE_RACE, verdict(worst_race <= MAX_CRASHES_PER_LAP_ONE_RACE));
            std::printf("  ticks on grass: %.2f%% (<= %.1f%%: %s)\n", grass, MAX_GRASS_PERCENT,
                        verdict(grass <= MAX_GRASS_PERCENT));
            std::printf("  stuck pushes: %d (%s); contact ticks in the first 10 s: %d (%s)\n", pushes,
                        verdict(pushes == 0), contacts, verdict(contacts == 0));
            std::printf("  laps off nominal by more than 15%%: %d, worst %.0f%% (%s)\n", slow, worst_lap,
                        verdict(slow == 0));
            std::printf("  crash places: %zu, most crashes at one place %d (<= %d: %s)\n", rep.places.size(),
                        worst_place, MAX_CRASHES_AT_A_PLACE, verdict(worst_place <= MAX_CRASHES_AT_A_PLACE));
            std::vector<place> places = rep.places;
            std::stable_sort(places.begin(), places.end(),
                             [](const place &a, const place &b) { return a.crashes > b.crashes; });
            for (const place &p : places) {
                std::string seeds;
                for (int s : p.seeds) seeds += (seeds.empty() ? "" : ",") + std::to_string(s);
                std::printf(
                    "    %3d crashes near [%.0f %.0f] (x %.0f-%.0f, z %.0f-%.0f), gates %d-%d, %.1f-%.1f ft/s, "
                    "seeds %s\n",
                    p.crashes, p.x, p.z, p.min_x, p.max_x, p.min_z, p.max_z, p.min_gates, p.max_gates, p.min_speed,
                    p.max_speed, seeds.c_str());
            }
            state.counters[std::string(track_folder_names[t]) + "_crashes_per_robot_lap"] = per_lap;
            state.counters[std::string(track_folder_names[t]) + "_worst_place"] = worst_place;
        }
    }
}
BENCHMARK(BM_RobotRaceReportSummary)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
