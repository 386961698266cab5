// The fence ram report: bikes driven hard into a track's field fence, each at
// a random panel, a random place along it, a random angle to it (up to 45
// degrees off square) and a random speed of 50 to 90 ft/s, through the race
// tick with nobody else on the track. A ram ends 5 s after it started; it
// counts as beyond the fence when the frame ends more than a few feet beyond
// the fence rows (a bike pressed into the rails or lying on them is held),
// as through the fence when the frame crossed the rows lower than the top
// rail (under a rail or through a gap between panels), else as over it, and
// off the ground when it ends beyond the height field's edge. Printed: the
// counts, then every ram that ended beyond, with the panel it hit first.
//   rv_fence_rams DATA_FOLDER SCRATCH_HOME TRACK_FOLDER RAMS
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/array.h"
#include "race/objects.h"
#include "race/race.h"
#include "race/race_state.h"
#include "terrain/terrain.h"
#include "tools/datagen/datagen.h"
#include "tools/offline/offline_race.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/shape.h"
#include "vehicle/world.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr const char *FENCE_SHAPE = "@fence.shp";
constexpr double MIN_SPEED_FT_S = 50, MAX_SPEED_FT_S = 90;
constexpr double MAX_ANGLE_RAD = PI / 4;
constexpr double PANEL_HALF_FT = 20;
// Where a ram starts: this far in front of the fence, already at its speed.
constexpr double RUN_UP_FT = 25;
constexpr int RAM_TICKS = 5 * sim_ticks_per_second;
// A ram starts at least this far inside the rows.
constexpr double START_INSIDE_FT = 5;
// A frame that ends this far beyond the fence rows got past the fence.
constexpr double BEYOND_FT = 4;
// The top of a panel's upper rail over the ground.
constexpr double RAIL_TOP_FT = 4;

// Draw `draw` of ram `ram`, in [0, 1).
double unit(uint32_t ram, uint32_t draw) { return datagen_unit_random(ram * 8 + draw + 1); }

struct ram_end {
    int first_panel;  // statue index, -1 when it touched none
    double x, z;      // where the frame ended
    double crossing;  // the frame's height over the ground where it crossed the rows, -1 when it did not
};

