// The race protocol's datagrams as functions over byte buffers: the builders
// of what the client sends and the length-checked readers of what a server
// sends. Nothing here keeps state.
#include "net/protocol.h"

#include <cstring>

#include "core/rmd160.h"

// Built from shifts, so the pointer needs no alignment and the host's byte order does not matter:
// 01 02 00 00 gives 513. Each byte is widened to uint32_t first, because a byte of 0x80 or more
// shifted by 24 would not fit a signed int. Four bytes are read unchecked, so the readers below
// test the length before calling.
uint32_t get_u32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The inverse of get_u32: 513 is stored as 01 02 00 00. The fields after a type byte start at odd
// offsets, which storing byte by byte allows.
void put_u32(uint8_t *p, uint32_t value) {
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}

uint32_t password_proof(const char *password, uint32_t client_id) {
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, password, (uint32_t)std::strlen(password));
    uint8_t id[4];
    put_u32(id, client_id);
    rmd160_update(&ctx, id, 4);
    const uint8_t *d = rmd160_final(&ctx);
    // The first digest byte becomes the highest: 12 34 56 78 gives 0x12345678, which put_u32 later
    // sends as 78 56 34 12. The proof thus travels in the reverse of the digest's order.
    uint32_t proof = (uint32_t)d[0] << 24 | (uint32_t)d[1] << 16 | (uint32_t)d[2] << 8 | d[3];
    std::memset(&ctx, 0, sizeof ctx);
    return proof;
}

int msg_hello_build(uint8_t out[HELLO_BYTES], int has_password) {
    // The clear also supplies the zero word at offset 5, which no later line writes.
    std::memset(out, 0, HELLO_BYTES);
    out[0] = MSG_HELLO;
    put_u32(out + 1, has_password ? 1 : 0);
    put_u32(out + 9, 1);
    return HELLO_BYTES;
}

int msg_client_info_build(uint8_t *out, uint32_t slot, uint32_t client_id, uint32_t proof, const char *identity,
                          int identity_length) {
    // The fields end at offset 13, so this clear is what sets bytes 13 to 40 of the header to
    // zero.
    std::memset(out, 0, CLIENT_INFO_HEADER_BYTES);
    out[0] = MSG_CLIENT_INFO;
    put_u32(out + 1, slot);
    put_u32(out + 5, client_id);
    put_u32(out + 9, proof);
    // No length field is sent; the identity's size follows from the datagram's own. A length of
    // zero or less copies nothing and gives the bare 41 bytes, while 20 gives 61.
    if (identity_length > 0) std::memcpy(out + CLIENT_INFO_HEADER_BYTES, identity, (size_t)identity_length);
    return CLIENT_INFO_HEADER_BYTES + (identity_length > 0 ? identity_length : 0);
}

// Also the common head of the bike ack and the state datagram, which call this first and then
// write on from offset 13.
int msg_slot_value_build(uint8_t out[SLOT_VALUE_BYTES], int type, uint32_t slot, uint32_t client_id, uint32_t value) {
    out[0] = (uint8_t)type;
    put_u32(out + 1, slot);
    put_u32(out + 5, client_id);
    put_u32(out + 9, value);
    return SLOT_VALUE_BYTES;
}

int msg_bike_ack_build(uint8_t out[BIKE_ACK_BYTES], uint32_t slot, uint32_t client_id, uint32_t race_id,
                       uint32_t last_index) {
    msg_slot_value_build(out, MSG_BIKE_ACK, slot, client_id, race_id);
    put_u32(out + SLOT_VALUE_BYTES, last_index);
    return BIKE_ACK_BYTES;
}

// After the 13-byte head come the server tick at 13, the race tick at 17 and the packed state at
// 21. The static_assert in the header ties that last offset plus the state's size to the 60 bytes
// returned.
int msg_state_build(uint8_t out[STATE_DATAGRAM_BYTES], uint32_t slot, uint32_t client_id, uint32_t race_id,
                    uint32_t server_tick, uint32_t race_tick, const uint8_t state[PACKED_STATE_BYTES]) {
    msg_slot_value_build(out, MSG_STATE, slot, client_id, race_id);
    put_u32(out + STATE_SERVER_TICK_AT, server_tick);
    put_u32(out + STATE_RACE_TICK_AT, race_tick);
    std::memcpy(out + STATE_PACKED_AT, state, PACKED_STATE_BYTES);
    return STATE_DATAGRAM_BYTES;
}

