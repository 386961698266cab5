// The bank round the sample tracks' fields: a bike ridden straight off the
// course at racing speed, in each of eight directions from the course's
// farthest gate that way, ends against the fence or on the bank (then
// braking) and never passes the height field's edge, beyond which no ground
// is drawn. The fence in front of the bank stands on its ground all round,
// with no gap under a rail or between two panels; bikes rammed into it where
// flats' ramp crosses the field stay inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "front/widgets.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/shape.h"

using racetest::race_world;

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int RIDE_TICKS = 50 * 128;
// The throttle holds this speed, about the fastest the robots' lines ride.
constexpr double RIDE_SPEED_FT_S = 65.0;
// Every body stays this far inside the edge.
constexpr double EDGE_MARGIN_FT = 1.0;
// A ride counts only when it came this close to the edge: past the course's
// grass, up to the fence or the bank.
constexpr double REACHED_FT = 80.0;

// A fence panel's rails reach down to within this of the ground beneath
// them (less than a wheel's radius, so no wheel passes under)...
constexpr double RAIL_GAP_MAX_FT = 1.0;
// ...and up to at least this over it, all along the panel.
constexpr double RAIL_TOP_MIN_FT = 3.0;
// Rams at flats' fence where the ramp crosses the field: head on from this
// far in front of a row, already at speed, throttle open until the fence is
// touched, then shut for the rest of the ram.
constexpr double RAM_RUN_UP_FT = 25.0;
constexpr int RAM_TICKS = 5 * 128;
// A rammed bike's frame ends no farther than this beyond the row's line (a
// bike pressed into the rails or lying over them is held).
constexpr double HELD_WITHIN_FT = 4.0;
// Two panels of a row meet where their end spheres come this close.
constexpr double JOINT_FT = 1.5;

double edge_distance(double x, double z, double extent) {
    return std::min(std::min(x, z), std::min(extent - x, extent - z));
}

// A race on the sample track in `folder`, the fixture's second track; 1 when it loaded.
int load_track(race_world *w, const char *folder) {
    std::snprintf(w->folder_b, sizeof w->folder_b, "%s", folder);
    track_choice.selected = 1;
    return race_reset({.laps = 3, .skill = 2});
}

// A column of a fence panel's spheres (one place along its length): where
// it stands and how far its rails reach below and above the ground there.
struct rail_column {
    double x, z, bottom, top;
};

// The columns of every fence panel of the loaded track, panel by panel.
std::vector<std::vector<rail_column>> fence_columns() {
    std::vector<std::vector<rail_column>> panels;
    for (int i = 0; i < statues.count; i++) {
        const statue *s = growable_array_at<statue>(&statues, i);
        if (!s->sphere_set || std::strcmp(s->sphere_set->name, "@fence.shp") != 0) continue;
        const shape *set = s->sphere_set->master ? s->sphere_set->master : s->sphere_set;
        std::vector<rail_column> columns;
        for (int k = 0; k < set->count; k++) {
            const shape_sphere &sp = set->spheres[k];
            const float *m = s->orientation, *c = sp.centre;
            const double x = s->x + m[0] * c[0] + m[1] * c[1] + m[2] * c[2];
            const double y = s->base_height + m[3] * c[0] + m[4] * c[1] + m[5] * c[2];
            const double z = s->z + m[6] * c[0] + m[7] * c[1] + m[8] * c[2];
            const double ground = terrain_height(&track_terrain, (float)x, (float)z);
            auto same = [&](const rail_column &col) { return std::hypot(col.x - x, col.z - z) < 0.5; };
            auto it = std::find_if(columns.begin(), columns.end(), same);
            if (it == columns.end()) it = columns.insert(columns.end(), {x, z, 1e9, -1e9});
            it->bottom = std::min(it->bottom, y - sp.radius - ground);
            it->top = std::max(it->top, y + sp.radius - ground);
        }
        panels.push_back(columns);
    }
    return panels;
}

}  // namespace

TEST_F(race_world, FencePanelsStandOnTheGroundAndMeetWithoutGaps) {
    for (const char *folder : {"rabbithill", "flats"}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(load_track(this, folder), 1);
        const std::vector<std::vector<rail_column>> panels = fence_columns();
        ASSERT_GT(panels.size(), 4u);
        for (size_t p = 0; p < panels.size(); p++) {
            ASSERT_GT(panels[p].size(), 2u);
            for (const rail_column &col : panels[p]) {
                SCOPED_TRACE(testing::Message() << "panel " << p << " at " << col.x << " " << col.z);
                EXPECT_LE(col.bottom, RAIL_GAP_MAX_FT);
                EXPECT_GE(col.top, RAIL_TOP_MIN_FT);
            }
            // Each end of the panel meets another panel, and there the two
            // panels' rails overlap over the ground from low to high.
            for (const rail_column &end : {panels[p].front(), panels[p].back()}) {
                SCOPED_TRACE(testing::Message() << "end of panel " << p << " at " << end.x << " " << end.z);
                bool met = false;
                for (size_t q = 0; q < panels.size() && !met; q++)
                    for (const rail_column &col : panels[q])
                        if (q != p && std::hypot(col.x - end.x, col.z - end.z) <= JOINT_FT) {
                            met = true;
                            EXPECT_GE(std::min(col.top, end.top) - std::max(col.bottom, end.bottom),
                                      RAIL_TOP_MIN_FT - RAIL_GAP_MAX_FT);
                            break;
                        }
                EXPECT_TRUE(met);
            }
        }
    }
}

