// The UDP socket layer over POSIX sockets: address parsing and lookup, one
// non-blocking IPv4 datagram socket, send, receive and the error names.
// Errors carry the names the race client has always printed ("WSAECONNRESET"
// and the like), so its messages read the same on every system.
#include "net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Points at a string literal or at net_error_name's static buffer, so nobody frees it, and a
// numeric text can change under a kept pointer.
const char *net_last_error;

namespace {

int sockets_started;  // set by the first lookup or open, cleared at exit

void start_sockets() { sockets_started = 1; }

struct error_name {
    int code;
    const char *name;
};

// Searched from the top by net_error_name. EMFILE and ENFILE share one name, so the name does not
// always lead back to a single code.
const error_name errno_names[] = {
    {EBADF, "WSAEBADF"},
    {EACCES, "WSAEACCES"},
    {EFAULT, "WSAEFAULT"},
    {EINVAL, "WSAEINVAL"},
    {EMFILE, "WSAEMFILE"},
    {ENFILE, "WSAEMFILE"},
    {ENOMEM, "WSA_NOT_ENOUGH_MEMORY"},
    {EINPROGRESS, "WSAEINPROGRESS"},
    {EALREADY, "WSAEALREADY"},
    {ENOTSOCK, "WSAENOTSOCK"},
    {EDESTADDRREQ, "WSAEDESTADDRREQ"},
    {EMSGSIZE, "WSAEMSGSIZE"},
    {EPROTOTYPE, "WSAEPROTOTYPE"},
    {ENOPROTOOPT, "WSAENOPROTOOPT"},
    {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
    {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {EOPNOTSUPP, "WSAEOPNOTSUPP"},
    {EPFNOSUPPORT, "WSAEPFNOSUPPORT"},
    {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {EADDRINUSE, "WSAEADDRINUSE"},
    {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
    {ENETDOWN, "WSAENETDOWN"},
    {ENETUNREACH, "WSAENETUNREACH"},
    {ENETRESET, "WSAENETRESET"},
    {ECONNABORTED, "WSAECONNABORTED"},
    {ECONNRESET, "WSAECONNRESET"},
    {ENOBUFS, "WSAENOBUFS"},
    {EISCONN, "WSAEISCONN"},
    {ENOTCONN, "WSAENOTCONN"},
    {ESHUTDOWN, "WSAESHUTDOWN"},
    {ETOOMANYREFS, "WSAETOOMANYREFS"},
    {ETIMEDOUT, "WSAETIMEDOUT"},
    {ECONNREFUSED, "WSAECONNREFUSED"},
    {ELOOP, "WSAELOOP"},
    {ENAMETOOLONG, "WSAENAMETOOLONG"},
    {EHOSTDOWN, "WSAEHOSTDOWN"},
    {EHOSTUNREACH, "WSAEHOSTUNREACH"},
    {ENOTEMPTY, "WSAENOTEMPTY"},
    {EUSERS, "WSAEUSERS"},
    {EDQUOT, "WSAEDQUOT"},
    {ESTALE, "WSAESTALE"},
    {EREMOTE, "WSAEREMOTE"},
};

// The host-lookup failures under the names of the lookup codes.
const char *lookup_error_name(int code) {
    switch (code) {
    case EAI_NONAME: return "WSAHOST_NOT_FOUND";
    case EAI_AGAIN: return "WSATRY_AGAIN";
    case EAI_FAIL: return "WSANO_RECOVERY";
#ifdef EAI_NODATA
    case EAI_NODATA: return "WSANO_DATA";
#endif
    case EAI_MEMORY: return "WSA_NOT_ENOUGH_MEMORY";
    // Here the real reason is in errno, so it has to be read before another call can change it.
    // The name may be null, as for an interrupted call.
    case EAI_SYSTEM: return net_error_name(errno);
    default: return "WSANO_RECOVERY";
    }
}

}  // namespace

const char *net_error_name(int code) {
    // Both codes are tested because POSIX lets them differ, though on Linux they are equal. Null
    // makes net_last_error read as "no error".
    if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) return nullptr;
    for (const error_name &e : errno_names)
        if (e.code == code) return e.name;
    // Shared by every unnamed code, so the next one overwrites the text. Sixteen bytes hold any
    // 32-bit number with its sign and terminator.
    static char number[16];
    std::snprintf(number, sizeof number, "%d", code);
    return number;
}

// Must come straight after the failed call, before anything else can change errno.
void net_record_error() { net_last_error = net_error_name(errno); }

int net_split_address(const char *text, int default_port, char *host, int host_size, int *port) {
    size_t length = std::strlen(text);
    const char *colon = std::strrchr(text, ':');
    *port = default_port;
    if (colon) {
        int number;
        // Only leading digits are needed, so "host:80x" gives port 80, while "host:abc" stays a
        // host name whole. Masking wraps large numbers: 65537 becomes port 1.
        if (std::sscanf(colon + 1, "%d", &number) == 1) {
            length = (size_t)(colon - text);
            *port = (int)((unsigned)number & 0xffffu);
        }
    }
    // The extra byte is for the terminator. On failure the port has already been set but the host
    // is not written.
    if (length + 1 > (size_t)host_size) return 0;
    std::memcpy(host, text, length);
    host[length] = 0;
    return 1;
}

int net_resolve(net_address *address, const char *text, int default_port) {
    start_sockets();
    net_last_error = nullptr;
    std::memset(address, 0, sizeof *address);
    address->length = NET_IPV4_ADDRESS_LENGTH;
    char host[NET_HOST_BYTES];
    int port;
    // A null or overlong text fails with net_last_error still null, since no lookup took place;
    // callers must go by the result.
    if (!text || !net_split_address(text, default_port, host, sizeof host, &port)) return 0;
    addrinfo hints{};
    // IPv4 only, which the sockaddr_in copy below and the fixed address length rely on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    int result = getaddrinfo(host, nullptr, &hints, &found);
    if (result != 0 || !found) {
        net_last_error = lookup_error_name(result);
        return 0;
    }
    sockaddr_in in{};
    std::memcpy(&in, found->ai_addr, sizeof in);
    freeaddrinfo(found);
    in.sin_family = AF_INET;
    // The lookup was given no service, so the port has to be filled in here, in network order.
    in.sin_port = htons((uint16_t)port);
    std::memcpy(address->storage, &in, sizeof in);
    return 1;
}

void net_loopback_address(net_address *address, int port) {
    std::memset(address, 0, sizeof *address);
    address->length = NET_IPV4_ADDRESS_LENGTH;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons((uint16_t)port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(address->storage, &in, sizeof in);
}

int net_address_port(const net_address *address) {
    sockaddr_in in;
    std::memcpy(&in, address->storage, sizeof in);
    return ntohs(in.sin_port);
}

// Compares the fields rather than the raw storage, so the padding in the socket address and the
// stored length play no part.
int net_address_same(const net_address *a, const net_address *b) {
    sockaddr_in x, y;
    std::memcpy(&x, a->storage, sizeof x);
    std::memcpy(&y, b->storage, sizeof y);
    return x.sin_family == y.sin_family && x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
}

int udp_open() {
    start_sockets();
    net_last_error = nullptr;
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        net_record_error();
        return -1;
    }
    int flags = fcntl(s, F_GETFL, 0);
    // The flags are read first and O_NONBLOCK added to them, so those already set survive.
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        // Recorded before the close, which could overwrite errno.
        net_record_error();
        ::close(s);
        return -1;
    }
    // Keeps the socket from passing to a program started by exec. The result is not checked, so a
    // failure here does not fail the open.
    fcntl(s, F_SETFD, FD_CLOEXEC);
    return s;
}

// A full send buffer also gives -1, but with net_last_error null, which tells it apart from a real
// error.
int udp_send(int socket, const void *bytes, int length, const net_address *address) {
    net_last_error = nullptr;
    ssize_t sent = ::sendto(socket, bytes, (size_t)length, MSG_NOSIGNAL, (const sockaddr *)address->storage,
                            (socklen_t)address->length);
    if (sent < 0) {
        net_record_error();
        return -1;
    }
    return (int)sent;
}

static int receive_datagram(int socket, void *buffer, int size, net_address *sender, int flags) {
    net_last_error = nullptr;
    std::memset(sender, 0, sizeof *sender);
    // Goes in as the room offered for the address and comes back as the length the system wrote.
    socklen_t length = NET_IPV4_ADDRESS_LENGTH;
    ssize_t got = ::recvfrom(socket, buffer, (size_t)size, flags, (sockaddr *)sender->storage, &length);
    if (got < 0) {
        // With nothing waiting the name stays null, so -1 with a null name ends a polling loop
        // without an error. A result of 0 is an empty datagram, not the end of the data.
        net_record_error();
        return -1;
    }
    sender->length = (int32_t)length;
    return (int)got;
}

int udp_recv(int socket, void *buffer, int size, net_address *sender) {
    return receive_datagram(socket, buffer, size, sender, 0);
}

int udp_recv_whole_length(int socket, void *buffer, int size, net_address *sender) {
    // On Linux MSG_TRUNC makes recvfrom return the full length: a 1500-byte datagram read into
    // 1024 bytes returns 1500. Callers must compare the result with size before using it as a
    // count of valid bytes, whereas udp_recv would return 1024.
    return receive_datagram(socket, buffer, size, sender, MSG_TRUNC);
}

void udp_close(int socket) {
    // The test lets the -1 of a failed udp_open be passed in.
    if (socket >= 0) ::close(socket);
}

void net_shutdown() { sockets_started = 0; }
