// The robot rider on real bikes over flat ground: personalities by name,
// segment numbering, the heading basis, path progress, turn radii, the grip
// bound of the lean, speed control on the ground and in the air, rider
// boxes, slowing behind a rider, the speed held for a jump ahead (and none
// near at rest), the driver's line picks, path joins, launch and crash
// handling, and the push of a stuck robot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/array.h"
#include "race/autopilot.h"
#include "race/gates.h"
#include "race/line_table.h"
#include "race/race_state.h"
#include "support/test_support.h"
#include "terrain/terrain.h"
#include "terrain/tiletype.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/course.h"
#include "vehicle/vehicle_fixture.h"
#include "vehicle/world.h"

namespace {

constexpr float PI = 3.14159265f;

struct robot_test : vtest::world_test {
    bike *b = nullptr, *other = nullptr;
    void SetUp() override {
        world_test::SetUp();
        b = bike_create("yz125", 0, "20", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b, nullptr);
        rider_slot_table[0] = {b, SLOT_ROBOT};
        place(b, 200, 200);
        race_clock = {};
        race_clock.start_board_tick = START_BOARD_TICK;
        race_state.live_count = 0;
    }
    void TearDown() override {
        free_table();
        for (auto &slot : rider_slot_table) slot = {nullptr, SLOT_REMOTE};
        if (other) bike_destroy(other);
        bike_destroy(b);
        world_test::TearDown();
    }
    // Stands a bike at (x, z) facing -z.
    static void place(bike *k, float x, float z) {
        bike_reset(k);
        bike_stand_on_ground(k, x, z, 0);
    }
    static void set_velocity(bike *k, float vx, float vz) {
        for (dBodyID body : k->bodies) dBodySetLinearVel(body, vx, 0, vz);
    }
    static void pos(bike *k, float p[3]) {
        const dReal *q = dBodyGetPosition(k->bodies[BODY_FRAME]);
        for (int i = 0; i < 3; i++) p[i] = (float)q[i];
    }
    void make_table(int F, int L) { racetest::make_line_table(F, L); }
    void free_table() { racetest::free_line_table(); }
    // A straight line of n points from (x, z) along -z, step ft apart.
    static void fill(autopilot_line *l, int n, float x, float z, float step, float speed) {
        std::free(l->points);
        l->points = (line_point *)std::malloc(sizeof(line_point) * (size_t)n);
        for (int i = 0; i < n; i++) l->points[i] = {x, 2, z - step * i, speed, 0};
        l->point_count = n;
        l->runs = 5;
        l->total_ticks = 500;
        l->line_id = ++line_id_counter;
    }
    void path_of(std::initializer_list<line_point> points) {
        b->robot_path.count = 0;
        for (const line_point &p : points) ASSERT_TRUE(growable_array_append(&b->robot_path, &p));
    }
    line_point path(int i) const { return *growable_array_at<line_point>(&b->robot_path, i); }
};

}  // namespace

TEST_F(robot_test, PersonalitiesByName) {
    struct name_case {
        const char *name;
        int personality;
        bool logged;
    };
    const name_case cases[] = {{"brell", 1, false}, {"tovik", 2, false}, {"ranza", 3, false}, {"tester", 4, false},
                               {"empty", 1, true},  {"", 1, true},       {"Brell", 1, true}};
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.name);
        b->personality = 0;
        autopilot_set_personality(b, c.name);
        EXPECT_EQ(b->personality, c.personality);
        std::string line = std::string("auto pilot personality '") + c.name + "' not found";
        EXPECT_EQ(rvtest::read_file(home.file("lastlog.txt")).find(line) != std::string::npos, c.logged);
    }
    EXPECT_EQ(autopilot_personalities[2].leading_line_mode, 1);
    EXPECT_FLOAT_EQ(autopilot_personalities[3].reaction_max_s, 0.1f);
}

TEST_F(robot_test, SegmentNumbersPastSeveralLapsAndEmptyingKeepsThePickTick) {
    EXPECT_EQ(autopilot_segment_index(0), -1);  // no table
    make_table(2, 5);
    const int cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {6, 6}, {7, 2}, {2 + 2 * 5 + 3, 2 + 3}, {2 + 40 * 5 + 4, 6}};
    for (const auto &c : cases) EXPECT_EQ(autopilot_segment_index(c[0]), c[1]) << c[0];
    autopilot_line &l = autopilot_segments[0].lines[7];
    fill(&l, 3, 0, 0, 5, 20);
    EXPECT_EQ(l.line_id, 1);
    l.last_picked_tick = 4321;
    autopilot_line_empty(&l);
    EXPECT_EQ(l.points, nullptr);
    EXPECT_EQ(l.point_count, 0);
    EXPECT_EQ(l.line_id, 0);
    EXPECT_EQ(l.learned_ticks, 1000000);
    EXPECT_EQ(l.last_picked_tick, 4321);
}

