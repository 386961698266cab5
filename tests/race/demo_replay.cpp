// A race recorded and played back: the replayed riders take the recorded
// poses and pass the same gates; rewinds and skips land where the arithmetic
// puts them, in a plain and in a gzip copy of the demo; a rewind from after
// the finish to before it opens the results again; seeking does nothing
// with a rider of our own in the race, while recording, or without the race
// tick to run.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <map>
#include <vector>

#include "demo_fixture.h"
#include "gfx/scene.h"
#include "race/demo.h"
#include "race/history.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_state.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/packed_state.h"
#include "vehicle/roost.h"

using racetest::demo_world;

namespace {

struct pose {
    uint32_t x, y, z;  // the packed state's position fractions
};
uint32_t field24(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }

struct replay_test : demo_world {
    // Frame positions by tick of every recorded rider, and their gate ticks.
    std::map<int, std::vector<pose>> poses;
    std::vector<std::vector<int>> gates;
    int riders = 0;

    void SetUp() override {
        demo_world::SetUp();
        // The sample flats: the held throttle takes the player through its gates.
        std::snprintf(folder_a, sizeof folder_a, "flats");
    }

    // The pose as a packed state holds it.
    pose frame_pose(int slot) {
        uint8_t s[PACKED_STATE_BYTES];
        bike_pack_state(rider_slot_table[slot].bike, s);
        return {field24(s), field24(s + 3), field24(s + 6)};
    }
    // A race of the player (throttle held after the drop) and 3 robots, recorded.
    void record(int seconds) {
        int grid[RIDER_SLOTS];
        grid_of(grid, {GRID_HUMAN, GRID_ROBOT, GRID_ROBOT, GRID_ROBOT});
        ASSERT_EQ(race_reset({.slot_list = grid, .record_demo = 1, .laps = 3}), 1);
        riders = 4;
        int end = seconds * 128;
        while (race_clock.tick < end) {
            if (race_clock.tick > race_clock.start_tick) {
                bike_set_clutch(rider_slot_table[0].bike, 1);
                bike_set_throttle(rider_slot_table[0].bike, 1);
            }
            race_tick();
            if (race_clock.tick % 4 == 0)
                for (int s = 0; s < riders; s++) poses[race_clock.tick].push_back(frame_pose(s));
        }
        demo_record_stop();
        gates.assign(riders, {});
        for (int s = 0; s < riders; s++)
            for (int g = 0; g < race_gates_passed(rider_slot_table[s].bike); g++)
                gates[s].push_back(race_gate_tick(rider_slot_table[s].bike, g));
        if (seconds >= 20) {
            ASSERT_GE(gates[0].size(), 2u) << "the player passed no gates; at x " << frame_pose(0).x << " z "
                                           << frame_pose(0).z << " start " << race_clock.start_tick;
        }
    }
    // Every replayed rider at its recorded pose of this tick, when there is one.
    void expect_recorded_pose(const char *when) {
        auto it = poses.find(race_clock.tick);
        if (it == poses.end()) return;
        for (int s = 0; s < riders; s++) {
            pose p = frame_pose(s), r = it->second[s];
            // Placed at the state of this tick: within its quantisation.
            EXPECT_NEAR(p.x, r.x, 1) << when << " tick " << race_clock.tick << " slot " << s;
            EXPECT_NEAR(p.y, r.y, 1) << when << " tick " << race_clock.tick << " slot " << s;
            EXPECT_NEAR(p.z, r.z, 1) << when << " tick " << race_clock.tick << " slot " << s;
        }
    }
};

int roost_calls;
int count_roost(const float *, const float *, const roost_params *) {
    roost_calls++;
    return 0;
}

}  // namespace

