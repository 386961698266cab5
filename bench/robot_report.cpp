// The robot race report: seeded races (the reset's clock 1 to 5) of the
// line-ups players set up, run headless through the race reset and the race
// tick over three laps. Its cases: the ten fixed roster numbers on each track
// (brell, tovik and ranza in turn, all 250s, on the gate's first places); the New Race
// page's default gates on both tracks; "Robot" requests drawn from the whole
// roster at each robot skill; ten "Robot (2 stroke)" requests; 20 and 40
// "Robot" requests on rabbithill and a full gate on flats; the first event of
// the points series with the largest field. Each line-up is built by the
// game's own code: the New Race page's slot list, the reset's roster picks,
// the series' event grid; the player's place there is ridden by a robot of
// the roster ("Robot"), since nobody holds the controls. More set-ups follow
// the report's own cases in the table (15 and 30 robots, 40 at Amateur and
// Expert, 20 and 40 two-strokes, flats past its gate's width at Expert, more
// laps, a series' later event): they race only when RV_ROBOT_CASES names
// them.
//
// Printed per race: the data folder the build reads and the digests of the
// loaded track and of the robots' lines file (a run of another build or on
// other data shows there); per robot and in total: the laps done and each
// lap's time beside the lines' nominal lap, crashes (the rider off the bike),
// ticks with both wheels on grass, stuck pushes, and ticks touching another
// rider in the first 10 s after the gate drop; then every crash, push and
// run of touching in those 10 s ("touch") with where it happened and how the
// bike was (lean, pitch, wheels off the ground, touching a rider). After the
// last case: per case the totals of its races against the goals, and the
// places where riders crashed with the crashes of all its races there, most
// first.
//
// The races run in worker processes (the race state is the program's own),
// RV_ROBOT_JOBS at a time (6 unless given), the largest fields first; the
// print-outs follow in case and seed order once all are done, then the
// summary with the time the races took.
//   ./build/bench/rv_bench --benchmark_filter=RobotRaceReport
//   RV_ROBOT_CASES=2,9 RV_ROBOT_SEED=2 ...
// races only those cases (their numbers in the summary) and that seed;
// RV_ROBOT_SEED_BASE=<n> races seeds n + 1 on in place of 1 on (seeds the
// report does not run);
// RV_ROBOT_SKILL=<0..2> rides every case at that robot skill (Novice,
// Amateur, Expert) in place of its own;
// RV_ROBOT_TRACE=<slot> prints that robot's state every 4 ticks (choose one
// race with it); RV_ROBOT_DEBUG=1 DORL_LOGFILE=<file> logs the robots' line
// picks (it races in this process, one race after the other).
// Goals per case: at most 0.10 crashes per robot and lap over all its races
// and 0.25 in any race, at most 0.5 % of the ticks on grass, no stuck push,
// every robot finishes its laps, no first lap more than 30 % and no later lap
// more than 20 % off its nominal lap, no place with more than 3 crashes per
// 100 robot-laps.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/rmd160.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/util.h"
#include "front/menu.h"
#include "front/widgets.h"
#include "gfx/scene.h"
#include "platform/array.h"
#include "platform/window.h"
#include "race/autopilot.h"
#include "race/gates.h"
#include "race/lines.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race/series.h"
#include "race/track.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"
#include "vehicle/collide.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"
#include "vehicle/sphere_collide.h"
#include "vehicle/suspension.h"
#include "vehicle/world.h"

