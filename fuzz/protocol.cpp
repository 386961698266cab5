// Fuzzes the readers of the server's datagrams: the input is one datagram,
// read by the reader of its type (states with every record it claims,
// reliable messages with the gate times they may carry), in a buffer of
// exactly its length.
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz.h"
#include "net/protocol.h"

const char *const fuzz_seeds[] = {nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > NET_MAX_DATAGRAM) return 0;
    std::vector<uint8_t> copy(data, data + size);
    const uint8_t *d = copy.data();
    int n = (int)size;
    int minimum = server_datagram_minimum(d[0]);
    if (minimum < 0 || n < minimum) return 0;
    switch (d[0]) {
    case MSG_HELLO_REPLY: {
        hello_reply_msg m;
        if (!msg_hello_reply_read(d, n, &m)) __builtin_trap();
        break;
    }
    case MSG_TRACK_INFO: {
        track_info_msg m;
        if (!msg_track_info_read(d, n, &m)) __builtin_trap();
        if (m.name_length < 0 || m.name + m.name_length != (const char *)d + n) __builtin_trap();
        break;
    }
    case MSG_RIDER_INFO:
    case MSG_RACE_START: {
        rider_msg m;
        if (!msg_rider_read(d, n, &m)) __builtin_trap();
        if (m.identity_length < 0 || m.identity + m.identity_length != (const char *)d + n) __builtin_trap();
        break;
    }
    case MSG_TIME_SYNC:
    case MSG_STATES: {
        time_msg t;
        if (!msg_time_read(d, n, &t)) __builtin_trap();
        uint8_t sum = 0;
        for (uint32_t i = 0; i < t.count; i++) {
            state_record_msg r;
            if (!msg_state_record_read(d, n, (int)i, &r)) break;
            for (int k = 0; k < 39; k++) sum ^= r.state[k];
        }
        (void)sum;
        break;
    }
    case MSG_RELIABLE: {
        reliable_msg m;
        if (!msg_reliable_read(d, n, &m)) __builtin_trap();
        uint32_t race_id;
        int count = gate_times_count(m.payload, m.payload_length, &race_id);
        for (int i = 0; i < count; i++) {
            gate_time_record r;
            if (!gate_times_record(m.payload, m.payload_length, i, &r)) __builtin_trap();
        }
        break;
    }
    default: break;
    }
    return 0;
}