TEST_F(replay_test, APlayedBackRaceTakesTheRecordedPosesAndGates) {
    record(30);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(play("default.rvdemo"));
    for (int s = 0; s < riders; s++) ASSERT_EQ(rider_slot_table[s].kind, SLOT_REMOTE) << s;
    EXPECT_EQ(race_clock.tick, 0);
    while (race_clock.tick < 30 * 128 - 1) {
        // Placing happens at the start of the tick, at the clock's tick.
        int t = race_clock.tick;
        for (int s = 0; s < riders; s++) place_rider_from_history(s, t);
        expect_recorded_pose("playback");
        race_tick();
        if (HasFailure()) break;
    }
    for (int s = 0; s < riders; s++) {
        bike *b = rider_slot_table[s].bike;
        ASSERT_EQ(race_gates_passed(b), (int)gates[s].size()) << s;
        // A simulated rider's crossing is tested after the world step has
        // carried it on; a replayed rider is posed at the start of the tick
        // and its bodies rest through the step, so each crossing comes one
        // tick later. The packed state's rounding at the gate line may move
        // it by one more either way.
        for (size_t g = 0; g < gates[s].size(); g++)
            EXPECT_NEAR(race_gate_tick(b, (int)g), gates[s][g] + 1, 1) << s << " entry " << g;
    }
}

