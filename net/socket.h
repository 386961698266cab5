// The UDP socket layer of the race client: one non-blocking IPv4 datagram
// socket, "host[:port]" lookup, single-datagram send and receive, and the
// symbolic name of the last socket error.
#pragma once

#include <cstdint>

enum { NET_ADDRESS_BYTES = 32, NET_IPV4_ADDRESS_LENGTH = 16, NET_HOST_BYTES = 1024 };

// A datagram peer: the length of the socket address (16 for IPv4) and the
// storage that holds it (family, port in network order, 4-byte address).
struct net_address {
    int32_t length;
    uint8_t storage[NET_ADDRESS_BYTES];
};

// The name of the last socket error, null when the last call had none
// ("would block" and "interrupted" are no error). Each call clears it.
extern const char *net_last_error;

// Splits "host[:port]": when the text after the last colon reads as a decimal
// number the host is the text before it and the port that number's low 16
// bits; otherwise the whole text is the host and the port the default.
// 0 when the host does not fit in host_size bytes.
[[nodiscard]] int net_split_address(const char *text, int default_port, char *host, int host_size, int *port);
// 1 with the address filled (first IPv4 answer of the lookup), 0 on failure.
[[nodiscard]] int net_resolve(net_address *address, const char *text, int default_port);
// A loopback IPv4 address with the given port.
void net_loopback_address(net_address *address, int port);
// The port of an IPv4 address (host order).
int net_address_port(const net_address *address);
// 1 when both hold the same IPv4 address and port.
int net_address_same(const net_address *a, const net_address *b);

// Non-blocking IPv4 UDP socket, or -1 on failure.
[[nodiscard]] int udp_open();
// Bytes sent, or -1.
int udp_send(int socket, const void *bytes, int length, const net_address *address);
// Bytes received with the sender filled in, or -1 when nothing is waiting or
// on error (then net_last_error says which).
int udp_recv(int socket, void *buffer, int size, net_address *sender);
// The same, but the result is the datagram's whole length: over size when
// only its first size bytes fitted in the buffer (the rest is lost).
int udp_recv_whole_length(int socket, void *buffer, int size, net_address *sender);
void udp_close(int socket);
// Sets net_last_error from errno.
void net_record_error();
// The symbolic name of one errno value; null for "would block" and
// "interrupted"; a decimal text (in a static buffer) for an unnamed code.
const char *net_error_name(int code);
// At program exit.
void net_shutdown();
