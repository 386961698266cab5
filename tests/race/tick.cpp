// The race tick on the sample track: who collides with whom, the starting
// gate's fall and the hold of a touched piece, and the dirt of every rider
// every tick.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/util.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

using racetest::race_world;

namespace {

// Puts slot b's bike exactly where slot a's stands.
void stack_on(int a, int b) {
    bike *from = rider_slot_table[a].bike, *to = rider_slot_table[b].bike;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(from->bodies[i]);
        dBodySetPosition(to->bodies[i], p[0], p[1], p[2]);
        dBodySetQuaternion(to->bodies[i], dBodyGetQuaternion(from->bodies[i]));
    }
}

// Stands slot's bike a foot past gate g's line, leaning on its raised piece.
void stand_past_gate(int slot, int g) {
    bike *b = rider_slot_table[slot].bike;
    const start_gate &gate = start_gates[g];
    bike_reset(b);
    bike_rotate(b, 0, 1, 0, gate.heading);
    bike_stand_on_ground(b, gate.position[0] - std::sin(gate.heading), gate.position[2] - std::cos(gate.heading), 0);
}

}  // namespace

TEST_F(race_world, OfflineAReplayedRiderPassesThroughRidersAndObjects) {
    ASSERT_EQ(reset({2, 2, 2}), 1);
    ASSERT_GT(start_gate_count, 2);
    // Slot 1 is replayed; slots 1 and 2 stand inside slot 0's bike, which
    // leans into its gate piece.
    rider_slot_table[1].kind = SLOT_REMOTE;
    bike_set_inactive(rider_slot_table[1].bike);
    stack_on(0, 1);
    for (bike *b : {rider_slot_table[0].bike, rider_slot_table[1].bike, rider_slot_table[2].bike})
        b->last_bike_contact_tick = -1;
    race_tick();
    EXPECT_EQ(rider_slot_table[1].bike->last_bike_contact_tick, -1);
    EXPECT_EQ(rider_slot_table[0].bike->last_bike_contact_tick, -1);
    // The same place for a robot: the two touch.
    stack_on(0, 2);
    race_tick();
    EXPECT_EQ(rider_slot_table[2].bike->last_bike_contact_tick, race_clock.tick - 1);
    EXPECT_EQ(rider_slot_table[0].bike->last_bike_contact_tick, race_clock.tick - 1);
    // Stood a foot past its gate line, a robot touches its raised gate
    // piece; a replayed rider stood the same way on its own does not.
    statue *robot_piece = growable_array_at<statue>(&statues, start_gates[2].gate_piece);
    statue *replayed_piece = growable_array_at<statue>(&statues, start_gates[1].gate_piece);
    int untouched = replayed_piece->contact_tick;
    stand_past_gate(2, 2);
    stand_past_gate(1, 1);
    bike_set_inactive(rider_slot_table[1].bike);
    race_tick();
    EXPECT_EQ(robot_piece->contact_tick, race_clock.tick - 1);
    EXPECT_EQ(replayed_piece->contact_tick, untouched);
}

TEST_F(race_world, TheGateFallsIn16TicksAndATouchedPieceHoldsOnlyItsGate) {
    ASSERT_EQ(reset({2}), 1);
    ASSERT_GE(start_gate_count, 2);
    while (race_clock.tick < race_clock.start_tick) race_tick();
    statue *first = growable_array_at<statue>(&statues, start_gates[0].gate_piece);
    float raised[9];
    std::memcpy(raised, first->orientation, sizeof raised);
    // At the drop tick itself the gate is still up.
    race_tick();
    EXPECT_EQ(start_gates[0].drop, 1.0f);
    for (int t = 1; t <= 16; t++) {
        // The first piece is touched in the tick 5.
        if (t == 5) first->contact_tick = race_clock.tick;
        race_tick();
        float expected = 1.0f - (float)t / 16;
        EXPECT_NEAR(start_gates[1].drop, expected, 1e-6) << t;
        EXPECT_NEAR(start_gates[0].drop, t < 5 ? expected : expected + 1.0f / 16, 1e-6) << t;
    }
    EXPECT_EQ(start_gates[1].drop, 0.0f);
    race_tick();
    EXPECT_EQ(start_gates[0].drop, 0.0f);
    // Down: turned 3 pi / 16 from its raised pose about its hinge.
    float A[9];
    terrain_aligned_matrix(A, first->x, first->z, first->angle);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(first->orientation[k], A[k], 1e-5) << k;
    float a = 0.5890486f;
    EXPECT_NEAR(raised[4], A[3] * 0 + A[4] * std::cos(a) + A[5] * -std::sin(a), 1e-5);
}