TEST_F(replay_test, RewindsAndSkipsLandWhereTheArithmeticPutsThem) {
    record(20);
    ASSERT_FALSE(HasFatalFailure());
    // The same demo compressed: no seeking in the stream, rewinds reopen it.
    std::string bytes = rvtest::read_file(demo_path("default.rvdemo"));
    gzFile gz = gzopen(demo_path("packed.rvdemo.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, bytes.data(), (unsigned)bytes.size());
    gzclose(gz);
    for (const char *name : {"default.rvdemo", "packed.rvdemo"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(play(name));
        while (race_clock.tick < 1000) race_tick();
        for (int from : {1000, 2000, 1500, 200, 60}) {
            SCOPED_TRACE(from);
            if (race_clock.tick > from) {
                // Back before `from` by a rewind.
                demo_seek((float)((from - race_clock.tick) * (1.0 / 128)));
            }
            while (race_clock.tick < from) race_tick();
            ASSERT_EQ(race_clock.tick, from);
            demo_seek(-1.0f);
            int t = from - 129 < 0 ? 0 : from - 129;
            EXPECT_EQ(race_clock.tick, t + 1);
            for (int s = 0; s < riders; s++) place_rider_from_history(s, race_clock.tick);
            if (race_clock.tick % 4 == 0) expect_recorded_pose("after the rewind");
            // Gates after the rewind: those passed by t, and no more.
            for (int s = 0; s < riders; s++) {
                bike *b = rider_slot_table[s].bike;
                int n = race_gates_passed(b);
                size_t expect = 0;
                while (expect < gates[s].size() && gates[s][expect] <= t + 1) expect++;
                EXPECT_NEAR(n, (int)expect, 1) << s;
                if (n > 0) {
                    EXPECT_LE(race_gate_tick(b, n - 1), t + 1) << s;
                }
            }
            EXPECT_EQ(race_state.live_count, riders);
            // A skip runs 128 ticks of the race without dirt.
            roost_calls = 0;
            auto saved = roost_spawn;
            roost_spawn = count_roost;
            int before = race_clock.tick;
            int frequency = render_settings.roost_frequency;
            demo_seek(1.0f);
            roost_spawn = saved;
            EXPECT_EQ(race_clock.tick, before + 128);
            EXPECT_EQ(roost_calls, 0);
            EXPECT_EQ(render_settings.roost_frequency, frequency);
            for (int s = 0; s < riders; s++) place_rider_from_history(s, race_clock.tick);
            if (race_clock.tick % 4 == 0) expect_recorded_pose("after the skip");
        }
        demo_playback_close();
    }
}

TEST_F(replay_test, ARewindFromAfterTheFinishOpensTheResultsAgain) {
    // Two robots over one lap, recorded until a second after the results are final.
    int grid[RIDER_SLOTS];
    grid_of(grid, {GRID_ROBOT, GRID_ROBOT});
    ASSERT_EQ(race_reset({.slot_list = grid, .record_demo = 1, .laps = 1}), 1);
    const int cap = 180 * 128;
    while (!race_state.results_final && race_clock.tick < cap) race_tick();
    ASSERT_EQ(race_state.results_final, 1) << "gates " << race_gates_passed(rider_slot_table[0].bike) << " and "
                                           << race_gates_passed(rider_slot_table[1].bike);
    const int winner = race_state.final_standings[0].slot;
    const int finish_gates = race_gates_passed(rider_slot_table[winner].bike);
    const int finish_tick = race_gate_tick(rider_slot_table[winner].bike, finish_gates - 1);
    for (int end = race_clock.tick + 128; race_clock.tick < end;) race_tick();
    demo_record_stop();

    ASSERT_TRUE(play("default.rvdemo"));
    while (!race_state.results_final && race_clock.tick < cap) race_tick();
    ASSERT_EQ(race_state.results_final, 1);
    // Back to two seconds before the winner's finish: the race is on again.
    demo_seek((float)((finish_tick - 256 - race_clock.tick) * (1.0 / 128)));
    ASSERT_LT(race_clock.tick, finish_tick);
    EXPECT_EQ(race_state.results_final, 0);
    EXPECT_LT(race_gates_passed(rider_slot_table[winner].bike), finish_gates);
    ASSERT_GT(race_state.live_count, 0);
    EXPECT_LT(race_state.live_standings[0].gates, finish_gates);
    // The standings follow the replay through the finish, and the results close once more.
    bool led_past_the_finish = false;
    while (!race_state.results_final && race_clock.tick < cap) {
        race_tick();
        if (race_state.live_count > 0 && race_state.live_standings[0].gates == finish_gates) led_past_the_finish = true;
    }
    EXPECT_TRUE(led_past_the_finish);
    EXPECT_EQ(race_state.results_final, 1);
    EXPECT_EQ(race_state.final_standings[0].slot, winner);
}

TEST_F(replay_test, SeekingDoesNothingWithOurOwnRiderOrWhileRecording) {
    record(4);
    ASSERT_FALSE(HasFatalFailure());
    demo_file_to_play = "@demos/default.rvdemo";
    // Racing against the demo: the player is in the race.
    int grid[RIDER_SLOTS] = {};
    grid[0] = GRID_HUMAN;
    ASSERT_EQ(race_reset({.slot_list = grid, .play_demo = 1, .laps = 10}), 1);
    ASSERT_TRUE(demo_playing);
    ASSERT_EQ(rider_slot_table[0].kind, SLOT_LOCAL);
    while (race_clock.tick < 300) race_tick();
    demo_seek(-1.0f);
    EXPECT_EQ(race_clock.tick, 300);
    demo_seek(1.0f);
    EXPECT_EQ(race_clock.tick, 300);
    // Recording while playing.
    rvtest::write_file(demo_path("copy.rvdemo"), rvtest::read_file(demo_path("default.rvdemo")));
    demo_file_to_play = "@demos/copy.rvdemo";
    grid[0] = GRID_EMPTY;
    ASSERT_EQ(race_reset({.slot_list = grid, .play_demo = 1, .record_demo = 1, .laps = 10}), 1);
    ASSERT_TRUE(demo_playing && demo_recording);
    while (race_clock.tick < 300) race_tick();
    demo_seek(-1.0f);
    EXPECT_EQ(race_clock.tick, 300);
    // A time trial: the player is in it.
    demo_file_to_play = nullptr;
    ASSERT_EQ(race_reset({.laps = 1000}), 1);
    int tick = race_clock.tick;
    demo_seek(-1.0f);
    demo_seek(1.0f);
    EXPECT_EQ(race_clock.tick, tick);
    // Replayed riders alone, but no race tick to run a seek with (as before
    // the race's hooks are installed).
    demo_file_to_play = "@demos/copy.rvdemo";
    ASSERT_EQ(race_reset({.slot_list = grid, .play_demo = 1, .laps = 10}), 1);
    ASSERT_TRUE(demo_playing && !demo_recording);
    while (race_clock.tick < 300) race_tick();
    demo_seek_tick = nullptr;
    demo_seek(-1.0f);
    demo_seek(1.0f);
    EXPECT_EQ(race_clock.tick, 300);
}
