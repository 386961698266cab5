// A seeded race of 40 robots over two laps of rabbithill, folded into one
// checksum of every body's pose and velocity and every rider's race state,
// sampled each second. Any change to what the race tick computes (the
// collisions, their order, the contacts they make) moves the checksum; work
// that only makes the tick cheaper leaves it where it is.
//
// When the generated track, its lines or the robots change on purpose, the
// expected value is replaced once by the one the failure prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/util.h"
#include "platform/array.h"
#include "race/objects.h"
#include "race/race.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"

using racetest::race_world;

namespace {

// The state after the start (the field bunched, most rider contacts) and
// after the winner has completed both laps.
constexpr uint64_t EXPECTED_START_CHECKSUM = 0x5a438163a8249552ull;
constexpr uint64_t EXPECTED_RACE_CHECKSUM = 0x38aac3e5b57bb60cull;
constexpr int ROBOTS = 40;
constexpr int LAPS = 2;
constexpr int SAMPLE_TICKS = 128;
constexpr int START_TICKS = 10 * 128;   // after the gate drops
constexpr int LIMIT_TICKS = 300 * 128;  // a race whose robots strand ends here
// The sanitizer build runs the tick many times slower: it checks the start.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool WHOLE_RACE = false;
#else
constexpr bool WHOLE_RACE = true;
#endif

std::string hex(uint64_t v) {
    char printed[32];
    std::snprintf(printed, sizeof printed, "0x%016llxull", (unsigned long long)v);
    return printed;
}

struct fnv64 {
    uint64_t h = 0xcbf29ce484222325ull;
    void bytes(const void *p, size_t n) {
        const unsigned char *c = (const unsigned char *)p;
        for (size_t i = 0; i < n; i++) {
            h ^= c[i];
            h *= 0x100000001b3ull;
        }
    }
    template <class T>
    void value(const T &v) {
        bytes(&v, sizeof v);
    }
    void reals(const dReal *v, int n) { bytes(v, sizeof(dReal) * (size_t)n); }
};

void fold_race(fnv64 *f) {
    f->value(race_clock.tick);
    for (int s = 0; s < RIDER_SLOTS; s++) {
        const bike *b = rider_slot_table[s].bike;
        if (!b) continue;
        f->value(s);
        for (dBodyID body : b->bodies) {
            f->reals(dBodyGetPosition(body), 3);
            f->reals(dBodyGetQuaternion(body), 4);
            f->reals(dBodyGetLinearVel(body), 3);
            f->reals(dBodyGetAngularVel(body), 3);
        }
        f->value(b->gates_passed);
        f->value(b->finished);
        f->value(b->crash_count);
        f->value(b->crash_timer);
        f->value(b->grace_counter);
        f->value(b->last_bike_contact_tick);
        f->value(b->stall_flag);
    }
    for (int i = 0; i < statues.count; i++) f->value(growable_array_at<statue>(&statues, i)->contact_tick);
}

}  // namespace

TEST_F(race_world, SeededFortyRobotRaceOverTwoLapsKeepsItsChecksum) {
    int grid[RIDER_SLOTS] = {};
    for (int i = 0; i < ROBOTS; i++) grid[i] = GRID_ROBOT;
    race_clock.tick = 0;
    rng_seed(0);
    ASSERT_EQ(race_reset({.slot_list = grid, .laps = LAPS, .skill = 2}), 1);
    for (int s = 0; s < ROBOTS; s++) {
        ASSERT_NE(rider_slot_table[s].bike, nullptr);
        ASSERT_EQ(rider_slot_table[s].kind, SLOT_ROBOT);
    }
    const int start_end = race_clock.start_tick + START_TICKS, limit = race_clock.start_tick + LIMIT_TICKS;
    fnv64 sum;
    uint64_t start_sum = 0;
    int finished = 0, contacts = 0;
    while (race_clock.tick < limit && finished == 0) {
        race_tick();
        for (int s = 0; s < ROBOTS; s++) {
            const bike *b = rider_slot_table[s].bike;
            finished += b->finished != 0;
            contacts += b->last_bike_contact_tick == race_clock.tick - 1;
        }
        if (race_clock.tick % SAMPLE_TICKS == 0) fold_race(&sum);
        if (race_clock.tick == start_end) {
            fold_race(&sum);
            start_sum = sum.h;
            // The start must be one the checksum can tell apart: riders meet.
            EXPECT_GT(contacts, 0);
            if (!WHOLE_RACE) break;
        }
    }
    ASSERT_TRUE(all_finite());
    EXPECT_EQ(start_sum, EXPECTED_START_CHECKSUM) << "start checksum " << hex(start_sum);
    if (!WHOLE_RACE) return;
    fold_race(&sum);
    EXPECT_GT(finished, 0) << "no robot finished by tick " << race_clock.tick;
    EXPECT_EQ(sum.h, EXPECTED_RACE_CHECKSUM)
        << "race checksum " << hex(sum.h) << " when the winner finished at tick " << race_clock.tick;
}
