// The race protocol's bytes: every client datagram's size and layout, the
// password proof, the payload cut, and the readers' length checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/protocol.h"

namespace {
// Copies n bytes into a vector so that one check compares, and on a mismatch prints, a whole run
// of packet bytes; p must have n readable bytes.
std::vector<uint8_t> v(const uint8_t *p, int n) { return std::vector<uint8_t>(p, p + n); }
}  // namespace

TEST(Protocol, PasswordProofIsTheDigestsFirstFourBytesBigEndian) {
    // The digest input is the standard test string whose digest begins
    // 12 a0 53 38; the client id supplies its last four bytes "nopq".
    uint32_t proof = password_proof("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnop", 0x71706f6eu);
    // 41 bytes is the size with an empty identity, which leaves no place for a closing zero.
    uint8_t out[41];
    int n = msg_client_info_build(out, 0, 0x71706f6eu, proof, "", 0);
    ASSERT_EQ(n, 41);
    // The proof is 0x12a05338, with the first digest byte highest. The packet stores integers low
    // byte first, so the digest bytes appear reversed.
    EXPECT_EQ(v(out + 9, 4), (std::vector<uint8_t>{0x38, 0x53, 0xa0, 0x12}));
}

TEST(Protocol, ClientDatagramsHaveTheirSizesAndBytes) {
    uint8_t b[600];
    EXPECT_EQ(msg_hello_build(b, 1), 13);
    EXPECT_EQ(v(b, 13), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    msg_hello_build(b, 0);
    EXPECT_EQ(v(b, 13), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));

    std::string identity(60, 'i');
    // The filler makes a reserved byte that the builder skipped show up as 0xee instead of passing
    // as zero.
    std::memset(b, 0xee, sizeof b);
    ASSERT_EQ(msg_client_info_build(b, 3, 0x01020304, 0xa1b2c3d4, identity.data(), 60), 101);
    EXPECT_EQ(v(b, 13), (std::vector<uint8_t>{3, 3, 0, 0, 0, 4, 3, 2, 1, 0xd4, 0xc3, 0xb2, 0xa1}));
    EXPECT_EQ(v(b + 13, 28), std::vector<uint8_t>(28, 0));  // reserved bytes are zero
    EXPECT_EQ(std::string((char *)b + 41, 60), identity);

    const struct {
        int type;
        uint8_t first;
    } thirteen[] = {
        {MSG_TRACK_ACK, 5}, {MSG_READY, 9}, {MSG_RESTART_REQUEST, 13}, {MSG_RESTART_ACK, 14}, {MSG_ACK, 18}};
    // These types share one layout: the type byte, then three 32-bit values low byte first, 1 + 3
    // * 4 = 13 bytes.
    for (const auto &c : thirteen) {
        ASSERT_EQ(msg_slot_value_build(b, c.type, 160, 7, 0x11223344), 13);
        EXPECT_EQ(v(b, 13), (std::vector<uint8_t>{c.first, 160, 0, 0, 0, 7, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}));
    }
    ASSERT_EQ(msg_bike_ack_build(b, 2, 7, 9, 160), 17);
    EXPECT_EQ(v(b, 17), (std::vector<uint8_t>{7, 2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 160, 0, 0, 0}));
    ASSERT_EQ(msg_leave_build(b, 2, 7), 9);
    EXPECT_EQ(v(b, 9), (std::vector<uint8_t>{15, 2, 0, 0, 0, 7, 0, 0, 0}));

    uint8_t state[39];
    // Distinct values reveal a shifted or dropped byte in the copy behind the 21-byte header.
    for (int i = 0; i < 39; i++) state[i] = (uint8_t)(i + 1);
    ASSERT_EQ(msg_state_build(b, 2, 7, 9, 1000, 996, state), 60);
    EXPECT_EQ(v(b, 21), (std::vector<uint8_t>{11, 2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 0xe8, 3, 0, 0, 0xe4, 3, 0, 0}));
    EXPECT_EQ(v(b + 21, 39), v(state, 39));
}

