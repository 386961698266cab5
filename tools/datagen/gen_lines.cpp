// The sample tracks' learned racing lines ("lines_novice", "lines_amateur",
// "lines_expert"): a point rider is ridden along each course's centreline and
// beside it at speeds a bike can hold there (limited in turns by the radius
// and the ground's grip; on each jump the speed that lands it on the
// landing's back side), flying where the ground falls away faster than
// gravity; its samples every 32 ticks, cut at the segment-ending gates of the
// written "timing_gates", become one line per offset and segment, with
// statistics as if robots had proven them.
#include "datagen.h"
#include "race/gates.h"
#include "vehicle/world.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
// A robot brakes with both wheels as soon as its line is slower than it,
// and wobbles and falls when that comes hard at the speed of its launch:
// lines held back after the launch slow down at this rate (ft/s^2).
constexpr double START_HOLD_BRAKE = 12.0;
// and hold no slower than this (ft/s): slower, a robot has too little
// steering lock to pick up a lean.
constexpr double START_HOLD_LEAST_FT_S = 11.0;
// On a rolled stretch a line eases off for a slower speed ahead this gently
// (ft/s^2), as a bike rolling off the throttle does.
constexpr double ROLLED_BRAKE = 3.5;
// On an eased stretch a line speeds up at this rate (ft/s^2), as a bike in
// its lowest gear keeps up with its front wheel down while leaning.
constexpr double EASED_ACCEL = 6.5;
constexpr int PROVEN_RUNS = 6;
// Over a crest the line rides this share of the speed at which the ground
// would fall away faster than gravity: a bike's wheels leave the ground
// before a point's would.
constexpr double CREST_SHARE = 0.85;

// The grid places' own lines. Rabbithill's are planned in time and space
// (plan_start, below); flats' leave the gate side by side, each into a lane
// of its own round the ring (why, and what was tried:
// bench/robot_race_report.md, "The start planned in time and space",
// "Flats' gate of twelve and its lanes round the ring" and "The gate of
// forty and the first turn").
// Rabbithill's grid places ride the turn's lanes (START_TURN_LANE_FT apart)
// round the first berm's tightest apex and into the lap's lanes from its exit
// to the end of their own lines.
constexpr double GRID_LANE_FROM_FT = 450, GRID_LANE_FT = 545;
constexpr double FLATS_MERGE_FROM_Z = 290, FLATS_MERGE_TO_Z = 205;  // flats' straight
// Where flats' bend from the straight meets the ring: this far round it
// from the lap line (rad).
constexpr double FLATS_RING_JOIN = pi / 9;
constexpr int GRID_ROUTE_SEGMENTS = 4, FLATS_GRID_ROUTE_SEGMENTS = 3;
// Flats' lanes round the ring: one for each place of the gate, as far apart
// as the places, so every place's line runs straight on from its place into
// its own lane and none crosses or merges into another's (lanes shared by
// two or three places put the riders of a lane abreast into the bend, their
// lines ending within 3 ft of each other, and a robot whose line another had
// just picked took one further aside and cut across the field).
constexpr int FLATS_LANES = FLATS_GATE_PLACES;
constexpr double FLATS_LANE_FT = FLATS_GATE_PLACE_FT;
constexpr double FLATS_SPREAD_FT = FLATS_LANE_FT * (FLATS_LANES - 1) / 2.0;
// Places whose lines end this near side by side form one lane of the turn.
constexpr double GRID_LANE_APART_FT = 3;
// A robot leaves the gate at full throttle, whatever its line's speed, for
// its first seconds: flats' places' lines are held to no less than the top
// speed up to GRID_STAGGER_FROM_FT, then ease off to their own speed by
// GRID_STAGGER_FULL_FT and hold it up to GRID_STAGGER_TO_FT from the grid,
// slower by these shares of the top speed: per place ahead of it in its
// lane, per lane nearer the inside of the first turn.
constexpr double GRID_STAGGER_FROM_FT = 50, GRID_STAGGER_FULL_FT = 150, GRID_STAGGER_TO_FT = 330;
constexpr double GRID_STAGGER_PER_LANE = 0.01;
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
// Every flats lane gets its line from the lap's end: the bends off the
// start straight cross the lap line a few feet inside the inner lanes, and
// whether a bend's first point past it fell within LAP_ENTRY_APART_FT of
// the ring's hung on where the samples fell. A lane without its own line
// there sent the robots coming round the ring into the bend's tight end.
constexpr double FLATS_LAP_ENTRY_APART_FT = 0;
// Flats' ring is one long bend, ridden in a pack on lanes 3.5 ft apart: a
// robot with a rider just ahead in its own or the next lane follows it at
// under its speed, and brakes with both wheels in the bend to do so. A line
// at the fastest skill's share of the grip (a lean of 0.65) leaves the
// wheels too little for that: the robot runs wide, leans back in past its
// grip and lies down on its side. Flats' lines ride their bends at no more
// than this share of the grip at any skill (a lean of at most 0.54).
constexpr double FLATS_GRIP_SHARE = 0.82;
// Past twelve riders flats' gate has a second row, each rider 10 ft behind
// the one of its lane, and the two rows reach the bend onto the ring well
// under a second apart. A lap's lines ride the ramp's crossings as a
// take-off, holding its speed (24 ft/s) for seconds before it: on the first
// lap that hold began halfway round the bend, so the whole field rode the
// bend's end and the ring's first 60 ft at it, and the second row, braking
// there for riders just ahead in its own lane or the next one while
// leaning, ran wide into the next lane, touched and lay down in the bend
// and on the ramp. On the first lap the ramp is ridden as rolled
// ground from this far before the bend's end (route ft) to this far past it,
// short of x FLATS_ROLLED_TO_X (past the ramp's far foot): the lines ride the
// bend at its own grip (30 ft/s in the outer lanes) and ease off for the
// ramp's crest. The faster skills ride that stretch from the gate as the
// first skill does: at their own speeds there (the grid places' stagger, the
// bends) the second row fell where the first skill's rode clean.
constexpr double FLATS_ROLLED_BEFORE_RING_FT = 40, FLATS_FIRST_PASS_PAST_RING_FT = 120;
constexpr double FLATS_ROLLED_TO_X = 370;
// The second row (places past the gate's twelve, 10 ft behind the first) has
// lines of its own over the first segment, from its places along its lanes'
// lines. On its lane's line, 0.25-0.75 s behind the rider ahead, a second-row
// robot came into the bend onto the ring within that rider's following
// distance (20 ft in a pack) once the bend turned their boxes across each
// other, and braked there while leaning, for the rider ahead or for its
// easing off for the ramp's crest, and ran wide into its neighbours. Its own
// line eases off from FLATS_SECOND_ROW_HOLD_FROM_FT past its place (where a
// launch on the sand behind the pad ends) at the start's hold braking, to no
// slower than FLATS_SECOND_ROW_HOLD_FT_S, up to the first segment's end;
// from there both rows ride their lane's lines, the second row about 0.95 s
// behind the first reacting together (0.25 s on the lane's line).
constexpr double FLATS_SECOND_ROW_HOLD_FROM_FT = 30, FLATS_SECOND_ROW_HOLD_FT_S = 20;
// The hold is only needed behind a rider. A line cannot see whether the place
// ahead is taken, but the line picks can: a robot's pick marks every line
// ending within 3 ft of its own as picked with it, and the robot behind takes
// the best of the rest. So each second-row place has two lines over the first
// segment from the same start: one ridden as the row ahead rides, ending
// where its lane's row-ahead line ends, and the held one, ending this far
// short of it (ft). Behind a taken place the rider ahead's pick (the row ahead
// picks first) marks the first, and the second-row robot takes the held
// line; behind an empty place it takes the faster one. The New Race page's
// defaults on flats stand all in the second row behind an empty row.
constexpr double FLATS_SECOND_ROW_HELD_END_APART_FT = 4;
// Rabbithill's start, planned in time and space. The robots see no rider
// beside them or ahead heading their way, so only the lines' own timing
// keeps them apart: every robot leaves the gate at full throttle for two
// seconds after its reaction and then rides its line's speeds, so the lines
// tell where each place's rider is at every moment. The places go in blocks
// of START_LANES neighbours; each block spreads over the whole of the first
// turn (so that a few neighbouring places, a field at one end of the gate,
// use its whole width) and rides as one wave, the block nearest the turn's
// lanes first: every route of a wave is held back after its launch so that
// it follows all of the wave before it by START_WAVE_S, or as much of it as
// holding back on the straight allows. A block moves across the straight
// onto the starts of the lanes (START_FEED_FT apart where the lines picked
// at the drop end), the later waves later, behind the waves they cross
// (the last place of a block and the first of the next cross each other's
// way), and from there every wave rides the same lane lines into the turn.
// The plan's own check (check_start) counts
// the places' pairs that come nearer than START_SIDE_FT across either
// one's way and START_ALONG_FT along it: a few seconds after the drop,
// before the holds have drawn the waves apart, some do
// (bench/robot_race_report.md).
constexpr int START_LANES = 7;
// The lanes across the first turn: wider apart than a rider box (2 ft either
// side of a robot's way), so that riders abreast in neighbouring lanes are
// not in each other's box, with 1.5 ft between their bars round the berm's
// tightest apex (the lanes there came to 3.2 ft, and a rider running wide
// touched its neighbour, which fell).
constexpr double START_TURN_LANE_FT = 4.25;
// The waves' holds are planned on the lanes as first laid out: 3.75 ft apart
// and into the lap's lanes from 310 to 500 ft. Planned on the lanes ridden,
// the holds came out 1-3 % shorter, the waves 0.05-0.13 s nearer each other
// where they cross in the funnel, and its pile-ups doubled.
constexpr double START_PLANNED_TURN_LANE_FT = 3.75, GRID_PLANNED_LANE_FROM_FT = 310, GRID_PLANNED_LANE_FT = 500;
// Where the lines picked at the gate drop end, the lanes' starts lie this far
// apart: a robot picking its next line takes one that starts within about
// 1.5 ft of where it is and none more than 5 ft aside.
constexpr double START_FEED_FT = 5.5;
// Between two waves, from the lanes' starts through the first turn: more
// than the spread of the robots' reactions (0 to 0.4 s). A
// spacing of 0.85 s (the spread and a bike length and more at the turn's
// speed) needs holds down to walking pace and hard braking at the end of
// the launch, and rode no better.
constexpr double START_WAVE_S = 0.6;
// A wave is held back from this far past its place, and back at its lane's
// speed this far before the lanes' starts.
constexpr double START_HOLD_FROM_FT = 45, START_HOLD_RECOVER_FT = 50;
// A held route brakes and speeds up again at the launch's rates up to this
// far past the hold's end.
constexpr double START_HOLD_REGAIN_FT = 60;
// A block's move across the straight keeps this clear of its edges (it
// begins as late as that allows), begins no sooner than the first
// segment's end (whose lines, picked at the drop next to each other, end at
// their places) and ends this far before the lanes' starts.
constexpr double START_EDGE_ROOM_FT = 3, START_MOVE_BEFORE_FEED_FT = 20;
// A move across the straight is at least this many times as long as it is
// wide (about 20 degrees at its steepest).
constexpr double START_MOVE_SLOPE = 2.5;
// A wave's move begins no sooner than this many feet past its place and this
// many more per wave before it (the waves it crosses are then ahead), and
// lasts at least START_MOVE_SHORTEST_FT.
constexpr double START_MOVE_FROM_FT = 60, START_MOVE_PER_WAVE_FT = 20, START_MOVE_SHORTEST_FT = 30;
// Two riders closer than this side by side (the gate's own spacing: bars
// 2.7 ft wide and the wobble of a launch) are apart only when this far
// apart along the track, with their reactions anywhere in their spread.
constexpr double START_SIDE_FT = 3.5, START_ALONG_FT = 10, START_REACTION_SPREAD_S = 0.4;

