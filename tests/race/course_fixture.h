// A scripted course for the race-rule tests: timing gates in a row along x
// (100 ft apart, facing +x, radius 20 ft), a gate sequence given by the test,
// and bikes in rider slots whose front wheel the test puts where it wants;
// on the flat ground of the vehicle tests, without a track folder.
#pragma once

#include <cstring>
#include <vector>

#include "net/net.h"
#include "net/socket.h"
#include "race/race.h"
#include "vehicle/bike.h"
#include "vehicle/vehicle_fixture.h"

namespace racetest {

struct course_test : vtest::world_test {
    checkpoint gates[16] = {};
    std::vector<int> sequence;

    void SetUp() override {
        world_test::SetUp();
        for (int i = 0; i < 16; i++) gates[i] = {{100.0f * (float)i, 0, 50}, {1, 0, 0}, 20, 0};
        for (auto &slot : rider_slot_table) slot = {nullptr, SLOT_REMOTE};
        race_state = {};
        race_clock = {};
        race_clock.total_laps = race_clock.extra_laps = 3;
        course({0, 1, 2}, {3, 4, 5, 6, 2});
    }
    void TearDown() override {
        for (auto &slot : rider_slot_table)
            if (slot.bike) {
                bike_destroy(slot.bike);
                slot.bike = nullptr;
            }
        checkpoints = nullptr;
        checkpoint_count = 0;
        gate_sequence = {};
        world_test::TearDown();
    }
    // The first-lap and lap lists (values of 100000 or more: no segment end).
    void course(std::vector<int> first, std::vector<int> lap) {
        sequence = first;
        sequence.insert(sequence.end(), lap.begin(), lap.end());
        checkpoints = gates;
        checkpoint_count = 16;
        gate_sequence.first_lap = sequence.data();
        gate_sequence.first_lap_count = (int)first.size();
        gate_sequence.lap = sequence.data() + first.size();
        gate_sequence.lap_count = (int)lap.size();
        gate_sequence.first_lap_segments = gate_sequence.lap_segments = 0;
        for (int v : first) gate_sequence.first_lap_segments += v < 100000;
        for (int v : lap) gate_sequence.lap_segments += v < 100000;
    }
    bike *rider(int slot, int kind = SLOT_LOCAL, const char *number = "7") {
        bike *b = bike_create("kx125", slot, number, nullptr, nullptr, nullptr, nullptr);
        rider_slot_table[slot] = {b, kind};
        return b;
    }
    // The front wheel just past gate c (or far from every gate for c < 0), at a height.
    static void wheel_at(bike *b, int c, float height = 1) {
        float x = c < 0 ? -500.0f : 100.0f * (float)c + 1;
        dBodySetPosition(b->bodies[BODY_FRONT_WHEEL], x, height, c < 0 ? -500.0f : 50.0f);
    }
    // The progress of a bike written directly: gate ticks (-1 skipped).
    static void progress(bike *b, std::vector<int> ticks) {
        race_reset_gates(b, 0);
        for (int g = 0; g < (int)ticks.size(); g++) race_set_gate_tick(b, g, ticks[g]);
        b->gates_passed = (int)ticks.size();
    }
    static std::vector<int> ticks_of(bike *b) {
        std::vector<int> t;
        for (int g = 0; g < b->gate_ticks.count; g++) t.push_back(race_gate_tick(b, g));
        return t;
    }
};

// The same online: the network client's record with a real UDP socket on
// loopback (the online test), the local rider in the race.
struct online_course : course_test {
    void SetUp() override {
        course_test::SetUp();
        net_client.socket = udp_open();
        ASSERT_GE(net_client.socket, 0);
        net_client.race_slot = 0;
    }
    void TearDown() override {
        udp_close(net_client.socket);
        net_client.socket = -1;
        net_client.own_slot = net_client.race_slot = NO_SLOT;
        std::memset(net_rider_timing, 0, sizeof net_rider_timing);
        course_test::TearDown();
    }
};

}  // namespace racetest
