// The client's state machine and sending against the test server on
// loopback: the opening hello and its period, the transitions and their
// datagrams, the reliable queue and its resend, state timing, the order of
// incoming reliable messages, server commands, short datagrams, the
// simulated network and the limits on what a server can make the client do
// (a restart of the running race or an earlier one is not taken).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/util.h"
#include "net/identity.h"
#include "net/net.h"
#include "net/protocol.h"
#include "net/shapes.h"
#include "net_fixture.h"
#include "platform/array.h"
#include "race/ghosts.h"
#include "race/progress.h"
#include "race/race_state.h"
#include "race/track.h"
#include "support/test_support.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/crash.h"
#include "vehicle/vehicle_fixture.h"
#include "vehicle/world.h"

using nettest::session;
using rvtest::server_put32;

namespace {

// Builds a reliable message as the server sends it: the type byte 17, four bytes of sequence
// number, the kind, then the payload without a closing zero. The payload so begins at byte 6.
std::vector<uint8_t> reliable(uint32_t seq, int kind, const std::string &payload) {
    std::vector<uint8_t> d(1, 17);
    server_put32(d, seq);
    d.push_back((uint8_t)kind);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// Steps of the datagrams of a type the server received.
std::vector<int> steps_of(const rvtest::race_server &s, int type) {
    // The result keeps the order of arrival, and the step numbers let a test measure the time
    // between two datagrams.
    std::vector<int> out;
    for (const auto &r : s.received)
        if (!r.bytes.empty() && r.bytes[0] == type) out.push_back(r.step);
    return out;
}

int console_lines_with(const char *text) { return vtest::console_count(text); }

}  // namespace

TEST_F(session, ModifiedShapeFilesKeepTheClientOffline) {
    // The flag is cleared before connecting, so the client must give up before its first datagram.
    // It also clears its target, and the server sees nothing.
    fixed_shapes_ok = 0;
    connect();
    tick();
    EXPECT_FALSE(net_online());
    EXPECT_EQ(net_client.connect_target, nullptr);
    EXPECT_EQ(console_lines_with("Fixed file mismatch"), 1);
    EXPECT_TRUE(server.received.empty());
}

TEST_F(session, FirstHelloGoesAtOnceThenOnceASecond) {
    rvtest::race_server_options o;
    // A silent server gives no answer, so the client stays with its hello and only the period
    // shows.
    o.silent = true;
    connect(o);
    // At 128 ticks a second this is 394 ticks. Hellos near steps 1, 129, 257 and 385 make four,
    // and the next would come only near 513.
    for (int i = 0; i < 128 * 3 + 10; i++) tick();
    std::vector<int> hellos = steps_of(server, MSG_HELLO);
    ASSERT_EQ(hellos.size(), 4u);
    EXPECT_EQ(hellos[0], 1);
    // One step of tolerance allows for the rounding of the game clock against the period.
    for (size_t i = 1; i < hellos.size(); i++) EXPECT_NEAR(hellos[i] - hellos[i - 1], 128, 1);
    EXPECT_EQ(console_lines_with("Contacting server"), 4);
    EXPECT_EQ(server.received[0].bytes.size(), 13u);
}

// The session on a game clock that starts at the given second: 0 is a
// client that connects as the program starts.
struct session_from_clock : session, ::testing::WithParamInterface<double> {
    // The base set-up goes first and the clock is set after it, so the parameter is the value that
    // stands when the test begins.
    void SetUp() override {
        session::SetUp();
        game_clock = GetParam();
    }
};

INSTANTIATE_TEST_SUITE_P(FreshAndRunningClocks, session_from_clock, ::testing::Values(0.0, 100.0));

TEST_P(session_from_clock, EachTransitionSendsTheNewStatesDatagramInTheSameStep) {
    connect();
    ASSERT_TRUE(reach_racing());
    // The server answers in the step it receives; the client's next datagram
    // arrives one step later, not a period later.
    std::vector<int> t = server.types();
    // at(0) throws if the server never received the type, so a missing datagram fails the test
    // instead of reading past the end.
    auto first = [&](int type) { return steps_of(server, type).at(0); };
    // Each answer costs one step: with the hello in step n, the client info arrives in n + 1, the
    // track acknowledgment in n + 2, the two bike acknowledgments in n + 3 and n + 4, and ready in
    // n + 5.
    EXPECT_EQ(first(MSG_CLIENT_INFO), first(MSG_HELLO) + 1);
    EXPECT_EQ(first(MSG_TRACK_ACK), first(MSG_CLIENT_INFO) + 1);
    EXPECT_EQ(first(MSG_BIKE_ACK), first(MSG_TRACK_ACK) + 1);
    EXPECT_EQ(steps_of(server, MSG_BIKE_ACK).at(1), first(MSG_BIKE_ACK) + 1);
    EXPECT_EQ(first(MSG_READY), steps_of(server, MSG_BIKE_ACK).at(1) + 1);
    EXPECT_EQ(console_lines_with("Sending client info"), 1);
    EXPECT_EQ(console_lines_with("Sending track acknowledgment"), 1);
    EXPECT_EQ(console_lines_with("Sending bike acknowledgment 1"), 1);
    EXPECT_EQ(console_lines_with("Sending bike acknowledgment 2"), 1);
    EXPECT_EQ(console_lines_with("3 laps"), 1);
    EXPECT_EQ(net_client.own_slot, 0);
    EXPECT_EQ(net_client.race_slot, 0);
    EXPECT_EQ(net_client.client_id, 0x71706f6eu);
    EXPECT_EQ(net_slot_list[0], 1);
    EXPECT_EQ(net_slot_list[1], 5);
    EXPECT_EQ(net_slot_list[2], 5);
    EXPECT_STREQ(rider_identity_table[2].name, "Rider 2");
    // The client info: no password, reserved bytes zero, the local identity.
    const auto &info = server.received[(size_t)(std::find(t.begin(), t.end(), MSG_CLIENT_INFO) - t.begin())].bytes;
    // The length is checked with an ASSERT because the slice of bytes 9 to 40 would otherwise run
    // past the end of a short datagram.
    ASSERT_GT(info.size(), 41u);
    EXPECT_EQ(std::vector<uint8_t>(info.begin() + 9, info.begin() + 41), std::vector<uint8_t>(32, 0));
}

TEST_F(session, PasswordProofIsAcceptedAndAWrongOneRefused) {
    rvtest::race_server_options o;
    o.password = "open sesame";
    connect(o);
    // The password is set after connect but before the first tick here, and the first datagram
    // received must already tell of it in its byte 1.
    net_set_password("open sesame");
    // Both states come after the client info has been accepted, so reaching either one is enough.
    ASSERT_TRUE(
        run_until([] { return net_client.state == NET_TRACK_KNOWN || net_client.state == NET_RIDERS_ARRIVING; }));
    EXPECT_FALSE(server.bad_password);
    EXPECT_EQ(server.received[0].bytes[1], 1);  // the hello says a password is set
    // The password itself must not show up on the console.
    EXPECT_EQ(console_lines_with("open sesame"), 0);
}

TEST_F(session, WrongPasswordEndsInLeaving) {
    rvtest::race_server_options o;
    o.password = "open sesame";
    connect(o);
    net_set_password("guess");
    ASSERT_TRUE(run_until([] { return net_client.state == NET_LEAVING; }));
    // The verdict is checked on both sides: the server saw a wrong proof, and the client printed
    // one line and is leaving.
    EXPECT_TRUE(server.bad_password);
    EXPECT_EQ(console_lines_with("Bad password"), 1);
}

TEST_F(session, ReliableHeadIsResentEveryHalfSecondAndTheNextWaitsForItsAck) {
    rvtest::race_server_options o;
    o.silent = true;
    connect(o);
    // One tick takes the client online first, since a message queued while offline is thrown away.
    tick();
    net_queue_reliable(RELIABLE_CHAT, "first", 5);
    net_queue_reliable(RELIABLE_IDENTITY, "second", 6);
    // 256 ticks are two seconds. The head goes out at about 0, 64, 128 and 192 ticks, and the
    // fifth copy would be due just after the loop.
    for (int i = 0; i < 128 * 2; i++) tick();
    std::vector<int> sent = steps_of(server, MSG_RELIABLE);
    ASSERT_EQ(sent.size(), 4u);  // 0, 0.5, 1.0, 1.5 s: the head only
    for (size_t i = 1; i < sent.size(); i++) EXPECT_NEAR(sent[i] - sent[i - 1], 64, 1);
    for (const auto &r : server.received)
        if (r.bytes[0] == MSG_RELIABLE) {
            // In the client's reliable datagram the sequence number is at byte 9 and the kind at
            // byte 13. Every copy must carry number 0, the first message.
            EXPECT_EQ(rvtest::server_get32(r.bytes, 9), 0u);
        }
    // The acknowledgment lets the second one out in the same step.
    server.options.silent = false;
    // An acknowledgment is the type byte 18 and the sequence number it confirms, here that of the
    // first message.
    std::vector<uint8_t> ack(1, 18);
    server_put32(ack, 0);
    server.send_raw(ack, false);
    int before = (int)server.received.size();
    tick();
    // Something new must have arrived, or back() below would look at a datagram from before the
    // acknowledgment.
    ASSERT_GT((int)server.received.size(), before);
    const auto &next = server.received.back().bytes;
    EXPECT_EQ(next[0], MSG_RELIABLE);
    EXPECT_EQ(rvtest::server_get32(next, 9), 1u);
    EXPECT_EQ(next[13], RELIABLE_IDENTITY);
}

TEST_F(session, OfflineQueueingPrintsAndQueuesNothing) {
    net_queue_reliable(RELIABLE_CHAT, "x", 1);
    // The queue stays null: the message is not kept for a later connection.
    EXPECT_EQ(net_client.send_queue, nullptr);
    EXPECT_EQ(console_lines_with("Not connected to server"), 1);
}

TEST_F(session, StatesGoOutOnEveryFourthRaceTickOnly) {
    connect();
    ASSERT_TRUE(reach_racing());
    for (int i = 0; i < 200; i++) tick();
    std::vector<uint32_t> ticks;
    for (const auto &r : server.received)
        if (r.bytes[0] == MSG_STATE) {
            // A state datagram has a fixed size of 60 bytes and carries the race tick at byte 17.
            ASSERT_EQ(r.bytes.size(), 60u);
            ticks.push_back(rvtest::server_get32(r.bytes, 17));
        }
    // 200 ticks allow about 50 states. The lower limit leaves room at the start, and it keeps the
    // loop below from passing on an empty list.
    ASSERT_GT(ticks.size(), 40u);
    for (size_t i = 0; i < ticks.size(); i++) {
        EXPECT_EQ(ticks[i] % 4, 0u);
        // The first state has none before it to compare with. For the others a difference of
        // exactly 4 shows that none was left out or sent twice.
        if (i) {
            EXPECT_EQ(ticks[i] - ticks[i - 1], 4u);
        }
    }
}

TEST_F(session, ASpectatorSendsNoStatesAndNoGateTimes) {
    rvtest::race_server_options o;
    // Slot 160 is the value that stands for watching; a slot out of range ends there too.
    o.race_slot = 160;
    connect(o);
    ASSERT_TRUE(reach_racing());
    EXPECT_EQ(net_client.race_slot, 160);
    // A gate is marked as passed so that there would be something to report. Only the client's
    // role as a spectator can keep it from being sent.
    rider_slot_table[0].bike->gates_passed = 1;
    for (int i = 0; i < 300; i++) tick();
    EXPECT_EQ(server.count_of(MSG_STATE), 0);
    EXPECT_EQ(server.count_of(MSG_RELIABLE), 0);
}

TEST_F(session, ReliableMessagesAreActedOnOnceAndInOrder) {
    connect();
    ASSERT_TRUE(run_until([] { return net_client.state == NET_RACING; }));
    // The expected number is set by hand so that the sequence below can begin at 5, whatever the
    // race start has used up.
    net_client.next_in = 5;
    int acks_before = 0;
    // The messages of the race start were acknowledged too, so their count is taken first and
    // subtracted at the end.
    for (const auto &r : server.received) acks_before += r.bytes[0] == MSG_ACK;
    // 5 is acted on at once and 7 is held back. The first 6 is acted on and releases 7, which
    // moves next_in to 8. The second 6 and the 4 lie behind that by then, so they are acknowledged
    // but not acted on.
    for (auto seq_text : std::vector<std::pair<uint32_t, std::string>>{
             {5, "msg five"}, {7, "msg seven"}, {6, "msg six"}, {6, "msg six"}, {4, "msg four"}}) {
        server.send_raw(reliable(seq_text.first, RELIABLE_CHAT, seq_text.second), false);
        tick();
    }
    std::vector<std::string> order;
    // The console is a ring. Starting at write_index and wrapping round gives the lines from the
    // oldest to the newest, so the order of the chat lines can be compared.
    for (int i = 0; i < CONSOLE_LINES; i++) {
        std::string line = console.lines[(console.write_index + i) % CONSOLE_LINES];
        if (line.rfind("msg ", 0) == 0) order.push_back(line);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"msg five", "msg six", "msg seven"}));
    int acks = -acks_before;
    for (const auto &r : server.received) acks += r.bytes[0] == MSG_ACK;
    EXPECT_EQ(acks, 5);  // every copy is acknowledged
    EXPECT_EQ(net_client.next_in, 8u);
    EXPECT_EQ(net_client.reorder_list, nullptr);
}

