// Online, the local rider that leaves its grid place before the drop is held
// with the brakes on until 15 s after it.
#include <gtest/gtest.h>

#include "course_fixture.h"
#include "net/net.h"
#include "race/race.h"
#include "race/race_state.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/vehicle_fixture.h"

using racetest::online_course;

TEST_F(online_course, AFalseStartHoldsTheRiderUntil15SecondsAfterTheDrop) {
    net_client.own_slot = 0;
    bike *me = rider(0);
    bike_reset(me);
    bike_stand_on_ground(me, 200, 200, 0);
    const dReal *p = dBodyGetPosition(bike_frame_body(me));
    for (int k = 0; k < 3; k++) race_state.false_start_origin[k] = (float)p[k];
    race_state.false_start_hold = 0;
    race_clock.start_tick = 100;
    race_clock.tick = 40;
    // A little way off is no false start; 3 ft is.
    bike_translate(me, 2.9f, 0, 0);
    race_tick();
    EXPECT_EQ(race_state.false_start_hold, 0);
    bike_translate(me, 0.2f, 0, 0);
    race_tick();
    EXPECT_EQ(race_state.false_start_hold, 1920 + 100 - 41);
    EXPECT_EQ(vtest::console_count("15 second false start penalty"), 1);
    // Held: whatever the controls say.
    for (int i = 0; i < 200; i++) {
        bike_set_throttle(me, 1);
        bike_set_front_brake(me, 0);
        race_tick();
        EXPECT_EQ(me->throttle, 0.0f);
        EXPECT_EQ(me->front_brake_control, 1.0f);
        EXPECT_EQ(me->rear_brake_control, 1.0f);
        EXPECT_EQ(me->sit_dab, 1.0f);
    }
    EXPECT_EQ(vtest::console_count("15 second false start penalty"), 1);
    // Until 15 s after the drop; then the rider rides, and no new false start comes.
    while (race_state.false_start_hold > 0) race_tick();
    EXPECT_EQ(race_clock.tick, 100 + 1920 + 1);
    bike_set_throttle(me, 1);
    race_tick();
    EXPECT_EQ(me->throttle, 1.0f);
    EXPECT_EQ(race_state.false_start_hold, 0);
}
