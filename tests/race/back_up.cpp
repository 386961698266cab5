// Backing up on the sample track: a bike standing still with its nose on a
// fence panel (eased onto it or rammed into it), on its raised starting gate
// piece or on open ground rolls back when the rider holds the back-up
// control, through the race's own tick (statue contacts, world step, bike
// step).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/array.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/world.h"

using racetest::race_world;

namespace {

constexpr double BACKED_AT_LEAST_FT = 2.0;
constexpr double AT_REST_FT_S = 0.5;

// A fence panel along the field's south edge (its row stands 70 ft inside
// the edge) and a point on open grass well inside the field.
constexpr float FENCE_ROW_Z = 70.0f, FENCE_X = 500.0f;
constexpr float FIELD_X = 500.0f, FIELD_Z = 200.0f;
// Where the fence ride starts: this far in front of the row, heading at it.
constexpr float RUN_UP_FT = 12.0f;
// Full throttle from this far out meets the fence at about 85 ft/s: the
// front wheel sinks deep into the lower rail and the rider is thrown.
constexpr float RAM_RUN_UP_FT = 300.0f;
constexpr float RAM_X = 1200.0f, RAM_OTHER_X = 700.0f;

struct back_up_race : race_world {
    bike *me = nullptr;

    void controls(float throttle, float back_up) {
        bike_set_throttle(me, throttle);
        bike_set_clutch(me, 1);
        bike_set_back_up(me, back_up);
        bike_set_steer(me, 0);
        bike_set_front_brake(me, 0);
        bike_set_rear_brake(me, 0);
    }
    void hold(float throttle, float back_up, int ticks) {
        for (int i = 0; i < ticks; i++) {
            controls(throttle, back_up);
            race_tick();
        }
    }
    bool touched(const statue *s) const { return s->contact_tick == race_clock.tick - 1; }
    // The throttle on until the bike's nose touches the statue, then fully
    // on against it for a second more. 1 when it touched.
    int ride_into(const statue *s, float throttle = 0.5f) {
        for (int i = 0; i < 10 * sim_ticks_per_second; i++) {
            controls(throttle, 0);
            race_tick();
            if (touched(s)) {
                hold(1, 0, sim_ticks_per_second);
                return 1;
            }
        }
        return 0;
    }
    // On the fence from RAM_RUN_UP_FT out at full throttle, then the throttle
    // shut until the rider has sat a second in the seat. 1 when it got there.
    int ram_fence(float x) {
        hold(0, 0, race_clock.start_tick + sim_ticks_per_second - race_clock.tick);
        bike_reset(me);
        if (!bike_stand_on_ground(me, x, FENCE_ROW_Z + RAM_RUN_UP_FT, BIKE_STAND_SET_DOWN)) return 0;
        if (!ride_into(statue_near(x, FENCE_ROW_Z), 1)) return 0;
        int seated = 0;
        for (int i = 0; i < 20 * sim_ticks_per_second && seated < sim_ticks_per_second; i++) {
            hold(0, 0, 1);
            seated = me->crash_timer == 0 ? seated + 1 : 0;
        }
        return (int)(seated == sim_ticks_per_second);
    }
    // The statue nearest a ground point.
    static const statue *statue_near(float x, float z) {
        const statue *best = nullptr;
        float best_d2 = 0;
        for (int i = 0; i < statues.count; i++) {
            const statue *s = growable_array_at<statue>(&statues, i);
            float d2 = (s->x - x) * (s->x - x) + (s->z - z) * (s->z - z);
            if (!best || d2 < best_d2) best = s, best_d2 = d2;
        }
        return best;
    }
};

struct back_up_case {
    const char *name;
    // Brings the bike to its place; 1 when it got there.
    std::function<int(back_up_race &)> place;
};

}  // namespace

TEST_F(back_up_race, HeldThreeSecondsFromRestMovesTheBikeBack) {
    const back_up_case cases[] = {
        {"nose on a fence panel",
         [](back_up_race &t) {
             t.hold(0, 0, race_clock.start_tick + sim_ticks_per_second - race_clock.tick);
             bike_reset(t.me);
             if (!bike_stand_on_ground(t.me, FENCE_X, FENCE_ROW_Z + RUN_UP_FT, BIKE_STAND_SET_DOWN)) return 0;
             return t.ride_into(statue_near(FENCE_X, FENCE_ROW_Z));
         }},
        {"rammed into the fence at full speed", [](back_up_race &t) { return t.ram_fence(RAM_X); }},
        {"rammed into another panel at full speed", [](back_up_race &t) { return t.ram_fence(RAM_OTHER_X); }},
        {"nose on the raised gate piece",
         [](back_up_race &t) {
             // Leaning on its piece from before the drop holds it up.
             const statue *piece = growable_array_at<statue>(&statues, start_gates[0].gate_piece);
             t.hold(0, 0, 3 * sim_ticks_per_second);
             if (!t.ride_into(piece)) return 0;
             while (race_clock.tick < race_clock.start_tick + 2 * sim_ticks_per_second) t.hold(1, 0, 1);
             return (int)(t.touched(piece) && start_gates[0].drop > 0.0f);
         }},
        {"open ground",
         [](back_up_race &t) {
             t.hold(0, 0, race_clock.start_tick + sim_ticks_per_second - race_clock.tick);
             bike_reset(t.me);
             return bike_stand_on_ground(t.me, FIELD_X, FIELD_Z, BIKE_STAND_SET_DOWN);
         }},
    };
    for (const back_up_case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(reset({1}), 1);
        me = rider_slot_table[0].bike;
        ASSERT_NE(me, nullptr);
        ASSERT_EQ(c.place(*this), 1);
        // Throttle shut for a second: the bike comes to rest where it is.
        hold(0, 0, sim_ticks_per_second);
        ASSERT_EQ(me->crash_timer, 0);
        dBodyID frame = bike_frame_body(me);
        const dReal *v = dBodyGetLinearVel(frame);
        EXPECT_LT(std::hypot(v[0], v[2]), AT_REST_FT_S);
        const double from_x = frame_pos(0)[0], from_z = frame_pos(0)[2];
        // Backward along the ground: the frame's +z axis, level.
        dVector3 rearward;
        dBodyVectorToWorld(frame, 0, 0, 1, rearward);
        const double level = std::hypot(rearward[0], rearward[2]);
        ASSERT_GT(level, 0.9);
        hold(0, 1, 3 * sim_ticks_per_second);
        double back = ((frame_pos(0)[0] - from_x) * rearward[0] + (frame_pos(0)[2] - from_z) * rearward[2]) / level;
        EXPECT_GE(back, BACKED_AT_LEAST_FT);
        EXPECT_EQ(me->crash_timer, 0);
        EXPECT_TRUE(all_finite());
    }
}