TEST_F(session, ReorderWindowIsCapped) {
    connect();
    ASSERT_TRUE(run_until([] { return net_client.state == NET_RACING; }));
    uint32_t base = net_client.next_in;
    int before = server.count_of(MSG_ACK);
    // The message numbered base is never sent, so none of these can be acted on and each one must
    // be held or dropped.
    for (uint32_t s = 1; s <= 300; s++) server.send_raw(reliable(base + s, RELIABLE_CHAT, "ahead"), false);
    // This is the largest step ahead that is still positive as a signed 32-bit difference.
    server.send_raw(reliable(base + 0x7fffffffu, RELIABLE_CHAT, "far"), false);
    tick();
    tick();
    // The distances 1 to NET_REORDER_WINDOW - 1 are held; anything farther ahead is dropped.
    EXPECT_EQ(net_client.reorder_count, NET_REORDER_WINDOW - 1);
    // A dropped message must not be acknowledged, because the server would then count it as
    // delivered and stop sending it.
    EXPECT_EQ(server.count_of(MSG_ACK) - before, NET_REORDER_WINDOW - 1);
}

TEST(NetCommands, KnockoutFillsSixteenEntriesRepeatingTheLastNumber) {
    // Reading stops at the first word that is no number, so "9 x 4" gives only 9, and a
    // seventeenth number is ignored. Values are limited to 0 to 1 << 20, so -3 becomes 0. Without
    // a number every entry is 0.
    const struct {
        const char *text;
        std::vector<int> first;  // entries 0.., the last one repeating to 15
        bool taken;
    } cases[] = {
        {"knockout 100 200", {100, 200}, true},
        {"knockout", {0}, true},
        {"  knockout 5", {5}, true},
        {"knockout\t1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         true},
        {"knockout 9 x 4", {9}, true},
        {"knockout -3 99999999999", {0, 1 << 20}, true},
        {"knockoutx 1", {}, false},
    };
    for (const auto &c : cases) {
        // No command can produce -7, as negative numbers become 0, so an entry that still has it
        // was not written.
        for (int &k : knockout_table) k = -7;
        std::string payload = c.text;
        std::vector<uint8_t> d = reliable(0, RELIABLE_COMMAND, payload);
        // The text is followed by a zero byte that is not counted in the length passed on, so the
        // payload can be read in place as a C string.
        d.push_back(0);
        net_handle_reliable(d.data(), (int)d.size() - 1);
        for (int i = 0; i < 16; i++) {
            // "100 200" expects 100 in entry 0 and 200 in entries 1 to 15. For a command that is
            // not taken the list is empty, and the condition keeps it from being indexed.
            int want = !c.taken ? -7 : c.first[std::min<size_t>((size_t)i, c.first.size() - 1)];
            EXPECT_EQ(knockout_table[i], want) << c.text << " entry " << i;
        }
    }
}

TEST(NetCommands, RuleAndArcadeCommandsMatchTheirWholeText) {
    auto command = [](const std::string &text) {
        std::vector<uint8_t> d = reliable(0, RELIABLE_COMMAND, text);
        d.push_back(0);
        net_handle_reliable(d.data(), (int)d.size() - 1);
    };
    // net_client is shared by all tests, so the flag is cleared before it is used.
    net_client.arcade_forbidden = 0;
    // One extra space is enough for the command not to match.
    command("no_arcade ");
    EXPECT_EQ(net_client.arcade_forbidden, 0);
    command("no_arcade");
    EXPECT_EQ(net_client.arcade_forbidden, 1);
    command("off_course_bias 4.5");
    EXPECT_FLOAT_EQ(off_course_bias, 4.5f);
    // "nan" must not be stored: the scale stays at its default of 1.5.
    command("off_course_scale nan");
    EXPECT_FLOAT_EQ(off_course_scale, 1.5f);
    command("off_course_scale 2");
    EXPECT_FLOAT_EQ(off_course_scale, 2.0f);
    net_client.file_ready = 1;
    // Unlike no_arcade, this command may have more text after it. It takes back the permission set
    // just above, and sendready grants it again.
    command("senddenied because");
    EXPECT_EQ(net_client.file_ready, 0);
    EXPECT_EQ(vtest::console_count("Send file denied"), 1);
    command("sendready");
    EXPECT_EQ(net_client.file_ready, 1);
    // Every one of them ends with the connection.
    knockout_table[3] = 50;
    // The reset must restore the defaults, 10 for the bias, 1.5 for the scale and zeros for the
    // knockout table, so that one server's rules do not carry over to the next.
    net_reset();
    EXPECT_EQ(net_client.arcade_forbidden, 0);
    EXPECT_FLOAT_EQ(off_course_bias, 10.0f);
    EXPECT_FLOAT_EQ(off_course_scale, 1.5f);
    EXPECT_EQ(knockout_table[3], 0);
    EXPECT_EQ(net_client.file_ready, 0);
}

TEST_F(session, ShortStatesDatagramIsDroppedWithItsMessage) {
    connect();
    ASSERT_TRUE(reach_racing());
    // These values are kept to tell afterwards which parts of the short datagram were used.
    uint32_t newest = net_client.newest_server_tick;
    int ping = net_rider_timing[1].ping;
    uint32_t tick1 = net_rider_timing[1].newest_tick;
    server.options.silent = true;  // nothing else in between
    std::vector<uint8_t> d(1, 11);
    server_put32(d, server.race_id);
    // The tick is far ahead of the newest one, so taking it from the header would show at once.
    server_put32(d, newest + 5000);
    server_put32(d, 0);
    // The header, 17 bytes with the type, announces three records, but only two follow.
    server_put32(d, 3);
    // Both records are for rider 1 with a ping of 77, at the ticks tick1 + 100 and tick1 + 101.
    // The second is newer, so its tick is the one that must remain.
    for (int r = 0; r < 2; r++) {
        d.push_back(1);
        d.push_back(0);
        d.push_back(77);
        d.push_back(0);
        server_put32(d, tick1 + 100 + (uint32_t)r);
        d.insert(d.end(), server.last_client_state.begin(), server.last_client_state.end());
    }
    // Each record is 47 bytes: slot and ping in four, the tick in four and a state of 39.
    ASSERT_EQ(d.size(), 17u + 94u);
    server.options.silent = false;
    server.send_raw(d, false);
    server.options.silent = true;
    tick();
    EXPECT_EQ(vtest::console_count("State packet too small"), 1);
    EXPECT_EQ(net_client.newest_server_tick, newest);         // the server tick was not taken
    EXPECT_EQ(net_rider_timing[1].newest_tick, tick1 + 101);  // the two records were
    EXPECT_EQ(net_rider_timing[1].ping, 77);
    (void)ping;
    // An older state is ignored; a header-short one has the same message.
    std::vector<uint8_t> header(d.begin(), d.begin() + 16);
    server.options.silent = false;
    // These 16 bytes are one short of the header, so not even the number of records can be read.
    server.send_raw(header, false);
    server.options.silent = true;
    tick();
    EXPECT_EQ(vtest::console_count("State packet too small"), 2);
}

TEST_F(session, OverlongDatagramsAreDroppedWithOneLineAKindEachSecond) {
    connect();
    ASSERT_TRUE(run_until([] { return net_client.state == NET_RACING; }));
    server.options.silent = true;  // nothing else in between
    // The server may speak only for this one datagram, so its own traffic cannot change the counts
    // below.
    auto send = [&](const std::vector<uint8_t> &d) {
        server.options.silent = false;
        server.send_raw(d, false);
        server.options.silent = true;
    };
    auto sized = [](std::vector<uint8_t> d, size_t length) {
        d.resize(length, 'a');
        return d;
    };
    // Straight from the socket and through the simulated network alike.
    for (double lag : {0.0, 0.001}) {
        SCOPED_TRACE(lag > 0 ? "simulated network" : "socket");
        net_client.fake_lag = lag;
        // The clock moves past the quiet time, so that the reports of the first round do not
        // suppress those of the second.
        game_clock += 2 * NET_OVERSIZE_REPORT_SECONDS;
        console_clear();
        uint32_t next = net_client.next_in;
        int acks = server.count_of(MSG_ACK);
        std::vector<uint8_t> big_reliable = sized(reliable(next, RELIABLE_CHAT, ""), 1500);
        std::vector<uint8_t> big_track_info = sized({MSG_TRACK_INFO}, 2000);
        send(big_reliable);
        // Two ticks are needed for the simulated network, which hands a datagram over in a later
        // step than the one it arrived in. A tick of 1/128 s is longer than the lag of 0.001 s, so
        // the next step is enough.
        tick(false);
        tick(false);
        EXPECT_EQ(console_lines_with("Datagram of 1500 bytes dropped (over 1023)"), 1);
        // Within the second: the same kind again says nothing, another kind has its line.
        send(big_reliable);
        // Each kind of datagram has a limit of its own, so this one is reported although a line
        // was printed within the same second.
        send(big_track_info);
        tick(false);
        tick(false);
        EXPECT_EQ(console_lines_with("Datagram of 1500 bytes dropped (over 1023)"), 1);
        EXPECT_EQ(console_lines_with("Datagram of 2000 bytes dropped (over 1023)"), 1);
        EXPECT_EQ(server.count_of(MSG_ACK), acks);  // nothing of them was taken
        // The oversized message carried exactly the number expected next, so next_in would have
        // moved if any of it had been used.
        EXPECT_EQ(net_client.next_in, next);
        EXPECT_EQ(net_client.state, NET_RACING);
        // A second later the kind is reported again.
        game_clock += NET_OVERSIZE_REPORT_SECONDS;
        send(big_reliable);
        tick(false);
        tick(false);
        EXPECT_EQ(console_lines_with("Datagram of 1500 bytes dropped (over 1023)"), 2);
        // 1023 bytes are a whole datagram: acknowledged (kept ahead of its turn).
        send(sized(reliable(next + 10, RELIABLE_CHAT, ""), 1023));
        // In the second round this sequence number comes again, since next_in has not moved. A
        // message that is already held is still acknowledged, so the count rises by one in both
        // rounds.
        tick(false);
        tick(false);
        EXPECT_EQ(server.count_of(MSG_ACK), acks + 1);
        // Two lines for the 1500-byte kind and one for the 2000-byte kind; the datagram of 1023
        // bytes adds none.
        EXPECT_EQ(console_lines_with("dropped (over 1023)"), 3);
    }
    net_client.fake_lag = 0;
}

TEST_F(session, ServerTickZeroAndHugeTicksAreNotTaken) {
    connect();
    ASSERT_TRUE(reach_racing());
    server.options.silent = true;
    int before = race_clock.tick;
    // 0 is no valid tick, and the other two are negative when read as signed 32-bit numbers.
    for (uint32_t t : {0u, 0x80000000u, 0xffffffffu}) {
        std::vector<uint8_t> d(1, 10);
        server_put32(d, server.race_id);
        server_put32(d, t);
        server_put32(d, 0);
        server.options.silent = false;
        server.send_raw(d, false);
        server.options.silent = true;
        tick();
    }
    EXPECT_GT(net_client.server_tick, 0);
    EXPECT_LT(net_client.server_tick, 1 << 20);
    // There was one tick of the game for each bad datagram, and the race clock must have moved on
    // each time.
    EXPECT_GE(race_clock.tick, before + 3);  // the race kept running
}

TEST_F(session, ARestartOfTheRunningRaceOrAnEarlierOneIsNotTaken) {
    connect();
    ASSERT_TRUE(reach_racing());
    const uint32_t race = net_client.race_id;
    // The older race below is race - 1, which would wrap round to a huge number if the id were 0.
    ASSERT_GT(race, 0u);
    server.options.silent = true;
    // A late copy of the restart that began this race, then an older one.
    for (uint32_t id : {race, race - 1}) {
        SCOPED_TRACE(id);
        std::vector<uint8_t> d(1, MSG_RACE_RESTART);
        server_put32(d, id);
        server.options.silent = false;
        server.send_raw(d, false);
        server.options.silent = true;
        tick();
        EXPECT_EQ(net_client.state, NET_RACING);
        EXPECT_EQ(net_client.race_id, race);
    }
}

TEST_F(session, GateTimesFromTheServerAreBoundedAndOrdered) {
    connect();
    ASSERT_TRUE(reach_racing());
    // Each entry is a slot, a gate index and a tick. The first two are good. The others name the
    // client's own slot, a gate index far too high, a slot that does not exist, and an index that
    // is negative when signed.
    server.send_gate_times(
        {{1, 2, 300}, {2, 0, 100}, {0, 5, 5}, {1, 0x7fffffffu, 5}, {5000, 1, 1}, {2, 0xfffffff0u, 1}});
    // Waiting until nothing is left unacknowledged makes sure that the bad entries have been
    // handled too, not only the good ones.
    ASSERT_TRUE(run_until([&] { return server.unacked() == 0; }, 200));
    bike *b1 = rider_slot_table[1].bike, *b2 = rider_slot_table[2].bike;
    ASSERT_TRUE(b1 && b2);
    // Gate index 2 means that three gates are passed, even though only that one was reported. The
    // time of gate 1 is unknown and reads as -1.
    EXPECT_EQ(race_gates_passed(b1), 3);
    EXPECT_EQ(race_gate_tick(b1, 2), 300);
    EXPECT_EQ(race_gate_tick(b1, 1), -1);
    // The tick array grows with the gate index, so a small count shows that the huge index was not
    // stored.
    EXPECT_LT(b1->gate_ticks.count, 100);
    EXPECT_EQ(race_gates_passed(b2), 1);
    EXPECT_EQ(race_gates_passed(rider_slot_table[0].bike), 0);  // the own slot is not touched
    ASSERT_GE(race_state.live_count, 3);
    // The rider with more gates passed leads: slot 1 has three and slot 2 has one.
    EXPECT_EQ(race_state.live_standings[0].slot, 1);
    EXPECT_EQ(race_state.live_standings[1].slot, 2);
}

TEST_F(session, RaceSlotOutOfRangeMeansWatching) {
    rvtest::race_server_options o;
    o.race_slot = 99999;
    connect(o);
    ASSERT_TRUE(run_until([] { return net_client.state == NET_RACING; }));
    // 160 is the same slot that a server gives to a spectator.
    EXPECT_EQ(net_client.race_slot, 160);
}

TEST_F(session, UnknownTrackEndsTheAttemptWithLeaving) {
    rvtest::race_server_options o;
    // The name climbs out of the tracks folder. It is treated like a track that is not installed,
    // and the client leaves.
    o.track = "hill../../etc";
    connect(o);
    ASSERT_TRUE(run_until([] { return net_client.state == NET_LEAVING; }));
    EXPECT_EQ(vtest::console_count("Can't find track 'hill../../etc'"), 1);
}

TEST_F(session, ModifiedTrackIsRefusedAfterTheRaceStart) {
    // The server's track differs from the installed one in one digest bit.
    rvtest::race_server_options o;
    track_digest(o.track, o.track_hash);
    // The digest has 20 bytes, so this flips the lowest bit of the last one; a comparison that
    // stopped early would miss it.
    o.track_hash[19] ^= 1;
    connect(o, false);
    ASSERT_TRUE(run_until([] { return net_client.state == NET_LEAVING; }));
    EXPECT_EQ(vtest::console_count("Client track modified - does not match server's track (rabbithill)"), 1);
    // The leave goes out at once, in place of the ready datagram.
    EXPECT_EQ(server.count_of(MSG_READY), 0);
    // The leave must be the last thing the server received, so nothing was sent after the refusal.
    EXPECT_EQ(server.types().back(), MSG_LEAVE);
}

TEST_F(session, ATrackChangedOnDiskIsRefusedByTheServersDigest) {
    // The server knows the shipped track; the player's copy in the home
    // folder has one more blank line in its timing gates.
    rvtest::race_server_options o;
    // The digest has to be taken before the changed copy is written, as it stands for the server's
    // track.
    track_digest(o.track, o.track_hash);
    // The track is unloaded so that the client reads it from disk again and meets the changed
    // copy.
    track_unload();
    std::string gates = rvtest::read_file(rvtest::data_dir() + "rabbithill/timing_gates");
    ASSERT_FALSE(gates.empty());
    ASSERT_TRUE(rvtest::write_file(home.path + "Rutvane/rabbithill/timing_gates", gates + "\n"));
    connect(o, false);
    ASSERT_TRUE(run_until([] { return net_client.state == NET_LEAVING; }));
    EXPECT_EQ(vtest::console_count("Client track modified - does not match server's track (rabbithill)"), 1);
    // The difference must show in the digest of the track that was really loaded, not only in the
    // message.
    EXPECT_NE(std::memcmp(loaded_track.track_hash, o.track_hash, 20), 0);
}

TEST_F(session, TheServersDigestOfTheInstalledTrackIsAccepted) {
    rvtest::race_server_options o;
    connect(o);
    ASSERT_TRUE(reach_racing());
    uint8_t digest[20];
    track_digest(o.track, digest);
    // The digest the client keeps from the server equals the one computed from the installed
    // files, which is why no mismatch is printed.
    EXPECT_EQ(std::memcmp(net_client.server_track_hash, digest, 20), 0);
    EXPECT_EQ(vtest::console_count("Client track modified"), 0);
}

TEST_F(session, OtherVersionLeaves) {
    rvtest::race_server_options o;
    // The server announces another protocol version, and the client answers by leaving rather than
    // by going on with its info.
    o.version = 5;
    connect(o);
    ASSERT_TRUE(run_until([] { return net_client.state == NET_LEAVING; }));
    EXPECT_EQ(vtest::console_count("Server version does not match client version"), 1);
}

TEST_F(session, AFullServerIsGivenUpOnAndLeaveStopsWithoutAnAnswer) {
    rvtest::race_server_options o;
    o.full = true;
    connect(o);
    tick();
    // The client keeps trying for a while, so the limit is 40 seconds of ticks. At least 25
    // refusals must be seen before it gives up.
    ASSERT_TRUE(run_until([] { return !net_online(); }, 128 * 40));
    EXPECT_GE(vtest::console_count("Server is full"), 25);
    EXPECT_EQ(vtest::console_count("Server is still full - giving up"), 1);
    EXPECT_EQ(net_client.connect_target, nullptr);

    // Leaving to a server that has gone quiet ends after a bounded time.
    server.close();
    rvtest::race_server quiet;
    rvtest::race_server_options q;
    q.silent = true;
    ASSERT_TRUE(quiet.open(q));
    // connect_target is only a pointer, so the address is written to a buffer that stays in place
    // while the client uses it.
    std::snprintf(target, sizeof target, "127.0.0.1:%d", quiet.port);
    net_client.connect_target = target;
    tick();
    ASSERT_TRUE(net_online());
    net_client.state = NET_LEAVING;  // as the Multiplayer page's Disconnect does
    int ticks = 0;
    // The loop moves the clock, the client and the second server by hand. The limit of 30 seconds
    // ends it if the client never gives up.
    while (net_online() && ticks < 128 * 30) {
        game_clock += sim_dt;
        net_update();
        quiet.step();
        ticks++;
    }
    EXPECT_FALSE(net_online());
    EXPECT_NEAR(ticks / 128.0, NET_LEAVE_GIVE_UP_SECONDS, 0.1);
    // The leave is repeated while no answer comes, in case one is lost on the way.
    EXPECT_GE(quiet.count_of(MSG_LEAVE), 9);
    EXPECT_EQ(vtest::console_count("No answer from server - disconnected"), 1);
}

namespace {
// The lowest possible draw: under any loss above zero it would be the first to be dropped.
int always_zero() { return 0; }
// Runs through 0 to 32767 and starts again, so any 32768 draws in a row contain each value exactly
// once, wherever the counter stands.
int counter_draw() {
    static int n = 0;
    return n++ & 0x7fff;
}
}  // namespace

TEST_F(session, FakeLossDropsByTheDrawAndFakeLagHoldsDatagrams) {
    // Of every 32768 draws, 100 % loss lets through the 68 at or above 32700.
    net_set_random(counter_draw);
    rvtest::race_server_options o;
    o.silent = true;
    connect(o);
    net_client.fake_loss = 100;
    tick();  // hello out
    // With 10 expected next, the message numbered 1 sent below is an old one. Each copy that gets
    // through yields one acknowledgment and nothing else, so the acknowledgments count the
    // datagrams.
    net_client.next_in = 10;
    int passed = 0;
    // One full cycle of the counter: the draws 32700 to 32767 let a datagram through, which makes
    // 68.
    for (int i = 0; i < 32768; i++) {
        std::vector<uint8_t> d = reliable(1, RELIABLE_CHAT, "x");  // a repeat: acknowledged, not acted on
        server.options.silent = false;
        server.send_raw(d, false);
        server.options.silent = true;
        game_clock += sim_dt;
        net_receive();
        server.step();
    }
    // A few more steps without new datagrams let the last acknowledgments reach the server before
    // they are counted.
    for (int i = 0; i < 4; i++) {
        game_clock += sim_dt;
        net_receive();
        server.step();
    }
    passed = server.count_of(MSG_ACK);
    EXPECT_EQ(passed, 68);

    // Lag: delivered in the first step more than 0.25 s after arrival.
    net_set_random(always_zero);
    net_client.fake_loss = 0;
    net_client.fake_lag = 0.25;
    // What the loss test may have left in the simulated network is removed, so that only the one
    // datagram below is timed.
    net_fake_network_clear();
    server.options.silent = false;
    int acks = server.count_of(MSG_ACK);
    server.send_raw(reliable(1, RELIABLE_CHAT, "x"), false);
    server.options.silent = true;
    // The client can first see the datagram in the next step, so the lag is counted from that
    // step's clock and not from now.
    double arrival = game_clock + sim_dt;
    double delivered = -1;
    for (int i = 0; i < 100 && delivered < 0; i++) {
        tick(false);
        if (server.count_of(MSG_ACK) > acks) delivered = game_clock;
    }
    ASSERT_GT(delivered, 0);
    // The delay must be more than the lag but no more than one step beyond it. At 1/128 s a step,
    // 0.25 s is 32 steps, so the datagram is due in the 33rd; the 1e-9 only covers rounding.
    EXPECT_GT(delivered - arrival, 0.25);
    EXPECT_LE(delivered - arrival, 0.25 + sim_dt + 1e-9);
}
