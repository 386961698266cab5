// The staleness of a remote rider's states and the bounds of the slot table.
#include <gtest/gtest.h>

#include <limits>

#include "race/race_state.h"

TEST(RaceState, RemoteStatesGoStaleAfterOneSecond) {
    EXPECT_FALSE(state_is_stale(1000, 1000 - 127));
    EXPECT_TRUE(state_is_stale(1000, 1000 - 128));
    EXPECT_FALSE(state_is_stale(1000, 1200));  // a state from ahead is current
}

// A slot outside the table has no bike, whatever the slots hold; callers pass
// NO_SLOT and -1 in normal play. Far outside, an unchecked read would leave
// the program's memory.
TEST(RaceState, OnlySlotsInsideTheTableHaveABike) {
    static char stand_ins[RIDER_SLOTS];
    for (int s = 0; s < RIDER_SLOTS; s++) rider_slot_table[s].bike = reinterpret_cast<bike *>(&stand_ins[s]);
    struct row {
        int slot;
        bike *expected;
    } cases[] = {
        {0, reinterpret_cast<bike *>(&stand_ins[0])},
        {RIDER_SLOTS - 1, reinterpret_cast<bike *>(&stand_ins[RIDER_SLOTS - 1])},
        {-1, nullptr},
        {RIDER_SLOTS, nullptr},  // NO_SLOT
        {std::numeric_limits<int>::min(), nullptr},
        {std::numeric_limits<int>::max(), nullptr},
    };
    for (const row &c : cases) EXPECT_EQ(slot_bike(c.slot), c.expected) << "slot " << c.slot;
    for (rider_slot &s : rider_slot_table) s.bike = nullptr;
}
