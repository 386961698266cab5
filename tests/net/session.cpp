// Whole sessions of the client against the test race server on loopback: a
// race from hello to its standings with riders moving, chat and gate times
// both ways, a file sent on request, a restart and a clean leave; and a
// misbehaving server that the client must survive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/stream.h"
#include "net/identity.h"
#include "net/net.h"
#include "net/protocol.h"
#include "net_fixture.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/ghosts.h"
#include "race/grid.h"
#include "race/progress.h"
#include "race/race_state.h"
#include "support/test_support.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/crash.h"
#include "vehicle/vehicle_fixture.h"

using nettest::session;

TEST_F(session, ARaceRunsFromHelloToItsStandingsAndTheClientLeavesCleanly) {
    rvtest::race_server_options o;
    o.time_limit = 128 * 6;
    o.laps = 0;
    connect(o);
    ASSERT_TRUE(reach_racing());
    EXPECT_EQ(vtest::console_count("0 minutes"), 1);  // 6 s rounds to 0 minutes
    // Remote riders exist as placed, inactive riders and move with their states.
    ASSERT_NE(rider_slot_table[1].bike, nullptr);
    EXPECT_EQ(rider_slot_table[1].kind, SLOT_REMOTE);
    EXPECT_EQ(rider_slot_table[0].kind, SLOT_LOCAL);
    ASSERT_TRUE(run_until([] { return net_rider_timing[1].newest_tick > 0; }, 200));
    dReal x0 = frame_pos(1)[0], z0 = frame_pos(1)[2];
    // The player rides off at the drop; the server's riders ride after it.
    for (int i = 0; i < 512; i++) {
        ride(rider_slot_table[0].bike);
        tick();
    }
    EXPECT_GT(net_rider_timing[1].newest_tick, 128u);
    EXPECT_GT(std::hypot(frame_pos(1)[0] - x0, frame_pos(1)[2] - z0), 0.5);
    EXPECT_GT(server.states_received, 50);
    EXPECT_EQ(server.last_client_state.size(), 39u);

    // Chat and gate times, several in one step, arrive once and in order.
    net_queue_reliable(RELIABLE_CHAT, "one", 3);
    net_queue_reliable(RELIABLE_CHAT, "two", 3);
    bike *local = rider_slot_table[0].bike;
    race_set_gate_tick(local, 0, race_clock.tick);
    local->gates_passed = 1;
    tick();
    race_set_gate_tick(local, 1, race_clock.tick);
    local->gates_passed = 2;
    net_queue_reliable(RELIABLE_CHAT, "three", 5);
    server.send_chat("[Rider 1] hello");
    server.send_chat("[Rider 2] hi");
    server.send_gate_times({{1, 0, 500}, {2, 0, 510}});
    server.send_gate_times({{2, 2, 900}});
    ASSERT_TRUE(run_until(
        [&] { return server.chats.size() == 3 && server.gate_times.size() == 2 && server.unacked() == 0; }, 600))
        << server.chats.size() << " " << server.gate_times.size() << " " << server.unacked() << " "
        << server.commands.size() << " " << server.identities;
    EXPECT_EQ(server.chats, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(server.gate_times[0][1], 0u);
    EXPECT_EQ(server.gate_times[1][1], 1u);
    EXPECT_EQ(server.gate_times[0][0], server.race_id);
    EXPECT_EQ(vtest::console_count("[Rider 1] hello"), 1);
    EXPECT_EQ(vtest::console_count("[Rider 2] hi"), 1);
    EXPECT_EQ(race_gates_passed(rider_slot_table[2].bike), 3);
    EXPECT_EQ(race_gate_tick(rider_slot_table[2].bike, 0), 510);
    ASSERT_GE(race_state.live_count, 3);
    EXPECT_EQ(race_state.live_standings[0].slot, 2);

    // A knockout command.
    server.send_command("knockout 30 60");
    ASSERT_TRUE(run_until([&] { return server.unacked() == 0; }, 300));
    EXPECT_EQ(knockout_table[15], 60);

    // The race runs past its time; the server restarts it.
    ASSERT_TRUE(run_until([&] { return race_clock.tick > (int)o.time_limit; }, 2000));
    uint32_t old_race = server.race_id;
    server.restart();
    ASSERT_TRUE(run_until([&] { return net_client.state == NET_RESTART_ANNOUNCED; }, 100));
    EXPECT_EQ(net_client.race_id, old_race + 1);
    ASSERT_TRUE(
        run_until([&] { return net_client.state == NET_RACING && server.phase == rvtest::race_server::RACING; }, 600));
    EXPECT_EQ(vtest::console_count("Sending restart"), 1);
    EXPECT_NE(rider_slot_table[2].bike, nullptr);
    EXPECT_EQ(race_gates_passed(rider_slot_table[2].bike), 0);

    // Leaving: the leave datagram, the server's goodbye, offline, no penalties.
    net_client.state = NET_LEAVING;
    ASSERT_TRUE(run_until([] { return !net_online(); }, 300));
    EXPECT_TRUE(server.left);
    EXPECT_EQ(vtest::console_count("Disconnected"), 1);
    EXPECT_EQ(knockout_table[15], 0);
    EXPECT_EQ(net_client.connect_target, nullptr);
}

// As a player meets the test server: the server's riders stand on the grid
// places beside the player's until the drop, so the player, touching
// nothing, stands on its own place with no false start; again after a
// restart. Then the riders ride off after the player.
TEST_F(session, ThePlayerStandsOnItsGridPlaceBesideTheServersRidersUntilTheDrop) {
    rvtest::race_server_options o;
    o.laps = 1;
    o.start_delay = 3 * 128;
    connect(o);
    for (int race = 0; race < 2; race++) {
        SCOPED_TRACE(race ? "after a restart" : "after connecting");
        if (race) {
            server.restart();
            ASSERT_TRUE(run_until([&] { return net_client.state == NET_RESTART_ANNOUNCED; }, 200));
        }
        ASSERT_TRUE(run_until([&] {
            return net_client.state == NET_RACING && server.phase == rvtest::race_server::RACING &&
                   net_rider_timing[2].newest_tick > 0;
        }));
        bike *me = rider_slot_table[0].bike;
        ASSERT_NE(me, nullptr);
        // Where the frame stands against a rider's grid place.
        auto from_place = [](int slot, int place, double out[2]) {
            float x, z, h;
            grid_place(place, &x, &z, &h);
            out[0] = frame_pos(slot)[0] - x;
            out[1] = frame_pos(slot)[2] - z;
        };
        double placed[2];
        from_place(0, 0, placed);
        double furthest = 0, closest_rider = 1e9;
        while (race_clock.tick <= race_clock.start_tick) {
            tick();
            double now[2];
            from_place(0, 0, now);
            furthest = std::max(furthest, std::hypot(now[0] - placed[0], now[1] - placed[1]));
            for (int r : {1, 2})
                closest_rider = std::min(closest_rider, (double)std::hypot(frame_pos(r)[0] - frame_pos(0)[0],
                                                                           frame_pos(r)[2] - frame_pos(0)[2]));
        }
        EXPECT_LT(furthest, 0.25);
        EXPECT_GT(closest_rider, 3.0);
        EXPECT_EQ(me->last_bike_contact_tick, -1) << "touched by another rider";
        EXPECT_EQ(race_state.false_start_hold, 0);
        EXPECT_EQ(vtest::console_count("false start"), 0);
        // Each of the server's riders stands on a grid place of its own,
        // the way the player stands on its place.
        for (int r : {1, 2}) {
            bool on_a_place = false;
            for (int p = 1; p < 2 * start_gate_count && !on_a_place; p++) {
                double there[2];
                from_place(r, p, there);
                on_a_place = std::hypot(there[0] - placed[0], there[1] - placed[1]) < 0.25;
            }
            EXPECT_TRUE(on_a_place) << r;
        }
    }
    // After the drop the riders leave their places behind the player.
    float x1, z1, h;
    grid_place(1, &x1, &z1, &h);
    for (int i = 0; i < 5 * 128; i++) {
        ride(rider_slot_table[0].bike);
        tick();
    }
    EXPECT_GT(std::hypot(frame_pos(1)[0] - x1, frame_pos(1)[2] - z1), 10.0);
    EXPECT_EQ(vtest::console_count("false start"), 0);
}

namespace {

// The small ring course in place of the track list's second entry.
struct flats_session : session {
    void SetUp() override {
        session::SetUp();
        std::snprintf(folder_b, sizeof folder_b, "flats");
        std::snprintf(desc_b, sizeof desc_b, "Sample Flats");
    }
    // Packed x units (24 bits over the track's width) of a distance in feet.
    static int32_t x_units(double feet) { return (int32_t)std::lround(feet / track_terrain.extent * 0xffffff); }
    std::vector<std::string> results_lines() {
        std::string text = rvtest::read_file(home.path + "Rutvane/results.txt");
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }
};

}  // namespace

// A whole online race of one lap on the ring course: the player rides it
// with the throttle open from the drop; two remote riders ride beside it on
// the server's relayed states, the first a little ahead through every gate,
// the second behind; the race ends with its results and the client leaves.
TEST_F(flats_session, AFullOnlineRaceEndsWithItsResultsAndTheClientLeaves) {
    rvtest::race_server_options o;
    o.track = "flats";
    o.laps = 1;
    o.start_delay = 256;
    o.follow_gates = {-20, 30};
    connect(o);
    server.options.follow_x = {x_units(8), x_units(16)};
    ASSERT_TRUE(reach_racing());
    EXPECT_EQ(vtest::console_count("1 laps"), 1);
    ASSERT_STREQ(current_track.folder, "flats");
    bike *local = rider_slot_table[0].bike, *ahead = rider_slot_table[1].bike, *behind = rider_slot_table[2].bike;
    ASSERT_NE(local, nullptr);
    ASSERT_NE(ahead, nullptr);
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(race_clock.start_tick, 256);

    std::string results = home.path + "Rutvane/results.txt";
    double start_z = frame_pos(0)[2];
    int chats_sent = 0, beside = 0, solid = 0;
    for (int i = 0; i < 128 * 60 && !race_state.results_final; i++) {
        ride(local);
        tick();
        ASSERT_TRUE(all_finite()) << race_clock.tick;
        if (race_clock.tick > race_clock.start_tick + 128 && race_clock.tick % 16 == 0) {
            // The remote riders stand where their states put them: beside
            // the player, a few ticks behind it.
            const dReal *me = frame_pos(0), *one = frame_pos(1), *two = frame_pos(2);
            beside += std::fabs(one[0] - me[0] - 8) < 0.5 && std::fabs(two[0] - me[0] - 16) < 0.5 &&
                      std::fabs(one[2] - me[2]) < 4 && std::fabs(two[2] - me[2]) < 4;
            solid += !rider_is_ghost(1) && !rider_is_ghost(2);
        }
        if (race_gates_passed(local) == 1 && chats_sent == 0) {
            net_queue_reliable(RELIABLE_CHAT, "go", 2);
            net_queue_reliable(RELIABLE_CHAT, "go go", 5);
            server.send_chat("[Rider 11] first");
            server.send_chat("[Rider 12] second");
            chats_sent = 1;
        }
        if (!race_state.results_final) {
            EXPECT_FALSE(rvtest::file_exists(results));
        }
    }
    ASSERT_EQ(race_state.results_final, 1)
        << "gates " << race_gates_passed(local) << " " << race_gates_passed(ahead) << " " << race_gates_passed(behind);
    // The player's states went to the server every fourth tick of the race.
    EXPECT_GT(server.states_received, (race_clock.tick - 16) / 4 - 16);
    EXPECT_LE(race_clock.tick - (int)server.last_client_tick, 8);
    EXPECT_EQ(server.last_client_tick % 4, 0u);
    EXPECT_GT(beside, 20);
    EXPECT_GT(solid, 20);
    EXPECT_GT(std::fabs(frame_pos(1)[2] - start_z), 100);  // the riders moved round the course

    // Gate times both ways, in order: the player's to the server, the
    // remote riders' from it.
    const int F = gate_sequence.first_lap_count;
    ASSERT_EQ(server.gate_times.size(), (size_t)F);
    for (int g = 0; g < F; g++) {
        EXPECT_EQ(server.gate_times[g][0], server.race_id);
        EXPECT_EQ(server.gate_times[g][1], (uint32_t)g);
        EXPECT_EQ(server.gate_times[g][2], (uint32_t)race_gate_tick(local, g));
        EXPECT_EQ(race_gate_tick(ahead, g), race_gate_tick(local, g) - 20);
        EXPECT_EQ(race_gate_tick(behind, g), race_gate_tick(local, g) + 30);
    }
    EXPECT_EQ(race_rider_finished(local), 1);
    EXPECT_EQ(race_rider_finished(ahead), 1);
    EXPECT_EQ(race_rider_finished(behind), 1);
    // Chat both ways, once each and in order.
    ASSERT_TRUE(run_until([&] { return server.chats.size() == 2 && server.unacked() == 0; }, 300));
    EXPECT_EQ(server.chats, (std::vector<std::string>{"go", "go go"}));
    EXPECT_EQ(vtest::console_count("[Rider 11] first"), 1);
    EXPECT_EQ(vtest::console_count("[Rider 12] second"), 1);

    // The results: the three in their order, one lap each, every gate time.
    ASSERT_EQ(race_state.final_standings[0].slot, 1);
    ASSERT_EQ(race_state.final_standings[1].slot, 0);
    ASSERT_EQ(race_state.final_standings[2].slot, 2);
    std::vector<std::string> lines = results_lines();
    ASSERT_EQ(lines.size(), 2u + 3u + 3u * 3u) << rvtest::read_file(results);
    EXPECT_EQ(lines[0].rfind("Time=0.00|Laps=1|Track=flats|Date=", 0), 0u) << lines[0];
    const char *numbers[3] = {"11", "7", "12"};
    for (int n = 0; n < 3; n++) {
        char head[64];
        std::snprintf(head, sizeof head, "%4s | %12s |    1 | ", numbers[n],
                      bike_model_name(rider_slot_table[race_state.final_standings[n].slot].bike));
        EXPECT_EQ(lines[2 + n].rfind(head, 0), 0u) << lines[2 + n];
        EXPECT_EQ(lines[5 + 3 * n], "");
        EXPECT_EQ(lines[6 + 3 * n], std::to_string(F));
        bike *b = rider_slot_table[race_state.final_standings[n].slot].bike;
        char last[32];
        std::snprintf(last, sizeof last, "%8.3f", (race_gate_tick(b, F - 1) - race_clock.start_tick) / 128.0);
        EXPECT_NE(lines[7 + 3 * n].find(last), std::string::npos) << lines[7 + 3 * n];
    }

    // Leaving: one leave datagram with the own slot and client id; offline.
    net_disconnect();
    EXPECT_FALSE(net_online());
    server.step();
    EXPECT_TRUE(server.left);
    ASSERT_FALSE(server.received.empty());
    const std::vector<uint8_t> &leave = server.received.back().bytes;
    ASSERT_EQ(leave.size(), 9u);
    EXPECT_EQ(leave[0], MSG_LEAVE);
    EXPECT_EQ(rvtest::server_get32(leave, 1), o.slot);
    EXPECT_EQ(rvtest::server_get32(leave, 5), o.client_id);
    EXPECT_EQ(vtest::console_count("Disconnecting"), 1);
}

// A remote rider whose states put it into the player is collided with:
// both bikes take the contact, and nothing blows up.
TEST_F(flats_session, ARemoteRiderRidingIntoThePlayerIsCollidedWith) {
    rvtest::race_server_options o;
    o.track = "flats";
    o.remote_slots = {1};
    o.start_delay = 100000;
    connect(o);
    server.options.follow_x = {x_units(1.0)};
    ASSERT_TRUE(reach_racing());
    bike *local = rider_slot_table[0].bike, *remote = rider_slot_table[1].bike;
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(run_until([&] { return remote->last_bike_contact_tick > 0; }, 256))
        << frame_pos(1)[0] - frame_pos(0)[0];
    EXPECT_EQ(local->last_bike_contact_tick, remote->last_bike_contact_tick);
    EXPECT_TRUE(remote_rider_is_solid(1));
    for (int i = 0; i < 128; i++) tick();
    EXPECT_TRUE(all_finite());
}

TEST_F(session, AFileIsSentInPiecesOnlyAfterTheServerAgrees) {
    connect();
    ASSERT_TRUE(reach_racing());
    std::string content;
    for (int i = 0; i < 600; i++) content.push_back((char)(i * 7));
    ASSERT_TRUE(rvtest::write_file(home.path + "Rutvane/outgoing/test.bin", content));
    auto offer = [&] {
        net_client.file_stream = stream_open("@outgoing/test.bin", "rb");
        ASSERT_NE(net_client.file_stream, nullptr);
        std::snprintf(net_client.closing_text, sizeof net_client.closing_text, "namefile test.bin");
        net_queue_reliable(RELIABLE_COMMAND, "sendfile", 8);
    };
    offer();
    ASSERT_TRUE(run_until([&] { return server.file_name == "test.bin"; }, 128 * 10));
    EXPECT_EQ(std::string(server.file_bytes.begin(), server.file_bytes.end()), content);
    EXPECT_EQ(server.commands,
              (std::vector<std::string>{"sendfile", "sendpart", "sendpart", "sendpart", "namefile test.bin"}));
    EXPECT_EQ(net_client.file_ready, 0);
    // A second offer waits: no piece before the server's answer.
    offer();
    tick();
    tick();
    EXPECT_EQ(server.commands.size(), 6u);
    EXPECT_EQ(server.commands.back(), "sendfile");
}

// The soak: a server that drops, duplicates, reorders and truncates, invents
// datagrams of every type with random sizes and bytes, names hostile
// textures (among them a FIFO that would block whoever opened it), sends
// gate indexes and slots out of range and ticks of 0, for a minute of game
// time (RV_NET_SOAK_SECONDS sets another length).
TEST_F(session, AMisbehavingServerNeitherCrashesNorBlocksTheClient) {
    const char *env = std::getenv("RV_NET_SOAK_SECONDS");
    double seconds = env && std::atof(env) > 0 ? std::atof(env) : 60.0;
    rvtest::temp_dir outside;
    std::string fifo = outside.file("trap.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    rvtest::race_server_options o;
    o.drop = 0.1;
    o.duplicate = 0.1;
    o.reorder = 0.1;
    o.truncate = 0.05;
    o.garbage = 0.3;
    o.hostile = true;
    o.sweep = true;
    o.fifo_path = fifo;
    o.remote_slots = {1, 2, 159};
    o.seed = 12345;
    connect(o);
    int ticks = (int)(seconds * 128);
    int racing_ticks = 0, restarts = 0;
    int ridden = 0, reconnects = 0, window_racing = 0, quiet_windows = 0;
    double longest_step = 0;
    for (int i = 0; i < ticks; i++) {
        auto step_start = std::chrono::steady_clock::now();
        // The player rides whenever there is a bike to ride.
        int own = net_client.own_slot;
        if (own >= 0 && own < RIDER_SLOTS && rider_slot_table[own].bike) {
            ride(rider_slot_table[own].bike);
            ridden++;
        }
        tick();
        longest_step = std::max(longest_step,
                                std::chrono::duration<double>(std::chrono::steady_clock::now() - step_start).count());
        racing_ticks += net_client.state == NET_RACING;
        window_racing += net_client.state == NET_RACING;
        if (i % 1500 == 1499) {
            // Every race between two restarts is reached, however the
            // datagrams of the last restart went.
            quiet_windows += window_racing == 0;
            window_racing = 0;
            server.restart();
            restarts++;
        }
        if (!net_online()) {
            // A server command may have ended the connection: come back.
            net_client.connect_target = target;
            reconnects++;
        }
        ASSERT_LT(race_clock.tick, 1 << 30);
    }
    std::printf("Soak: %d ticks, %d racing, %d race ticks, %d restarts, %d reconnects, longest step %.3f s\n", ticks,
                racing_ticks, race_ticks, restarts, reconnects, longest_step);
    // No step of the game thread waits on the server, or on a file it names:
    // the server steps on this thread after the client, so a wait on it, or
    // an open of the fifo it names, would never return and the run would end
    // at the suite's time limit. The longest step is printed, not bounded: on
    // a loaded machine in the sanitizer build a restart's step takes seconds.
    EXPECT_EQ(quiet_windows, 0);
    EXPECT_GT(racing_ticks, ticks / 4);
    EXPECT_GT(race_ticks, ticks / 4);
    EXPECT_GT(ridden, ticks / 4);
    EXPECT_TRUE(all_finite());
    for (const auto &e : rider_identity_table) {
        EXPECT_TRUE(identity_texture_ok(e.riding_gear));
        EXPECT_TRUE(identity_texture_ok(e.helmet));
        EXPECT_TRUE(identity_texture_ok(e.bike_graphics));
        EXPECT_TRUE(identity_texture_ok(e.wheel_graphics));
    }
    for (const auto &slot : rider_slot_table)
        if (slot.bike) {
            EXPECT_LE(slot.bike->gate_ticks.count, NET_GATE_INDEX_LIMIT);
        }
    EXPECT_LE(net_client.reorder_count, NET_REORDER_WINDOW);
    // A clean leave at the end, the server answering through its own faults.
    server.options.garbage = 0;
    net_client.state = NET_LEAVING;
    ASSERT_TRUE(run_until([] { return !net_online(); }, 128 * 12));
    EXPECT_GE(server.count_of(MSG_LEAVE), 1);
}
