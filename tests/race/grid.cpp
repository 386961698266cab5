// The starting grid on the sample track: the roster shuffle, the robot
// requests by stroke and by number, more robots than the roster, places
// online around the race slot, a track without a starting gate, the names a
// server hands in, the robots' personalities (all "tester" in practice), and
// the setup record and rider hooks the race works with alone.
#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/util.h"
#include "gfx/scene.h"
#include "net/identity.h"
#include "net/net.h"
#include "race/gates.h"
#include "race/grid.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/race_setup.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/setup.h"

using racetest::race_world;

// Rebuilds the shuffle with a generator of its own, seeded by the same tick, and compares entry by
// entry, so the same tick has to give the same grid. Changing the number, order or reduction of
// the draws in roster_shuffle breaks the match.
TEST(RosterShuffle, EveryEntryMovesAndTheOrderFollowsTheTick) {
    for (int seed : {0, 1, 7, 640, 38400}) {
        SCOPED_TRACE(seed);
        race_clock.tick = seed;
        roster_shuffle();
        // The same draws by hand.
        int order[ROSTER_SIZE];
        for (int i = 0; i < ROSTER_SIZE; i++) order[i] = i;
        std::mt19937 mt((unsigned)seed);
        // The partner is drawn below k, not up to k, so no swap leaves an entry where it is. That
        // makes the result one single cycle through the roster, which is why no entry can end at
        // its own index. With k = 3 the partner is 0, 1 or 2. The draw's upper 16 bits are the
        // ones used.
        for (int k = ROSTER_SIZE - 1; k >= 1; k--) std::swap(order[k], order[(mt() >> 16) % (unsigned)k]);
        std::set<int> seen;
        for (int i = 0; i < ROSTER_SIZE; i++) {
            EXPECT_EQ(roster_order[i], order[i]) << i;
            EXPECT_NE(roster_order[i], i) << i;
            seen.insert(roster_order[i]);
        }
        EXPECT_EQ(seen.size(), (size_t)ROSTER_SIZE);
        EXPECT_EQ(roster_cursor, 0);
        // The next draw is the 80th of the generator.
        EXPECT_EQ(rng_next(), (unsigned)mt());
    }
    // The table itself stays in number order through the shuffles, entry i holding number 20 + i;
    // the order is kept apart in roster_order.
    EXPECT_STREQ(robot_roster[0].number, "20");
    EXPECT_STREQ(robot_roster[79].number, "99");
    EXPECT_STREQ(robot_roster[39].bike_id, "yz250f_se(2006)");
}

TEST_F(race_world, RobotsByStrokeAndByNumberAndHumansByTheirSetup) {
    std::snprintf(setup_name_field.text, sizeof setup_name_field.text, "Pat");
    std::snprintf(setup_number_field.text, sizeof setup_number_field.text, "5");
    // One entry for each slot: 1 asks for a human, 2 for any robot, 3 and 4 for a robot by stroke,
    // and 1000 + n for robot number n, so 1045 in slot 3 must give number 45.
    ASSERT_EQ(reset({1, 3, 4, 1045, 1999, 2, 1, 1020, 3}), 1);
    auto id_of = [](int s) { return std::string(bike_model_name(rider_slot_table[s].bike)); };
    auto number_of = [](int s) { return std::string(bike_number(rider_slot_table[s].bike)); };
    EXPECT_EQ(rider_slot_table[0].kind, SLOT_LOCAL);
    EXPECT_EQ(number_of(0), "5");
    EXPECT_STREQ(rider_identity_table[0].name, "Pat");
    EXPECT_NE(id_of(1).find("125"), std::string::npos);  // "Robot (2 stroke)"
    EXPECT_NE(id_of(2).find("250"), std::string::npos);  // "Robot (4 stroke)"
    EXPECT_EQ(number_of(3), "45");
    EXPECT_EQ(id_of(3), "kx250f(2008)");  // the roster's "kx250f", aliased
    EXPECT_EQ(number_of(7), "20");
    EXPECT_NE(id_of(8).find("125"), std::string::npos);
    // No robot 999: the one at the cursor rides.
    ASSERT_NE(rider_slot_table[4].bike, nullptr);
    EXPECT_EQ(rider_slot_table[4].kind, SLOT_ROBOT);
    // The second Human's slot stays empty.
    EXPECT_EQ(rider_slot_table[6].bike, nullptr);
    std::set<std::string> numbers;
    for (int s : {1, 2, 3, 4, 5, 7, 8}) {
        ASSERT_NE(rider_slot_table[s].bike, nullptr) << s;
        EXPECT_EQ(rider_slot_table[s].kind, SLOT_ROBOT) << s;
        EXPECT_STREQ(rider_identity_table[s].name, "Roborider") << s;
        // Personality 0 is what a human's bike carries, so a robot must get another value.
        EXPECT_NE(rider_slot_table[s].bike->personality, 0) << s;
        numbers.insert(number_of(s));
    }
    // Seven robots with seven different numbers: a robot asked for by number, like 45 or 20, must
    // not be dealt a second time to a slot that takes the next fitting one.
    EXPECT_EQ(numbers.size(), 7u);
    EXPECT_EQ(rider_slot_table[0].bike->personality, 0);
}