namespace {

constexpr int LAPS = 3;
constexpr int TRACKS = 2;
constexpr int TICKS_PER_S = sim_ticks_per_second;
constexpr int CONTACT_WINDOW_TICKS = 10 * TICKS_PER_S;
constexpr int STUCK_PUSH_TICKS = 19 * TICKS_PER_S;  // the driver pushes a robot stuck this long
constexpr int RECENT_CONTACT_TICKS = TICKS_PER_S;   // a crash this soon after touching a rider
constexpr double TOUCH_TRACE_FT = 8;                // ft, the nearest rider traced beside a robot when this near
constexpr double RPM_PER_RAD_S = 60 / (2 * M_PI);   // engine speed from rad/s to rpm
constexpr int DEFAULT_JOBS = 6;
constexpr int DIGEST_PRINTED_BYTES = 6;  // of a data digest in the print-out
// Below this friction at the lowest sliding speed a tile is grass.
constexpr float GRASS_FRICTION_BELOW = 0.82f;
// Crashes this close (ft, in x and z) to a place's first crash count there.
constexpr double PLACE_RADIUS_FT = 40;
// The goals.
constexpr double MAX_CRASHES_PER_LAP = 0.10, MAX_CRASHES_PER_LAP_ONE_RACE = 0.25;
constexpr double MAX_GRASS_PERCENT = 0.5, MAX_FIRST_LAP_OFF_PERCENT = 30, MAX_LAP_OFF_PERCENT = 20;
constexpr double MAX_PLACE_CRASHES_PER_100_LAPS = 3;

// Roster numbers of the fixed line-up: brell, tovik and ranza in turn.
constexpr int FIXED_ROBOTS = 10;
const int fixed_numbers[FIXED_ROBOTS] = {40, 60, 80, 41, 61, 81, 44, 64, 84, 45};

char track_folder_names[TRACKS][16] = {"rabbithill", "flats"};
char track_names[TRACKS][16] = {"Rabbit Hill", "Sample Flats"};
char *track_folder_list[TRACKS] = {track_folder_names[0], track_folder_names[1]};
char *track_name_list[TRACKS] = {track_names[0], track_names[1]};

// How a case fills the grid.
enum lineup_kind {
    LINEUP_NUMBERS,      // the fixed roster numbers, as many as the track has gates (at most ten)
    LINEUP_NEW_RACE,     // the New Race page's gates as they start
    LINEUP_REQUESTS,     // so many requests of one kind ("Robot", "Robot (2 stroke)")
    LINEUP_FULL_GATE,    // a "Robot" request at every starting gate of the track
    LINEUP_SERIES,       // the first event of the series with the most riders
    LINEUP_SERIES_EVENT  // a later event's grid of a series (see report_case)
};

constexpr int PAGE_SKILL = -1;  // the New Race page's Robot Skill as it starts

struct report_case {
    const char *name;
    int track;
    lineup_kind lineup;
    // LINEUP_REQUESTS: the request and how many; LINEUP_SERIES_EVENT: the
    // series (0 the most riders, 1 the fewest) and its event (1 on), the
    // event before it finished in an order drawn from the seed.
    int request, count;
    int skill;  // 0 .. 2, PAGE_SKILL; a series rides its own
    int seeds;  // the reset's clock 1 .. seeds
    int laps = LAPS;
};

const report_case cases[] = {
    {"fixed numbers", 0, LINEUP_NUMBERS, 0, 0, PAGE_SKILL, 5},
    {"fixed numbers", 1, LINEUP_NUMBERS, 0, 0, PAGE_SKILL, 5},
    {"New Race defaults", 0, LINEUP_NEW_RACE, 0, 0, PAGE_SKILL, 5},
    {"New Race defaults", 1, LINEUP_NEW_RACE, 0, 0, PAGE_SKILL, 5},
    {"10 Robot, Novice", 0, LINEUP_REQUESTS, GRID_ROBOT, 10, 0, 5},
    {"10 Robot, Amateur", 0, LINEUP_REQUESTS, GRID_ROBOT, 10, 1, 5},
    {"10 Robot, Expert", 0, LINEUP_REQUESTS, GRID_ROBOT, 10, 2, 5},
    {"10 Robot (2 stroke)", 0, LINEUP_REQUESTS, GRID_ROBOT_2STROKE, 10, PAGE_SKILL, 5},
    {"20 Robot", 0, LINEUP_REQUESTS, GRID_ROBOT, 20, PAGE_SKILL, 5},
    {"40 Robot", 0, LINEUP_REQUESTS, GRID_ROBOT, 40, PAGE_SKILL, 3},
    {"full gate", 1, LINEUP_FULL_GATE, 0, 0, PAGE_SKILL, 5},
    {"series first event", 0, LINEUP_SERIES, 0, 0, PAGE_SKILL, 5},
    // Set-ups raced only when RV_ROBOT_CASES names them.
    {"15 Robot", 0, LINEUP_REQUESTS, GRID_ROBOT, 15, PAGE_SKILL, 5},
    {"30 Robot", 0, LINEUP_REQUESTS, GRID_ROBOT, 30, PAGE_SKILL, 3},
    {"40 Robot, Amateur", 0, LINEUP_REQUESTS, GRID_ROBOT, 40, 1, 3},
    {"40 Robot, Expert", 0, LINEUP_REQUESTS, GRID_ROBOT, 40, 2, 3},
    {"20 Robot (2 stroke)", 0, LINEUP_REQUESTS, GRID_ROBOT_2STROKE, 20, PAGE_SKILL, 5},
    {"40 Robot (2 stroke)", 0, LINEUP_REQUESTS, GRID_ROBOT_2STROKE, 40, PAGE_SKILL, 3},
    {"10 Robot, Expert", 1, LINEUP_REQUESTS, GRID_ROBOT, 10, 2, 5},
    {"20 Robot, Expert", 1, LINEUP_REQUESTS, GRID_ROBOT, 20, 2, 5},
    {"New Race, 5 laps", 0, LINEUP_NEW_RACE, 0, 0, PAGE_SKILL, 5, 5},
    {"10 Robot, 8 laps", 0, LINEUP_REQUESTS, GRID_ROBOT, 10, PAGE_SKILL, 5, 8},
    {"series second event", 0, LINEUP_SERIES_EVENT, 0, 1, PAGE_SKILL, 5},
    {"small series event 2", 0, LINEUP_SERIES_EVENT, 1, 1, PAGE_SKILL, 5},
};
constexpr int CASES = (int)(sizeof cases / sizeof cases[0]);
// The cases the report runs unless RV_ROBOT_CASES names others.
constexpr int REPORT_CASES = 12;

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

// One race's totals, kept for the case's summary (plain data: a worker
// writes it to its parent as bytes).
struct race_totals {
    int ok;  // 0: the race did not reset
    int seed, robots, laps, crashes, pushes, contacts, unfinished;
    int slow_first_laps, slow_later_laps;  // past the goals' bounds
    double grass_percent, worst_first_lap, worst_later_lap, seconds;
};

struct place {
    double x, z;  // the first crash there
    int crashes;
    std::vector<int> seeds;
    double min_x, max_x, min_z, max_z, min_speed, max_speed;
    int min_gates, max_gates;
};

struct case_report {
    std::vector<race_totals> races;
    std::vector<place> places;
};
case_report reports[CASES];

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

// The horizontal distance to the nearest other rider, ft; its slot goes to
// *slot (-1 when there is none).
double nearest_rider_ft(const bike *b, int *slot = nullptr) {
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    double best = 1e9;
    if (slot) *slot = -1;
    for (int s = 0; s < RIDER_SLOTS; s++) {
        const bike *k = rider_slot_table[s].bike;
        if (!k || k == b) continue;
        const dReal *o = dBodyGetPosition(k->bodies[BODY_FRAME]);
        double d = std::hypot(o[0] - p[0], o[2] - p[2]);
        if (d < best) {
            best = d;
            if (slot) *slot = s;
        }
    }
    return best;
}

// The parts of b's sets that touch o (returned) and the parts of o they
// touch (*its), tested without contacts; the wheels' contact records, which
// a test may fill, are put back.
int touching_parts(bike *b, bike *o, int *its) {
    const bike_wheel kept[4] = {b->front_contact, b->rear_contact, o->front_contact, o->rear_contact};
    const struct {
        shape *s;
        int body, bit;
    } sets[] = {{b->frame_shape, BODY_FRAME, PART_FRAME},
                {b->front_wheel_shape, BODY_FRONT_WHEEL, PART_FRONT_WHEEL},
                {b->rear_wheel_shape, BODY_REAR_WHEEL, PART_REAR_WHEEL},
                {b->fork_upper_shape, BODY_FORK_UPPER, PART_FORK_UPPER},
                {b->fork_lower_shape, BODY_FORK_LOWER, PART_FORK_LOWER},
                {b->swingarm_shape, BODY_SWINGARM, PART_SWINGARM},
                {b->rider_shape, BODY_RIDER, PART_RIDER}};
    int mine = 0;
    *its = 0;
    for (const auto &e : sets) {
        if (!e.s) continue;
        float p[3], m[9];
        body_pose(b->bodies[e.body], p, m);
        int r = bike_collide_shapes(o, e.s, b->bodies[e.body], p, m, PAIR_TEST, 0);
        if (r) mine |= e.bit;
        *its |= r;
    }
    b->front_contact = kept[0];
    b->rear_contact = kept[1];
    o->front_contact = kept[2];
    o->rear_contact = kept[3];
    return mine;
}

// The nearest rider within TOUCH_TRACE_FT of b: its slot, where its frame
// lies in b's frame axes (x right, y up, z back), which parts of each touch
// the other (part bits: 1 frame, 2 front wheel, 4 rear wheel, 8 upper fork,
// 16 lower fork, 32 swingarm, 64 rider), and its recovery state, throttle,
// steering and wheel contact depths.
void trace_neighbour(bike *b, int tick) {
    int os;
    if (nearest_rider_ft(b, &os) >= TOUCH_TRACE_FT || os < 0) return;
    bike *o = rider_slot_table[os].bike;
    int its_by_mine, mine_by_its;
    int mine = touching_parts(b, o, &its_by_mine), its = touching_parts(o, b, &mine_by_its);
    const dReal *q = dBodyGetPosition(o->bodies[BODY_FRAME]);
    dVector3 rel;
    dBodyGetPosRelPoint(b->bodies[BODY_FRAME], q[0], q[1], q[2], rel);
    std::printf(
        "beside %d slot %d at [%.1f %.1f %.1f] touching mine %d its %d (its %d mine %d) recovery %d since %.1f s "
        "throttle %.2f steer %.2f depth %.2f %.2f\n",
        tick, os, rel[0], rel[1], rel[2], mine, its_by_mine, its, mine_by_its, o->recovery_countdown,
        (tick - o->last_advance_tick) / (double)TICKS_PER_S, o->throttle, o->steer, o->front_contact.depth,
        o->rear_contact.depth);
}

// The rear wheel's spin about its axle relative to the swingarm, rad/s.
double rear_spin(bike *b) { return dJointGetHingeAngleRate(b->joints[JOINT_REAR_AXLE]); }

// One line of a robot's state: tick, gates, frame position and speed, its
// path's speed, height and lean where it is and how far the frame is beside
// the path there, wheel contact depths, fork and swingarm travel, angular
// velocity in the frame's axes, throttle, front brake, lean, pitch,
// steering, the nearest rider, the crash timer, the segment of the
// line picked last with that line's id (0 once its run no longer counts),
// gear, clutch, engine rpm, the rear wheel's spin, its recovery countdown,
// the seconds since its path index moved and its grace counter;
// while recovering, on a line of its own, the path point it rides for;
// then, on a line of its own, the rider beside it (trace_neighbour).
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
        "w %.2f %.2f %.2f throttle %.2f brake %.2f lean %.2f pitch %.2f steer %.2f near %.1f crash %d line %d/%d "
        "gear %d clutch %.2f rpm %.0f rear %.1f rad/s recovery %d since %.1f s grace %.0f\n",
        tick, b->gates_passed, p[0], p[1], p[2], std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]),
        at ? at->speed : 0.0f, at ? at->y : 0.0f, at ? at->lean : 0.0f, beside, b->front_contact.depth,
        b->rear_contact.depth, dJointGetSliderPosition(b->joints[JOINT_FORK]),
        dJointGetHingeAngle(b->joints[JOINT_SWINGARM]), w[0], w[1], w[2], b->throttle, b->front_brake_control,
        body_lean_angle(b->bodies[BODY_FRAME]), pitch_of(b), b->steer, nearest_rider_ft(b), b->crash_timer,
        b->robot_segment - 1, b->recent_line_ids[(b->robot_segment + 3) % 4], b->gear, b->clutch,
        b->engine_speed * RPM_PER_RAD_S, rear_spin(b), b->recovery_countdown,
        (tick - b->last_advance_tick) / (double)TICKS_PER_S, b->grace_counter);
    // A recovering robot: its path point, how far off it lies and where in the frame's axes.
    if (b->recovery_countdown > 0 && b->path_index >= 0 && b->path_index < n) {
        const line_point *T = growable_array_at<line_point>(&b->robot_path, b->path_index);
        dVector3 Tb;
        dBodyGetPosRelPoint(b->bodies[BODY_FRAME], T->x, T->y, T->z, Tb);
        std::printf(
            "recovering %d countdown %d point %d of %d at [%.1f %.1f] %.1f ft off, across %.1f behind %.1f in the "
            "frame's axes, %.1f s since the last point\n",
            tick, b->recovery_countdown, b->path_index, n, T->x, T->z, std::hypot(T->x - p[0], T->z - p[2]), Tb[0],
            Tb[2], (tick - b->last_advance_tick) / (double)TICKS_PER_S);
    }
    trace_neighbour(b, tick);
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
    track_list_use(track_folder_list, track_name_list, TRACKS);
    // The series name their tracks from the track list.
    series_load_files();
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