TEST_F(robot_test, HeadingBasisPathProgressAndTurnRadius) {
    heading_basis h;
    const float rest[3] = {0, 0, 0};
    autopilot_heading_basis(rest, &h);
    EXPECT_FLOAT_EQ(h.right[0], 1);
    EXPECT_FLOAT_EQ(h.back[2], 1);  // forward -z
    const float moving[3] = {3, 0, -4};
    autopilot_heading_basis(moving, &h);
    EXPECT_FLOAT_EQ(h.right[0], 0.8f);
    EXPECT_FLOAT_EQ(h.right[2], 0.6f);
    EXPECT_FLOAT_EQ(h.back[0], -0.6f);

    // Points every 10 ft ahead; the bike halfway between points 2 and 3.
    float P[3];
    pos(b, P);
    b->robot_path.count = 0;
    for (int i = 0; i < 8; i++) {
        line_point q = {P[0], P[1], P[2] + 25 - 10.0f * i, 20, 0};
        ASSERT_TRUE(growable_array_append(&b->robot_path, &q));
    }
    for (int index = 4; index <= 8; index++) {
        b->path_index = index;
        EXPECT_NEAR(autopilot_path_progress(b), 3.5f, 1e-3) << index;
    }
    b->path_index = 2;  // never past the index
    EXPECT_FLOAT_EQ(autopilot_path_progress(b), 2);
    b->path_index = 0;
    EXPECT_FLOAT_EQ(autopilot_path_progress(b), 0);
    // Behind every point.
    for (int i = 0; i < 8; i++) growable_array_at<line_point>(&b->robot_path, i)->z = P[2] - 5 - 10.0f * i;
    b->path_index = 5;
    EXPECT_FLOAT_EQ(autopilot_path_progress(b), 0);

    // Radii: behind gives full lock to its side; ahead on the right a wide right arc.
    autopilot_heading_basis(rest, &h);
    struct radius_case {
        const char *what;
        float dx, dz, r0, radius, tolerance;
    };
    const radius_case cases[] = {
        {"behind on the right", 1, 10, 1e6f, 10, 0},
        {"behind on the left", -1, 10, 1e6f, -10, 0},
        {"beside", -5, 0, 1e6f, -10, 0},
        // Upright (r0 huge): the target pushed off the straight by 3 times its offset.
        {"ahead and right", 1, -20, 1e6f, (9 + 400) / 6.0f, 0.5f},
        {"straight ahead", 0, -20, 1e6f, 400 / 2e-6f, 400 / 2e-6f * 0.01f},
    };
    for (const radius_case &c : cases) {
        SCOPED_TRACE(c.what);
        float T[3] = {P[0] + c.dx, P[1], P[2] + c.dz};
        EXPECT_NEAR(autopilot_turn_radius(b, T, c.r0, h), c.radius, c.tolerance);
    }

    // The lean's own arc: leaning right (negative lean) turns right; exactly
    // upright or standing still it is a straight line, never inf or NaN, so
    // the arc through the target stays finite.
    struct lean_case {
        float speed, lean, radius;
    };
    const float g = 32.0f;  // ft/s^2
    const lean_case leans[] = {
        {40, -PI / 4, 1600 / g},     {40, PI / 4, -1600 / g}, {40, 0, -UPRIGHT_RADIUS},
        {40, -0.0f, UPRIGHT_RADIUS}, {0, 0, UPRIGHT_RADIUS},
    };
    for (const lean_case &c : leans) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " lean " << c.lean);
        const float r0 = autopilot_lean_radius(c.speed, c.lean, 1);
        EXPECT_NEAR(std::fabs(r0), std::fabs(c.radius), std::fabs(c.radius) * 1e-5f);
        float T[3] = {P[0] + 1, P[1], P[2] - 20};
        EXPECT_TRUE(std::isfinite(autopilot_turn_radius(b, T, r0, h)));
    }
}