// The offset across the first turn of its lane number lane (0 on the right)
// with the lanes lane_ft apart.
double turn_lane_offset(int lane, double lane_ft) { return lane_ft * (lane - (START_LANES - 1) / 2.0); }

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
    double offset = 0;  // feet left of the course's centreline, where a plan needs it
    // A rolled stretch: a hop off the ground here is ridden as ground, not
    // lined up for as a take-off (the line needs no settled speed before
    // it), and the line eases off for a slower speed ahead at ROLLED_BRAKE.
    bool rolled = false;
    // A steady stretch: the line rides it at one speed, the slowest the
    // stretch allows, and does its braking for it before it.
    bool steady = false;
    // An eased stretch: the line speeds up there at EASED_ACCEL.
    bool eased = false;
};

struct line_sample {
    double x, y, z, speed, lean;
};

struct skill {
    const char *file;
    double top_speed, grip_share;
};
const skill skills[3] = {{"lines_novice", 42, 0.72}, {"lines_amateur", 52, 0.82}, {"lines_expert", 62, 0.92}};
// Every skill leaves the gate as the first one does: up to the end of the
// grid places' own lines (the first turn's exit) their speeds are held to
// this skill's, so the start plan's moves across the straight and its holds
// are ridden the same at every skill. At the faster skills' own speeds the
// moves ask a bike to roll from one lean to the other twice as fast (about
// 5 rad/s against 2.5): the robots fall behind their lines' moves, and
// neighbours close up side by side and go into the first turn touching
// (bench/robot_race_report.md, "The faster skills' starts").
const skill &START_SKILL = skills[0];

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
    std::vector<double> segment_end_ft;  // route feet where each segment ends
    std::vector<double> take_offs;       // route feet where a flight began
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

// The fastest a skill rides foot i of a route: its top speed, in a bend its
// share of the ground's grip and, with crests, over a crest no faster than
// the ground's fall allows.
// How sharply the ground curves down along the route at foot i (per ft,
// over two feet either side; negative in a dip, 0 at the route's ends).
double ground_crest(const std::vector<route_point> &r, size_t i) {
    if (i < 2 || i + 2 >= r.size()) return 0;
    return -(r[i + 2].ground - 2 * r[i].ground + r[i - 2].ground) / 4;
}

double ground_speed_limit(const std::vector<route_point> &r, size_t i, const skill &k, bool crests) {
    double limit = k.top_speed;
    if (crests) {
        const double crest = ground_crest(r, i);
        if (crest > 1e-4) limit = std::min(limit, CREST_SHARE * std::sqrt(GRAVITY / crest));
    }
    double c = std::fabs(r[i].curvature);
    if (c > 1e-6) limit = std::min(limit, k.grip_share * std::sqrt(r[i].friction * GRAVITY / c));
    return limit;
}

