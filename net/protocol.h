// The race protocol's datagrams: every client datagram built, and every
// server datagram read, as functions over byte buffers. Integers are 32-bit
// little-endian; texts carry no terminator and run to the datagram's end.
#pragma once

#include <cstdint>

#include "vehicle/packed_state.h"

enum {
    PROTOCOL_VERSION = 6,
    NET_NO_SLOT = 160,           // own slot before the hello reply, race slot of a spectator
    NET_MAX_DATAGRAM = 1023,     // the most the client reads of a server datagram
    RELIABLE_MAX_PAYLOAD = 466,  // client reliable payload
    RELIABLE_HEADER_BYTES = 14,
    RELIABLE_MAX_PACKET = RELIABLE_HEADER_BYTES + RELIABLE_MAX_PAYLOAD,
    CLIENT_INFO_HEADER_BYTES = 41,
    TRACK_HASH_BYTES = 20,
    FILE_PIECE_BYTES = 256,
    // Client datagrams of a fixed length.
    HELLO_BYTES = 13,                       // type, password flag, a zero word, a one word
    SLOT_VALUE_BYTES = 13,                  // type, own slot, client id, one value
    BIKE_ACK_BYTES = SLOT_VALUE_BYTES + 4,  // a slot-value datagram and the last rider index
    LEAVE_BYTES = 9,                        // type, own slot, client id
    // The buffer the four above are built in while connecting and leaving:
    // the largest of them.
    PERIODIC_DATAGRAM_MAX_BYTES = BIKE_ACK_BYTES,
    // The state datagram: a slot-value datagram (the race id its value), the
    // newest server tick heard, the own race tick, then the packed state.
    STATE_SERVER_TICK_AT = SLOT_VALUE_BYTES,
    STATE_RACE_TICK_AT = STATE_SERVER_TICK_AT + 4,
    STATE_PACKED_AT = STATE_RACE_TICK_AT + 4,
    STATE_DATAGRAM_BYTES = 60,
    // Server datagrams: the type, the fixed fields, then what runs to the end.
    SERVER_TYPE_BYTES = 1,    // server full, disconnected, an error text (its text follows)
    SERVER_WORD_BYTES = 5,    // type and one word: server number, race restart, ack
    HELLO_REPLY_BYTES = 13,   // type, own slot, client id, version
    TRACK_INFO_HASH_AT = 17,  // type, race id, time limit, laps, start delay, then the hash
    TRACK_INFO_HEADER_BYTES = TRACK_INFO_HASH_AT + TRACK_HASH_BYTES,  // then the track's name
    RIDER_HEADER_BYTES = 9,                     // rider info and race start: type, race id, slot, then the identity
    TIME_SYNC_BYTES = 13,                       // type, race id, server tick, echo
    STATES_HEADER_BYTES = TIME_SYNC_BYTES + 4,  // a time sync and the count of records
    // A states record: slot and ping (16 bits each), the tick, the packed state.
    STATE_RECORD_TICK_AT = 4,
    STATE_RECORD_STATE_AT = 8,
    STATE_RECORD_BYTES = 47,
    // A server's reliable datagram: type, sequence, kind, then the payload.
    SERVER_RELIABLE_KIND_AT = 5,
    SERVER_RELIABLE_HEADER_BYTES = 6,
    // A gate times payload: race id and count, then records of slot, gate, tick.
    GATE_TIMES_HEADER_BYTES = 8,
    GATE_TIME_RECORD_BYTES = 12,
    GATE_TIME_SENT_BYTES = 12,  // the client's: race id, last gate index, its tick
};

static_assert(HELLO_BYTES <= PERIODIC_DATAGRAM_MAX_BYTES && SLOT_VALUE_BYTES <= PERIODIC_DATAGRAM_MAX_BYTES &&
                  BIKE_ACK_BYTES <= PERIODIC_DATAGRAM_MAX_BYTES && LEAVE_BYTES <= PERIODIC_DATAGRAM_MAX_BYTES,
              "a periodic datagram does not fit the buffer they share");
static_assert((int)STATE_PACKED_AT + (int)PACKED_STATE_BYTES == (int)STATE_DATAGRAM_BYTES,
              "the state datagram's fields are not its size");
static_assert((int)STATE_RECORD_STATE_AT + (int)PACKED_STATE_BYTES == (int)STATE_RECORD_BYTES,
              "a states record's fields are not its size");

