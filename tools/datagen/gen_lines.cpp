// The sample tracks' learned racing lines ("lines_novice", "lines_amateur",
// "lines_expert"): a point rider is ridden along each course's centreline and
// beside it at speeds a bike can hold there (limited in turns by the radius
// and the ground's grip; on each jump the speed that lands it on the
// landing's back side), flying where the ground falls away faster than
// gravity; its samples every 32 ticks, cut at the segment-ending gates of the
// written "timing_gates", become one line per offset and segment, with
// statistics as if robots had proven them.
#include "datagen.h"
#include "vehicle/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double GRAVITY = sim_gravity;
constexpr double DT = sim_dt;
constexpr int SAMPLE_TICKS = 32;
constexpr double STAND_HEIGHT = 1.9;         // the frame above the ground, standing
constexpr double FRONT_WHEEL_AHEAD = 2.5;    // the front wheel ahead of the frame
constexpr double BRAKE = 8.0, ACCEL = 11.0;  // ft/s^2
// A robot leaves the gate at full throttle for its first two seconds,
// about 20 ft/s^2, and brakes hard at their end for a line slower than it:
// the lines from the grid speed up as fast over their first feet.
constexpr double LAUNCH_ACCEL = 20.0, LAUNCH_FT = 60;
constexpr int PROVEN_RUNS = 6;
// Over a crest the line rides this share of the speed at which the ground
// would fall away faster than gravity: a bike's wheels leave the ground
// before a point's would.
constexpr double CREST_SHARE = 0.85;

