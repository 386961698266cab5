// The staleness of a remote rider's states.
#include <gtest/gtest.h>

#include "race/race_state.h"

TEST(RaceState, RemoteStatesGoStaleAfterOneSecond) {
    EXPECT_FALSE(state_is_stale(1000, 1000 - 127));
    EXPECT_TRUE(state_is_stale(1000, 1000 - 128));
    EXPECT_FALSE(state_is_stale(1000, 1200));  // a state from ahead is current
}
