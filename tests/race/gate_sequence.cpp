// The gate-sequence rules: entries to positions and values over a table of
// first-lap and per-lap counts (single-gate laps among them), laps and the
// entries that end them, the same place of the lap whole laps before, the
// checkpoint and segment end of a value, the line segments completed, and lap
// times read from a rider's gate ticks with skipped and missing ends.
#include <gtest/gtest.h>

#include "race/gate_sequence.h"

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

TEST(GateRules, SamePlaceOfTheLapWholeLapsBefore) {
    struct place_case {
        int lap, g, n, entry;
    };
    const place_case cases[] = {
        {5, 12, 10, 7}, {5, 14, 10, 9},  // one lap back is enough
        {5, 15, 10, 5},                  // one lap back lands on n itself, which is not before it
        {5, 10, 10, 5}, {5, 23, 10, 8},  // three laps back
        {1, 9, 4, 3},                    // a lap of one gate
        {5, 3, 10, 3},                   // already before n
        {0, 4, 2, -1},                   // no lap entries: no such place
    };
    for (const place_case &c : cases)
        EXPECT_EQ(same_place_entry_before(c.lap, c.g, c.n), c.entry) << "L " << c.lap << " g " << c.g << " n " << c.n;
    // Whatever the distance: before n, less than a lap before it, at the same place of the lap.
    for (int lap = 1; lap <= 4; lap++)
        for (int n = 0; n < 12; n++)
            for (int g = n; g < n + 30; g++) {
                const int e = same_place_entry_before(lap, g, n);
                EXPECT_LT(e, n);
                EXPECT_GE(e + lap, n);
                EXPECT_EQ((g - e) % lap, 0);
            }
}

TEST(GateRules, FlaggedEntriesKeepTheirGateButEndNoSegment) {
    EXPECT_TRUE(entry_ends_segment(0));
    EXPECT_TRUE(entry_ends_segment(99999));
    EXPECT_FALSE(entry_ends_segment(100000));
    EXPECT_EQ(entry_checkpoint(100003), 3);
    EXPECT_EQ(entry_checkpoint(7), 7);
}

namespace {

// First lap: gates 4, 2 (no segment end), 1; each lap: gates 0 and 3 (no segment end), 5.
int entries[] = {4, 100002, 1, 0, 100003, 5};
const gate_sequence_t two_lists = {entries, 3, entries + 3, 3, 2, 2};
// A first lap and no lap entries.
const gate_sequence_t first_lap_only = {entries, 3, entries + 3, 0, 2, 0};

}  // namespace

TEST(GateRules, RaceEntriesTakeTheirSequenceValueLapAfterLap) {
    struct value_case {
        const gate_sequence_t *sequence;
        int entry, value, checkpoint;
    };
    const value_case cases[] = {
        {&two_lists, -1, -1, -1},                                          // before the start
        {&two_lists, 0, 4, 4},      {&two_lists, 1, 100002, 2},            // a flagged entry keeps its gate
        {&two_lists, 2, 1, 1},      {&two_lists, 3, 0, 0},                 // the first of the repeating lap
        {&two_lists, 5, 5, 5},      {&two_lists, 6, 0, 0},                 // the lap list starts over
        {&two_lists, 7, 100003, 3}, {&two_lists, 3 + 3 * 1000 + 2, 5, 5},  // far into a long race
        {&first_lap_only, 2, 1, 1}, {&first_lap_only, 3, -1, -1},          // no lap entries to wrap into
    };
    for (const value_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.entry);
        const int value = gate_sequence_value(c.sequence, c.entry);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(entry_checkpoint(value), c.checkpoint);
    }
}

TEST(GateRules, LatestLapEndAndSegmentsCompleted) {
    struct progress_case {
        const gate_sequence_t *sequence;
        int passed, latest_lap_end, segments;
    };
    const progress_case cases[] = {
        {&two_lists, 0, 0, 0},
        {&two_lists, 1, 0, 1},
        {&two_lists, 2, 0, 1},  // the flagged first-lap entry ends
                                // no segment
        {&two_lists, 3, 2, 2},
        {&two_lists, 4, 2, 3},
        {&two_lists, 5, 2, 3},  // the flagged lap entry
        {&two_lists, 6, 5, 4},
        {&two_lists, 9, 8, 6},
        {&two_lists, 10, 8, 7},
        {&first_lap_only, 3, 2, 2},
        {&first_lap_only, 7, 2, 2},  // nothing beyond the first lap counts
    };
    for (const progress_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "passed " << c.passed
                                        << (c.sequence == &first_lap_only ? " (first lap only)" : ""));
        EXPECT_EQ(latest_lap_end_entry(c.sequence->first_lap_count, c.sequence->lap_count, c.passed), c.latest_lap_end);
        EXPECT_EQ(segments_completed(c.sequence, c.passed), c.segments);
    }
    EXPECT_EQ(entries_ending_segments(entries, 6), 4);
}

TEST(GateRules, LapTimesFromTheGateTicks) {
    // F = 2, L = 3, the gate drops at tick 100. Entry 1 ends lap 1, entry 4
    // lap 2, entry 7 lap 3; entry 7 was skipped.
    const int ticks[] = {150, 356, 400, 450, 612, 700, 760, GATE_SKIPPED, 1000, 1100, 1228};
    const gate_tick_list list = {ticks, 11};
    struct lap_case {
        int passed, lap;
        float seconds;
    };
    const lap_case cases[] = {
        {11, 1, 2.0f},                 // from the drop to entry 1
        {11, 2, 2.0f},                 // entry 1 to entry 4
        {5, -1, 2.0f},                 // the last completed lap
        {2, -1, 2.0f}, {2, 2, 0.0f},   // lap 2 is not done after two entries
        {11, 0, 0.0f}, {11, 3, 0.0f},  // the skipped end of lap 3
        {11, 4, 0.0f},                 // begins at the skipped entry
        {11, 5, 0.0f},                 // beyond the laps completed
        {1, -1, 0.0f},                 // no lap done yet
        {14, 5, 0.0f},                 // passed counts entries the list does not hold
    };
    for (const lap_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "passed " << c.passed << " lap " << c.lap);
        EXPECT_EQ(lap_seconds(2, 3, 100, list, c.passed, c.lap), c.seconds);
    }
    // Ticks are 1/128 s: 129 ticks are not a round number of milliseconds.
    const int odd[] = {0, 129};
    EXPECT_EQ(lap_seconds(1, 1, 0, {odd, 2}, 2, 2), 129.0f / 128);
    EXPECT_EQ(gate_tick_at({nullptr, 0}, 0), GATE_SKIPPED);
    EXPECT_EQ(gate_tick_at(list, -1), GATE_SKIPPED);
    EXPECT_EQ(gate_tick_at(list, 11), GATE_SKIPPED);
}