// The first bytes of a digest in hex, enough to tell two sets of data apart.
std::string digest_prefix(const uint8_t digest[RMD160_DIGEST_BYTES]) {
    char hex[2 * RMD160_DIGEST_BYTES + 1];
    rmd160_to_hex(digest, hex);
    return std::string(hex, 2 * DIGEST_PRINTED_BYTES);
}

// The digest of a data file as the race reads it ("@" names through the
// search roots); "none" when it does not open.
std::string file_digest(const char *name) {
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    return stream_digest(name, &ctx) ? digest_prefix(rmd160_final(&ctx)) : "none";
}

// Where the race's data came from: the data folder this build reads, the
// loaded track's digest (its ground, gates and statues) and the digest of the
// lines file the robots follow. Two print-outs that differ with the same
// digests differ in the race; with other digests, in the data raced.
void print_data_identity() {
    const std::string lines = std::string(current_track.folder) + "/" + (loaded_lines_name ? loaded_lines_name : "");
    std::printf("data %s: track digest %s, %s digest %s\n", RV_DATA_DIR, digest_prefix(loaded_track.track_hash).c_str(),
                lines.c_str(), file_digest(("@" + lines).c_str()).c_str());
}

// The series with the most riders, or with the fewest; null when there is none.
const series_t *series_by_field(bool fewest = false) {
    const series_t *best = nullptr;
    for (int i = 0; i < series_count; i++)
        if (!best ||
            (fewest ? series_list[i].rider_count < best->rider_count : series_list[i].rider_count > best->rider_count))
            best = &series_list[i];
    return best;
}

