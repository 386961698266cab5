// The socket layer: "host[:port]" splitting and lookup, loopback send and
// receive with the sender's address, the empty receive, and error names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "net/socket.h"

TEST(NetAddress, PortComesAfterTheLastColonAndKeepsItsLow16Bits) {
    const struct {
        const char *text;
        const char *host;
        int port;
    } cases[] = {
        {"race.example", "race.example", 19800},
        {"race.example:20000", "race.example", 20000},
        {"a:b:70000", "a:b", 4464},
        {"race.example:abc", "race.example:abc", 19800},  // not a port: all of it is the host
        {"127.0.0.1:0", "127.0.0.1", 0},
        {"host:", "host:", 19800},
        {":5", "", 5},
    };
    for (const auto &c : cases) {
        char host[64];
        int port = -1;
        ASSERT_TRUE(net_split_address(c.text, 19800, host, sizeof host, &port)) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    char small[4];
    int port;
    EXPECT_FALSE(net_split_address("longhost:1", 19800, small, sizeof small, &port));
}

TEST(NetAddress, ResolvesLoopbackWithItsPortAndFailsOnABadPortText) {
    net_address a;
    ASSERT_TRUE(net_resolve(&a, "127.0.0.1:20000", 19800));
    EXPECT_EQ(a.length, 16);
    EXPECT_EQ(net_address_port(&a), 20000);
    ASSERT_TRUE(net_resolve(&a, "localhost", 19800));
    EXPECT_EQ(net_address_port(&a), 19800);
    net_address loop;
    net_loopback_address(&loop, 19800);
    EXPECT_TRUE(net_address_same(&a, &loop));
    // A colon and letters: the whole text is looked up as a host, which fails.
    EXPECT_FALSE(net_resolve(&a, "localhost:abc", 19800));
    EXPECT_NE(net_last_error, nullptr);
    EXPECT_FALSE(net_resolve(&a, "no such host .invalid", 19800));
}

TEST(NetSocket, LoopbackDatagramArrivesWithTheSendersPortAndAnEmptyReceiveIsNoError) {
    int a = udp_open(), b = udp_open();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // Give b a port by sending once from it, then learn it from a's side.
    net_address to_a, from;
    uint8_t buffer[64];
    EXPECT_EQ(udp_recv(a, buffer, sizeof buffer, &from), -1);
    EXPECT_EQ(net_last_error, nullptr);  // would block: no error

    // Bind a by sending to a throwaway loopback port; find its port by
    // getsockname through a reply from b.
    net_loopback_address(&to_a, 9);
    ASSERT_EQ(udp_send(a, "x", 1, &to_a), 1);
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    ASSERT_EQ(getsockname(a, (sockaddr *)&ss, &len), 0);
    int port_a = ntohs(((sockaddr_in *)&ss)->sin_port);
    net_loopback_address(&to_a, port_a);
    ASSERT_EQ(udp_send(b, "hello", 5, &to_a), 5);
    EXPECT_EQ(net_last_error, nullptr);
    len = sizeof ss;
    ASSERT_EQ(getsockname(b, (sockaddr *)&ss, &len), 0);
    int port_b = ntohs(((sockaddr_in *)&ss)->sin_port);

    // Waited for as long as it takes to arrive (a minute guards against
    // none), not for a count of tries that a loaded machine can outrun.
    pollfd readable = {a, POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 60000), 1);
    int got = udp_recv(a, buffer, sizeof buffer, &from);
    ASSERT_EQ(got, 5);
    EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
    EXPECT_EQ(from.length, 16);
    EXPECT_EQ(net_address_port(&from), port_b);
    EXPECT_EQ(udp_recv(a, buffer, sizeof buffer, &from), -1);
    EXPECT_EQ(net_last_error, nullptr);
    udp_close(a);
    udp_close(b);
    // A closed socket's error has its name.
    EXPECT_EQ(udp_send(a, "x", 1, &to_a), -1);
    EXPECT_STREQ(net_last_error, "WSAEBADF");
}

TEST(NetSocket, ErrorNamesFollowTheSocketErrorConstants) {
    EXPECT_EQ(net_error_name(EAGAIN), nullptr);
    EXPECT_EQ(net_error_name(EWOULDBLOCK), nullptr);
    EXPECT_EQ(net_error_name(EINTR), nullptr);
    EXPECT_STREQ(net_error_name(ECONNRESET), "WSAECONNRESET");
    EXPECT_STREQ(net_error_name(EMSGSIZE), "WSAEMSGSIZE");
    EXPECT_STREQ(net_error_name(ECONNREFUSED), "WSAECONNREFUSED");
    EXPECT_STREQ(net_error_name(EHOSTUNREACH), "WSAEHOSTUNREACH");
    EXPECT_STREQ(net_error_name(EPERM), "1");
}