int msg_leave_build(uint8_t out[LEAVE_BYTES], uint32_t slot, uint32_t client_id) {
    out[0] = MSG_LEAVE;
    put_u32(out + 1, slot);
    put_u32(out + 5, client_id);
    return LEAVE_BYTES;
}

int msg_reliable_build(uint8_t *out, uint32_t slot, uint32_t client_id, uint32_t sequence, int kind,
                       const void *payload, int payload_length) {
    if (payload_length < 0) payload_length = 0;
    // The excess is dropped without an error: a payload of 500 is sent as 466 and the result is
    // 480. A caller that must know of the cut compares the returned length.
    if (payload_length > RELIABLE_MAX_PAYLOAD) payload_length = RELIABLE_MAX_PAYLOAD;
    out[0] = MSG_RELIABLE;
    put_u32(out + 1, slot);
    put_u32(out + 5, client_id);
    put_u32(out + 9, sequence);
    out[13] = (uint8_t)kind;
    if (payload_length) std::memcpy(out + RELIABLE_HEADER_BYTES, payload, (size_t)payload_length);
    return RELIABLE_HEADER_BYTES + payload_length;
}

// Type numbers depend on direction: 11 is a state from the client but a states datagram from the
// server, so only types received belong here. The length is a lower bound for the fixed part; a
// states datagram with no records or an error with empty text still passes.
int server_datagram_minimum(int type) {
    switch (type) {
    case MSG_SERVER_FULL: return SERVER_TYPE_BYTES;
    case MSG_HELLO_REPLY: return HELLO_REPLY_BYTES;
    case MSG_TRACK_INFO: return TRACK_INFO_HEADER_BYTES;
    case MSG_RIDER_INFO: return RIDER_HEADER_BYTES;
    case MSG_RACE_START: return RIDER_HEADER_BYTES;
    case MSG_TIME_SYNC: return TIME_SYNC_BYTES;
    case MSG_STATES: return STATES_HEADER_BYTES;
    case MSG_SERVER_NUMBER: return SERVER_WORD_BYTES;
    case MSG_RACE_RESTART: return SERVER_WORD_BYTES;
    case MSG_DISCONNECTED: return SERVER_TYPE_BYTES;
    case MSG_ERROR_TEXT: return SERVER_TYPE_BYTES;
    case MSG_RELIABLE: return SERVER_RELIABLE_HEADER_BYTES;
    case MSG_ACK: return SERVER_WORD_BYTES;
    default: return -1;
    }
}

// Like most of the readers here it does not look at the type byte, so the caller must have chosen
// it by d[0]. On 0, out is left untouched.
int msg_hello_reply_read(const uint8_t *d, int length, hello_reply_msg *out) {
    if (length < HELLO_REPLY_BYTES) return 0;
    out->slot = get_u32(d + 1);
    out->client_id = get_u32(d + 5);
    out->version = get_u32(d + 9);
    return 1;
}

int msg_track_info_read(const uint8_t *d, int length, track_info_msg *out) {
    if (length < TRACK_INFO_HEADER_BYTES) return 0;
    out->race_id = get_u32(d + 1);
    out->time_limit = get_u32(d + 5);
    out->laps = get_u32(d + 9);
    out->start_delay = get_u32(d + 13);
    // Hash and name stay inside the datagram, so they hold only as long as its buffer is
    // unchanged. The name has no terminator and needs name_length: 45 bytes received give 45 - 37
    // = 8.
    out->hash = d + TRACK_INFO_HASH_AT;
    out->name = (const char *)d + TRACK_INFO_HEADER_BYTES;
    out->name_length = length - TRACK_INFO_HEADER_BYTES;
    return 1;
}