// The case's slot list and skill; 0 when it can't be built. The player's
// place ("Human") gets a roster pick ("Robot").
int build_lineup(const report_case &c, int seed, int grid[RIDER_SLOTS], int *skill) {
    for (int i = 0; i < RIDER_SLOTS; i++) grid[i] = GRID_EMPTY;
    *skill = c.skill == PAGE_SKILL ? robot_skill_choice.selected : c.skill;
    switch (c.lineup) {
    case LINEUP_NUMBERS:
        for (int i = 0; i < FIXED_ROBOTS && i < start_gate_count; i++) grid[i] = GRID_ROBOT_NUMBER + fixed_numbers[i];
        break;
    case LINEUP_NEW_RACE: new_race_slot_list(grid); break;
    case LINEUP_REQUESTS:
        for (int i = 0; i < c.count; i++) grid[i] = c.request;
        break;
    case LINEUP_FULL_GATE:
        for (int i = 0; i < start_gate_count; i++) grid[i] = GRID_ROBOT;
        break;
    case LINEUP_SERIES: {
        const series_t *found = series_by_field();
        if (!found) return 0;
        // Its first event, as after "Reset Points".
        series_t first = *found;
        first.completed = 0;
        if (!series_event_slot_list(&first, grid)) return 0;
        *skill = first.skill;
        break;
    }
    case LINEUP_SERIES_EVENT: {
        const series_t *found = series_by_field(c.request == 1);
        if (!found || c.count < 1 || c.count >= found->event_count) return 0;
        // The events before it done, the last one finished in an order drawn from the seed.
        series_t later = *found;
        std::vector<series_event> events(found->events, found->events + found->event_count);
        later.events = events.data();
        later.completed = c.count;
        std::vector<int> order((size_t)later.rider_count + 1);
        for (size_t i = 0; i < order.size(); i++) order[i] = (int)i;
        unsigned r = (unsigned)seed * 2654435761u + 12345u;
        for (size_t i = order.size() - 1; i > 0; i--) {
            r = r * 1103515245u + 12345u;
            std::swap(order[i], order[(r >> 8) % (i + 1)]);
        }
        for (size_t i = 0; i < order.size(); i++) events[(size_t)c.count - 1].positions[i] = order[i];
        if (!series_event_slot_list(&later, grid)) return 0;
        *skill = later.skill;
        break;
    }
    }
    for (int i = 0; i < RIDER_SLOTS; i++)
        if (grid[i] == GRID_HUMAN) grid[i] = GRID_ROBOT;
    // RV_ROBOT_SKILL rides every case (a series too) at that skill.
    if (const char *forced = std::getenv("RV_ROBOT_SKILL"); forced && *forced)
        *skill = std::atoi(forced);  // the reset holds it to 0 .. 2
    return 1;
}

