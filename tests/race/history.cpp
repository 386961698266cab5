// The rider state history: ring order, duplicate and late states, placing a
// replayed rider between, before and past its states, and the interpolation
// of packed states field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/util.h"
#include "course_fixture.h"
#include "race/history.h"
#include "race/race_state.h"
#include "vehicle/bike.h"
#include "vehicle/packed_state.h"
#include "vehicle/vehicle_fixture.h"

using racetest::course_test;

namespace {

// A packed state of the bike moved to (x, 5, z).
void state_at(bike *b, float x, float z, uint8_t out[PACKED_STATE_BYTES]) {
    bike_reset(b);
    bike_translate(b, x, 5, z);
    bike_pack_state(b, out);
    bike_set_inactive(b);  // placed, not simulated
}

uint32_t field(const uint8_t *s, int at, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; k--) v = v << 8 | s[at + k];
    return v;
}
void set_field(uint8_t *s, int at, int bytes, uint32_t v) {
    for (int k = 0; k < bytes; k++) s[at + k] = (uint8_t)(v >> (8 * k));
}
double frame_x(int slot) { return dBodyGetPosition(bike_frame_body(rider_slot_table[slot].bike))[0]; }
double frame_speed(int slot) {
    const dReal *v = dBodyGetLinearVel(bike_frame_body(rider_slot_table[slot].bike));
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

struct history_test : course_test {
    bike *replayed = nullptr;
    void SetUp() override {
        course_test::SetUp();
        replayed = rider(3, SLOT_REMOTE);
        bike_set_inactive(replayed);
        state_history_clear(3);
    }
    void add_at_x(float x, int tick) {
        uint8_t s[PACKED_STATE_BYTES];
        state_at(replayed, x, 100, s);
        add_state_to_history(3, s, tick);
    }
};

}  // namespace

TEST_F(history_test, TheRingKeepsTickOrderDropsDuplicatesAndInsertsLateStates) {
    const slot_history &h = state_history[3];
    EXPECT_EQ(state_history_newest_tick(3), -1);
    add_at_x(100, 40);
    EXPECT_EQ(h.head, 1);  // the head moves before the first state is written
    EXPECT_EQ(h.ticks[1], 40);
    EXPECT_EQ(h.pending, 1);
    // A tick already held keeps its first state, even with other content.
    uint8_t first[PACKED_STATE_BYTES];
    std::memcpy(first, h.states[1], sizeof first);
    add_at_x(300, 40);
    EXPECT_EQ(h.head, 1);
    EXPECT_EQ(std::memcmp(first, h.states[1], sizeof first), 0);
    add_at_x(140, 48);
    add_at_x(160, 56);
    // A late state goes between its neighbours.
    add_at_x(120, 44);
    EXPECT_EQ(h.head, 4);
    int expect[] = {40, 44, 48, 56};
    for (int i = 0; i < 4; i++) EXPECT_EQ(h.ticks[1 + i], expect[i]) << i;
    EXPECT_EQ(h.pending, 4);
    EXPECT_EQ(state_history_newest_tick(3), 56);
    // ... and the next placing between 40 and 44 uses it.
    place_rider_from_history(3, 42);
    EXPECT_NEAR(frame_x(3), 110, 0.05);
    // A full ring loses its oldest entry to each new state.
    for (int t = 100; t < 100 + 200; t++) add_at_x(200, t);
    int older, newer;
    ASSERT_TRUE(state_history_bracket(3, 0, &older, &newer));
    EXPECT_EQ(older, 300 - HISTORY_ENTRIES);
    EXPECT_EQ(h.pending, HISTORY_ENTRIES);
}