TEST_F(robot_test, TheLeanIsBoundByTheGroundsGrip) {
    const float cases[][2] = {{1, PI / 4}, {0.5f, std::atan(0.5f)}, {3, 3 * PI / 8}, {10, 3 * PI / 8}};
    for (const auto &c : cases) {
        track_terrain.tile_friction[0][0].value = c[0];
        EXPECT_FLOAT_EQ(autopilot_grip_lean(&track_terrain, 100, 100), c[1]) << c[0];
    }
}

TEST_F(robot_test, SpeedControlOnTheGround) {
    b->rear_contact.depth = 0.1f;
    struct speed_case {
        float v, vt;
        int gear;
        float throttle, brake;
    };
    const speed_case cases[] = {
        {10, 30, 2, 1, 0},       {29.5f, 30, 2, 0.5f, 0}, {29.75f, 30, 2, 0.25f, 0},
        {30.5f, 30, 2, 0, 0.5f}, {32, 30, 2, 0, 1},       {30, 30, 2, 0, 0},
    };
    for (const speed_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " for " << c.vt);
        b->gear = c.gear;
        autopilot_speed_control(b, c.v, c.vt);
        EXPECT_NEAR(b->throttle, c.throttle, 1e-5);
        EXPECT_NEAR(b->front_brake_control, c.brake, 1e-5);
        EXPECT_NEAR(b->rear_brake_control, c.brake, 1e-5);
        EXPECT_FLOAT_EQ(b->clutch, 1);
    }
    // In gear 0 the clutch follows the engine from 1000 rpm below the shift-down speed.
    b->gear = 0;
    const float per_rpm = 1 / 9.549296f;
    const float rpm_cases[][2] = {{0, 1}, {-500, 0.5f}, {-1000, 0}, {-3000, 0}};
    for (const auto &c : rpm_cases) {
        b->engine_speed = (b->info.downshift_rpm + c[0]) * per_rpm;
        autopilot_speed_control(b, 0, 10);
        EXPECT_NEAR(b->clutch, c[1], 1e-3) << c[0];
    }
    // A crashed rider gets no throttle.
    b->crash_timer = 100;
    b->gear = 2;
    autopilot_speed_control(b, 0, 30);
    EXPECT_EQ(b->throttle, 0);
}

TEST_F(robot_test, SpeedControlInTheAir) {
    struct air_case {
        const char *what;
        float nose_up_ft, pitch_rate;
        float throttle, clutch, rear_brake;
    };
    const air_case cases[] = {
        {"nose 2 ft up, steady", 2, 0, 0, 0, 1},
        {"nose 2 ft up, dropping fast", 2, -0.5f, 0, 0.125f, 0},
        {"level", 0, 0, 0, 0.125f, 0},
        {"nose low and dropping", -1, -0.2f, 1, 0.125f, 0},
        {"dropping faster than pi/4", 1, -1, 1, 0.125f, 0},
    };
    dBodyID fw = b->bodies[BODY_FRONT_WHEEL], rw = b->bodies[BODY_REAR_WHEEL];
    const dReal *r = dBodyGetPosition(rw);
    const dReal rear_y = r[1];
    for (const air_case &c : cases) {
        SCOPED_TRACE(c.what);
        b->rear_contact.depth = 0;
        const dReal *f = dBodyGetPosition(fw);
        dBodySetPosition(fw, f[0], rear_y + c.nose_up_ft, f[2]);
        // Pitch about the frame's own x axis.
        dVector3 w;
        dBodyVectorToWorld(b->bodies[BODY_FRAME], c.pitch_rate, 0, 0, w);
        dBodySetAngularVel(b->bodies[BODY_FRAME], w[0], w[1], w[2]);
        autopilot_speed_control(b, 30, 30);
        EXPECT_FLOAT_EQ(b->throttle, c.throttle);
        EXPECT_FLOAT_EQ(b->clutch, c.clutch);
        EXPECT_FLOAT_EQ(b->rear_brake_control, c.rear_brake);
        EXPECT_FLOAT_EQ(b->front_brake_control, 0);
    }
}

