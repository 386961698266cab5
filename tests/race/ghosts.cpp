// Off-course and ghost rules: the off-course test against the leader's time
// through a gate, and who is a ghost offline and online (the network
// client's record with a real socket on loopback).
#include <gtest/gtest.h>

#include "course_fixture.h"
#include "front/front.h"
#include "vehicle/packed_state.h"

using racetest::course_test;
using racetest::online_course;

TEST_F(course_test, TheLeaderIsNeverOffCourseAtAGateItPassed) {
    race_clock.start_tick = 100;
    bike *leader = rider(0), *slow = rider(1);
    // Through gates at 10 s, then 12 s, 1 s, 60 s and 0.5 s apart.
    progress(leader, {1380, 1380 + 1536, 1380 + 1664, 1380 + 1664 + 7680, 1380 + 1664 + 7744});
    progress(slow, {1400});
    race_clock.tick = 20000;
    update_standings();
    for (int n = 1; n <= 4; n++) EXPECT_EQ(is_off_course(leader, n), 0) << n;
    EXPECT_EQ(is_off_course_lately(leader), 0);
    // The leader has not passed entry 5 yet: nobody is off course there.
    EXPECT_EQ(is_off_course(slow, 5), 0);
    EXPECT_EQ(is_off_course(leader, 5), 0);
}

TEST_F(course_test, FortySecondsWhereTheLeaderTookTwelveIsOffCourse) {
    course({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {11, 10});
    bike *leader = rider(0), *lost = rider(1);
    std::vector<int> ticks;
    for (int g = 0; g < 10; g++) ticks.push_back(1000 + 1000 * g);
    progress(leader, ticks);  // entry 7 at 8000, entry 8 at 9000...
    race_set_gate_tick(leader, 8, 8000 + 12 * 128);
    progress(lost, {1100, 2100, 3100, 4100, 5100, 6100, 7100, 8100});
    update_standings();
    // 28 s (1.5 x 12 s + 10 s) is the limit at entry 8.
    race_clock.tick = 8100 + 40 * 128;
    EXPECT_EQ(is_off_course(lost, 8), 1);
    race_clock.tick = 8100 + 27 * 128;
    EXPECT_EQ(is_off_course(lost, 8), 0);
    race_clock.tick = 8100 + 28 * 128;
    EXPECT_EQ(is_off_course(lost, 8), 1);
    // Passed late all the same: the gate's own tick counts.
    race_set_gate_tick(lost, 8, 8100 + 29 * 128);
    lost->gates_passed = 9;
    race_clock.tick = 100000;
    EXPECT_EQ(is_off_course(lost, 8), 1);
    EXPECT_EQ(is_off_course_lately(lost), 1);
}

TEST_F(course_test, OfflineOnlyAReplayedRiderOutsideItsStatesIsAGhost) {
    bike *me = rider(0), *robot = rider(1, SLOT_ROBOT), *replayed = rider(2, SLOT_REMOTE);
    (void)me;
    (void)robot;
    EXPECT_EQ(rider_is_ghost(0), 0);
    EXPECT_EQ(rider_is_ghost(1), 0);
    EXPECT_EQ(rider_is_ghost(3), 1);  // no bike
    // No state yet: a ghost.
    state_history_clear(2);
    EXPECT_EQ(rider_is_ghost(2), 1);
    uint8_t state[PACKED_STATE_BYTES];
    bike_pack_state(replayed, state);
    add_state_to_history(2, state, 1000);
    race_clock.tick = 1000 + 128;
    EXPECT_EQ(rider_is_ghost(2), 0);
    race_clock.tick = 1000 + 129;
    EXPECT_EQ(rider_is_ghost(2), 1);
    race_clock.tick = 1000 - 129;
    EXPECT_EQ(rider_is_ghost(2), 1);
}

TEST_F(online_course, FreshRemotesAreSolidUntilTheyFinishOrGoOffCourse) {
    net_client.own_slot = 0;
    race_clock.start_tick = 1000;
    bike *me = rider(0), *remote = rider(1, SLOT_REMOTE), *stale = rider(2, SLOT_REMOTE);
    for (int s = 1; s <= 2; s++) {
        uint8_t state[PACKED_STATE_BYTES];
        bike_pack_state(rider_slot_table[s].bike, state);
        state_history_clear(s);
        add_state_to_history(s, state, 1500);
    }
    progress(me, {1200, 1400});
    progress(remote, {1210, 1410});
    progress(stale, {1220});
    update_standings();
    race_clock.tick = 1500;
    net_rider_timing[1].newest_tick = 1500;
    net_rider_timing[2].newest_tick = 1500 - 128;
    // Within the bias after the drop every fresh remote is solid; a stale one is not.
    EXPECT_EQ(remote_rider_is_solid(1), 1);
    EXPECT_EQ(rider_is_ghost(1), 0);
    EXPECT_EQ(remote_rider_is_solid(2), 0);
    EXPECT_EQ(rider_is_ghost(2), 1);
    // Finished while the local rider still races: left out, a ghost.
    race_clock.tick = 1000 + 11 * 128;
    net_rider_timing[1].newest_tick = race_clock.tick;
    for (int s = 1; s <= 2; s++) {
        uint8_t state[PACKED_STATE_BYTES];
        bike_pack_state(rider_slot_table[s].bike, state);
        add_state_to_history(s, state, race_clock.tick);
    }
    EXPECT_EQ(remote_rider_is_solid(1), 1);
    remote->finished = 1;
    EXPECT_EQ(remote_rider_is_solid(1), 0);
    EXPECT_EQ(rider_is_ghost(1), 1);
    // Solid again once the local rider has finished too.
    me->finished = 1;
    EXPECT_EQ(remote_rider_is_solid(1), 1);
    EXPECT_EQ(rider_is_ghost(1), 0);
    // Without an own bike everyone is solid.
    net_client.own_slot = NO_SLOT;
    EXPECT_EQ(remote_rider_is_solid(2), 1);
}

TEST_F(online_course, WhileSpectatingOnlyTheViewedLocalRiderIsSeen) {
    net_client.race_slot = NO_SLOT;
    rider(0);
    rider(1, SLOT_ROBOT);
    viewed_slot = 1;
    EXPECT_EQ(rider_is_ghost(0), 1);
    viewed_slot = 0;
    EXPECT_EQ(rider_is_ghost(0), 0);
}
