// Whole sessions of the client against the test race server on loopback: a
// race from hello to its standings with riders moving, chat and gate times
// both ways, a file sent on request, a restart and a clean leave; and a
// misbehaving server that the client must survive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/stream.h"
#include "net_fixture.h"
#include "vehicle/bike.h"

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
    dReal x0 = frame_pos(1)[0];
    for (int i = 0; i < 256; i++) tick();
    EXPECT_GT(net_rider_timing[1].newest_tick, 128u);
    EXPECT_GT(std::fabs(frame_pos(1)[0] - x0), 0.5);
    EXPECT_GT(server.states_received, 50);
    EXPECT_EQ(server.last_client_state.size(), 39u);

    // Chat and gate times, several in one step, arrive once and in order.
    net_queue_reliable(RELIABLE_CHAT, "one", 3);
    net_queue_reliable(RELIABLE_CHAT, "two", 3);
    bike *local = rider_slot_table[0].bike;
    bike_set_gate_tick(local, 0, race_clock.tick);
    local->gates_passed = 1;
    tick();
    bike_set_gate_tick(local, 1, race_clock.tick);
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
    EXPECT_EQ(bike_gates_passed(rider_slot_table[2].bike), 3);
    EXPECT_EQ(bike_gate_tick(rider_slot_table[2].bike, 0), 510);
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
    EXPECT_EQ(bike_gates_passed(rider_slot_table[2].bike), 0);

    // Leaving: the leave datagram, the server's goodbye, offline, no penalties.
    net_client.state = NET_LEAVING;
    ASSERT_TRUE(run_until([] { return !net_online(); }, 300));
    EXPECT_TRUE(server.left);
    EXPECT_EQ(vtest::console_count("Disconnected"), 1);
    EXPECT_EQ(knockout_table[15], 0);
    EXPECT_EQ(net_client.connect_target, nullptr);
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
    o.fifo_path = fifo;
    o.remote_slots = {1, 2, 159};
    o.seed = 12345;
    connect(o);
    int ticks = (int)(seconds * 128);
    int racing_ticks = 0, restarts = 0;
    for (int i = 0; i < ticks; i++) {
        tick();
        racing_ticks += net_client.state == NET_RACING;
        if (i % 1500 == 1499) {
            server.restart();
            restarts++;
        }
        if (!net_online()) {
            // A server command may have ended the connection: come back.
            net_client.connect_target = target;
        }
        ASSERT_LT(race_clock.tick, 1 << 30);
    }
    EXPECT_GT(racing_ticks, ticks / 4);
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
    (void)restarts;
}