TEST_F(robot_test, RiderBoxesTouchOnlyWhenCrossing) {
    heading_basis ahead, across;
    const float north[3] = {0, 0, -20}, east[3] = {20, 0, 0};
    autopilot_heading_basis(north, &ahead);
    autopilot_heading_basis(east, &across);
    float me[4][3], beside[4][3], crossing[4][3], behind[4][3];
    const float at[3] = {100, 0, 100}, side[3] = {103, 0, 100}, front[3] = {95, 0, 85}, back[3] = {100, 0, 130};
    box_corners(at, ahead, -2, -24, 2, 4, me);
    EXPECT_FLOAT_EQ(me[0][2], 76);  // left front: 24 ft ahead
    EXPECT_FLOAT_EQ(me[0][0], 98);
    EXPECT_FLOAT_EQ(me[2][2], 104);  // right rear
    box_corners(side, ahead, -2, -24, 2, 4, beside);
    box_corners(front, across, -2, -24, 2, 4, crossing);
    box_corners(back, ahead, -2, -24, 2, 4, behind);
    EXPECT_EQ(rider_boxes_touch(me, beside), 0);
    EXPECT_EQ(rider_boxes_touch(me, crossing), 1);
    EXPECT_EQ(rider_boxes_touch(me, behind), 0);  // parallel edges only overlap
}

TEST_F(robot_test, SlowingBehindARider) {
    other = bike_create("yz125", 1, "21", nullptr, nullptr, nullptr, nullptr);
    float P[3];
    pos(b, P);
    place(other, P[0], P[2] - 10);
    set_velocity(b, 0, -20);
    set_velocity(other, 0, -15);
    heading_basis h;
    const float v[3] = {0, 0, -20};
    autopilot_heading_basis(v, &h);
    race_clock.start_tick = 0;
    struct avoid_case {
        const char *what;
        float seconds, r0, vt, want;
    };
    const avoid_case cases[] = {
        {"1 s after the start", 1, 1e6f, 30, 15},
        {"4 s: up to 25 % slower", 4, 1e6f, 30, 0.875f * 15},
        {"slower target kept", 1, 1e6f, 10, 10},
    };
    for (const avoid_case &c : cases) {
        SCOPED_TRACE(c.what);
        race_clock.tick = (int)(c.seconds * 128);
        EXPECT_NEAR(autopilot_avoid(b, c.r0, h, 20, c.vt, other), c.want, 0.05f);
    }
    // The other rider at the centre of the turning circle: its whole velocity.
    race_clock.tick = 128;
    place(other, P[0] + 10, P[2]);
    float O[3];
    pos(other, O);
    bike_translate(other, P[0] + 10 - O[0], P[1] - O[1], P[2] - O[2]);
    set_velocity(other, 0, -15);
    float got = autopilot_avoid(b, 10, h, 20, 30, other);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_NEAR(got, 15, 0.05f);
    // Far behind a stopped rider the target falls once the braking gap closes.
    place(other, P[0], P[2] - 40);
    set_velocity(other, 0, 0);
    race_clock.tick = 10 * 128;
    for (int &id : b->recent_line_ids) id = 9;
    EXPECT_LT(autopilot_avoid(b, 1e6f, h, 20, 30, other), 30);
    for (int id : b->recent_line_ids) EXPECT_EQ(id, 0);
    EXPECT_FLOAT_EQ(autopilot_pack_factor(0), 0);
    EXPECT_FLOAT_EQ(autopilot_pack_factor(10 * 128), 1);
    EXPECT_NEAR(autopilot_pack_factor(100 * 128), 0.2f, 1e-6);
    EXPECT_NEAR(autopilot_pack_factor(500 * 128), 0.2f, 1e-6);
}