int msg_rider_read(const uint8_t *d, int length, rider_msg *out) {
    if (length < RIDER_HEADER_BYTES) return 0;
    out->race_id = get_u32(d + 1);
    out->slot = get_u32(d + 5);
    out->identity = (const char *)d + RIDER_HEADER_BYTES;
    out->identity_length = length - RIDER_HEADER_BYTES;
    return 1;
}

int msg_time_read(const uint8_t *d, int length, time_msg *out) {
    if (length < TIME_SYNC_BYTES) return 0;
    out->race_id = get_u32(d + 1);
    out->server_tick = get_u32(d + 5);
    out->echo = get_u32(d + 9);
    out->count = 0;
    // Both types share the first 13 bytes, but a states datagram needs 17. If it is shorter, 0 is
    // returned with the earlier fields already written, so out counts only after a 1.
    if (d[0] == MSG_STATES) {
        if (length < STATES_HEADER_BYTES) return 0;
        out->count = get_u32(d + TIME_SYNC_BYTES);
    }
    return 1;
}

int msg_state_record_read(const uint8_t *d, int length, int i, state_record_msg *out) {
    // Record i must fit whole: i = 1 needs 17 + 47 * 2 = 111 bytes. This check, not the sender's
    // count, limits what is read.
    if (i < 0 || (long)length < (long)STATES_HEADER_BYTES + (long)STATE_RECORD_BYTES * (i + 1)) return 0;
    const uint8_t *r = d + STATES_HEADER_BYTES + STATE_RECORD_BYTES * i;
    out->slot = r[0] | r[1] << 8;
    out->ping = r[2] | r[3] << 8;
    out->tick = get_u32(r + STATE_RECORD_TICK_AT);
    out->state = r + STATE_RECORD_STATE_AT;
    return 1;
}

int msg_reliable_read(const uint8_t *d, int length, reliable_msg *out) {
    if (length < SERVER_RELIABLE_HEADER_BYTES) return 0;
    // The server's header has no slot or client id, so the sequence sits at 1 here, not at 9 as in
    // msg_reliable_build.
    out->sequence = get_u32(d + 1);
    out->kind = d[SERVER_RELIABLE_KIND_AT];
    out->payload = d + SERVER_RELIABLE_HEADER_BYTES;
    out->payload_length = length - SERVER_RELIABLE_HEADER_BYTES;
    return 1;
}

int gate_times_count(const uint8_t *payload, int length, uint32_t *race_id) {
    if (length < GATE_TIMES_HEADER_BYTES) return -1;
    *race_id = get_u32(payload);
    uint32_t claimed = get_u32(payload + 4);
    // Only whole records count, and the smaller number wins: 35 bytes hold (35 - 8) / 12 = 2, so a
    // claim of 5 yields 2. A result of 0 is a valid empty list, unlike the -1 for a missing
    // header.
    uint32_t held = (uint32_t)(length - GATE_TIMES_HEADER_BYTES) / GATE_TIME_RECORD_BYTES;
    return (int)(claimed < held ? claimed : held);
}

int gate_times_record(const uint8_t *payload, int length, int i, gate_time_record *out) {
    if (i < 0 || (long)length < GATE_TIMES_HEADER_BYTES + (long)GATE_TIME_RECORD_BYTES * (i + 1)) return 0;
    const uint8_t *r = payload + GATE_TIMES_HEADER_BYTES + GATE_TIME_RECORD_BYTES * i;
    out->slot = get_u32(r);
    // The cast restores the sign, so ff ff ff ff reads as gate -1.
    out->gate = (int32_t)get_u32(r + 4);
    out->tick = get_u32(r + 8);
    return 1;
}

// Unlike the server's payload this one has no count or slot, so gate_times_record cannot read it
// back.
int gate_times_build(uint8_t out[GATE_TIME_SENT_BYTES], uint32_t race_id, int32_t gate, int32_t tick) {
    put_u32(out, race_id);
    put_u32(out + 4, (uint32_t)gate);
    put_u32(out + 8, (uint32_t)tick);
    return GATE_TIME_SENT_BYTES;
}
