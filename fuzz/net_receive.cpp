// Fuzzes the client's handling of server datagrams through net_receive: the
// input is a run of datagrams (each a 2-byte little-endian length, then its
// bytes) sent one at a time from a loopback socket standing in for the
// server, over the race world of the sample track, from the state a client
// is in when it has just said hello.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "core/util.h"
#include "fuzz/support/fuzz.h"
#include "net/net.h"
#include "net/socket.h"
#include "race/race.h"

const char *const fuzz_seeds[] = {nullptr};

// A non-blocking UDP socket bound to an unused loopback port; -1 on failure.
static int bound_socket(net_address *address) {
    int s = udp_open();
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(s, (const sockaddr *)&a, sizeof a) != 0 || getsockname(s, (sockaddr *)&a, &length) != 0) {
        udp_close(s);
        return -1;
    }
    net_loopback_address(address, ntohs(a.sin_port));
    return s;
}

static int server_socket = -1;
static net_address server_address;

void fuzz_prepare() {
    fuzz_race_prepare();
    server_socket = bound_socket(&server_address);
    game_clock = 100.0;
}

// Drops what the client sent back (acknowledgements).
static void drain_server() {
    uint8_t buffer[2048];
    net_address from;
    while (udp_recv(server_socket, buffer, sizeof buffer, &from) >= 0) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare() || server_socket < 0) return 0;
    net_reset();
    net_address client_address;
    net_client.socket = bound_socket(&client_address);
    if (net_client.socket < 0) return 0;
    net_client.server_address = server_address;
    net_client.state = NET_CONTACTING;
    size_t at = 0;
    while (at + 2 <= size && net_client.socket != -1) {
        // Lengths up to 1100, so that datagrams too long to take come too.
        size_t length = (size_t)(data[at] | data[at + 1] << 8) % 1101;
        at += 2;
        if (length > size - at) length = size - at;
        if (udp_send(server_socket, data + at, (int)length, &client_address) != (int)length) break;
        at += length;
        net_receive();
        drain_server();
    }
    net_reset();
    drain_server();
    race_free_riders();
    net_clear_race_tables();
    fuzz_quiet();
    return 0;
}