TEST_F(robot_test, PickingStampsNearbyLinesAndJoinsAnEmptyPath) {
    make_table(1, 1);
    float P[3];
    pos(b, P);
    // Three lines from 20 ft ahead: the second ends 2 ft from the first, the third 6 ft.
    fill(&autopilot_segments[0].lines[0], 8, P[0], P[2] - 20, 7, 28);
    fill(&autopilot_segments[0].lines[1], 8, P[0] + 2, P[2] - 20, 7, 28);
    fill(&autopilot_segments[0].lines[2], 8, P[0] + 6, P[2] - 20, 7, 28);
    for (autopilot_line &l : autopilot_segments[0].lines) l.last_picked_tick = -1000000;
    b->personality = 1;
    race_clock.tick = 100;
    ASSERT_EQ(autopilot_pick_next_line(b), 1);
    EXPECT_EQ(autopilot_segments[0].lines[0].last_picked_tick, 100);
    EXPECT_EQ(autopilot_segments[0].lines[1].last_picked_tick, 100);
    EXPECT_EQ(autopilot_segments[0].lines[2].last_picked_tick, -1000000);
    EXPECT_EQ(b->recent_line_ids[0], 1);
    EXPECT_EQ(b->robot_segment, 1);
    // Five copies of the first point, then the line; the copies become a
    // curve from the bike along its heading into the line.
    ASSERT_EQ(b->robot_path.count, 5 + 8);
    EXPECT_FLOAT_EQ(path(0).x, P[0]);
    EXPECT_FLOAT_EQ(path(0).z, P[2] - 20);
    for (int i = 1; i < 5; i++) {
        EXPECT_GT(path(i).z, P[2] - 20) << i;
        EXPECT_LT(path(i).z, P[2]) << i;
        if (i > 1) {
            EXPECT_LT(path(i).z, path(i - 1).z) << i;
        }
    }
    for (int i = 5; i < 13; i++) EXPECT_FLOAT_EQ(path(i).z, P[2] - 20 - 7.0f * (i - 5)) << i;
    // The first line of the race: the index at the first point more than
    // 10 ft from the start, the stall test held off.
    EXPECT_GE(b->path_index, 1);
    EXPECT_EQ(b->last_advance_tick, 3840);
}

TEST_F(robot_test, AnAirborneLineIsAppendedWithoutSmoothing) {
    float P[3];
    pos(b, P);
    path_of({{P[0], 2, P[2], 20, 0}, {P[0], 2, P[2] - 5, 20, 0}, {P[0], 2, P[2] - 10, 20, 0}});
    b->path_index = 1;
    autopilot_line l{};
    line_point flying[3] = {
        {P[0] + 8, 6, P[2] - 20, -30, 0}, {P[0] + 8, 7, P[2] - 27, -30, 0}, {P[0] + 8, 6, P[2] - 34, -30, 0}};
    l.points = flying;
    l.point_count = 3;
    autopilot_append_line(b, &l);
    ASSERT_EQ(b->robot_path.count, 6);
    EXPECT_FLOAT_EQ(path(1).z, P[2] - 5);
    EXPECT_FLOAT_EQ(path(2).x, P[0]);
    EXPECT_FLOAT_EQ(path(3).x, P[0] + 8);
    // On the ground the join is smoothed: the points after the index move toward the line.
    path_of(
        {{P[0], 2, P[2], 20, 0}, {P[0], 2, P[2] - 5, 20, 0}, {P[0], 2, P[2] - 10, 20, 0}, {P[0], 2, P[2] - 15, 20, 0}});
    b->path_index = 1;
    for (line_point &q : flying) q.speed = 30;
    autopilot_append_line(b, &l);
    EXPECT_FLOAT_EQ(path(1).x, P[0]);
    EXPECT_GT(path(2).x, P[0]);
    EXPECT_GT(path(3).x, path(2).x);
    EXPECT_LE(path(3).speed, 30);
}

TEST_F(robot_test, RanzaLaunchesWithinATenthOfTheDrop) {
    make_table(1, 1);
    float P[3];
    pos(b, P);
    fill(&autopilot_segments[0].lines[0], 40, P[0], P[2] - 5, 5, 20);
    race_clock.start_tick = 1664;
    autopilot_set_personality(b, "ranza");
    int launched = -1;
    for (int t = 0; t < race_clock.start_tick + 128; t++) {
        race_clock.tick = t;
        autopilot_drive(b);
        // Before the drop the bike is held: brakes on, clutch out.
        if (t < race_clock.start_tick) {
            EXPECT_FLOAT_EQ(b->front_brake_control, 1) << t;
            EXPECT_FLOAT_EQ(b->clutch, 0) << t;
        } else if (launched < 0 && b->front_brake_control == 0) {
            launched = t;
        }
    }
    ASSERT_GE(launched, race_clock.start_tick);
    EXPECT_LE(launched - race_clock.start_tick, 13);
    EXPECT_NE(b->options & BIKE_OPT_FRONT_ANTILOCK, 0);
}