TEST_F(race_world, RidersLeavingTheCourseStayOnTheDrawnGround) {
    for (const char *folder : {"rabbithill", "flats"}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(load_track(this, folder), 1);
        ASSERT_GT(checkpoint_count, 0);
        bike *b = rider_slot_table[0].bike;
        ASSERT_NE(b, nullptr);
        rider_slot_table[0].kind = SLOT_LOCAL;  // ridden by the test, not the robot driver
        race_clock.tick = race_clock.start_tick + 20 * 128;
        const double extent = track_terrain.extent;
        for (int k = 0; k < 8; k++) {
            SCOPED_TRACE(k);
            const double dx = std::sin(k * PI / 4), dz = std::cos(k * PI / 4);
            int far = 0;
            for (int g = 1; g < checkpoint_count; g++)
                if (checkpoints[g].position[0] * dx + checkpoints[g].position[2] * dz >
                    checkpoints[far].position[0] * dx + checkpoints[far].position[2] * dz)
                    far = g;
            bike_reset(b);
            bike_rotate(b, 0, 1, 0, (float)std::atan2(-dx, -dz));  // heading h faces (-sin h, -cos h)
            ASSERT_EQ(bike_stand_on_ground(b, checkpoints[far].position[0], checkpoints[far].position[2],
                                           BIKE_STAND_SET_DOWN),
                      1);
            bike_set_arcade_physics(b, 1);
            double closest = 1e9;
            bool crashed = false;
            for (int i = 0; i < RIDE_TICKS; i++) {
                // Straight on until the first crash; then the rider, put back
                // on the bike in whatever direction, stands on the brakes.
                crashed |= b->crash_timer > 0;
                const dReal *v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
                double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                bike_set_clutch(b, crashed ? 0 : 1);
                bike_set_throttle(b, crashed ? 0 : (float)std::clamp((RIDE_SPEED_FT_S - speed) * 0.25, 0.0, 1.0));
                bike_set_front_brake(b, crashed ? 1 : 0);
                bike_set_rear_brake(b, crashed ? 1 : 0);
                b->steer = 0;
                race_tick();
                for (dBodyID body : b->bodies) {
                    const dReal *p = dBodyGetPosition(body);
                    double e = edge_distance(p[0], p[2], extent);
                    closest = std::min(closest, e);
                    ASSERT_GE(e, EDGE_MARGIN_FT) << "tick " << i << " at " << p[0] << " " << p[2];
                }
            }
            EXPECT_LT(closest, REACHED_FT);
        }
    }
}

TEST_F(race_world, BikesRammedIntoFlatsFenceOverTheRampStayInside) {
    ASSERT_EQ(load_track(this, "flats"), 1);
    bike *b = rider_slot_table[0].bike;
    ASSERT_NE(b, nullptr);
    rider_slot_table[0].kind = SLOT_LOCAL;
    race_clock.tick = race_clock.start_tick + 20 * 128;
    const double extent = track_terrain.extent;
    const double rolling = b->rear_contact.ring_radius + b->rear_contact.tube_radius;
    // Where the ramp ran under both rows: its rise, top and fall, and the
    // panels either side of them.
    for (float row : {44.0f, (float)extent - 44.0f})
        for (float x : {296.0f, 310.0f, 330.0f, 352.0f, 372.0f, 400.0f})
            for (double speed : {50.0, 70.0, 90.0}) {
                SCOPED_TRACE(testing::Message() << speed << " ft/s into " << x << " " << row);
                const double dz = row < extent / 2 ? -1 : 1;
                bike_reset(b);
                bike_rotate(b, 0, 1, 0, (float)std::atan2(0.0, -dz));
                ASSERT_EQ(bike_stand_on_ground(b, x, (float)(row - dz * RAM_RUN_UP_FT), BIKE_STAND_SET_DOWN), 1);
                bike_set_automatic_shifting(b, 1);
                for (dBodyID body : b->bodies) dBodySetLinearVel(body, 0, 0, dz * speed);
                for (dBodyID wheel : {b->front_contact.body, b->rear_contact.body})
                    dBodySetAngularVel(wheel, dz * speed / rolling, 0, 0);
                bool touched = false;
                for (int i = 0; i < RAM_TICKS; i++) {
                    bike_set_throttle(b, touched ? 0.0f : 1.0f);
                    bike_set_clutch(b, 1);
                    bike_set_front_brake(b, 0);
                    bike_set_rear_brake(b, 0);
                    b->steer = 0;
                    race_tick();
                    for (int k = 0; k < statues.count && !touched; k++)
                        touched = growable_array_at<statue>(&statues, k)->contact_tick == race_clock.tick - 1;
                }
                EXPECT_TRUE(touched);
                const dReal *p = dBodyGetPosition(bike_frame_body(b));
                EXPECT_GE(edge_distance(p[0], p[2], extent), 44.0 - HELD_WITHIN_FT)
                    << "ended at " << p[0] << " " << p[2];
            }
}