// A new race keeps no contact of the race before: every statue starts
// untouched, and a gate piece touched in the last race at a tick that falls
// in the new race's drop falls on with the others.
TEST_F(race_world, AResetForgetsTheStatuesContacts) {
    ASSERT_EQ(reset({2}), 1);
    const int empty_gate = 5, other_gate = 6;  // no rider stands at either
    ASSERT_GT(start_gate_count, other_gate);
    while (race_clock.tick < 100) race_tick();
    stand_past_gate(0, empty_gate);
    race_tick();
    const statue *piece = growable_array_at<statue>(&statues, start_gates[empty_gate].gate_piece);
    const int touched = race_clock.tick - 1;
    ASSERT_EQ(piece->contact_tick, touched);

    ASSERT_EQ(reset({2}), 1);
    for (int i = 0; i < statues.count; i++)
        EXPECT_EQ(growable_array_at<statue>(&statues, i)->contact_tick, STATUE_UNTOUCHED) << "statue " << i;
    // The drop just before the old contact's tick: sixteen ticks later both
    // empty gates are down.
    race_clock.start_tick = touched - 1;
    while (race_clock.tick <= race_clock.start_tick + 16) race_tick();
    EXPECT_EQ(start_gates[empty_gate].drop, 0.0f);
    EXPECT_EQ(start_gates[other_gate].drop, 0.0f);
    EXPECT_NE(piece->contact_tick, touched);
}

// A player who opens the throttle long before the drop leans on its gate
// piece and holds it up; once it backs off the piece falls, however late,
// and the player rides out through the gate line.
TEST_F(race_world, AGateHeldUpPastTheAnimationFallsOnceItsRiderBacksOff) {
    ASSERT_EQ(reset({1, 2, 2}), 1);
    bike *me = rider_slot_table[0].bike;
    const start_gate &gate = start_gates[0];
    statue *piece = growable_array_at<statue>(&statues, gate.gate_piece);
    auto past_gate_line = [&] {
        const dReal *p = frame_pos(0);
        return -(p[0] - gate.position[0]) * std::sin(gate.heading) - (p[2] - gate.position[2]) * std::cos(gate.heading);
    };
    auto controls = [&](float throttle, float back_up) {
        bike_set_throttle(me, throttle);
        bike_set_clutch(me, 1);
        bike_set_back_up(me, back_up);
        bike_set_steer(me, 0);
    };
    // Throttle from 3 s after the reset until 12 s after the drop.
    while (race_clock.tick < 3 * 128) race_tick();
    int last_touch = -1;
    while (race_clock.tick <= race_clock.start_tick + 12 * 128) {
        controls(1, 0);
        race_tick();
        if (piece->contact_tick == race_clock.tick - 1) last_touch = race_clock.tick - 1;
    }
    // The rider leant on the piece after the drop and holds it up.
    EXPECT_GT(last_touch, race_clock.start_tick);
    EXPECT_GT(gate.drop, 0.0f);
    EXPECT_LT(past_gate_line(), 0.0);
    // Resting on the piece with the throttle shut still holds it; backing
    // off for a second lets it fall; then the throttle again.
    for (int i = 0; i < 64; i++) {
        controls(0, 0);
        race_tick();
    }
    EXPECT_EQ(piece->contact_tick, race_clock.tick - 1);
    EXPECT_GT(gate.drop, 0.0f);
    for (int i = 0; i < 128; i++) {
        controls(0, 1);
        race_tick();
    }
    int throttle_from = race_clock.tick;
    while (past_gate_line() < 1.0 && race_clock.tick < throttle_from + 3 * 128) {
        controls(1, 0);
        race_tick();
    }
    EXPECT_EQ(gate.drop, 0.0f);
    EXPECT_GE(past_gate_line(), 1.0) << "still behind its gate " << race_clock.tick - throttle_from << " ticks on";
    // The robots' gates fell at the drop as before.
    EXPECT_EQ(start_gates[1].drop, 0.0f);
    EXPECT_EQ(start_gates[2].drop, 0.0f);
}

TEST_F(race_world, EveryRiderThrowsItsDirtEveryTick) {
    // The dirt draws one random number per rider and tick, before any rider
    // moves; robots draw theirs afterwards, in slot order: the first for the
    // start timer, which starts as twice the draw's low 31 bits over 2^31, and
    // one whenever the start blips move the timer on.
    auto u31 = [](unsigned r) { return (float)(r & 0x7fffffffu) * (1.0f / 2147483648.0f); };
    for (int riders : {1, 3}) {
        SCOPED_TRACE(riders);
        int grid[RIDER_SLOTS];
        grid_of(grid, {});
        for (int i = 0; i < riders; i++) grid[i] = 2;
        ASSERT_EQ(race_reset({.slot_list = grid, .laps = 3}), 1);
        for (int t = 0; t < 4; t++) {
            SCOPED_TRACE(t);
            float timer_before[RIDER_SLOTS];
            for (int i = 0; i < riders; i++) timer_before[i] = rider_slot_table[i].bike->start_timer;
            rng_seed(1234);
            race_tick();
            unsigned next = rng_next();
            std::mt19937 mt(1234);
            for (int i = 0; i < riders; i++) mt();
            for (int i = 0; i < riders; i++) {
                float timer = rider_slot_table[i].bike->start_timer;
                if (timer_before[i] == 0) {
                    EXPECT_FLOAT_EQ(timer, 2 * u31(mt())) << i;
                } else if (timer != timer_before[i]) {
                    mt();
                }
            }
            EXPECT_EQ(next, mt());
        }
    }
}