TEST_F(robot_test, ACrashedRobotHoldsNoThrottleAndNoDab) {
    make_table(1, 1);
    float P[3];
    pos(b, P);
    fill(&autopilot_segments[0].lines[0], 40, P[0], P[2] - 5, 5, 20);
    autopilot_set_personality(b, "brell");
    b->crash_timer = 500;
    race_clock.start_tick = 1700;
    for (int t = 0; t < race_clock.start_tick + 6 * 128; t += 7) {
        race_clock.tick = t;
        autopilot_drive(b);
        ASSERT_EQ(b->throttle, 0) << t;
        ASSERT_EQ(b->sit_dab, 0) << t;
    }
    // An empty path: brakes on, standing.
    free_table();
    b->crash_timer = 0;
    b->robot_path.count = 0;
    b->path_index = 0;
    autopilot_drive(b);
    EXPECT_FLOAT_EQ(b->front_brake_control, 1);
    EXPECT_FLOAT_EQ(b->sit_dab, 1);
    EXPECT_FLOAT_EQ(b->throttle, 0);
}

TEST_F(robot_test, AJumpASecondAheadKeepsTheSpeedAndAtRestNoJumpIsNear) {
    // A straight path ahead at 20 ft/s whose points from k on were flown;
    // the bike at 30 ft/s, faster than the path, one gate passed.
    struct jump_case {
        const char *what;
        float speed;
        int airborne_from;  // path index of the first flown point (-1 none)
        float brake;
    };
    const jump_case cases[] = {
        {"no jump: brakes down to the path's speed", 30, -1, 1},
        {"a jump within 1 s: no braking, the present speed kept", 30, 4, 0},
        {"a jump 4 s ahead: brakes", 30, 17, 1},
    };
    for (const jump_case &c : cases) {
        SCOPED_TRACE(c.what);
        place(b, 200, 200);
        float P[3];
        pos(b, P);
        b->robot_path.count = 0;
        for (int i = 0; i < 30; i++) {
            bool flown = c.airborne_from >= 0 && i >= c.airborne_from;
            line_point q = {P[0], P[1], P[2] - 7.5f * (float)i + 2.5f, flown ? -20.0f : 20.0f, 0};
            ASSERT_TRUE(growable_array_append(&b->robot_path, &q));
        }
        b->path_index = 1;
        b->gates_passed = 1;
        b->rear_contact.depth = 0.1f;
        b->front_contact.depth = 0.1f;
        b->smoothed_throttle = 0;
        set_velocity(b, 0, -c.speed);
        race_clock.tick = 20 * 128;
        b->last_advance_tick = race_clock.tick;
        autopilot_steer(b);
        EXPECT_FLOAT_EQ(b->front_brake_control, c.brake);
        EXPECT_TRUE(std::isfinite(b->steer));
    }
    // At rest on a flown point: the jump's time is far, not a division by 0.
    place(b, 200, 200);
    float P[3];
    pos(b, P);
    b->robot_path.count = 0;
    for (int i = 0; i < 30; i++) {
        line_point q = {P[0], P[1], P[2] - 7.5f * (float)i, -20.0f, 0};
        ASSERT_TRUE(growable_array_append(&b->robot_path, &q));
    }
    b->path_index = 0;
    set_velocity(b, 0, 0);
    autopilot_steer(b);
    EXPECT_TRUE(std::isfinite(b->steer));
    EXPECT_TRUE(std::isfinite(b->throttle));
    EXPECT_TRUE(std::isfinite(b->smoothed_throttle));
}

TEST_F(robot_test, AStuckRobotIsPushedTowardItsPoint) {
    // Recovering and 20 s without reaching its point, 40 ft ahead of the
    // front wheel (beyond the 30 ft within which it counts as reached).
    make_table(1, 1);
    autopilot_set_personality(b, "brell");
    race_clock.start_tick = 100;
    race_clock.tick = 60 * 128;
    b->start_timer = 1;
    const dReal *F = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    line_point q = {(float)F[0], (float)F[1], (float)F[2] - 40, 5, 0};
    b->robot_path.count = 0;
    for (int i = 0; i < 20; i++) ASSERT_TRUE(growable_array_append(&b->robot_path, &q));
    b->path_index = 1;
    b->recovery_countdown = 3;
    b->last_advance_tick = race_clock.tick - 20 * 128;
    for (dBodyID body : b->bodies) {
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
    }
    autopilot_drive(b);
    EXPECT_EQ(b->path_index, 1);
    EXPECT_FLOAT_EQ(b->throttle, 0);
    EXPECT_FLOAT_EQ(b->sit_dab, 1);
    dWorldStep(ode_world, sim_dt);
    dJointGroupEmpty(contact_group);
    for (dBodyID body : b->bodies) ASSERT_TRUE(vtest::body_finite(body));
    EXPECT_LT(dBodyGetLinearVel(b->bodies[BODY_FRONT_WHEEL])[2], -0.01);
}