// The speed the rider aims for at every foot of the route.
// Outside the jumps the rider stays on the ground: over a crest no faster
// than the ground's fall allows.
// Where floor and ceiling meet (a jump's approach) the speed is held there.
// Over its first hold_ft feet a line held back after the launch brakes at
// START_HOLD_BRAKE and speeds up again at LAUNCH_ACCEL; on an eased stretch
// it speeds up at EASED_ACCEL.
std::vector<double> speed_profile(const std::vector<route_point> &r, const skill &k, const std::vector<double> &floor,
                                  const std::vector<double> &ceiling, const std::vector<jump> &jumps,
                                  double hold_ft = 0) {
    size_t n = r.size();
    std::vector<double> v(n);
    for (size_t i = 0; i < n; i++) {
        bool jumping = false;
        for (const jump &j : jumps) jumping |= (double)i >= j.from - 60 && (double)i <= j.clear;
        v[i] = std::min(std::max(ground_speed_limit(r, i, k, !jumping), floor[i]), ceiling[i]);
    }
    auto brake_ahead = [&] {
        for (size_t i = n - 1; i-- > 0;) {
            const double brake = r[i].rolled ? ROLLED_BRAKE : (double)i < hold_ft ? START_HOLD_BRAKE : BRAKE;
            v[i] = std::min(v[i], std::sqrt(v[i + 1] * v[i + 1] + 2 * brake));
        }
    };
    brake_ahead();
    // A steady stretch at its slowest, the braking for what lies beyond it
    // within it counted, then braked for from before it.
    bool steady = false;
    for (size_t i = 0; i < n;) {
        size_t end = i;
        double slowest = 1e9;
        while (end < n && r[end].steady) slowest = std::min(slowest, v[end++]);
        steady |= end > i;
        for (; i < end; i++) v[i] = slowest;
        i = end + 1;
    }
    if (steady) brake_ahead();
    v[0] = std::min(v[0], 3.0);
    for (size_t i = 1; i < n; i++) {
        if (v[i] <= floor[i]) continue;
        // A foot of the route, or on an eased stretch the ground between its
        // points (on a lane inside a bend less than a foot).
        double gain = 2 * ((double)i < std::max(LAUNCH_FT, hold_ft) ? LAUNCH_ACCEL : ACCEL);
        if (r[i].eased) gain = 2 * EASED_ACCEL * std::hypot(r[i].x - r[i - 1].x, r[i].z - r[i - 1].z);
        v[i] = std::min(v[i], std::sqrt(v[i - 1] * v[i - 1] + gain));
    }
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
                out.segment_end_ft.push_back(s1);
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

// A lines file of the segments' records.
bool write_records(const std::string &path, const std::vector<std::vector<std::string>> &records) {
    std::string text = "ct03 " + std::to_string(records.size()) + "\n";
    for (const auto &seg : records) {
        text += std::to_string(seg.size()) + "\n";
        for (const std::string &rec : seg) text += rec;
    }
    return datagen_write_text(path, text);
}

// A record's last point, and the record with its last point moved.
line_sample record_end(const std::string &rec) {
    line_sample p = {};
    const size_t at = rec.rfind('[');
    if (at != std::string::npos)
        std::sscanf(rec.c_str() + at, "[%lf %lf %lf] %lf %lf", &p.x, &p.y, &p.z, &p.speed, &p.lean);
    return p;
}
void move_record_end(std::string *rec, const line_sample &p) {
    rec->erase(rec->rfind('['));
    *rec += fmt_line("[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
}

// One lines file: for every offset a ride, its segments cut by the gates.
// Routes from base_routes on start at the grid places and give only their
// first grid_segments segments, until they have joined a base route's lane.
// slower[o] is the share of the top speed route o rides slower up to
// GRID_STAGGER_TO_FT. A base route whose first lap enters the lap's first
// segment more than entry_apart_ft from where its lap's end does also gives
// that segment as ridden from the lap's end.
// With a start plan (plan not null), a grid place's route o is instead held
// back from plan->hold_from_ft to plan->hold_to_ft (route feet): in each
// lane of the turn (plan->lane[o]) the waves (plan->wave[o]) ride from
// plan->gap_from_ft to plan->gap_to_ft in their order, START_WAVE_S apart or
// as far apart as holding the last of them back allows; the seconds at
// which the route reaches each foot go to plan->seconds[o].
// The holds are planned on plan->planned_on's routes where given (the same
// places on other lanes), on the routes written otherwise.
struct start_hold {
    std::vector<int> lane, wave;  // -1: not held
    double hold_from_ft, hold_to_ft, gap_from_ft, gap_to_ft;
    std::vector<std::vector<double>> seconds;
    const std::vector<std::vector<route_point>> *planned_on;
};

// Seconds from the start of a route to each of its feet at speeds v.
std::vector<double> route_seconds(const std::vector<double> &v) {
    std::vector<double> t(v.size(), 0);
    for (size_t i = 1; i < v.size(); i++) t[i] = t[i - 1] + 2 / std::max(0.5, v[i - 1] + v[i]);
    return t;
}

// The speed at ft (ft/s) of a launch from the gate held back from
// hold_from_ft on: at full throttle up to there (no faster than top_speed),
// braking at START_HOLD_BRAKE after it, down to a standstill.
double held_launch_speed(double top_speed, double hold_from_ft, double ft) {
    const double launched = std::min(top_speed * top_speed, 2 * LAUNCH_ACCEL * hold_from_ft);  // squared
    return std::sqrt(std::max(0.0, launched - 2 * START_HOLD_BRAKE * (ft - hold_from_ft)));
}

// The ceiling of grid place route r held back to share of START_SKILL's
// top speed, braking to it no harder than START_HOLD_BRAKE, and no faster
// than START_SKILL rides it up to plan.gap_to_ft.
void hold_ceiling(const start_hold &plan, const std::vector<route_point> &r, double share,
                  std::vector<double> *ceiling) {
    const skill &k = START_SKILL;
    for (size_t i = 0; i < ceiling->size(); i++) {
        const bool held = (double)i >= plan.hold_from_ft && (double)i < plan.hold_to_ft;
        (*ceiling)[i] =
            held ? std::max(k.top_speed * (1 - share), held_launch_speed(k.top_speed, plan.hold_from_ft, (double)i))
                 : 1e9;
        if ((double)i < plan.gap_to_ft && i < r.size())
            (*ceiling)[i] = std::min((*ceiling)[i], ground_speed_limit(r, i, k, true));
    }
}

// From the lanes' starts through the first berm's exit a grid place's
// written line holds one speed, the slowest its ceiling allows there: the
// field rides there in waves a bike's length or two apart, and a line that
// brakes for the lanes' bend and for each of the berm's apexes and opens up
// between them has the front row braking hard for the riders ahead, then at
// full throttle with the front wheel light while leaning, and riders nose to
// tail in a lane braking into an apex, with the next wave arriving behind
// them. Only the lines written are held so: the waves' holds are planned on
// the speeds without it.
void steady_through_first_berm(const start_hold &plan, std::vector<double> *ceiling) {
    const size_t from = (size_t)plan.gap_from_ft, to = std::min(ceiling->size(), (size_t)plan.gap_to_ft);
    double steady = 1e9;
    for (size_t i = from; i < to; i++) steady = std::min(steady, (*ceiling)[i]);
    for (size_t i = from; i < to; i++) (*ceiling)[i] = steady;
}

// The seconds at which a route held back so reaches each of its feet up to
// plan.gap_to_ft (a hold there changes nothing further on).
std::vector<double> held_seconds(const std::vector<route_point> &r, const skill &k, const start_hold &plan,
                                 double share) {
    std::vector<route_point> part(r.begin(), r.begin() + (long)std::min(r.size(), (size_t)plan.gap_to_ft + 200));
    std::vector<double> floor(part.size(), 0), ceiling(part.size());
    hold_ceiling(plan, part, share, &ceiling);
    return route_seconds(speed_profile(part, k, floor, ceiling, {}, plan.hold_to_ft + START_HOLD_REGAIN_FT));
}

// Lines changed over a stretch of the lap only: every segment that the
// first base route rides wholly outside the stretches (its route feet) keeps
// the records of the lines written without the change (outside), so that the
// lines elsewhere stay as they were to the sample (a change of a ride's time
// moves every later sample along its route).
struct line_splice {
    const std::vector<std::vector<std::string>> *outside;
    std::vector<std::pair<double, double>> stretches;
};

// The ceiling of a grid place's route ft along it: the top speed, less
// the place's stagger share of it from GRID_STAGGER_FROM_FT on.
double grid_stagger_ceiling(double top_speed, double slower, double ft) {
    return top_speed *
           (1 - slower * smooth01((ft - GRID_STAGGER_FROM_FT) / (GRID_STAGGER_FULL_FT - GRID_STAGGER_FROM_FT)));
}

// records_out, when given, gets every segment's records; with it and an
// empty path nothing is written; ceilings, when given, holds each route's
// speeds to its own over its first feet.
bool write_lines(const std::string &path, const std::vector<std::vector<route_point>> &routes,
                 const std::vector<std::vector<jump>> &jumps, const std::vector<double> &slower, const course_gates &cg,
                 const skill &k, size_t base_routes, int grid_segments, start_hold *plan = nullptr,
                 double entry_apart_ft = LAP_ENTRY_APART_FT, const line_splice *splice = nullptr,
                 std::vector<std::vector<std::string>> *records_out = nullptr,
                 const std::vector<std::vector<double>> *ceilings = nullptr,
                 size_t first_segment_only_from = SIZE_MAX) {
    int F = 0, L = 0;
    for (int e : cg.first) F += e < 100000;
    for (int e : cg.lap) L += e < 100000;
    std::vector<std::vector<std::string>> records(F + L);
    std::vector<double> segment_to_ft;  // the first base route's segment ends
    std::vector<double> share(routes.size(), 0);
    const double most_share = 1 - START_HOLD_LEAST_FT_S / START_SKILL.top_speed;
    if (plan) {
        plan->seconds.assign(routes.size(), {});
        // The waves in their order: every route of a wave held back so that
        // it is at least gap behind all of the wave before it at every foot
        // from plan->gap_from_ft to plan->gap_to_ft (their moves across the
        // straight cross, and a lane of the turn holds one of each), with
        // the widest gap up to START_WAVE_S that holding back allows.
        {
            std::vector<size_t> in;
            for (size_t o = base_routes; o < routes.size(); o++)
                if (plan->wave[o] >= 0) in.push_back(o);
            std::sort(in.begin(), in.end(), [&](size_t a, size_t b) { return plan->wave[a] < plan->wave[b]; });
            auto behind = [&](const std::vector<double> &t, const std::vector<double> &before) {
                double least = 1e300;
                for (size_t d = (size_t)plan->gap_from_ft; d < (size_t)plan->gap_to_ft && d < t.size(); d++)
                    least = std::min(least, t[d] - before[d]);
                return least;
            };
            const std::vector<std::vector<route_point>> &planned = plan->planned_on ? *plan->planned_on : routes;
            auto chain = [&](double gap) {
                std::vector<double> before, latest;
                bool can = true;
                int wave = -1;
                for (size_t o : in) {
                    if (plan->wave[o] != wave) before = latest, wave = plan->wave[o];
                    double lo = 0, hi = most_share;
                    if (!before.empty()) {
                        if (behind(held_seconds(planned[o], k, *plan, 0), before) >= gap)
                            hi = 0;
                        else if (behind(held_seconds(planned[o], k, *plan, hi), before) < gap)
                            can = false, lo = hi;
                        else
                            for (int step = 0; step < 20; step++) {
                                double mid = (lo + hi) / 2;
                                (behind(held_seconds(planned[o], k, *plan, mid), before) < gap ? lo : hi) = mid;
                            }
                    }
                    share[o] = before.empty() ? 0 : hi;
                    std::vector<double> t = held_seconds(planned[o], k, *plan, share[o]);
                    if (latest.size() < t.size()) latest.resize(t.size(), -1e300);
                    for (size_t d = 0; d < t.size(); d++) latest[d] = std::max(latest[d], t[d]);
                }
                return can;
            };
            double lo = 0, hi = START_WAVE_S;
            if (!chain(hi)) {
                for (int step = 0; step < 10; step++) (chain((lo + hi) / 2) ? lo : hi) = (lo + hi) / 2;
                chain(lo);
            }
        }
    }
    for (size_t o = 0; o < routes.size(); o++) {
        const std::vector<route_point> &r = routes[o];
        std::vector<double> floor(r.size(), 0), ceiling(r.size(), 1e9);
        double hold_ft = 0;
        if (plan && plan->lane[o] >= 0) {
            // The share of the top speed held from hold_from_ft to hold_to_ft
            // that loses the route its delay there.
            hold_ft = plan->hold_to_ft + START_HOLD_REGAIN_FT;
            hold_ceiling(*plan, r, share[o], &ceiling);
            steady_through_first_berm(*plan, &ceiling);
        } else {
            for (size_t i = 0; i < r.size() && (double)i < GRID_STAGGER_TO_FT; i++)
                ceiling[i] = grid_stagger_ceiling(k.top_speed, slower[o], (double)i);
        }
        if (ceilings)
            for (size_t i = 0; i < r.size() && i < (*ceilings)[o].size(); i++)
                ceiling[i] = std::min(ceiling[i], (*ceilings)[o][i]);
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
            std::vector<double> v = speed_profile(r, k, floor, ceiling, js, hold_ft);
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
                if (r[at].rolled) continue;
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
        if (plan && plan->lane[o] >= 0) plan->seconds[o] = route_seconds(v);
        if ((int)got.segments.size() < F + L + 1) return false;
        if (o == 0) segment_to_ft = got.segment_end_ft;
        // The ridden segments written, each into its slot: a grid place's
        // route its first ones, a lane's the rest, and the lap's first again
        // as ridden from the lap's end (why: bench/robot_race_report.md).
        std::vector<std::pair<int, int>> written;  // ridden segment, slot
        const int grid_written = o >= first_segment_only_from ? 1 : grid_segments;
        for (int seg = o < base_routes ? grid_segments : 0; seg < (o < base_routes ? F + L : grid_written); seg++)
            written.push_back({seg, seg});
        if (o < base_routes && (int)got.segments.size() >= F + L + 2 && got.segments[F].size() >= 3 &&
            got.segments[F + L].size() >= 3) {
            const line_sample &a = got.segments[F][0], &b = got.segments[F + L][0];
            if (std::hypot(a.x - b.x, a.z - b.z) > entry_apart_ft) written.push_back({F + L, F});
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
    if (splice)
        for (int slot = 0; slot < F + L; slot++) {
            const double from = slot > 0 ? segment_to_ft[(size_t)slot - 1] : 0, to = segment_to_ft[(size_t)slot];
            bool inside = false;
            for (auto [a, b] : splice->stretches) inside |= from < b && to > a;
            if (!inside) records[(size_t)slot] = (*splice->outside)[(size_t)slot];
        }
    if (records_out) *records_out = records;
    if (records_out && path.empty()) return true;
    return write_records(path, records);
}

// A flats grid place's route: from its place to its own offset across the
// first turn (the places' order kept, spread evenly over spread feet either
// side of the middle), then into the nearest lane, beginning GRID_LINE_BEHIND_FT behind the place.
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

// The index of the centreline sample at course foot u, wrapped round the lap.
size_t course_index(const std::vector<course_sample> &c, double length, double u) {
    return (size_t)std::fmod(u, length) % c.size();
}

// The route feet (from from_u) of the first lap's segment ends: each gate's
// nearest centreline foot past the last one.
std::vector<double> segment_ends(const course_gates &cg, const std::vector<course_sample> &c, double length,
                                 double from_u) {
    std::vector<double> out;
    double d = 0;
    for (int e : cg.first) {
        const gate &g = cg.gates[std::min((size_t)(e % 100000), cg.gates.size() - 1)];
        double best = 1e300, at = d;
        for (double s = d; s < d + 1500; s += 1) {
            const course_sample &p = c[course_index(c, length, from_u + s)];
            double dd = std::hypot(p.x - g.x, p.z - g.z);
            if (dd < best) best = dd, at = s;
        }
        d = at;
        if (e < 100000) out.push_back(d);
    }
    return out;
}

// The start straight as the plan sees it: where the lines picked at the drop
// end (the lanes' starts), where the straight has narrowed to the track's
// width (the turn's lanes), and its edges at every route foot.
struct start_frame {
    double first_end_ft, feed_ft, turn_ft, feed_middle;
    std::vector<double> left, right;
};

start_frame start_frame_of(const std::vector<course_sample> &c, double length, double from_u,
                           const std::vector<double> &ends) {
    start_frame f;
    f.first_end_ft = ends[0];
    f.feed_ft = ends[1];
    f.turn_ft = f.feed_ft;
    for (double d = 0; d < ends[GRID_ROUTE_SEGMENTS - 1]; d += 1) {
        const course_sample &p = c[course_index(c, length, from_u + d)];
        f.left.push_back(p.middle + p.width / 2);
        f.right.push_back(p.middle - p.width / 2);
        if (d > f.feed_ft && f.turn_ft == f.feed_ft && p.width < 2 * RABBIT_TRACK_HALF_FT + 1) f.turn_ft = d;
    }
    const size_t at = (size_t)f.feed_ft;
    f.feed_middle = (f.left[at] + f.right[at]) / 2;
    return f;
}

struct start_place {
    double place, feed, turn;   // feet left of the centreline: at the gate, the lanes' start, in the turn
    double move_from, move_to;  // route feet of the move from the place to the lane's start
    int index, wave, lane;      // lane: of the turn, from the right
};

// A place's offset at route foot d.
double start_offset(const start_place &p, const start_frame &f, double d) {
    double o = p.place + (p.feed - p.place) * smooth01((d - p.move_from) / (p.move_to - p.move_from));
    return o + (p.turn - p.feed) * smooth01((d - f.feed_ft) / (f.turn_ft - f.feed_ft));
}

// Ordered slowest first: of two lines weighing the same the robots take the
// first, so a robot's own line, not the fastest, wins such a tie.
std::vector<start_place> plan_start(const std::vector<double> &places, const start_frame &f) {
    const int np = (int)places.size(), blocks = (np + START_LANES - 1) / START_LANES;
    std::vector<start_place> out;
    std::vector<std::pair<double, int>> order;  // distance from the lanes' starts, block
    for (int b = 0; b < blocks; b++) {
        const int first = b * START_LANES, n = std::min(START_LANES, np - first);
        order.push_back({std::fabs((places[first] + places[first + n - 1]) / 2 - f.feed_middle), b});
    }
    std::sort(order.begin(), order.end());
    for (int w = 0; w < blocks; w++) {
        const int b = order[w].second, first = b * START_LANES, n = std::min(START_LANES, np - first);
        std::vector<start_place> block;
        for (int i = 0; i < n; i++) {
            // Across the whole turn in the places' order (place 0 on the right).
            const int lane = n > 1 ? (int)std::lround((double)i * (START_LANES - 1) / (n - 1)) : START_LANES / 2;
            const double across = lane - (START_LANES - 1) / 2.0;
            block.push_back({places[first + i], f.feed_middle + START_FEED_FT * across,
                             turn_lane_offset(lane, START_TURN_LANE_FT), 0, f.feed_ft - START_MOVE_BEFORE_FEED_FT,
                             first + i, w, lane});
        }
        // The latest move that keeps the block on the straight.
        double from = block[0].move_to - 40;
        for (; from > f.first_end_ft; from -= 5) {
            bool inside = true;
            for (start_place &p : block) {
                p.move_from = from;
                for (size_t d = 0; d < (size_t)f.feed_ft; d++) {
                    double o = start_offset(p, f, (double)d);
                    inside &= o < f.left[d] - START_EDGE_ROOM_FT && o > f.right[d] + START_EDGE_ROOM_FT;
                }
            }
            if (inside) break;
        }
        double widest = 0;
        for (const start_place &p : block) widest = std::max(widest, std::fabs(p.feed - p.place));
        from = std::min(from, block[0].move_to - START_MOVE_SLOPE * widest);
        // A later wave moves across later, behind the waves it crosses.
        from = std::min(std::max(from, START_MOVE_FROM_FT + START_MOVE_PER_WAVE_FT * w),
                        block[0].move_to - START_MOVE_SHORTEST_FT);
        for (start_place &p : block) p.move_from = std::max(from, f.first_end_ft);
        out.insert(out.end(), block.begin(), block.end());
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const start_place &a, const start_place &b) { return a.wave > b.wave; });
    return out;
}

// The plan's check: the riders of every two routes, at every moment up to
// to_ft and with their reactions anywhere in their spread, either
// START_SIDE_FT apart across each one's own way or START_ALONG_FT along it.
// Measured across the straight, two neighbours 3.5 ft apart on a move at an
// angle to it are only 3.5 cos(angle) apart across their way: on a steep
// move the one rides into the other's rear wheel.
struct start_check {
    int close_pairs = 0, close_in_wave = 0, a = -1, b = -1;
    double worst = 1e300, seconds = 0, at_ft = 0;  // worst: the nearest, in shares of the distances
    // The least distance across their way between two neighbouring places
    // of one wave leaving together, and where.
    double neighbours_ft = 1e300, neighbours_seconds = 0, neighbours_at_ft = 0;
    int neighbour = -1;
    std::vector<double> wave_neighbours_ft;  // the same per wave
};

start_check check_start(const std::vector<std::vector<route_point>> &routes,
                        const std::vector<std::vector<double>> &seconds, const std::vector<start_place> &plan,
                        double feed_ft, double to_ft) {
    start_check out;
    const size_t n = routes.size();
    const size_t last = std::min((size_t)to_ft, routes[0].size() - 1);
    // Route feet at time t.
    auto foot_at = [&](size_t o, double t) {
        const std::vector<double> &s = seconds[o];
        size_t i = (size_t)(std::upper_bound(s.begin(), s.begin() + (long)last + 1, t) - s.begin());
        if (i == 0) return 0.0;
        if (i > last) return (double)last;
        return (double)(i - 1) + (t - s[i - 1]) / std::max(1e-9, s[i] - s[i - 1]);
    };
    struct at_foot {
        double x, z, tx, tz;
    };
    auto where = [&](size_t o, double d) {
        size_t i = std::min(last - 1, (size_t)d);
        double f = d - (double)i, tx, tz;
        const route_point &p = routes[o][i], &q = routes[o][i + 1];
        tangent_heading(routes[o], i, &tx, &tz);
        return at_foot{p.x + (q.x - p.x) * f, p.z + (q.z - p.z) * f, tx, tz};
    };
    // How near b is to a in a's own axes, in shares of the distances.
    auto share_in = [](const at_foot &a, const at_foot &b) {
        const double dx = b.x - a.x, dz = b.z - a.z;
        const double along = std::fabs(dx * a.tx + dz * a.tz), side = std::fabs(dx * a.tz - dz * a.tx);
        return std::max(side / START_SIDE_FT, along / START_ALONG_FT);
    };
    double end = 0;
    for (size_t o = 0; o < n; o++) end = std::max(end, seconds[o][last]);
    for (const start_place &p : plan)
        if ((size_t)p.wave >= out.wave_neighbours_ft.size()) out.wave_neighbours_ft.resize((size_t)p.wave + 1, 1e300);
    for (size_t a = 0; a < n; a++)
        for (size_t b = a + 1; b < n; b++) {
            const bool neighbours = plan[a].wave == plan[b].wave && std::abs(plan[a].index - plan[b].index) == 1;
            double worst = 1e300, when = 0, at = 0;
            for (double t = 0; t < end; t += 1.0 / 16)
                for (double dt = -START_REACTION_SPREAD_S; dt <= START_REACTION_SPREAD_S + 1e-9; dt += 0.1) {
                    double da = foot_at(a, t), db = foot_at(b, t + dt);
                    if (da >= (double)last || db >= (double)last) continue;
                    const at_foot pa = where(a, da), pb = where(b, db);
                    double share = std::min(share_in(pa, pb), share_in(pb, pa));
                    if (share < worst) worst = share, when = t, at = da;
                    if (neighbours && std::fabs(dt) < 1e-9 && da < feed_ft) {
                        const double dx = pb.x - pa.x, dz = pb.z - pa.z;
                        const double side =
                            std::min(std::fabs(dx * pa.tz - dz * pa.tx), std::fabs(dx * pb.tz - dz * pb.tx));
                        double &w = out.wave_neighbours_ft[(size_t)plan[a].wave];
                        w = std::min(w, side);
                        if (side < out.neighbours_ft)
                            out.neighbours_ft = side, out.neighbours_seconds = t, out.neighbours_at_ft = da,
                            out.neighbour = plan[a].index < plan[b].index ? plan[a].index : plan[b].index;
                    }
                }
            if (worst < 1 - 1e-6) out.close_pairs++, out.close_in_wave += plan[a].wave == plan[b].wave;
            if (worst < out.worst)
                out.a = (int)a, out.b = (int)b, out.worst = worst, out.seconds = when, out.at_ft = at;
        }
    return out;
}

// The plan's moves across the straight, printed with its check: each
// wave's move (route feet) and its steepest part (feet across a foot along,
// a smoothstep's 1.5 times its mean), the lanes' bend from their starts into
// the turn's lanes, which every wave rides (steep, it slows the riders there
// just before the first berm and the next wave rides into them), and every
// place whose line comes nearer than START_EDGE_ROOM_FT to the straight's
// edges before the lanes' starts (negative: beyond the edge, on the grass).
// A robot rides its line's speed along the line itself, so a steep move is
// ridden slower than its course feet say, and a wave moving nearly side-on
// rides nose to tail.
void print_start_moves(const std::vector<start_place> &plan, const start_frame &f,
                       const std::vector<std::vector<route_point>> &routes, size_t first_placed) {
    int waves = 0;
    for (const start_place &p : plan) waves = std::max(waves, p.wave + 1);
    for (int w = 0; w < waves; w++) {
        double widest = 0, from = 1e300, to = 0, steepest = 0;
        int first = -1, last = -1;
        for (const start_place &p : plan)
            if (p.wave == w) {
                widest = std::max(widest, std::fabs(p.feed - p.place));
                from = std::min(from, p.move_from), to = std::max(to, p.move_to);
                steepest =
                    std::max(steepest, 1.5 * std::fabs(p.feed - p.place) / std::max(1.0, p.move_to - p.move_from));
                first = first < 0 ? p.index : std::min(first, p.index), last = std::max(last, p.index);
            }
        if (first < 0) continue;
        std::fprintf(stderr, "start wave %d (places %d-%d): across %.0f ft from %.0f to %.0f ft, steepest %.2f\n", w,
                     first, last, widest, from, to, steepest);
    }
    double bend = 0;
    for (const start_place &p : plan) bend = std::max(bend, std::fabs(p.turn - p.feed));
    std::fprintf(
        stderr,
        "start lanes: from %.0f ft, %.1f ft left of the centreline, into the turn's by %.0f ft, steepest %.2f\n",
        f.feed_ft, f.feed_middle, f.turn_ft, 1.5 * bend / std::max(1.0, f.turn_ft - f.feed_ft));
    for (size_t i = 0; i < plan.size(); i++) {
        const std::vector<route_point> &r = routes[first_placed + i];
        double nearest = 1e300, at = 0;
        for (size_t d = 0; d < (size_t)f.feed_ft && d < r.size() && d < f.left.size(); d++) {
            const double room = std::min(f.left[d] - r[d].offset, r[d].offset - f.right[d]);
            if (room < nearest) nearest = room, at = (double)d;
        }
        if (nearest < START_EDGE_ROOM_FT)
            std::fprintf(stderr, "start place %d: its line %.1f ft inside the straight's edge at %.0f ft\n",
                         plan[i].index, nearest, at);
    }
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

// The tabletop out of the first turn is rolled: its crests are ridden at
// the speed their curvature allows (the crest share), the point rider's hops
// off them (each a foot's kink of the ground) are no take-offs, and over it
// the line eases off gently to the rhythm section's speed, which the
// section's own hops hold from the tabletop's down-ramp on. Held to each
// hop's speed for the seconds before it, the lines took that speed (19
// ft/s) back hop by hop over the tabletop to the first berm's exit and
// braked from 34 ft/s to it while still leaning out of the turn: the pack
// closed up to half its spacing braking together (riders ran into the rear
// wheel ahead) and climbed the tabletop bunched at that speed, a front wheel
// light on the ramp. With the hops alone rolled the lines braked from the
// tabletop's top to the rhythm section's speed at the full rate, and the
// pack, still closing up, piled up in the mounds.
bool rabbithill_exit_rolled(double u, double length) {
    const double from = RABBIT_TABLETOP * length;
    return u >= from && u < from + RABBIT_TABLETOP_UP_FT + RABBIT_TABLETOP_TOP_FT + RABBIT_TABLETOP_DOWN_FT;
}

// The lanes through the east hairpin lie HAIRPIN_LANE_SPREAD times as far apart
// as elsewhere (about 4 ft in place of 3), from the hairpin's run-in before its
// first tight part, over the whoops and the tight bend out of them, to the
// straight after the S-bend's first berm, and on the Expert lines
// S_BEND_LANE_SPREAD times (3.6 ft) on from there through the S-bend to the
// straight before the big double (course feet), easing out and back over
// HAIRPIN_SPREAD_RUN_FT either side. Riders on neighbouring lanes 3 ft apart
// have 0.3 ft between their bars. The first lap's field came out of the whoops
// abreast; a robot that ran a foot wide, braking for the tight bend, met its
// inside neighbour's front wheel with its rear wheel and, picking up speed out
// of the bend on a light front wheel, could not take its lean back: it fell to
// the inside at 20-33 ft/s and the next ones rode into it. The same field,
// still abreast, runs up to 3 ft wide out of the S-bend's left-hander at the
// Expert lines' speeds; on the short straight into its right-hander a robot's
// fork met the rear wheel of the neighbour beside it, and where the inside
// lanes fall away into the right-hander's bank, on light wheels, its lean ran
// away to the inside at 36-38 ft/s. With the hairpin's 4 ft on through the
// S-bend the outermost lane lies 3 ft inside the track's edge, and robots
// running wide out of the right-hander, on its bank's falling outer side, left
// the track there. Eased back within a berm, the lanes closing up there piled
// riders up in it.
constexpr double HAIRPIN_FROM_U = 2290, HAIRPIN_TO_U = 2590, S_BEND_TO_U = 2980, HAIRPIN_SPREAD_RUN_FT = 40;
constexpr double HAIRPIN_LANE_SPREAD = 1.33, S_BEND_LANE_SPREAD = 1.2;

// The lanes lie spread through the S-bend only on the Expert lines (from this
// skill on in skills): they ride its straight at 38-39 ft/s on the inside
// lanes and brake into the right-hander to 31 ft/s. The Novice and Amateur
// lines ride it at 34-35 ft/s, and their fields come through it without a
// fall on lanes 3 ft apart. Only the S-bend's own segments change: written
// whole, the spread lines moved every later sample along the lap (the first
// turn's by up to 0.3 ft and 0.3 rad of lean), so every later lap rode new
// lines (bench/robot_race_report.md, "The S-bend's lanes at Expert").
constexpr size_t S_BEND_SPREAD_FROM_SKILL = 2;

// A lane's offset at course foot u is its offset elsewhere times this; with
// s_bend the spread goes on through the S-bend.
double rabbithill_hairpin_spread(double u, bool s_bend) {
    const double in = smooth01((u - (HAIRPIN_FROM_U - HAIRPIN_SPREAD_RUN_FT)) / HAIRPIN_SPREAD_RUN_FT);
    const double hairpin = 1 - smooth01((u - HAIRPIN_TO_U) / HAIRPIN_SPREAD_RUN_FT);
    double spread = 1 + (HAIRPIN_LANE_SPREAD - 1) * in * hairpin;
    if (s_bend)
        spread +=
            (S_BEND_LANE_SPREAD - 1) * in * (1 - hairpin) * (1 - smooth01((u - S_BEND_TO_U) / HAIRPIN_SPREAD_RUN_FT));
    return spread;
}

// Moves a lane's route (from course foot u0) out from the course's middle by
// wider_at(u) times its offset, from its foot from_d on.
template <class Wider>
void widen_lane(std::vector<route_point> *r, const std::vector<course_sample> &c, double length,
                const std::vector<double> &height, const std::vector<double> &bank, double u0, double from_d,
                Wider wider_at) {
    for (size_t d = (size_t)from_d; d < r->size(); d++) {
        const size_t i = course_index(c, length, u0 + (double)d);
        const course_sample &p = c[i];
        const double wider = wider_at(p.u);
        if (wider == 1) continue;
        route_point &q = (*r)[d];
        q.offset *= wider;
        const double banked = std::clamp(q.offset, -RABBIT_TRACK_HALF_FT, RABBIT_TRACK_HALF_FT);
        q.x = p.x + p.tz * q.offset;
        q.z = p.z - p.tx * q.offset;
        q.ground = height[i] + bank[i] * banked;
    }
    set_curvature(r);
}

// A rabbithill route that starts at course foot u0 (one point a foot), its
// lanes moved out to the S-bend's spread there.
void rabbithill_spread_s_bend(std::vector<route_point> *r, const std::vector<course_sample> &c, double length,
                              const std::vector<double> &height, const std::vector<double> &bank, double u0) {
    widen_lane(r, c, length, height, bank, u0, 0,
               [](double u) { return rabbithill_hairpin_spread(u, true) / rabbithill_hairpin_spread(u, false); });
}

// On the later laps the lanes lie EXIT_LANE_SPREAD times as far apart (3.6 ft
// in place of 3) from the start straight, through the first berm, the long
// sweep out of it and over the tabletop, to the rhythm section (course feet),
// easing apart on the straight over EXIT_SPREAD_IN_FT and back after the
// tabletop over EXIT_SPREAD_OUT_FT. Where the sweep opens the field runs up
// to 3 ft off its lanes (leaning 0.8 where its lines lean 0.5-0.6) and brakes
// there for the tabletop: a rider that ran wide came out of the sweep a
// bike's length in front of the rider of the lane beside, both braking, and
// on the tabletop's up-ramp, its front wheel light, the rider behind ran its
// front wheel into the rear wheel ahead, steered at full lock without grip
// and lay down on the top, where the riders of its lane and the next rode
// into it. Eased out within the sweep, the lanes' moves across swung the
// lines' lean by 0.3-0.4 in the bend. At 4 ft apart the outermost lanes lie
// 3 ft inside the track's edge, less than the field runs off its lanes. On
// the berm's banked edges the outermost lanes' hops would hold their lines
// for a take-off; ridden steady there (below) every lane takes the straight
// and the first turn's exit within 0.05 s of the others. The first lap's
// lines here are the grid places' moves into the lanes, and stay as they are.
constexpr double EXIT_FROM_U = 280, EXIT_TO_U = 712, EXIT_SPREAD_IN_FT = 120, EXIT_SPREAD_OUT_FT = 80;
constexpr double EXIT_LANE_SPREAD = 1.2;

// A lane's offset on the later laps at course foot u is its offset elsewhere
// times this.
double rabbithill_exit_spread(double u) {
    const double in = smooth01((u - (EXIT_FROM_U - EXIT_SPREAD_IN_FT)) / EXIT_SPREAD_IN_FT);
    const double out = 1 - smooth01((u - EXIT_TO_U) / EXIT_SPREAD_OUT_FT);
    return 1 + (EXIT_LANE_SPREAD - 1) * in * out;
}

// On the later laps the lines ride the first berm and the long sweep out of
// it at one speed, from the end of the start straight (course foot
// SWEEP_STEADY_FROM_U, still upright) to the tabletop's foot, at the speed
// they climb the tabletop with (29 ft/s at every skill): they brake for the
// berm, the sweep and the tabletop on the straight. Ridden at the ground's
// limit, the lines sped up to 42-50 ft/s between the sweep's two tight parts
// and braked back to 30 ft/s at the full rate while leaning 0.36-0.48, twice
// in the sweep: the riders of a lane closed up braking in the lean (a gap of
// 15 ft down to 7), and one braking at full for the rider just ahead with its
// front wheel light ran its lean away to the inside, with the lane behind it
// riding into it. The first lap's grid lines ride the same stretch at one
// speed.
constexpr double SWEEP_STEADY_FROM_U = 330;

// A rabbithill lane's route (from course foot u0) with its lanes spread
// through the first turn's exit, and the first berm and the sweep ridden
// steady, on every lap after the first.
void rabbithill_spread_exit(std::vector<route_point> *r, const std::vector<course_sample> &c, double length,
                            const std::vector<double> &height, const std::vector<double> &bank, double u0) {
    // From the second lap's pass on.
    const double later = std::ceil(length / 2);
    widen_lane(r, c, length, height, bank, u0, later, rabbithill_exit_spread);
    const double tabletop_u = RABBIT_TABLETOP * length;
    for (size_t d = (size_t)later; d < r->size(); d++) {
        const double u = c[course_index(c, length, u0 + (double)d)].u;
        (*r)[d].steady = u >= SWEEP_STEADY_FROM_U && u < tabletop_u;
    }
}

// The later laps' lines ride the last turn onto the start straight, its two
// right-hand bends, at one speed too: from the end of the straight before it
// (LAST_TURN_STEADY_FT before the lap's end, the lines leaning under 0.2) to
// the second bend's apex at the lap's end, where the lines stop slowing for
// it. Ridden at the ground's limit the lines sped up between the bends and
// braked back at the full rate while leaning 0.43-0.50: a rider slowed with
// its line a few feet ahead of the next one of its lane, which braked at full
// while leaning, touched it and fell, and the lane behind rode into them.
constexpr double LAST_TURN_STEADY_FT = 160;

// A rabbithill lane's route (from course foot u0) with the last turn ridden
// steady on every lap after the first.
void rabbithill_steady_last_turn(std::vector<route_point> *r, const std::vector<course_sample> &c, double length,
                                 double u0) {
    for (size_t d = (size_t)std::ceil(length / 2); d < r->size(); d++)
        if (c[course_index(c, length, u0 + (double)d)].u >= length - LAST_TURN_STEADY_FT) (*r)[d].steady = true;
}

// Over a crest the ground presses the wheels less, and a bend on it holds
// less speed: the wheels that must hold the turn carry only the weight the
// crest leaves them. A route's grip over a crest in a bend is its ground's
// friction times that share at the speed the bend then allows (at the
// skill's share of the grip), so that the line rides it no faster than its
// wheels hold it: flats' ramp in the ring's bend, and rabbithill's S-bend at
// the fastest skill, where the left-hander's exit runs over the brow of the
// descent with the bike still leaning. Held at the full grip there (36-39
// ft/s leaning 0.6), a robot that came out of the bend a little fast braked
// at full lean on light wheels, its rear wheel lost the ground and it lay
// down on the inside of its line.
void crest_grip(std::vector<route_point> *r, const skill &k) {
    for (size_t i = 0; i < r->size(); i++) {
        route_point &p = (*r)[i];
        const double crest = ground_crest(*r, i);
        const double c = std::fabs(p.curvature), held = k.grip_share * k.grip_share * p.friction;
        if (crest > 0 && c > 1e-6) p.friction *= c / (c + held * crest);
    }
}

// Out of the whoops east of the hill the lines come into the tight
// right-hander after them at the whoops' held speed (19-21 ft/s) and, at the
// full rate, reach 30-39 ft/s leaning 0.3-0.45 at its apex. Below 30 ft/s a
// bike is in its lowest gear, whose clutch bites only once the engine has
// revved past its shift-down speed: a 125 opening the throttle wide to keep
// up got the engine's peak all at once, ran 3-4 ft/s past its line and
// braked at full while leaning, fell 9-11 ft/s behind and chased the line at
// full throttle with its front wheel up, and with no grip on the front wheel
// its lean ran away to the inside. From the whoops' last crest over
// HAIRPIN_EXIT_EASED_FT (to where the bend opens) every lap's lines speed up
// at EASED_ACCEL.
constexpr double HAIRPIN_EXIT_EASED_FT = 75;

// The course feet of the eased stretch out of the whoops.
std::pair<double, double> rabbithill_hairpin_exit(double length) {
    const double last_crest = RABBIT_WHOOPS * length + (RABBIT_WHOOPS_COUNT - 0.5) * RABBIT_WHOOP_SPACING_FT;
    return {last_crest, last_crest + HAIRPIN_EXIT_EASED_FT};
}

// A rabbithill route that starts at course foot u0 (one point a foot), eased
// out of the whoops on every lap.
void rabbithill_ease_hairpin_exit(std::vector<route_point> *r, const std::vector<course_sample> &c, double length,
                                  double u0) {
    const auto [from, to] = rabbithill_hairpin_exit(length);
    for (size_t d = 0; d < r->size(); d++) {
        const double u = c[course_index(c, length, u0 + (double)d)].u;
        (*r)[d].eased = u >= from && u < to;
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
    // Seven lanes 3 ft apart across the 30 ft course, ridden from the first
    // turn's exit on; the gate's places each lead into one of them.
    std::vector<double> lanes, places;
    for (int lane = -3; lane <= 3; lane++) lanes.push_back(3.0 * lane);
    for (int k = 0; k < RABBIT_GATE_PLACES; k++) places.push_back(rabbithill_gate_place(k));
    const size_t lane_count = lanes.size();
    const double from_u = grid_u - GRID_LINE_BEHIND_FT;
    std::vector<double> ends = segment_ends(cg, c, length, from_u);
    if (ends.size() < (size_t)GRID_ROUTE_SEGMENTS) return false;
    const start_frame frame = start_frame_of(c, length, from_u, ends);
    std::vector<start_place> plan = plan_start(places, frame);
    start_hold hold = {{},
                       {},
                       START_HOLD_FROM_FT,
                       frame.feed_ft - START_HOLD_RECOVER_FT,
                       frame.feed_ft,
                       ends[GRID_ROUTE_SEGMENTS - 1],
                       {},
                       nullptr};
    // Route o with the turn's lanes turn_lane_ft apart, led into the lap's
    // lanes from lane_from_ft to lane_to_ft.
    auto route_of = [&](size_t o, double turn_lane_ft, double lane_from_ft, double lane_to_ft) {
        const bool placed = o >= lane_count;
        std::vector<route_point> r;
        const double u0 = placed ? from_u : grid_u;
        for (double d = 0; d < laps * length; d += 1.0) {
            size_t i = course_index(c, length, u0 + d);
            const course_sample &p = c[i];
            double offset = lanes[o % lane_count];
            if (placed) {
                start_place pl = plan[o - lane_count];
                pl.turn = turn_lane_offset(pl.lane, turn_lane_ft);
                // The turn's lanes lead one to one into the lanes beyond it.
                const double lane = lanes[(size_t)std::clamp(pl.lane, 0, (int)lane_count - 1)];
                offset = start_offset(pl, frame, d) +
                         (lane - pl.turn) * smooth01((d - lane_from_ft) / (lane_to_ft - lane_from_ft));
            }
            offset *= rabbithill_hairpin_spread(p.u, false);
            // Left of travel is (tz, -tx); the banking tilts the track's own width.
            double banked = std::clamp(offset, -RABBIT_TRACK_HALF_FT, RABBIT_TRACK_HALF_FT);
            r.push_back({p.x + p.tz * offset, p.z - p.tx * offset, height[i] + bank[i] * banked, 0, dirt_friction,
                         offset, rabbithill_exit_rolled(p.u, length)});
        }
        set_curvature(&r);
        return r;
    };
    std::vector<std::vector<route_point>> planned;
    for (size_t o = 0; o < lane_count + plan.size(); o++) {
        const bool placed = o >= lane_count;
        hold.lane.push_back(placed ? plan[o - lane_count].lane : -1);
        hold.wave.push_back(placed ? plan[o - lane_count].wave : -1);
        slower.push_back(0);
        std::vector<route_point> r = route_of(o, START_TURN_LANE_FT, GRID_LANE_FROM_FT, GRID_LANE_FT);
        planned.push_back(route_of(o, START_PLANNED_TURN_LANE_FT, GRID_PLANNED_LANE_FROM_FT, GRID_PLANNED_LANE_FT));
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
    // The Expert routes, spread on through the S-bend.
    std::vector<std::vector<route_point>> s_bend_routes = routes;
    for (size_t o = 0; o < routes.size(); o++)
        rabbithill_spread_s_bend(&s_bend_routes[o], c, length, height, bank, o >= lane_count ? from_u : grid_u);
    // Every skill's routes with the lanes spread through the first turn's exit
    // on the later laps.
    std::vector<std::vector<route_point>> exit_routes = routes;
    for (size_t o = 0; o < routes.size(); o++)
        rabbithill_spread_exit(&exit_routes[o], c, length, height, bank, o >= lane_count ? from_u : grid_u);
    // And with the last turn ridden steady on the later laps.
    std::vector<std::vector<route_point>> last_turn_routes = exit_routes;
    for (size_t o = 0; o < routes.size(); o++)
        rabbithill_steady_last_turn(&last_turn_routes[o], c, length, o >= lane_count ? from_u : grid_u);
    // The plan's moves and its own check, made and printed on request.
    const bool verbose = std::getenv("RV_DATAGEN_VERBOSE") != nullptr;
    if (verbose) print_start_moves(plan, frame, routes, lane_count);
    // The S-bend's stretch in the lanes' route feet, on each lap they ride.
    line_splice s_bend = {nullptr, {}};
    for (int lap = 0; lap < 3; lap++)
        s_bend.stretches.push_back(
            {lap * length + HAIRPIN_TO_U - grid_u, lap * length + S_BEND_TO_U + HAIRPIN_SPREAD_RUN_FT - grid_u});
    // The first turn's exit in the lanes' route feet, on the laps after the first.
    line_splice exit = {nullptr, {}};
    for (int lap = 1; lap < 3; lap++)
        exit.stretches.push_back({lap * length + EXIT_FROM_U - EXIT_SPREAD_IN_FT - grid_u,
                                  lap * length + EXIT_TO_U + EXIT_SPREAD_OUT_FT - grid_u});
    // The last turn in the lanes' route feet, at the end of every lap but the last.
    line_splice last_turn = {nullptr, {}};
    for (int lap = 1; lap < 3; lap++)
        last_turn.stretches.push_back({lap * length - LAST_TURN_STEADY_FT - grid_u, lap * length - grid_u});
    // The eased stretch out of the whoops in the lanes' route feet, on every lap.
    line_splice hairpin_exit = {nullptr, {}};
    const auto [eased_from_u, eased_to_u] = rabbithill_hairpin_exit(length);
    for (int lap = 0; lap < 3; lap++)
        hairpin_exit.stretches.push_back({lap * length + eased_from_u - grid_u, lap * length + eased_to_u - grid_u});
    for (size_t s = 0; s < std::size(skills); s++) {
        const skill &k = skills[s];
        const bool spread = s >= S_BEND_SPREAD_FROM_SKILL;
        std::vector<std::vector<route_point>> gripped;
        if (spread) {
            gripped = s_bend_routes;
            for (std::vector<route_point> &r : gripped) crest_grip(&r, k);
        }
        const std::vector<std::vector<route_point>> &ridden = spread ? gripped : routes;
        // The holds look no further than the first turn's exit, well short of the S-bend.
        std::vector<std::vector<route_point>> planned_gripped;
        if (spread) {
            planned_gripped = planned;
            for (std::vector<route_point> &r : planned_gripped) crest_grip(&r, k);
        }
        const std::string path = root + "rabbithill/" + k.file;
        std::vector<std::vector<std::string>> plain;
        hold.planned_on = &planned;
        if (spread && !write_lines("", routes, jumps, slower, cg, k, lane_count, GRID_ROUTE_SEGMENTS, &hold,
                                   LAP_ENTRY_APART_FT, nullptr, &plain))
            return false;
        s_bend.outside = &plain;
        std::vector<std::vector<std::string>> elsewhere;
        hold.planned_on = spread ? &planned_gripped : &planned;
        if (!write_lines("", ridden, jumps, slower, cg, k, lane_count, GRID_ROUTE_SEGMENTS, &hold, LAP_ENTRY_APART_FT,
                         spread ? &s_bend : nullptr, &elsewhere))
            return false;
        exit.outside = &elsewhere;
        std::vector<std::vector<std::string>> exited;
        if (!write_lines("", exit_routes, jumps, slower, cg, k, lane_count, GRID_ROUTE_SEGMENTS, &hold,
                         LAP_ENTRY_APART_FT, &exit, &exited))
            return false;
        last_turn.outside = &exited;
        std::vector<std::vector<std::string>> turned;
        if (!write_lines("", last_turn_routes, jumps, slower, cg, k, lane_count, GRID_ROUTE_SEGMENTS, &hold,
                         LAP_ENTRY_APART_FT, &last_turn, &turned))
            return false;
        // The segments out of the whoops from the eased routes; the rest as they are.
        hairpin_exit.outside = &turned;
        std::vector<std::vector<route_point>> eased = ridden;
        for (size_t o = 0; o < eased.size(); o++)
            rabbithill_ease_hairpin_exit(&eased[o], c, length, o >= lane_count ? from_u : grid_u);
        if (!write_lines(path, eased, jumps, slower, cg, k, lane_count, GRID_ROUTE_SEGMENTS, &hold, LAP_ENTRY_APART_FT,
                         &hairpin_exit))
            return false;
        // The places' pairs that come nearer than planned, and the nearest.
        if (!verbose) continue;
        std::vector<std::vector<route_point>> placed(ridden.begin() + (long)lane_count, ridden.end());
        std::vector<std::vector<double>> seconds(hold.seconds.begin() + (long)lane_count, hold.seconds.end());
        start_check got = check_start(placed, seconds, plan, frame.feed_ft, ends[GRID_ROUTE_SEGMENTS - 1]);
        if (got.a >= 0)
            std::fprintf(
                stderr,
                "%s start: %d pairs of places nearer than planned (%d of one wave), the nearest at %.2f of "
                "the distances (places %d and %d, %.2f s, %.0f ft); neighbours of a wave at least %.2f ft apart across "
                "their way (places %d and %d, %.2f s, %.0f ft)\n",
                k.file, got.close_pairs, got.close_in_wave, got.worst, plan[(size_t)got.a].index,
                plan[(size_t)got.b].index, got.seconds, got.at_ft, got.neighbours_ft, got.neighbour, got.neighbour + 1,
                got.neighbours_seconds, got.neighbours_at_ft);
        for (size_t w = 0; w < got.wave_neighbours_ft.size(); w++) {
            // The wave's first rider's seconds from the drop at some feet past the gate.
            const double feet[] = {60, 100, 130, 160, frame.feed_ft, frame.turn_ft};
            std::string at;
            for (size_t i = 0; i < plan.size(); i++)
                if ((size_t)plan[i].wave == w && at.empty())
                    for (double d : feet) at += fmt_line(" %.2f", seconds[i][(size_t)d], 0, 0, 0, 0);
            std::fprintf(stderr,
                         "%s start wave %zu: neighbours at least %.2f ft apart across their way; at 60, 100, "
                         "130, 160 ft, the lanes' starts and the turn:%s s\n",
                         k.file, w, got.wave_neighbours_ft[w], at.c_str());
        }
    }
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
    // A lane round the ring for every place of the gate (offsets to the
    // right of travel, x - FLATS_GATE_MIDDLE_X on the straight; the lane
    // rides the ring at 120 ft less its offset from the ring's middle).
    std::vector<double> lanes, places;
    for (int k = 0; k < FLATS_LANES; k++) lanes.push_back(FLATS_LANE_FT * (k - (FLATS_LANES - 1) / 2.0));
    for (int k = 0; k < FLATS_GATE_PLACES; k++) places.push_back(flats_gate_place_x(k) - FLATS_GATE_MIDDLE_X);
    std::vector<double> first_pass_to;
    std::vector<grid_route> plans;
    for (double l : lanes) plans.push_back({l, l, l, 0});
    // The gate's places, then the second row's behind them on the same
    // lanes: its held lines, then its lines ridden as the row ahead rides.
    const std::vector<grid_route> grid = plan_grid(places, lanes, FLATS_SPREAD_FT, 0);
    plans.insert(plans.end(), grid.begin(), grid.end());
    const size_t second_row_from = plans.size();
    plans.insert(plans.end(), grid.begin(), grid.end());
    const size_t unheld_from = plans.size();
    plans.insert(plans.end(), grid.begin(), grid.end());
    for (size_t o = 0; o < plans.size(); o++) {
        const grid_route &pl = plans[o];
        slower.push_back(pl.slower);
        const double offset = pl.lane;
        std::vector<std::pair<double, double>> dense;
        double radius = 120 - offset;
        // Straight down x = FLATS_GATE_MIDDLE_X + offset, then a bend onto the ring meeting
        // it FLATS_RING_JOIN round from the lap line. The lanes' bends share
        // one centre, so they stay a lane apart through it: a bend of the
        // same shape for every lane squeezed them to 1.7 ft apart at its
        // apex. A grid place's line moves from its place to its own offset
        // on the straight and into its lane in the bend.
        // The bend's centre lies u east of the ring's and the lane's bend
        // radius is its distance from the lane's straight.
        const double west = 256 - FLATS_GATE_MIDDLE_X, a0 = FLATS_RING_JOIN;
        const double u = (120 - west) * std::sin(a0) / (1 + std::sin(a0));
        const double cx = 256 + u, cz = 256 - (120 - west - u) * std::cos(a0), bend = u + west - offset;
        const double behind = o < lanes.size() ? 0 : GRID_LINE_BEHIND_FT + (o >= second_row_from ? grid_row_ft : 0);
        for (double z = FLATS_GRID_Z + behind; z > cz; z -= 0.25) {
            double merged = smooth01((FLATS_MERGE_FROM_Z - z) / (FLATS_MERGE_FROM_Z - FLATS_MERGE_TO_Z));
            dense.push_back({FLATS_GATE_MIDDLE_X + pl.start + (pl.across - pl.start) * merged, z});
        }
        // The heading turns from north (0) to the ring's heading there.
        const double turn = pi / 2 + a0;
        for (double h = 0; h < turn; h += 0.25 / bend) {
            double x = cx - bend * std::cos(h) + (pl.across - pl.lane) * (1 - smooth01(h / turn));
            dense.push_back({x, cz - bend * std::sin(h)});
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
        // The bend's end on the ring (route ft); the first crossing of the
        // ramp after it is ridden as rolled ground.
        const double ring_from = FLATS_GRID_Z + behind - cz + bend * turn;
        first_pass_to.push_back(ring_from + FLATS_FIRST_PASS_PAST_RING_FT);
        for (size_t i = 0; i < r.size(); i++)
            if ((double)i > ring_from - FLATS_ROLLED_BEFORE_RING_FT &&
                (double)i < ring_from + FLATS_FIRST_PASS_PAST_RING_FT && r[i].x < FLATS_ROLLED_TO_X)
                r[i].rolled = true;
        set_curvature(&r);
        routes.push_back(r);
        jumps.push_back({});
    }
    // Every skill rides the first lap onto the ring and over the ramp's first
    // crossing as the first skill does: its own ground limits, top speed and
    // the grid places' stagger.
    std::vector<std::vector<double>> first(routes.size());
    {
        skill k = START_SKILL;
        k.grip_share = std::min(k.grip_share, FLATS_GRIP_SHARE);
        for (size_t o = 0; o < routes.size(); o++) {
            std::vector<route_point> r = routes[o];
            crest_grip(&r, k);
            for (size_t i = 0; i < r.size() && (double)i < first_pass_to[o]; i++) {
                double c = std::min(k.top_speed, ground_speed_limit(r, i, k, true));
                if (o >= lanes.size() && (double)i < GRID_STAGGER_TO_FT)
                    c = std::min(c, grid_stagger_ceiling(k.top_speed, slower[o], (double)i));
                if (o >= second_row_from && o < unheld_from && (double)i > FLATS_SECOND_ROW_HOLD_FROM_FT)
                    c = std::min(c, std::max(FLATS_SECOND_ROW_HOLD_FT_S,
                                             held_launch_speed(k.top_speed, FLATS_SECOND_ROW_HOLD_FROM_FT, (double)i)));
                first[o].push_back(c);
            }
        }
    }
    for (const skill &given : skills) {
        skill k = given;
        k.grip_share = std::min(k.grip_share, FLATS_GRIP_SHARE);
        std::vector<std::vector<route_point>> gripped = routes;
        for (std::vector<route_point> &r : gripped) crest_grip(&r, k);
        std::vector<std::vector<std::string>> records;
        if (!write_lines("", gripped, jumps, slower, cg, k, lanes.size(), FLATS_GRID_ROUTE_SEGMENTS, nullptr,
                         FLATS_LAP_ENTRY_APART_FT, nullptr, &records, &first, second_row_from))
            return false;
        // The first segment's records are the routes' from the gate's
        // places on, in route order: each second-row line ridden as the row
        // ahead rides ends where its lane's row-ahead line ends, the held one
        // clear of it.
        std::vector<std::string> &gate = records[0];
        const size_t grid_from = lanes.size(), n = grid.size();
        if (gate.size() != plans.size() - grid_from) return false;
        for (size_t j = 0; j < n; j++) {
            const line_sample ahead = record_end(gate[j]);
            line_sample held = record_end(gate[second_row_from - grid_from + j]);
            line_sample unheld = record_end(gate[unheld_from - grid_from + j]);
            unheld.x = ahead.x, unheld.y = ahead.y, unheld.z = ahead.z;
            move_record_end(&gate[unheld_from - grid_from + j], unheld);
            // The lanes run north (-z) to the segment's end.
            held.z = std::min(held.z, ahead.z - FLATS_SECOND_ROW_HELD_END_APART_FT);
            if (held.z <= cg.gates[(size_t)cg.first[0]].z) return false;
            move_record_end(&gate[second_row_from - grid_from + j], held);
        }
        if (!write_records(root + "flats/" + k.file, records)) return false;
    }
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