// The grid places' own lines: how they leave the gate side by side, spread
// over the first turn's width and ride the start straight at staggered
// speeds (why, and what was tried: bench/robot_race_report.md, "The gate of
// forty and the first turn").
constexpr double GRID_MERGE_FROM_FT = 60, GRID_MERGE_FT = 250;      // rabbithill, from the grid
constexpr double GRID_LANE_FROM_FT = 310, GRID_LANE_FT = 500;       // into the lanes, in the turn
constexpr double FLATS_MERGE_FROM_Z = 262, FLATS_MERGE_TO_Z = 205;  // flats' straight
constexpr int GRID_ROUTE_SEGMENTS = 4, FLATS_GRID_ROUTE_SEGMENTS = 3;
// The places' lines spread over this many feet either side of the middle
// into the first turn (rabbithill's berm and flats' ring are 30 and 60 ft
// wide).
constexpr double GRID_SPREAD_FT = 12, FLATS_SPREAD_FT = 10;
// Places whose lines end this near side by side form one lane of the turn.
constexpr double GRID_LANE_APART_FT = 3;
// A robot leaves the gate at full throttle, whatever its line's speed, for
// its first seconds: the places' lines are held to no less than the top
// speed up to GRID_STAGGER_FROM_FT, then ease off to their own speed by
// GRID_STAGGER_FULL_FT and hold it up to GRID_STAGGER_TO_FT from the grid,
// slower by these shares of the top speed: per place ahead of it in its
// lane, per lane nearer the inside of the first turn.
constexpr double GRID_STAGGER_FROM_FT = 50, GRID_STAGGER_FULL_FT = 150, GRID_STAGGER_TO_FT = 330;
constexpr double GRID_STAGGER_PER_LANE = 0.01;
// Per place ahead in its lane: on rabbithill's 30-ft berm five places share
// a lane, and 8 % a place held the fifth of them to two thirds of the top
// speed down the straight, so that the riders behind it braked into a
// column that stopped in the funnel; flats' ring is twice as wide.
constexpr double GRID_STAGGER_IN_LANE = 0.05, FLATS_STAGGER_IN_LANE = 0.08;
// Each line begins this far behind its place: nearer the robot there than
// any neighbour's line, which lies a place aside.
constexpr double GRID_LINE_BEHIND_FT = 1;
// Routes from the grid places are ridden for their first segments; a jump's
// speed held beyond this (the segments plus the braking before the jump)
// cannot change it.
constexpr double GRID_ROUTE_REACH_FT = 800;
// A lap's first segment entered from the first lap this far from where the
// lap's own end enters it gets a second line, ridden from the lap's end.
constexpr double LAP_ENTRY_APART_FT = 6;
double smooth01(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

struct gate {
    double radius, x, z, dx, dz;
};
struct course_gates {
    std::vector<gate> gates;
    std::vector<int> first, lap;
};

bool read_gates(const std::string &path, course_gates *out) {
    std::ifstream f(path);
    if (!f) return false;
    std::string line, section;
    while (std::getline(f, line)) {
        if (line.rfind("startinggate:", 0) == 0 || line.rfind("checkpoints:", 0) == 0 ||
            line.rfind("firstlap:", 0) == 0 || line.rfind("normallap:", 0) == 0) {
            section = line;
            continue;
        }
        if (section.rfind("checkpoints:", 0) == 0) {
            gate g;
            double y, dy;
            if (std::sscanf(line.c_str(), "%lf [%lf %lf %lf] [%lf %lf %lf]", &g.radius, &g.x, &y, &g.z, &g.dx, &dy,
                            &g.dz) == 7)
                out->gates.push_back(g);
        } else if (section.rfind("firstlap:", 0) == 0 || section.rfind("normallap:", 0) == 0) {
            std::istringstream in(line);
            int v;
            while (in >> v) (section[0] == 'f' ? out->first : out->lap).push_back(v);
        }
    }
    return !out->gates.empty() && !out->first.empty() && !out->lap.empty();
}

// The route a rider takes from the grid: one sample a foot.
struct route_point {
    double x, z, ground, curvature, friction;
};

struct line_sample {
    double x, y, z, speed, lean;
};

struct skill {
    const char *file;
    double top_speed, grip_share;
};
const skill skills[3] = {{"lines_novice", 42, 0.72}, {"lines_amateur", 52, 0.82}, {"lines_expert", 62, 0.92}};

// A stretch that must be cleared: at a take-off between from and lip the
// rider must land beyond clear and short of land_max (route feet): on the
// landing's back side, neither in the gap nor on the flat beyond. Its speed
// is held over the approach feet before from and up to the lip.
struct jump {
    double from, lip, clear, land_max, approach;
};

constexpr double FLOWN_OVER = -2;

struct ride {
    std::vector<std::vector<line_sample>> segments;
    std::vector<int> segment_ticks;
    std::vector<double> take_offs;  // route feet where a flight began
};

// A robot holds its speed, and speeds up to its line's, over the last
// seconds before its line leaves the ground: the line's speed must already
// be the take-off speed this long before every take-off.
constexpr double TAKE_OFF_SETTLED_S = 3.5;

double tangent_heading(const std::vector<route_point> &r, size_t i, double *tx, double *tz) {
    size_t a = i > 0 ? i - 1 : 0, b = std::min(r.size() - 1, i + 1);
    double dx = r[b].x - r[a].x, dz = r[b].z - r[a].z, l = std::hypot(dx, dz);
    *tx = l > 0 ? dx / l : 0;
    *tz = l > 0 ? dz / l : -1;
    return l;
}

// The speed the rider aims for at every foot of the route.
// Outside the jumps the rider stays on the ground: over a crest no faster
// than the ground's fall allows.
// Where floor and ceiling meet (a jump's approach) the speed is held there.
std::vector<double> speed_profile(const std::vector<route_point> &r, const skill &k, const std::vector<double> &floor,
                                  const std::vector<double> &ceiling, const std::vector<jump> &jumps) {
    size_t n = r.size();
    std::vector<double> v(n);
    for (size_t i = 0; i < n; i++) {
        double limit = k.top_speed;
        bool jumping = false;
        for (const jump &j : jumps) jumping |= (double)i >= j.from - 60 && (double)i <= j.clear;
        if (!jumping && i >= 2 && i + 2 < n) {
            double bend = (r[i + 2].ground - 2 * r[i].ground + r[i - 2].ground) / 4;
            if (bend < -1e-4) limit = std::min(limit, CREST_SHARE * std::sqrt(GRAVITY / -bend));
        }
        double c = std::fabs(r[i].curvature);
        if (c > 1e-6) limit = std::min(limit, k.grip_share * std::sqrt(r[i].friction * GRAVITY / c));
        v[i] = std::min(std::max(limit, floor[i]), ceiling[i]);
    }
    for (size_t i = n - 1; i-- > 0;) v[i] = std::min(v[i], std::sqrt(v[i + 1] * v[i + 1] + 2 * BRAKE));
    v[0] = std::min(v[0], 3.0);
    for (size_t i = 1; i < n; i++)
        if (v[i] > floor[i])
            v[i] = std::min(v[i], std::sqrt(v[i - 1] * v[i - 1] + 2 * ((double)i < LAUNCH_FT ? LAUNCH_ACCEL : ACCEL)));
    return v;
}

// A robot lines up for every flight marked on its line as for a jump: it
// holds its speed and the take-off direction and stays nearly upright. The
// hops off the bumps of a rolled section (a row of bumps not meant to be
// jumped) are ridden as ground, so only the flights of the jumps are marked.
// Rides the route once; the landing place of the last flight that starts
// inside a jump's stretch goes to landed (route feet, -1 when none,
// FLOWN_OVER when the rider was in the air from an earlier take-off there),
// riding no further than stop.
ride ride_route(const std::vector<route_point> &r, const std::vector<double> &v, const course_gates &cg,
                const std::vector<jump> &jumps, std::vector<double> *landed, double stop = 1e300) {
    ride out;
    landed->assign(jumps.size(), -1);
    const int F = (int)cg.first.size(), L = (int)cg.lap.size();
    auto value = [&](int e) { return e < F ? cg.first[e] : cg.lap[(e - F) % L]; };
    double s = 0, y = r[0].ground + STAND_HEIGHT, vy = 0, flight_from = -1;
    double take_off[4] = {0, 0, 0, -1};  // x, z and the direction of the last take-off
    bool air = false, jump_flight = false;
    int entry = 0, tick = 0, segment_start = 0;
    double hspeed = v[0];
    std::vector<line_sample> current;
    auto at = [&](double d, double *out_ground, double *slope) {
        size_t i = std::min(r.size() - 2, (size_t)std::max(0.0, d));
        double f = std::clamp(d - (double)i, 0.0, 1.0);
        *out_ground = r[i].ground + (r[i + 1].ground - r[i].ground) * f;
        *slope = r[i + 1].ground - r[i].ground;
    };
    while (s < (double)r.size() - 3 && s < stop) {
        size_t i = (size_t)s;
        double g0, slope0;
        at(s, &g0, &slope0);
        // On the ground the speed runs along the slope.
        if (!air) hspeed = v[i] / std::sqrt(1 + slope0 * slope0);
        if (tick % SAMPLE_TICKS == 0) {
            double tx, tz;
            tangent_heading(r, i, &tx, &tz);
            double speed = std::hypot(hspeed, vy);
            double lean = air ? 0.0 : std::atan2(hspeed * hspeed * r[i].curvature, GRAVITY);
            double f = s - (double)i;
            double x = r[i].x + (r[i + 1].x - r[i].x) * f, z = r[i].z + (r[i + 1].z - r[i].z) * f;
            // A bike can't turn in the air: straight on from the take-off.
            if (air) {
                x = take_off[0] + take_off[2] * (s - flight_from);
                z = take_off[1] + take_off[3] * (s - flight_from);
            }
            current.push_back({x, y, z, air && jump_flight ? -speed : speed, lean});
        }
        // One tick on.
        double s1 = s + hspeed * DT, g1, slope1;
        at(s1, &g1, &slope1);
        if (!air) {
            double vy1 = hspeed * slope1;
            if ((vy1 - hspeed * slope0) / DT < -GRAVITY) {
                air = true;
                vy = hspeed * slope0;
                flight_from = s;
                out.take_offs.push_back(s);
                jump_flight = false;
                for (const jump &j : jumps) jump_flight |= s >= j.from - j.approach && s <= j.land_max;
                double f = s - (double)i;
                take_off[0] = r[i].x + (r[i + 1].x - r[i].x) * f;
                take_off[1] = r[i].z + (r[i + 1].z - r[i].z) * f;
                tangent_heading(r, i, &take_off[2], &take_off[3]);
            } else {
                vy = vy1;
                y = g1 + STAND_HEIGHT;
            }
        }
        if (air) {
            // A jump flown over from an earlier take-off counts as cleared.
            for (size_t j = 0; j < jumps.size(); j++)
                if (s < jumps[j].from && s1 >= jumps[j].from && (*landed)[j] < 0) (*landed)[j] = FLOWN_OVER;
            vy -= GRAVITY * DT;
            y += vy * DT;
            if (y <= g1 + STAND_HEIGHT) {
                air = false;
                y = g1 + STAND_HEIGHT;
                vy = hspeed * slope1;
                for (size_t j = 0; j < jumps.size(); j++)
                    if (flight_from >= jumps[j].from && flight_from <= jumps[j].lip) (*landed)[j] = s1;
            }
        }
        s = s1;
        tick++;
        // The gates: the next entry is passed when the front wheel is inside
        // its radius on its far side.
        size_t k = std::min(r.size() - 1, (size_t)s);
        double tx, tz;
        tangent_heading(r, k, &tx, &tz);
        double wx = r[k].x + tx * FRONT_WHEEL_AHEAD, wz = r[k].z + tz * FRONT_WHEEL_AHEAD;
        int c = value(entry) % 100000;
        const gate &g = cg.gates[std::min((size_t)c, cg.gates.size() - 1)];
        double dx = wx - g.x, dz = wz - g.z;
        if (dx * dx + dz * dz <= g.radius * g.radius && dx * g.dx + dz * g.dz >= 0) {
            if (value(entry) < 100000) {
                out.segments.push_back(current);
                out.segment_ticks.push_back(tick - segment_start);
                current.clear();
                segment_start = tick;
            }
            entry++;
        }
    }
    return out;
}

std::string fmt_line(const char *format, double a, double b, double c, double d, double e) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, (float)a, (float)b, (float)c, (float)d, (float)e);
    return buf;
}