// Datagram types, client to server.
enum {
    MSG_HELLO = 0,
    MSG_CLIENT_INFO = 3,
    MSG_TRACK_ACK = 5,
    MSG_BIKE_ACK = 7,
    MSG_READY = 9,
    MSG_STATE = 11,
    MSG_RESTART_REQUEST = 13,
    MSG_RESTART_ACK = 14,
    MSG_LEAVE = 15,
    MSG_RELIABLE = 17,
    MSG_ACK = 18,
};
// Datagram types, server to client.
enum {
    MSG_SERVER_FULL = 1,
    MSG_HELLO_REPLY = 2,
    MSG_TRACK_INFO = 4,
    MSG_RIDER_INFO = 6,
    MSG_RACE_START = 8,
    MSG_TIME_SYNC = 10,
    MSG_STATES = 11,
    MSG_SERVER_NUMBER = 13,
    MSG_RACE_RESTART = 14,
    MSG_DISCONNECTED = 15,
    MSG_ERROR_TEXT = 16,
};
// Reliable message kinds.
enum { RELIABLE_IDENTITY = 3, RELIABLE_CHAT = 19, RELIABLE_GATE_TIMES = 21, RELIABLE_COMMAND = 24 };

uint32_t get_u32(const uint8_t *p);
void put_u32(uint8_t *p, uint32_t value);

// The password proof of a client id: the first four bytes of
// RIPEMD-160(password bytes, client id as 4 little-endian bytes) read as a
// big-endian number (stored little-endian in the datagram).
uint32_t password_proof(const char *password, uint32_t client_id);

// Builders: each writes the whole datagram and returns its length.
int msg_hello_build(uint8_t out[HELLO_BYTES], int has_password);
// out must hold 41 + identity_length bytes.
int msg_client_info_build(uint8_t *out, uint32_t slot, uint32_t client_id, uint32_t proof, const char *identity,
                          int identity_length);
// The datagrams of own slot, client id and one value: track ack, ready,
// restart request, restart ack and ack.
int msg_slot_value_build(uint8_t out[SLOT_VALUE_BYTES], int type, uint32_t slot, uint32_t client_id, uint32_t value);
int msg_bike_ack_build(uint8_t out[BIKE_ACK_BYTES], uint32_t slot, uint32_t client_id, uint32_t race_id,
                       uint32_t last_index);
int msg_state_build(uint8_t out[STATE_DATAGRAM_BYTES], uint32_t slot, uint32_t client_id, uint32_t race_id,
                    uint32_t server_tick, uint32_t race_tick, const uint8_t state[PACKED_STATE_BYTES]);
int msg_leave_build(uint8_t out[LEAVE_BYTES], uint32_t slot, uint32_t client_id);
// The payload is cut to 466 bytes; out must hold 480 bytes.
int msg_reliable_build(uint8_t *out, uint32_t slot, uint32_t client_id, uint32_t sequence, int kind,
                       const void *payload, int payload_length);

// The smallest length a server datagram of a type can have; -1 for a type
// the client does not take.
int server_datagram_minimum(int type);

// Readers of server datagrams: 1 with the fields filled, 0 when the datagram
// is too short. Text pointers point into the datagram.
struct hello_reply_msg {
    uint32_t slot, client_id, version;
};
int msg_hello_reply_read(const uint8_t *d, int length, hello_reply_msg *out);

struct track_info_msg {
    uint32_t race_id, time_limit, laps, start_delay;
    const uint8_t *hash;  // TRACK_HASH_BYTES
    const char *name;
    int name_length;
};
int msg_track_info_read(const uint8_t *d, int length, track_info_msg *out);

// Rider info (slot = the rider's slot) and race start (slot = the race slot).
struct rider_msg {
    uint32_t race_id, slot;
    const char *identity;
    int identity_length;
};
int msg_rider_read(const uint8_t *d, int length, rider_msg *out);

// Time sync and the head of a states datagram.
struct time_msg {
    uint32_t race_id, server_tick, echo;
    uint32_t count;  // records claimed (states only)
};
int msg_time_read(const uint8_t *d, int length, time_msg *out);

struct state_record_msg {
    int slot;
    int ping;
    uint32_t tick;
    const uint8_t *state;  // PACKED_STATE_BYTES
};
// Record i of a states datagram; 0 when the datagram is too short for it.
[[nodiscard]] int msg_state_record_read(const uint8_t *d, int length, int i, state_record_msg *out);

struct reliable_msg {
    uint32_t sequence;
    int kind;
    const uint8_t *payload;
    int payload_length;
};
int msg_reliable_read(const uint8_t *d, int length, reliable_msg *out);

// Gate times from the server: the race id and count, then record i.
struct gate_time_record {
    uint32_t slot;
    int32_t gate;
    uint32_t tick;
};
int gate_times_count(const uint8_t *payload, int length, uint32_t *race_id);
int gate_times_record(const uint8_t *payload, int length, int i, gate_time_record *out);
// The client's gate time payload: race id, last gate index, its tick.
int gate_times_build(uint8_t out[GATE_TIME_SENT_BYTES], uint32_t race_id, int32_t gate, int32_t tick);