TEST(Protocol, ReliablePayloadIsCutTo466Bytes) {
    uint8_t b[RELIABLE_MAX_PACKET];
    std::string chat(500, 'c');
    // 14 header bytes and 466 of the 500 make 480. The header carries no payload length.
    ASSERT_EQ(msg_reliable_build(b, 1, 2, 3, RELIABLE_CHAT, chat.data(), 500), 480);
    EXPECT_EQ(v(b, 14), (std::vector<uint8_t>{17, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 19}));
    EXPECT_EQ(msg_reliable_build(b, 1, 2, 3, RELIABLE_CHAT, "hi", 2), 16);
    uint8_t g[12];
    gate_times_build(g, 5, -1, -1);
    EXPECT_EQ(v(g, 12), (std::vector<uint8_t>{5, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
}

TEST(Protocol, ReadersRefuseDatagramsShorterThanTheirType) {
    uint8_t d[200] = {};
    const struct {
        int type, minimum;
    } minima[] = {{1, 1},  {2, 13}, {4, 37}, {6, 9},  {8, 9},  {10, 13}, {11, 17}, {13, 5}, {14, 5},
                  {15, 1}, {16, 1}, {17, 6}, {18, 5}, {0, -1}, {3, -1},  {12, -1}, {19, -1}};
    // -1 marks a type that is not accepted from a server, such as 0 and 3, which the client builds
    // itself.
    for (const auto &m : minima) EXPECT_EQ(server_datagram_minimum(m.type), m.minimum) << m.type;

    hello_reply_msg h;
    EXPECT_FALSE(msg_hello_reply_read(d, 12, &h));
    track_info_msg t;
    EXPECT_FALSE(msg_track_info_read(d, 36, &t));
    ASSERT_TRUE(msg_track_info_read(d, 40, &t));
    // The name length comes from the datagram's size: 40 bytes less the fixed 37.
    EXPECT_EQ(t.name_length, 3);

    // A states datagram with n = 2 is 111 bytes; record 2 is not there.
    d[0] = MSG_STATES;
    // The count of 3 is reported as sent, so the record reader must check each index against the
    // length. Records of 47 bytes follow a 17-byte header: record 1 ends at 17 + 2 * 47 = 111,
    // while record 2 would end at 158, inside d but past the given length.
    put_u32(d + 13, 3);
    time_msg tm;
    ASSERT_TRUE(msg_time_read(d, 111, &tm));
    EXPECT_EQ(tm.count, 3u);
    state_record_msg r;
    d[17] = 0x9f;
    d[18] = 0x00;
    d[19] = 0x34;
    d[20] = 0x12;
    EXPECT_TRUE(msg_state_record_read(d, 111, 0, &r));
    EXPECT_EQ(r.slot, 0x9f);
    EXPECT_EQ(r.ping, 0x1234);
    EXPECT_TRUE(msg_state_record_read(d, 111, 1, &r));
    EXPECT_FALSE(msg_state_record_read(d, 110, 1, &r));
    EXPECT_FALSE(msg_state_record_read(d, 111, 2, &r));

    // Gate times: only the records the payload holds.
    uint8_t p[8 + 24] = {};
    put_u32(p, 4);
    // The claimed count is the largest 32-bit value, yet the payload limits the result to (32 - 8)
    // / 12 = 2. Fewer than the 8 header bytes give -1, and record 1 needs all 32 bytes.
    put_u32(p + 4, 0xffffffffu);
    uint32_t race;
    EXPECT_EQ(gate_times_count(p, 8 + 24, &race), 2);
    EXPECT_EQ(race, 4u);
    EXPECT_EQ(gate_times_count(p, 7, &race), -1);
    gate_time_record g;
    EXPECT_FALSE(gate_times_record(p, 8 + 23, 1, &g));
}
