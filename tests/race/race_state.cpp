// The gate and lap arithmetic every race rule shares, over a table of
// first-lap and per-lap counts (single-gate laps among them), and the
// staleness of a remote rider's states.
#include <gtest/gtest.h>

#include "race/race_state.h"

namespace {

struct lap_case {
    int first, lap;
    int entry, position;  // entry g and its sequence position
    int passed, laps;     // laps completed after that many entries
    int k, lap_end;       // the entry that ends lap k
};

}  // namespace

TEST(GateRules, EntriesMapToPositionsAndCountLaps) {
    const lap_case cases[] = {
        {3, 5, 7, 7, 8, 2, 2, 7},                             // the worked example
        {3, 5, 8, 3, 2, 0, 1, 2},                             // the second lap starts over the lap list
        {3, 5, 2, 2, 3, 1, 3, 12},                            // the first lap ends with the last first-lap entry
        {1, 1, 0, 0, 1, 1, 1, 0},                             // one gate on each list
        {1, 1, 5, 1, 5, 5, 4, 3},  {1, 4, 4, 4, 5, 2, 2, 4},  // a first lap of one gate
        {4, 1, 6, 4, 6, 3, 3, 5},  // a lap of one gate: every entry after the first lap ends one
        {5, 3, 4, 4, 4, 0, 1, 4},  // before the first lap ends, no lap counts
    };
    for (const lap_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "F " << c.first << " L " << c.lap << " g " << c.entry);
        EXPECT_EQ(gate_entry_position(c.first, c.lap, c.entry), c.position);
        EXPECT_EQ(laps_completed(c.first, c.lap, c.passed), c.laps);
        EXPECT_EQ(lap_end_entry(c.first, c.lap, c.k), c.lap_end);
        // The lap-ending entries are exactly those the rule names, and
        // passing one completes its lap.
        for (int g = 0; g < 40; g++) {
            int ends = 0;
            for (int k = 1; k <= 40; k++) ends |= lap_end_entry(c.first, c.lap, k) == g;
            EXPECT_EQ(entry_ends_lap(c.first, c.lap, g), ends) << g;
            if (ends) {
                EXPECT_EQ(laps_completed(c.first, c.lap, g + 1), laps_completed(c.first, c.lap, g) + 1) << g;
            }
        }
    }
}

TEST(GateRules, FlaggedEntriesKeepTheirGateButEndNoSegment) {
    EXPECT_TRUE(entry_ends_segment(0));
    EXPECT_TRUE(entry_ends_segment(99999));
    EXPECT_FALSE(entry_ends_segment(100000));
    EXPECT_EQ(entry_checkpoint(100003), 3);
    EXPECT_EQ(entry_checkpoint(7), 7);
}

TEST(GateRules, RemoteStatesGoStaleAfterOneSecond) {
    EXPECT_FALSE(state_is_stale(1000, 1000 - 127));
    EXPECT_TRUE(state_is_stale(1000, 1000 - 128));
    EXPECT_FALSE(state_is_stale(1000, 1200));  // a state from ahead is current
}