// Drives the bike from p at velocity (vx, vz) into the fence; throttle open
// until it first touches a panel, then shut.
ram_end ram(bike *b, const std::vector<int> &panels, double fence_row, double px, double pz, double vx, double vz) {
    bike_reset(b);
    bike_rotate(b, 0, 1, 0, (float)std::atan2(-vx, -vz));  // heading h faces (-sin h, -cos h)
    bike_stand_on_ground(b, (float)px, (float)pz, BIKE_STAND_SET_DOWN);
    bike_set_automatic_shifting(b, 1);
    const double rolling = b->rear_contact.ring_radius + b->rear_contact.tube_radius;
    for (dBodyID body : b->bodies) dBodySetLinearVel(body, vx, 0, vz);
    for (dBodyID wheel : {b->front_contact.body, b->rear_contact.body})
        dBodySetAngularVel(wheel, vz / rolling, 0, -vx / rolling);
    ram_end end = {-1, px, pz, -1};
    for (int i = 0; i < RAM_TICKS; i++) {
        bike_set_throttle(b, end.first_panel < 0 ? 1.0f : 0.0f);
        bike_set_clutch(b, 1);
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
        bike_set_steer(b, 0);
        race_tick();
        if (end.first_panel < 0)
            for (int k : panels)
                if (growable_array_at<statue>(&statues, k)->contact_tick == race_clock.tick - 1) end.first_panel = k;
        const dReal *p = dBodyGetPosition(bike_frame_body(b));
        if (end.crossing < 0 && edge_distance(p[0], p[2], track_terrain.extent) < fence_row)
            end.crossing = p[1] - terrain_height(&track_terrain, (float)p[0], (float)p[2]);
    }
    const dReal *p = dBodyGetPosition(bike_frame_body(b));
    end.x = p[0], end.z = p[2];
    return end;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: rv_fence_rams DATA_FOLDER SCRATCH_HOME TRACK_FOLDER RAMS\n");
        return 2;
    }
    const char *track = argv[3];
    const int rams = std::atoi(argv[4]);
    std::string data, scratch;
    if (!offline_race_arguments("rv_fence_rams", 3, argv, &data, &scratch)) return 2;
    if (!offline_race_open("rv_fence_rams", data, scratch, track, track)) return 1;
    int grid[RIDER_SLOTS] = {};
    grid[0] = GRID_HUMAN;
    if (!race_reset({.slot_list = grid, .laps = 1000})) {
        std::fprintf(stderr, "rv_fence_rams: %s did not load\n", track);
        offline_race_close();
        return 1;
    }
    bike *b = rider_slot_table[0].bike;
    rider_slot_table[0].kind = SLOT_LOCAL;  // ridden by the report, not the robot driver
    while (race_clock.tick < race_clock.start_tick + sim_ticks_per_second) race_tick();

    std::vector<int> panels;
    for (int k = 0; k < statues.count; k++) {
        const statue *s = growable_array_at<statue>(&statues, k);
        if (s->sphere_set && std::strcmp(s->sphere_set->name, FENCE_SHAPE) == 0) panels.push_back(k);
    }
    const double extent = track_terrain.extent, middle = extent / 2;
    double fence_row = extent;  // the rows' distance from the edge
    for (int k : panels) {
        const statue *s = growable_array_at<statue>(&statues, k);
        fence_row = std::min(fence_row, edge_distance(s->x, s->z, extent));
    }
    int beyond = 0, through = 0, off_ground = 0;
    std::vector<std::string> lines;
    for (int i = 0, draw = 0; i < rams && !panels.empty(); draw++) {
        const statue *s = growable_array_at<statue>(&statues, panels[(size_t)(unit(draw, 0) * panels.size())]);
        // The panel's length runs along its heading; outward is away from the field's middle.
        const double ax = std::sin(s->angle), az = std::cos(s->angle);
        double nx = az, nz = -ax;
        if (nx * (s->x - middle) + nz * (s->z - middle) < 0) nx = -nx, nz = -nz;
        const double along = (2 * unit(draw, 1) - 1) * PANEL_HALF_FT;
        const double turn = (2 * unit(draw, 2) - 1) * MAX_ANGLE_RAD;
        const double speed = MIN_SPEED_FT_S + (MAX_SPEED_FT_S - MIN_SPEED_FT_S) * unit(draw, 3);
        const double dx = nx * std::cos(turn) - nz * std::sin(turn), dz = nx * std::sin(turn) + nz * std::cos(turn);
        const double tx = s->x + ax * along, tz = s->z + az * along;
        // Near a corner an angled run-up may start beyond the other row.
        if (edge_distance(tx - dx * RUN_UP_FT, tz - dz * RUN_UP_FT, extent) < fence_row + START_INSIDE_FT) continue;
        i++;
        ram_end end = ram(b, panels, fence_row, tx - dx * RUN_UP_FT, tz - dz * RUN_UP_FT, dx * speed, dz * speed);
        const double e = edge_distance(end.x, end.z, extent);
        if (e > fence_row - BEYOND_FT) continue;
        beyond++;
        through += end.crossing < RAIL_TOP_FT;
        off_ground += e < 0;
        char line[320];
        const statue *hit = end.first_panel >= 0 ? growable_array_at<statue>(&statues, end.first_panel) : nullptr;
        std::snprintf(line, sizeof line,
                      "  ram %4d: %.0f ft/s at %+3.0f deg into [%.0f %.0f], first panel %s, crossed the rows %.1f ft "
                      "up, ended at [%.0f %.0f]%s\n",
                      i, speed, turn * 180 / PI, tx, tz,
                      hit ? (std::to_string((int)hit->x) + " " + std::to_string((int)hit->z)).c_str() : "none",
                      end.crossing, end.x, end.z, e < 0 ? " (off the ground)" : "");
        lines.push_back(line);
    }
    std::printf(
        "%s: %d rams at %.0f-%.0f ft/s into %zu fence panels: %d ended beyond the fence (%d through it, %d "
        "over it), %d off the ground\n",
        track, rams, MIN_SPEED_FT_S, MAX_SPEED_FT_S, panels.size(), beyond, through, beyond - through, off_ground);
    for (const std::string &l : lines) std::fputs(l.c_str(), stdout);
    offline_race_close();
    return 0;
}