// Races one seed of the case in this process, prints its report and hands
// back its totals and crashes.
race_totals race_case(const report_case &c, int seed, std::vector<event> *crashes) {
    race_totals totals = {};
    totals.seed = seed;
    const auto began = std::chrono::steady_clock::now();
    const char *traced = std::getenv("RV_ROBOT_TRACE");
    const int trace_slot = traced ? std::atoi(traced) : -1;
    // RV_ROBOT_DEBUG=1 (with DORL_LOGFILE=<file>) logs every line the robots pick.
    if (const char *debug = std::getenv("RV_ROBOT_DEBUG")) debug_level = std::atoi(debug);
    if (!ready()) return totals;
    track_choice.selected = c.track;
    // The line-ups that depend on the track's gates need it loaded first.
    int one[RIDER_SLOTS] = {GRID_ROBOT};
    race_clock.tick = seed;
    if (start_gate_count == 0 || std::strcmp(current_track.folder, track_folder_names[c.track]) != 0)
        if (!race_reset({.slot_list = one, .laps = LAPS})) return totals;
    int grid[RIDER_SLOTS], skill = 0;
    if (!build_lineup(c, seed, grid, &skill)) return totals;
    // The reset seeds the random numbers (the roster's shuffle, the gate drop) with the clock it finds.
    race_clock.tick = seed;
    if (!race_reset({.slot_list = grid, .laps = c.laps, .skill = skill})) return totals;
    totals.ok = 1;
    std::vector<int> slots;
    for (int s = 0; s < RIDER_SLOTS; s++)
        if (rider_slot_table[s].bike && rider_slot_table[s].kind == SLOT_ROBOT) slots.push_back(s);
    const int robots = (int)slots.size();
    const int F = autopilot_first_lap_segments(), L = autopilot_lap_segments();
    const double first_nominal = nominal_seconds(0, F), lap_nominal = nominal_seconds(F, F + L);
    std::vector<robot_figures> fig(robots);
    std::vector<event> events;
    const int limit =
        race_clock.start_tick + (int)(TICKS_PER_S * (3 * (first_nominal + (c.laps - 1) * lap_nominal) + 60));
    int finished = 0;
    while (race_clock.tick < limit && finished < robots) {
        race_tick();
        const int tick = race_clock.tick;
        finished = 0;
        for (int r = 0; r < robots; r++) {
            const int s = slots[r];
            bike *b = rider_slot_table[s].bike;
            if (!b) continue;
            if (b->finished) {
                finished++;
                continue;
            }
            robot_figures &f = fig[r];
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

    std::printf("\nRobot race report: %s on %s, seed %d, skill %d, %d robots, %d laps\n", c.name,
                track_folder_names[c.track], seed, skill, robots, c.laps);
    std::printf("nominal laps (the lines' recorded time): first %.2f s, then %.2f s\n", first_nominal, lap_nominal);
    print_data_identity();
    std::printf("%-4s %-6s %-12s %-6s %4s  %-26s %7s %7s %6s %8s\n", "slot", "number", "bike", "robot", "laps",
                "lap times s (vs nominal %)", "crashes", "grass%", "pushes", "contacts");
    int grass = 0, ridden = 0;
    for (int r = 0; r < robots; r++) {
        bike *b = rider_slot_table[slots[r]].bike;
        const robot_figures &f = fig[r];
        int laps = race_laps_completed(b);
        totals.laps += laps;
        totals.unfinished += laps < c.laps;
        std::string times;
        for (int lap = 1; lap <= laps && lap <= c.laps; lap++) {
            double t = race_lap_time(b, lap), nominal = lap == 1 ? first_nominal : lap_nominal;
            double off = std::fabs(100.0 * (t - nominal) / nominal);
            if (lap == 1) {
                totals.worst_first_lap = std::fmax(totals.worst_first_lap, off);
                totals.slow_first_laps += off > MAX_FIRST_LAP_OFF_PERCENT;
            } else {
                totals.worst_later_lap = std::fmax(totals.worst_later_lap, off);
                totals.slow_later_laps += off > MAX_LAP_OFF_PERCENT;
            }
            char text[32];
            std::snprintf(text, sizeof text, "%s%.1f(%+.0f)", times.empty() ? "" : " ", t,
                          100.0 * (t - nominal) / nominal);
            times += text;
        }
        static const char *const names[] = {"empty", "brell", "tovik", "ranza", "tester"};
        std::printf("%-4d %-6s %-12.12s %-6s %4d  %-26s %7d %6.1f%% %6d %8d\n", slots[r], bike_number(b),
                    bike_model_name(b), names[b->personality < 5 ? b->personality : 0], laps, times.c_str(), f.crashes,
                    f.ridden_ticks ? 100.0 * f.grass_ticks / f.ridden_ticks : 0.0, f.pushes, f.contact_ticks);
        totals.crashes += f.crashes;
        grass += f.grass_ticks;
        ridden += f.ridden_ticks;
        totals.pushes += f.pushes;
        totals.contacts += f.contact_ticks;
    }
    totals.robots = robots;
    totals.grass_percent = ridden ? 100.0 * grass / ridden : 0;
    std::printf(
        "total: %d laps of %d, %d crashes (%.2f per robot and lap), %.2f%% ticks on grass, %d stuck pushes, "
        "%d contact ticks in the first 10 s, %d robots short of their laps, first laps off nominal by more than "
        "%.0f%%: %d (worst %.0f%%), later laps by more than %.0f%%: %d (worst %.0f%%)\n",
        totals.laps, robots * c.laps, totals.crashes, (double)totals.crashes / std::max(totals.laps, 1),
        totals.grass_percent, totals.pushes, totals.contacts, totals.unfinished, MAX_FIRST_LAP_OFF_PERCENT,
        totals.slow_first_laps, totals.worst_first_lap, MAX_LAP_OFF_PERCENT, totals.slow_later_laps,
        totals.worst_later_lap);
    for (const event &e : events) print_event(e);
    for (const event &e : events)
        if (e.kind == EVENT_CRASH) crashes->push_back(e);
    totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::fflush(stdout);
    return totals;
}

// A worker of one race: its print-out and its totals with the crashes, each
// in a file of its own that the parent reads once the worker is done.
struct worker {
    pid_t pid;
    int which, seed;
    char text[64], data[64];
};

int env_int(const char *name, int fallback) {
    const char *v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// 1 when RV_ROBOT_CASES (a list of case numbers, "2,9") names k, or is unset
// and k is one of the report's own cases.
int case_chosen(int k) {
    const char *list = std::getenv("RV_ROBOT_CASES");
    if (!list || !*list) return k < REPORT_CASES;
    for (const char *p = list; *p;) {
        char *end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) {
            p++;
            continue;
        }
        if (v == k) return 1;
        p = end;
    }
    return 0;
}

// Keeps one race's totals and crashes in its case's report.
void keep_race(int which, const race_totals &totals, const std::vector<event> &crashes) {
    if (!totals.ok) std::printf("\nRobot race report: %s, seed %d did not race\n", cases[which].name, totals.seed);
    reports[which].races.push_back(totals);
    for (const event &e : crashes) add_to_places(&reports[which].places, e, totals.seed);
}

// Reads what a finished worker left: the print-out goes to stdout, the
// totals and crashes into the case's report.
void collect(const worker &w) {
    if (FILE *f = std::fopen(w.text, "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) std::fwrite(buffer, 1, n, stdout);
        std::fclose(f);
    }
    std::remove(w.text);
    race_totals totals = {};
    std::vector<event> crashes;
    if (FILE *f = std::fopen(w.data, "rb")) {
        int count = 0;
        if (std::fread(&totals, sizeof totals, 1, f) == 1 && std::fread(&count, sizeof count, 1, f) == 1 &&
            count >= 0) {
            crashes.resize((size_t)count);
            if (count > 0 && std::fread(crashes.data(), sizeof(event), (size_t)count, f) != (size_t)count)
                crashes.clear();
        }
        std::fclose(f);
    }
    std::remove(w.data);
    totals.seed = w.seed;
    keep_race(w.which, totals, crashes);
}

// Starts a worker process for one race; its pid, or -1.
int start_worker(worker *w) {
    std::snprintf(w->text, sizeof w->text, "/tmp/rv-robot-report-XXXXXX");
    std::snprintf(w->data, sizeof w->data, "/tmp/rv-robot-report-XXXXXX");
    int text_fd = mkstemp(w->text), data_fd = text_fd >= 0 ? mkstemp(w->data) : -1;
    if (text_fd < 0 || data_fd < 0) {
        if (text_fd >= 0) close(text_fd), std::remove(w->text);
        return -1;
    }
    std::fflush(stdout);
    w->pid = fork();
    if (w->pid == 0) {
        dup2(text_fd, 1);
        std::vector<event> crashes;
        race_totals t = race_case(cases[w->which], w->seed, &crashes);
        int count = (int)crashes.size();
        const size_t bytes = sizeof(event) * crashes.size();
        bool written = write(data_fd, &t, sizeof t) == (ssize_t)sizeof t &&
                       write(data_fd, &count, sizeof count) == (ssize_t)sizeof count &&
                       (count == 0 || write(data_fd, crashes.data(), bytes) == (ssize_t)bytes);
        std::fflush(stdout);
        _exit(written ? 0 : 1);
    }
    close(text_fd);
    close(data_fd);
    return w->pid;
}

const char *verdict(bool ok) { return ok ? "ok" : "MISSED"; }

// Per case: the totals of its races against the goals, and the places where
// riders crashed.
void print_summary(double wall) {
    std::printf("\nRobot race summary\n");
    std::printf("%-3s %-20s %-10s %5s %6s %8s %8s %7s %6s %6s %11s %11s %9s\n", "", "case", "track", "races", "laps",
                "per lap", "worst", "grass%", "pushes", "short", "first >30%", "later >20%", "place/100");
    for (int k = 0; k < CASES; k++) {
        const case_report &rep = reports[k];
        if (rep.races.empty()) continue;
        int laps = 0, crashes = 0, pushes = 0, unfinished = 0, slow_first = 0, slow_later = 0;
        double grass = 0, worst_race = 0, worst_first = 0, worst_later = 0;
        for (const race_totals &r : rep.races) {
            laps += r.laps, crashes += r.crashes, pushes += r.pushes;
            unfinished += r.ok ? r.unfinished : 1;
            slow_first += r.slow_first_laps, slow_later += r.slow_later_laps;
            grass += r.grass_percent / (double)rep.races.size();
            worst_race = std::max(worst_race, (double)r.crashes / std::max(r.laps, 1));
            worst_first = std::max(worst_first, r.worst_first_lap);
            worst_later = std::max(worst_later, r.worst_later_lap);
        }
        double per_lap = (double)crashes / std::max(laps, 1);
        int worst_place = 0;
        for (const place &p : rep.places) worst_place = std::max(worst_place, p.crashes);
        const double place_rate = 100.0 * worst_place / std::max(laps, 1);
        const bool met = per_lap <= MAX_CRASHES_PER_LAP && worst_race <= MAX_CRASHES_PER_LAP_ONE_RACE &&
                         grass <= MAX_GRASS_PERCENT && pushes == 0 && unfinished == 0 && slow_first == 0 &&
                         slow_later == 0 && place_rate <= MAX_PLACE_CRASHES_PER_100_LAPS;
        std::printf("%-3d %-20s %-10s %5zu %6d %8.3f %8.3f %6.2f%% %6d %6d %5d (%3.0f%%) %5d (%3.0f%%) %9.1f  %s\n", k,
                    cases[k].name, track_folder_names[cases[k].track], rep.races.size(), laps, per_lap, worst_race,
                    grass, pushes, unfinished, slow_first, worst_first, slow_later, worst_later, place_rate,
                    verdict(met));
    }
    std::printf(
        "goals: per lap <= %.2f, worst race <= %.2f, grass <= %.1f%%, no push, none short of its laps, first laps "
        "within %.0f%% and later laps within %.0f%% of nominal, <= %.0f crashes at a place per 100 robot-laps\n"
        "the races took %.0f s\n",
        MAX_CRASHES_PER_LAP, MAX_CRASHES_PER_LAP_ONE_RACE, MAX_GRASS_PERCENT, MAX_FIRST_LAP_OFF_PERCENT,
        MAX_LAP_OFF_PERCENT, MAX_PLACE_CRASHES_PER_100_LAPS, wall);
    for (int k = 0; k < CASES; k++) {
        const case_report &rep = reports[k];
        if (rep.races.empty()) continue;
        int laps = 0, contacts = 0;
        double longest = 0;
        for (const race_totals &r : rep.races)
            laps += r.laps, contacts += r.contacts, longest = std::max(longest, r.seconds);
        std::printf("\n%d %s on %s: longest race %.0f s; contact ticks in the first 10 s %d; crash places %zu\n", k,
                    cases[k].name, track_folder_names[cases[k].track], longest, contacts, rep.places.size());
        std::vector<place> places = rep.places;
        std::stable_sort(places.begin(), places.end(),
                         [](const place &a, const place &b) { return a.crashes > b.crashes; });
        for (const place &p : places) {
            const double rate = 100.0 * p.crashes / std::max(laps, 1);
            std::string seeds;
            for (int s : p.seeds) seeds += (seeds.empty() ? "" : ",") + std::to_string(s);
            std::printf(
                "  %3d crashes (%.1f per 100 robot-laps, %s) near [%.0f %.0f] (x %.0f-%.0f, z %.0f-%.0f), "
                "gates %d-%d, %.1f-%.1f ft/s, seeds %s\n",
                p.crashes, rate, verdict(rate <= MAX_PLACE_CRASHES_PER_100_LAPS), p.x, p.z, p.min_x, p.max_x, p.min_z,
                p.max_z, p.min_gates, p.max_gates, p.min_speed, p.max_speed, seeds.c_str());
        }
    }
}

// Every chosen case's races, then the summary.
void BM_RobotRaceReport(benchmark::State &state) {
    const int only_seed = env_int("RV_ROBOT_SEED", 0);
    // Seeds the report does not run: every case's seeds moved past this.
    const int seed_base = std::max(0, env_int("RV_ROBOT_SEED_BASE", 0));
    const int jobs = std::getenv("RV_ROBOT_DEBUG") ? 1 : std::max(1, env_int("RV_ROBOT_JOBS", DEFAULT_JOBS));
    // The races, the largest fields first so that the workers end together.
    std::vector<worker> races;
    for (int k = 0; k < CASES; k++)
        if (case_chosen(k))
            for (int s = seed_base + 1; s <= seed_base + cases[k].seeds; s++)
                if (!only_seed || s == only_seed) races.push_back({0, k, s, {}, {}});
    auto field = [](const worker &w) {
        const report_case &c = cases[w.which];
        return (c.lineup == LINEUP_REQUESTS ? c.count : FIXED_ROBOTS) * c.laps;
    };
    std::stable_sort(races.begin(), races.end(), [&](const worker &a, const worker &b) { return field(a) > field(b); });
    for (auto _ : state) {
        for (case_report &rep : reports) rep = {};
        const auto began = std::chrono::steady_clock::now();
        std::fflush(stdout);
        std::vector<worker> done;
        if (jobs == 1) {
            // In this process, one race after the other.
            for (const worker &w : races) {
                std::vector<event> crashes;
                race_totals t = race_case(cases[w.which], w.seed, &crashes);
                t.seed = w.seed;
                keep_race(w.which, t, crashes);
            }
        } else {
            std::vector<worker> running;
            size_t next = 0;
            while (next < races.size() || !running.empty()) {
                while (next < races.size() && (int)running.size() < jobs) {
                    worker w = races[next++];
                    if (start_worker(&w) < 0) {
                        state.SkipWithError("no worker process for a race");
                        return;
                    }
                    running.push_back(w);
                }
                int status = 0;
                pid_t ended = wait(&status);
                if (ended < 0) break;
                for (size_t i = 0; i < running.size(); i++)
                    if (running[i].pid == ended) {
                        done.push_back(running[i]);
                        running.erase(running.begin() + (long)i);
                        break;
                    }
            }
            // The print-outs in case and seed order.
            std::sort(done.begin(), done.end(), [](const worker &a, const worker &b) {
                return a.which != b.which ? a.which < b.which : a.seed < b.seed;
            });
            for (const worker &w : done) collect(w);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        print_summary(wall);
        state.counters["races"] = (double)races.size();
        state.counters["race_seconds"] = wall;
    }
}
BENCHMARK(BM_RobotRaceReport)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