namespace {

// What the race told the layers above it during one reset and free.
struct hook_log {
    std::vector<int> made, freed_with_bike, freed_without;
    std::vector<bike *> made_bikes;
    int riders_made = 0, resets_done = 0;
    bike *viewed = nullptr;
};
// The hooks are plain functions without a context argument, so what they see has to be gathered in
// a global. The test empties it just before the reset it watches.
hook_log hooks_seen;

void log_made(int slot, bike *b, const char *) {
    hooks_seen.made.push_back(slot);
    hooks_seen.made_bikes.push_back(b);
}
void log_freeing(int slot) {
    // Raised while the bike is still there.
    (rider_slot_table[slot].bike ? hooks_seen.freed_with_bike : hooks_seen.freed_without).push_back(slot);
}
void log_riders_made() { hooks_seen.riders_made++; }
void log_reset_done(bike *viewed) {
    hooks_seen.resets_done++;
    hooks_seen.viewed = viewed;
}

}  // namespace

// Replaces the installed hooks by the logging ones and fills the setup record directly, then
// follows one reset and one freeing. Hooks and record are globals shared with the other tests, so
// both are copied first and put back at the end.
TEST_F(race_world, WithoutTheFrontEndTheRaceTakesItsSetupRecordAndReportsItsRiders) {
    const race_hooks_t installed = race_hooks;
    const race_setup kept = race_setup_record;
    // Hooks not set below stay empty, so the reset also has to work with those missing.
    race_hooks = {};
    race_hooks.rider_made = log_made;
    race_hooks.rider_freeing = log_freeing;
    race_hooks.riders_made = log_riders_made;
    race_hooks.reset_done = log_reset_done;
    race_setup_record = {};
    race_setup_record.track = 0;
    race_setup_record.bike = "kx125";
    race_setup_record.number = "7";
    race_setup_record.name = "Lee";
    // The widgets say otherwise; the race does not read them.
    std::snprintf(setup_number_field.text, sizeof setup_number_field.text, "99");
    hooks_seen = {};
    // The human stands in the middle slot, so the checks on the viewed slot can't pass merely
    // because it was left at 0.
    ASSERT_EQ(reset({2, 1, 2}), 1);
    EXPECT_STREQ(current_track.folder, "rabbithill");
    EXPECT_EQ(rider_slot_table[1].kind, SLOT_LOCAL);
    EXPECT_STREQ(bike_number(rider_slot_table[1].bike), "7");
    EXPECT_STREQ(rider_identity_table[1].name, "Lee");
    // Position 0 means that the model name begins with "kx125"; something may follow it.
    EXPECT_EQ(std::string(bike_model_name(rider_slot_table[1].bike)).find("kx125"), 0u);
    EXPECT_EQ(hooks_seen.made, (std::vector<int>{0, 1, 2}));
    for (int s = 0; s < 3; s++) EXPECT_EQ(hooks_seen.made_bikes[s], rider_slot_table[s].bike) << s;
    EXPECT_EQ(hooks_seen.riders_made, 1);
    EXPECT_EQ(hooks_seen.resets_done, 1);
    EXPECT_EQ(viewed_slot, 1);
    EXPECT_EQ(hooks_seen.viewed, rider_slot_table[1].bike);

    // Every slot is reported before its bike goes, ridden or not.
    hooks_seen.freed_with_bike.clear();
    hooks_seen.freed_without.clear();
    race_free_riders();
    EXPECT_EQ(hooks_seen.freed_with_bike, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(hooks_seen.freed_without.size(), (size_t)RIDER_SLOTS - 3);
    race_hooks = installed;
    race_setup_record = kept;
}

TEST_F(race_world, MoreRobotsThanTheRosterStillAllRide) {
    int grid[RIDER_SLOTS];
    for (int &g : grid) g = GRID_ROBOT;
    ASSERT_EQ(race_reset({.slot_list = grid, .laps = 3}), 1);
    for (int s = 0; s < RIDER_SLOTS; s++) ASSERT_NE(rider_slot_table[s].bike, nullptr) << s;
    EXPECT_EQ(race_state.live_count, RIDER_SLOTS);
    // Past 80 robots the roster's order starts over.
    EXPECT_STREQ(bike_number(rider_slot_table[80].bike), bike_number(rider_slot_table[0].bike));
    ASSERT_TRUE(all_finite());
}

TEST_F(race_world, RobotsTakeTheRostersPersonalitiesAndInPracticeAllAreTheTester) {
    // Numbers 20, 40 and 80: "tovik", "brell" and "ranza" in the roster.
    for (int practice : {0, 1}) {
        SCOPED_TRACE(practice);
        render_settings.practice_mode = practice;
        // Asking by number makes the expected personalities independent of the shuffled order.
        ASSERT_EQ(reset({1, 1020, 1040, 1080}), 1);
        EXPECT_EQ(rider_slot_table[0].bike->personality, 0);
        const int roster[] = {2, 1, 3};
        for (int s = 1; s <= 3; s++)
            EXPECT_EQ(rider_slot_table[s].bike->personality, practice ? 4 : roster[s - 1]) << s;
    }
    render_settings.practice_mode = 0;
}

// The other riders online fill the places from the gate count up, in slot order, stepping over the
// race slot. With 8 gates and race slot 9, slots 0, 1, 3 and 5 get 8, 10, 11 and 12; the empty
// slot 4 uses up no place.
TEST(GridPlaces, OnlineTheOwnRiderTakesTheRaceSlotAndTheOthersTheRest) {
    start_gate_count = 8;
    int list[RIDER_SLOTS] = {};
    list[0] = GRID_REMOTE;
    list[1] = GRID_REMOTE;
    list[2] = GRID_HUMAN;
    list[3] = GRID_REMOTE;
    list[5] = GRID_REMOTE;
    net_client.race_slot = 9;
    EXPECT_EQ(grid_place_index(list, 0, 1), 8);
    EXPECT_EQ(grid_place_index(list, 1, 1), 10);
    EXPECT_EQ(grid_place_index(list, 2, 1), 9);
    EXPECT_EQ(grid_place_index(list, 3, 1), 11);
    EXPECT_EQ(grid_place_index(list, 5, 1), 12);
    // Within the gates the race slot is simply taken.
    net_client.race_slot = 3;
    EXPECT_EQ(grid_place_index(list, 2, 1), 3);
    EXPECT_EQ(grid_place_index(list, 0, 1), 8);
    // Watching, the own rider stands on place 0.
    net_client.race_slot = NO_SLOT;
    EXPECT_EQ(grid_place_index(list, 2, 1), 0);
    // Offline every slot is its own place.
    EXPECT_EQ(grid_place_index(list, 5, 0), 5);
    start_gate_count = 0;
}

TEST_F(race_world, WithoutAStartingGateTheRidersStandInALineFromTheCentre) {
    // A gates file with nothing but an empty checkpoint list. It must be written before the reset,
    // which loads the track.
    ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/rabbithill/timing_gates"), "checkpoints:\n"));
    ASSERT_EQ(reset({1, 2, 2}), 1);
    ASSERT_EQ(start_gate_count, 0);
    // n samples along a side span n - 1 intervals: 5 samples 2 apart make a side of 8, with its
    // centre at 4.
    float size = (float)(track_terrain.samples_per_side - 1) * track_terrain.spacing;
    for (int s = 0; s < 3; s++) {
        float x, z, h;
        grid_place(s, &x, &z, &h);
        EXPECT_FLOAT_EQ(x, size / 2 + 5.0f * s);
        EXPECT_FLOAT_EQ(z, size / 2);
        EXPECT_FLOAT_EQ(h, 0);
    }
    // Comparing the bikes with each other cancels whatever offset the frame has from its grid
    // place.
    EXPECT_NEAR(frame_pos(1)[0] - frame_pos(0)[0], 5.0, 1e-3);
    EXPECT_NEAR(frame_pos(2)[2] - frame_pos(0)[2], 0.0, 1e-3);
}

TEST_F(race_world, NamesFromTheServerMustBeDataNames) {
    rider_identity_clear();
    std::memset(net_slot_list, 0, sizeof net_slot_list);
    net_slot_list[0] = GRID_HUMAN;
    net_slot_list[1] = GRID_REMOTE;
    net_slot_list[2] = GRID_REMOTE;
    // Rider 1 gets a relative path, an absolute path and a relative path behind an "@"; rider 2
    // gets well-formed names, to show that the check doesn't refuse everything.
    std::snprintf(rider_identity_table[1].bike_id, IDENTITY_BIKE_BYTES, "../../x");
    std::snprintf(rider_identity_table[1].riding_gear, IDENTITY_TEXTURE_BYTES, "/etc/passwd");
    std::snprintf(rider_identity_table[1].helmet, IDENTITY_TEXTURE_BYTES, "@../../secret.png");
    std::snprintf(rider_identity_table[2].bike_id, IDENTITY_BIKE_BYTES, "kx125");
    std::snprintf(rider_identity_table[2].riding_gear, IDENTITY_TEXTURE_BYTES, "@rider_body-alt2.png");
    const char *saved = net_client.track_name;
    net_client.track_name = "rabbithill";
    net_client.race_slot = 0;
    ASSERT_EQ(race_reset({.slot_list = net_slot_list, .laps = 3}), 1);
    net_client.track_name = saved;
    net_client.race_slot = NO_SLOT;
    ASSERT_NE(rider_slot_table[1].bike, nullptr);
    // Refused names leave the default look (the default picture, or none).
    auto refused = [](const char *name) {
        // The name may be null when there is no picture, which counts as not refused.
        return name && (std::strstr(name, "passwd") || std::strstr(name, "secret"));
    };
    EXPECT_FALSE(refused(bike_riding_gear_texture_name(rider_slot_table[1].bike)));
    EXPECT_FALSE(refused(bike_helmet_texture_name(rider_slot_table[1].bike)));
    // The log shows that the names were turned down by the check, and not just lost on the way to
    // the bike.
    std::string log = rvtest::read_file(home.path + "lastlog.txt");
    EXPECT_NE(log.find("Refused bike id '../../x'"), std::string::npos);
    EXPECT_NE(log.find("Refused texture name '/etc/passwd'"), std::string::npos);
    ASSERT_NE(rider_slot_table[2].bike, nullptr);
    EXPECT_STREQ(bike_model_name(rider_slot_table[2].bike), "kx125");
    const char *gear = bike_riding_gear_texture_name(rider_slot_table[2].bike);
    ASSERT_NE(gear, nullptr);
    // A leading "@" is allowed in itself, so the helmet name above must fail for its path.
    EXPECT_STREQ(gear, "@rider_body-alt2.png");
    // Refused names cost a rider its look, not its place: the slot still gets a bike and stays a
    // remote one.
    EXPECT_EQ(rider_slot_table[1].kind, SLOT_REMOTE);
    EXPECT_EQ(rider_slot_table[0].kind, SLOT_LOCAL);
    rider_identity_clear();
}