TEST_F(history_test, PlacingPosesBetweenBeforeAndPastTheStates) {
    add_at_x(100, 1000);
    // One entry: posed there, at rest, whatever the tick.
    for (int t : {0, 1000, 5000}) {
        place_rider_from_history(3, t);
        EXPECT_NEAR(frame_x(3), 100, 0.05) << t;
        EXPECT_NEAR(frame_speed(3), 0, 1e-9) << t;
    }
    add_at_x(116, 1016);
    // Half way: half way, moving at 1 ft a tick.
    place_rider_from_history(3, 1008);
    EXPECT_NEAR(frame_x(3), 108, 0.05);
    EXPECT_NEAR(frame_speed(3), 128, 1.0);
    // Before the oldest entry: the oldest entry.
    place_rider_from_history(3, 10);
    EXPECT_NEAR(frame_x(3), 100, 0.05);
    // 100 ticks past the newest: carried on to 64 ticks past it only.
    place_rider_from_history(3, 1116);
    EXPECT_NEAR(frame_x(3), 116 + 64, 0.1);
    // A negative tick counts as 0 (before everything: the oldest state).
    state_history_clear(3);
    add_at_x(100, 0);
    add_at_x(116, 16);
    place_rider_from_history(3, -50);
    EXPECT_NEAR(frame_x(3), 100, 0.05);
    // An empty ring leaves the bike where it is.
    state_history_clear(3);
    bike_translate(replayed, 7, 0, 0);
    bike_set_inactive(replayed);
    double x = frame_x(3);
    place_rider_from_history(3, 10);
    EXPECT_EQ(frame_x(3), x);
}

TEST_F(history_test, TicksAtTheEndsOfTheirRangePlaceLikeAnyOthers) {
    struct range_case {
        const char *what;
        int older, newer, t;
        double x;
    };
    const range_case cases[] = {
        {"half way below the top", INT32_MAX - 100, INT32_MAX - 84, INT32_MAX - 92, 108},
        {"carried on 64 ticks past the newest at most", INT32_MAX - 100, INT32_MAX - 84, INT32_MAX, 116 + 64},
        {"carried on 24 ticks past the newest, at the top", INT32_MAX - 40, INT32_MAX - 24, INT32_MAX, 140},
        {"the whole range apart", INT32_MIN, INT32_MAX, 0, 108},
    };
    for (const range_case &c : cases) {
        SCOPED_TRACE(c.what);
        state_history_clear(3);
        add_at_x(100, c.older);
        add_at_x(116, c.newer);
        place_rider_from_history(3, c.t);
        EXPECT_NEAR(frame_x(3), c.x, 0.1);
        EXPECT_TRUE(std::isfinite(frame_speed(3)));
    }
}

TEST_F(history_test, AnOutOfRangeSlotIsReportedAndNothingStored) {
    uint8_t s[PACKED_STATE_BYTES] = {};
    console_clear();
    add_state_to_history(-1, s, 5);
    add_state_to_history(RIDER_SLOTS, s, 5);
    EXPECT_EQ(vtest::console_count("add_state_to_history: slot out of range"), 2);
}

TEST(state_interpolation, FieldsBlendAsTheirKindsAsk) {
    uint8_t a[PACKED_STATE_BYTES] = {}, b[PACKED_STATE_BYTES] = {}, out[PACKED_STATE_BYTES];
    set_field(a, 0, 3, 1000);
    set_field(b, 0, 3, 2000);
    // Identity quaternions: w = 1 in A, the same rotation as -1 in B.
    set_field(a, 9, 2, 65535), set_field(a, 11, 2, 32767), set_field(a, 13, 2, 32767), set_field(a, 15, 2, 32767);
    set_field(b, 9, 2, 0), set_field(b, 11, 2, 32768), set_field(b, 13, 2, 32768), set_field(b, 15, 2, 32768);
    std::memcpy(a + 26, a + 9, 8);
    std::memcpy(b + 26, b + 9, 8);
    a[17] = 0, b[17] = 200;
    a[34] = 250, b[34] = 5;  // forwards through 0
    a[35] = 10, b[35] = 5;   // backwards a little
    a[36] = 0x21, b[36] = 0x57;
    set_field(a, 37, 2, 100), set_field(b, 37, 2, 300);

    interpolate_packed_state(out, a, b, 0.5f);
    EXPECT_NEAR((double)field(out, 0, 3), 1500, 1);
    // No half turn: w stays at +-1, the other components near 0.
    double w = 2 * (field(out, 9, 2) / 65535.0) - 1;
    EXPECT_NEAR(std::fabs(w), 1.0, 1e-3);
    EXPECT_NEAR(2 * (field(out, 28, 2) / 65535.0) - 1, 0, 1e-3);
    EXPECT_NEAR(out[17], 100, 1);
    EXPECT_TRUE(out[34] >= 252 || out[34] <= 1) << (int)out[34];
    EXPECT_NEAR(out[35], 7, 1);
    EXPECT_EQ(out[36], 0x21);
    EXPECT_NEAR((double)field(out, 37, 2), 200, 1);

    // Past the newer state only the position goes on.
    interpolate_packed_state(out, a, b, 2.0f);
    EXPECT_NEAR((double)field(out, 0, 3), 3000, 1);
    EXPECT_NEAR(out[17], 200, 1);
    EXPECT_NEAR((double)field(out, 37, 2), 300, 1);
    EXPECT_EQ(out[36], 0x21);
    // f = 0 is A itself.
    interpolate_packed_state(out, a, b, 0.0f);
    EXPECT_EQ(std::memcmp(out, a, sizeof out), 0);
}