// One lines file: for every offset a ride, its segments cut by the gates.
// Routes from base_routes on start at the grid places and give only their
// first grid_segments segments, until they have joined a base route's lane.
// slower[o] is the share of the top speed route o rides slower up to
// GRID_STAGGER_TO_FT.
bool write_lines(const std::string &path, const std::vector<std::vector<route_point>> &routes,
                 const std::vector<std::vector<jump>> &jumps, const std::vector<double> &slower, const course_gates &cg,
                 const skill &k, size_t base_routes, int grid_segments) {
    int F = 0, L = 0;
    for (int e : cg.first) F += e < 100000;
    for (int e : cg.lap) L += e < 100000;
    std::vector<std::vector<std::string>> records(F + L);
    for (size_t o = 0; o < routes.size(); o++) {
        const std::vector<route_point> &r = routes[o];
        std::vector<double> floor(r.size(), 0), ceiling(r.size(), 1e9);
        for (size_t i = 0; i < r.size() && (double)i < GRID_STAGGER_TO_FT; i++)
            ceiling[i] = k.top_speed * (1 - slower[o] * smooth01(((double)i - GRID_STAGGER_FROM_FT) /
                                                                 (GRID_STAGGER_FULL_FT - GRID_STAGGER_FROM_FT)));
        ride got;
        // The jumps in route order: each one's approach speed is searched
        // for, the earlier ones' kept, between a speed that lands short (lo)
        // and one that flies too far (hi); when no speed lands on the landing
        // the nearest miss is kept (beyond the landing before short of it).
        std::vector<jump> js;
        // A route from another grid place gives its first segment alone,
        // which jumps this far on leave as it is.
        const double reach = o < base_routes ? 1e300 : GRID_ROUTE_REACH_FT;
        for (const jump &j : jumps[o])
            if (j.from - j.approach < reach) js.push_back(j);
        std::sort(js.begin(), js.end(), [](const jump &a, const jump &b) { return a.from < b.from; });
        auto ride_once = [&](std::vector<double> *landed, double stop) {
            std::vector<double> v = speed_profile(r, k, floor, ceiling, js);
            got = ride_route(r, v, cg, js, landed, stop);
            return v;
        };
        for (size_t j = 0; j < js.size(); j++) {
            size_t a = (size_t)std::max(0.0, js[j].from - js[j].approach),
                   b = std::min(r.size() - 1, (size_t)js[j].lip);
            double lo = 0, hi = 1e9, best_hold = -1, best_miss = 1e9;
            for (int attempt = 0; attempt < 24; attempt++) {
                std::vector<double> landed;
                // Ridden only until this jump's landing is behind.
                std::vector<double> v = ride_once(&landed, js[j].land_max + 100);
                if (landed[j] == FLOWN_OVER) break;
                double approach = 0;
                for (size_t i = a; i <= b; i++) approach = std::max(approach, v[i]);
                double miss = landed[j] < js[j].clear ? js[j].clear - std::max(landed[j], js[j].from) + 100
                                                      : landed[j] - js[j].land_max;
                if (miss <= 0) {
                    best_hold = -1;
                    break;
                }
                if (miss < best_miss) best_miss = miss, best_hold = approach;
                if (landed[j] < js[j].clear)
                    lo = approach;
                else
                    hi = approach;
                double hold = hi < 1e9 && lo > 0 ? (lo + hi) / 2 : hi < 1e9 ? approach - 3 : approach + 3;
                if (hi < 1e9 && hi - lo < 0.05) break;
                for (size_t i = a; i <= b; i++) floor[i] = ceiling[i] = hold;
            }
            if (best_hold > 0)
                for (size_t i = a; i <= b; i++) floor[i] = ceiling[i] = best_hold;
        }
        std::vector<double> landed;
        std::vector<double> v = ride_once(&landed, 1e300);  // the ride with every jump's speed settled
        // No speed above the take-off speed in the seconds before a take-off,
        // so that the braking for it is done before the robot holds its speed.
        for (int pass = 0; pass < 3; pass++) {
            bool changed = false;
            for (double t : got.take_offs) {
                size_t at = std::min(r.size() - 1, (size_t)t);
                double reach = TAKE_OFF_SETTLED_S * v[at];
                for (size_t i = (size_t)std::max(0.0, t - reach); i < at; i++)
                    if (ceiling[i] > v[at] + 1e-9 && v[i] > v[at] + 1e-9) {
                        ceiling[i] = v[at];
                        changed = true;
                    }
            }
            if (!changed) break;
            v = ride_once(&landed, 1e300);
        }
        if ((int)got.segments.size() < F + L + 1) return false;
        // The ridden segments written, each into its slot: a grid place's
        // route its first ones, a lane's the rest, and the lap's first again
        // as ridden from the lap's end (why: bench/robot_race_report.md).
        std::vector<std::pair<int, int>> written;  // ridden segment, slot
        for (int seg = o < base_routes ? grid_segments : 0; seg < (o < base_routes ? F + L : grid_segments); seg++)
            written.push_back({seg, seg});
        if (o < base_routes && (int)got.segments.size() >= F + L + 2 && got.segments[F].size() >= 3 &&
            got.segments[F + L].size() >= 3) {
            const line_sample &a = got.segments[F][0], &b = got.segments[F + L][0];
            if (std::hypot(a.x - b.x, a.z - b.z) > LAP_ENTRY_APART_FT) written.push_back({F + L, F});
        }
        for (auto [seg, slot] : written) {
            const std::vector<line_sample> &pts = got.segments[seg];
            if (pts.size() < 3) return false;
            int ticks = got.segment_ticks[seg];
            int next = seg == F + L - 1 ? got.segment_ticks[F] : got.segment_ticks[seg + 1];
            int pair = ticks + next;
            char head[256];
            std::snprintf(head, sizeof head, "%d %d %d %d %d %d %d %d %d\n", (int)pts.size(), ticks, pair, PROVEN_RUNS,
                          ticks, pair, ticks * PROVEN_RUNS, pair * PROVEN_RUNS, 0);
            std::string rec = head;
            for (const line_sample &p : pts) rec += fmt_line("[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
            records[slot].push_back(rec);
        }
    }
    std::string text = "ct03 " + std::to_string(F + L) + "\n";
    for (const auto &seg : records) {
        text += std::to_string(seg.size()) + "\n";
        for (const std::string &rec : seg) text += rec;
    }
    return datagen_write_text(path, text);
}

// A grid place's route: from its place to its own offset across the first
// turn (the places' order kept, spread evenly over spread feet either side
// of the middle), then
// into the nearest lane, beginning GRID_LINE_BEHIND_FT behind the place.
// Places whose offsets lie within GRID_LANE_APART_FT share a lane of the
// turn's approach; the first of each such lane from the inside leaves at the
// top speed, each place behind it in its lane and each lane further out
// rides slower.
struct grid_route {
    double start, across, lane, slower;
};

// places and lanes in order from the outside of the first turn to its inside.
std::vector<grid_route> plan_grid(const std::vector<double> &places, const std::vector<double> &lanes, double spread,
                                  double stagger_in_lane) {
    const int np = (int)places.size();
    const double step = 2 * spread / (np - 1);
    const int per_lane = (int)std::ceil(GRID_LANE_APART_FT / std::fabs(step) - 1e-9);
    std::vector<grid_route> out;
    for (int k = 0; k < np; k++) {
        double across = -spread + step * k, lane = lanes.front();
        for (double l : lanes)
            if (std::fabs(l - across) < std::fabs(lane - across)) lane = l;
        const int inside_first = np - 1 - k;
        const int in_lane = inside_first % per_lane, lane_from_inside = inside_first / per_lane;
        out.push_back({places[k], across, lane, stagger_in_lane * in_lane + GRID_STAGGER_PER_LANE * lane_from_inside});
    }
    // The fastest last: of two lines weighing the same the robots take the
    // first, so a robot's own line, not the fastest, wins such a tie.
    std::stable_sort(out.begin(), out.end(),
                     [](const grid_route &a, const grid_route &b) { return a.slower > b.slower; });
    return out;
}

void set_curvature(std::vector<route_point> *r) {
    size_t n = r->size();
    for (size_t i = 0; i < n; i++) {
        size_t a = i >= 8 ? i - 8 : 0, b = std::min(n - 1, i + 8);
        double ax, az, bx, bz;
        tangent_heading(*r, a, &ax, &az);
        tangent_heading(*r, b, &bx, &bz);
        double cross = ax * bz - az * bx;
        // x right and z down on the map: a positive cross product turns right.
        (*r)[i].curvature = b > a ? -std::asin(std::clamp(cross, -1.0, 1.0)) / (double)(b - a) : 0;
    }
}

bool rabbithill_lines(const std::string &root) {
    course_gates cg;
    if (!read_gates(root + "rabbithill/timing_gates", &cg)) return false;
    double length = 0;
    std::vector<course_sample> c = rabbithill_centreline(&length);
    std::vector<double> height, bank;
    rabbithill_course_heights(&height, &bank);
    if (c.empty() || height.size() != c.size()) return false;
    const double grid_u = RABBIT_GRID_U, dirt_friction = 1.05;
    const double laps = 2.6;
    std::vector<std::vector<route_point>> routes;
    std::vector<std::vector<jump>> jumps;
    std::vector<double> slower;
    // The lanes across the course's middle; the gate's places each lead into
    // one of them.
    std::vector<double> lanes, places;
    for (int lane = 0; lane < RABBIT_LANES; lane++)
        lanes.push_back(RABBIT_LANE_APART_FT * (lane - (RABBIT_LANES - 1) / 2.0));
    for (int k = 0; k < RABBIT_GATE_PLACES; k++) places.push_back(rabbithill_gate_place(k));
    std::vector<grid_route> plans;
    for (double l : lanes) plans.push_back({l, l, l, 0});
    const size_t lane_count = lanes.size();
    for (const grid_route &g : plan_grid(places, lanes, GRID_SPREAD_FT, GRID_STAGGER_IN_LANE)) plans.push_back(g);
    for (size_t o = 0; o < plans.size(); o++) {
        const grid_route &pl = plans[o];
        slower.push_back(pl.slower);
        std::vector<route_point> r;
        const double from_u = grid_u - (o < lane_count ? 0 : GRID_LINE_BEHIND_FT);
        for (double d = 0; d < laps * length; d += 1.0) {
            size_t i = (size_t)std::fmod(from_u + d, length) % c.size();
            const course_sample &p = c[i];
            double merged = smooth01((d - GRID_MERGE_FROM_FT) / (GRID_MERGE_FT - GRID_MERGE_FROM_FT));
            double laned = smooth01((d - GRID_LANE_FROM_FT) / (GRID_LANE_FT - GRID_LANE_FROM_FT));
            double offset = pl.start + (pl.across - pl.start) * merged + (pl.lane - pl.across) * laned;
            // Left of travel is (tz, -tx); the banking tilts the track's own width.
            double banked = std::clamp(offset, -RABBIT_TRACK_HALF_FT, RABBIT_TRACK_HALF_FT);
            r.push_back({p.x + p.tz * offset, p.z - p.tx * offset, height[i] + bank[i] * banked, 0, dirt_friction});
        }
        set_curvature(&r);
        std::vector<jump> js;
        for (int lap = 0; lap < 3; lap++) {
            double base = lap * length - from_u;
            double lip = RABBIT_BIG_DOUBLE * length;
            // The big double's landing: its crest 68 ft past the lip, its
            // back side down to 96 ft.
            js.push_back({base + lip - 12, base + lip + 2, base + lip + 74, base + lip + 88, 60});
            // The rhythm doubles are rolled, not jumped: a bike doubling them
            // takes off from one short bump to the next at whatever angle its
            // suspension leaves it, and lands on its side as often as not.
        }
        std::vector<jump> kept;
        for (const jump &j : js)
            if (j.from > 0 && j.clear < (double)r.size()) kept.push_back(j);
        routes.push_back(r);
        jumps.push_back(kept);
    }
    for (const skill &k : skills)
        if (!write_lines(root + "rabbithill/" + k.file, routes, jumps, slower, cg, k, lane_count, GRID_ROUTE_SEGMENTS))
            return false;
    return true;
}

// The flats course: the straight from the grid to the ring, then round the
// ring (radius 120 about (256, 256)) for good.
bool flats_lines(const std::string &root) {
    course_gates cg;
    if (!read_gates(root + "flats/timing_gates", &cg)) return false;
    const double sand = 0.9;
    std::vector<std::vector<route_point>> routes;
    std::vector<std::vector<jump>> jumps;
    std::vector<double> slower;
    // Four lanes 4 ft apart round the ring; the gate's places each lead into
    // one of them (offsets to the right of travel, x - 256 on the straight).
    std::vector<double> lanes, places;
    for (int k = 0; k < 4; k++) lanes.push_back(-6.0 + 4 * k);
    for (int k = 0; k < FLATS_GATE_PLACES; k++) places.push_back(flats_gate_place_x(k) - 256);
    std::vector<grid_route> plans;
    for (double l : lanes) plans.push_back({l, l, l, 0});
    for (const grid_route &g : plan_grid(places, lanes, FLATS_SPREAD_FT, FLATS_STAGGER_IN_LANE)) plans.push_back(g);
    for (size_t o = 0; o < plans.size(); o++) {
        const grid_route &pl = plans[o];
        slower.push_back(pl.slower);
        const double offset = pl.lane;
        std::vector<std::pair<double, double>> dense;
        double radius = 120 - offset;
        // Straight down x = 256 + offset, then a Hermite bend onto the ring
        // at 30 degrees; a grid place's line moves from its place to its own
        // offset on the straight and into its lane in the bend.
        double x0 = 256 + offset;
        const double behind = o < lanes.size() ? 0 : GRID_LINE_BEHIND_FT;
        for (double z = FLATS_GRID_Z + behind; z > 200; z -= 0.25) {
            double merged = smooth01((FLATS_MERGE_FROM_Z - z) / (FLATS_MERGE_FROM_Z - FLATS_MERGE_TO_Z));
            dense.push_back({256 + pl.start + (pl.across - pl.start) * merged, z});
        }
        double a0 = pi / 6;
        double ex = 256 + radius * std::sin(a0), ez = 256 - radius * std::cos(a0);
        double tlen = 110;
        for (double t = 0; t < 1; t += 0.002) {
            double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t,
                   h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
            double x = h00 * x0 + h10 * 0 * tlen + h01 * ex + h11 * std::cos(a0) * tlen +
                       (pl.across - pl.lane) * (1 - smooth01(t));
            double z = h00 * 200 + h10 * -1 * tlen + h01 * ez + h11 * std::sin(a0) * tlen;
            dense.push_back({x, z});
        }
        for (double a = a0; a < a0 + 2 * pi * 3.2; a += 0.25 / radius)
            dense.push_back({256 + radius * std::sin(a), 256 - radius * std::cos(a)});
        // One sample a foot.
        std::vector<route_point> r;
        double acc = 0, next = 0;
        for (size_t i = 1; i < dense.size(); i++) {
            double d = std::hypot(dense[i].first - dense[i - 1].first, dense[i].second - dense[i - 1].second);
            while (next <= acc + d) {
                double f = d > 0 ? (next - acc) / d : 0;
                double x = dense[i - 1].first + (dense[i].first - dense[i - 1].first) * f;
                double z = dense[i - 1].second + (dense[i].second - dense[i - 1].second) * f;
                r.push_back({x, z, flats_ground_height(x, z), 0, sand});
                next += 1.0;
            }
            acc += d;
        }
        set_curvature(&r);
        routes.push_back(r);
        jumps.push_back({});
    }
    for (const skill &k : skills)
        if (!write_lines(root + "flats/" + k.file, routes, jumps, slower, cg, k, lanes.size(),
                         FLATS_GRID_ROUTE_SEGMENTS))
            return false;
    return true;
}

}  // namespace

int gen_lines_data(const std::string &root) {
    bool ok = rabbithill_lines(root);
    if (!ok) std::fprintf(stderr, "rv_datagen: rabbithill lines\n");
    bool flats = flats_lines(root);
    if (!flats) std::fprintf(stderr, "rv_datagen: flats lines\n");
    return ok && flats ? 1 : 0;
}