namespace {

// A rotation by an angle about the y axis as the four 16-bit fields (w, x,
// y, z) of a packed state at an offset, negated when asked (the same
// rotation); and the fields read back.
void put_rotation(uint8_t *s, int at, double degrees, int negated) {
    double half = degrees * M_PI / 360.0, sign = negated ? -1 : 1;
    const double q[4] = {sign * std::cos(half), 0, sign * std::sin(half), 0};
    for (int k = 0; k < 4; k++) set_field(s, at + 2 * k, 2, (uint32_t)std::lround((q[k] + 1) * 0.5 * 65535));
}
// The angle in degrees between the rotation held at an offset and a rotation
// about y.
double degrees_from(const uint8_t *s, int at, double degrees) {
    double half = degrees * M_PI / 360.0;
    const double want[4] = {std::cos(half), 0, std::sin(half), 0};
    double dot = 0, length = 0;
    for (int k = 0; k < 4; k++) {
        double c = 2 * (field(s, at + 2 * k, 2) / 65535.0) - 1;
        dot += c * want[k];
        length += c * c;
    }
    return 2 * std::acos(std::min(1.0, std::fabs(dot) / std::sqrt(length))) * 180.0 / M_PI;
}

}  // namespace

TEST(state_interpolation, WithoutTheDemoPlayersAnswerStatesBlendAsTheyAreWritten) {
    uint8_t a[PACKED_STATE_BYTES] = {}, b[PACKED_STATE_BYTES] = {}, out[PACKED_STATE_BYTES];
    set_field(a, 0, 3, 1000);
    set_field(b, 0, 3, 2000);
    set_field(a, 9, 2, 65535), set_field(a, 11, 2, 32767), set_field(a, 13, 2, 32767), set_field(a, 15, 2, 32767);
    std::memcpy(b + 9, a + 9, 8);
    interpolate_packed_state(out, a, b, 0.5f);
    const uint32_t installed = field(out, 0, 3);
    EXPECT_GT(installed, 1000u);
    // As before start-up: no demo player to ask.
    history_state_version = nullptr;
    interpolate_packed_state(out, a, b, 0.5f);
    EXPECT_EQ(field(out, 0, 3), installed);
}

TEST(state_interpolation, RotationsBlendTheShortWayRound) {
    struct row {
        const char *what;
        double a_degrees, b_degrees;
        int b_negated;
        float f;
        double expected_degrees;
    };
    const row rows[] = {
        {"the same rotation, opposite signs", 0, 0, 1, 0.5f, 0},
        {"a few degrees across the sign flip", 4, -4, 1, 0.5f, 0},
        {"a quarter of the way across the sign flip", 4, -4, 1, 0.25f, 2},
    };
    // The frame's rotation and the rider's.
    for (int at : {9, 26})
        for (const row &r : rows) {
            uint8_t a[PACKED_STATE_BYTES] = {}, b[PACKED_STATE_BYTES] = {}, out[PACKED_STATE_BYTES];
            put_rotation(a, at, r.a_degrees, 0);
            put_rotation(b, at, r.b_degrees, r.b_negated);
            interpolate_packed_state(out, a, b, r.f);
            EXPECT_LT(degrees_from(out, at, r.expected_degrees), 0.05) << r.what << ", bytes from " << at;
        }
}
