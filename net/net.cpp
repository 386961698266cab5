// The race client: the connection state machine stepped once per simulation
// tick, the reliable queue with its resend, file pieces, receiving with the
// simulated lag and loss, the reorder of server reliable messages, and the
// server's commands. Everything a server sends is outside input: values that
// would reach outside the client's tables are not used.
#include "net/net.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "core/stream.h"
#include "core/util.h"
#include "net/identity.h"
#include "net/shapes.h"
#include "platform/assert.h"
#include "race/demo.h"
#include "race/ghosts.h"
#include "race/history.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/race_setup.h"
#include "race/race_state.h"
#include "race/standings.h"
#include "race/track.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/crash.h"
#include "vehicle/packed_state.h"
#include "vehicle/setup.h"
#include "vehicle/world.h"

// The idle state: a socket of -1 means offline, NET_NO_SLOT means no slot was given yet, and -1 in
// the two "since" times means that their countdown is not running.
net_client_t net_client = {
    .socket = -1,
    .own_slot = NET_NO_SLOT,
    .race_slot = NET_NO_SLOT,
    .client_id = 0,
    .server_tick = 0,
    .connect_target = nullptr,
    .password = nullptr,
    .fake_lag = 0.0,
    .fake_loss = 0,
    .arcade_forbidden = 0,
    .server_address = {},
    .state = NET_CONTACTING,
    .race_id = 0,
    .sequence_out = 0,
    .next_in = 0,
    .last_periodic_send = 0,
    .newest_server_tick = 0,
    .last_gates_sent = 0,
    .identity_changed = 0,
    .time_limit = 0,
    .laps = 0,
    .start_delay = 0,
    .server_track_hash = {},
    .track_name = nullptr,
    .last_rider_index = NET_NO_SLOT,
    .send_queue = nullptr,
    .reorder_list = nullptr,
    .reorder_count = 0,
    .file_stream = nullptr,
    .file_ready = 0,
    .next_part_time = 0,
    .closing_text = {},
    .server_full_since = -1,
    .leave_since = -1,
};
char recent_servers[RECENT_SERVERS][RECENT_SERVER_BYTES];

int net_online() { return net_client.socket != -1; }

static int arcade_allowed() { return !net_client.arcade_forbidden; }
// Lets the setup code ask whether arcade physics may be used. The answer turns to no when the
// server sends "no_arcade" and back to yes in net_reset.
void net_install_hooks() { setup_arcade_allowed_hook = arcade_allowed; }

// Optional. While it returns nonzero, send_racing keeps back a changed identity; identity_changed
// stays set, so the update goes out once the hold ends.
int (*net_identity_update_held)();

static int own_slot() { return net_client.own_slot; }
static int race_slot() { return net_client.race_slot; }
static int start_delay() { return net_client.start_delay; }
static const char *track_name() { return net_client.track_name; }
// Hands the race code its view of the connection as function pointers. The initializer is
// positional, so its order must follow the fields of race_client_queries.
void net_install_race_hooks() {
    race_client_queries = {net_online, own_slot, race_slot, start_delay, track_name, net_clear_race_tables};
}

namespace {

const int slot_count = RIDER_SLOTS;
static_assert((int)NET_NO_SLOT == (int)RIDER_SLOTS, "the protocol's \"no slot\" is one past the last rider slot");
const int knockout_limit = 1 << 20;  // ticks
// The server's command that sets the knockout table: the word, then up to 16
// tick counts.
const char *const KNOCKOUT_COMMAND = "knockout";

// Holds the password that net_client.password points to, so the caller's string need not outlive
// net_set_password.
char password_copy[256];

// ---- The simulated network ----

struct delayed_datagram {
    // The game clock when the datagram was read from the socket; the simulated lag counts from
    // here.
    double arrival;
    uint8_t data[NET_RECEIVE_BYTES];
    int length;  // the whole datagram's, which may be more than data holds
    net_address sender;
};
delayed_datagram delay_records[NET_DELAY_QUEUE];
// The first delay_count pointers are the waiting datagrams, oldest first; the others point to free
// records. Only pointers move, so the large records are never copied within the queue, and each
// record must appear here exactly once.
delayed_datagram *delay_order[NET_DELAY_QUEUE];
int delay_count;
int delay_started;

unsigned random_state = 1;
// A linear congruential generator that relies on unsigned wraparound. The result lies in 0..32767,
// the range that the loss test in fake_receive is scaled for.
int builtin_random() {
    random_state = random_state * 1103515245u + 12345u;
    return (int)((random_state >> 16) & 0x7fff);
}
int (*random_draw)() = builtin_random;

// ---- Helpers ----

int has_password() { return net_client.password && net_client.password[0]; }

void print_send_error() {
    if (net_last_error) console_printf("sendto error (%.100s)", net_last_error);
}

// Sends one datagram to the server; prints the message on success, the send
// error otherwise. 1 when it went out.
int send_to_server(const uint8_t *bytes, int length, const char *message) {
    if (udp_send(net_client.socket, bytes, length, &net_client.server_address) < 0) {
        print_send_error();
        return 0;
    }
    if (message) console_print(message);
    return 1;
}

// Takes the head by reference, so the caller's pointer is null afterwards and the list can be used
// again at once.
void free_list(reliable_node *&list) {
    while (list) {
        reliable_node *next = list->next;
        std::free(list);
        list = next;
    }
}

// Compares as unsigned before converting, so 0xFFFFFFFF from the server becomes the limit and not
// -1.
int clamp_ticks(uint32_t value, int limit) { return value > (uint32_t)limit ? limit : (int)value; }

// Current race tick minus an echoed tick, kept in int range.
int ping_from_echo(uint32_t echo) {
    // The subtraction is done in 64 bits because an echo may be any 32-bit value. At tick 500 an
    // echo of 480 gives 20, while an echo of 4294967295 is held at -NET_TICK_LIMIT.
    long long d = (long long)race_clock.tick - (long long)echo;
    if (d > NET_TICK_LIMIT) d = NET_TICK_LIMIT;
    if (d < -NET_TICK_LIMIT) d = -NET_TICK_LIMIT;
    return (int)d;
}

// A text of a datagram, cut to the buffer and terminated.
void text_of(char *out, int size, const void *bytes, int length) {
    if (length < 0) length = 0;
    if (length > size - 1) length = size - 1;
    std::memcpy(out, bytes, (size_t)length);
    out[length] = 0;
}

// Changes state and resets the send time, so that the new state's message need not wait out the
// period. Entering the same state again has this effect too, which is how each newly accepted
// rider gets a prompt acknowledgment.
void set_state(net_client_state state) {
    net_client.state = state;
    net_client.last_periodic_send = NET_SEND_NOW;
}

// ---- Receiving ----

void time_information(const time_msg &t) {
    if (t.echo) net_rider_timing[net_client.own_slot].ping = ping_from_echo(t.echo);
    // No server tick has been taken since the race tables were cleared, so the race clock jumps to
    // the server's. Later datagrams leave the race clock alone.
    if (net_client.newest_server_tick == 0) race_clock.tick = (int)t.server_tick;
    // Datagrams can arrive out of order; an older tick must not pull server_tick back. A newer one
    // replaces the estimate that net_update has been counting up.
    if (t.server_tick > net_client.newest_server_tick) {
        net_client.newest_server_tick = t.server_tick;
        net_client.server_tick = (int)t.server_tick;
    }
    // Only the first time datagram of a race finds another state here, so the race length is
    // printed once.
    if (net_client.state != NET_RACING) {
        if (net_client.time_limit == 0) {
            console_printf("%d laps", net_client.laps);
        } else {
            // Rounds ticks to the nearest minute: a limit of 290 seconds is 4.83 minutes, plus 0.5
            // is 5.33, and prints as 5.
            int minutes = (int)std::floor(net_client.time_limit * sim_dt / 60 + 0.5);
            if (net_client.laps == 0)
                console_printf("%d minutes", minutes);
            else
                console_printf("%d minutes + %d laps", minutes, net_client.laps);
        }
    }
    net_client.state = NET_RACING;
}

void receive_track_info(const uint8_t *d, int n) {
    track_info_msg m;
    if (!msg_track_info_read(d, n, &m)) return;
    // A race id of 0 means none is known yet and takes any race. After a restart the id is already
    // that of the announced race, so late track information for the old one is dropped.
    if (net_client.race_id != 0 && m.race_id != net_client.race_id) return;
    int found = -1;
    // The name in the datagram comes with a length and no terminating zero, so lengths are
    // compared before the bytes.
    for (int i = 0; i < track_count && found < 0; i++)
        if (track_folders[i] && std::strlen(track_folders[i]) == (size_t)m.name_length &&
            std::memcmp(track_folders[i], m.name, (size_t)m.name_length) == 0)
            found = i;
    net_client.race_id = m.race_id;
    net_client.time_limit = clamp_ticks(m.time_limit, NET_TICK_LIMIT);
    net_client.laps = clamp_ticks(m.laps, NET_TICK_LIMIT);
    net_client.start_delay = clamp_ticks(m.start_delay, NET_TICK_LIMIT);
    std::memcpy(net_client.server_track_hash, m.hash, TRACK_HASH_BYTES);
    if (found < 0) {
        console_printf("Can't find track '%.*s'\n", m.name_length < 150 ? m.name_length : 150, m.name);
        set_state(NET_LEAVING);
        return;
    }
    // Interned from the client's own folder list, so the name does not point into the receive
    // buffer.
    net_client.track_name = intern_string(track_folders[found]);
    set_state(NET_TRACK_KNOWN);
    // Must come before any rider is taken: it sets last_rider_index back to NET_NO_SLOT, without
    // which the new race's low slots would look like repeats.
    net_clear_race_tables();
}

void receive_rider_info(const uint8_t *d, int n) {
    rider_msg m;
    if (!msg_rider_read(d, n, &m) || m.race_id != net_client.race_id) return;
    // Riders are taken in rising slot order, so a repeat or a late datagram is ignored. After slot
    // 4, slots 4 and 2 are dropped and slot 7 is taken. The periodic bike acknowledgment tells the
    // server the last slot taken.
    if (net_client.last_rider_index != NET_NO_SLOT && m.slot <= (uint32_t)net_client.last_rider_index) return;
    if (m.slot >= (uint32_t)slot_count) return;
    char text[NET_RECEIVE_BYTES + 1];
    text_of(text, sizeof text, m.identity, m.identity_length);
    rider_identity_parse((int)m.slot, text);
    net_client.last_rider_index = (int)m.slot;
    // Marks the slot for race_reset, which gets this list when the race starts.
    net_slot_list[m.slot] = GRID_REMOTE;
    set_state(NET_RIDERS_ARRIVING);
}

// Sets up the race from the slots collected by receive_rider_info. The datagram's slot is the
// player's race slot; the identity text goes into the entry of the player's own slot, which is a
// separate number.
void receive_race_start(const uint8_t *d, int n) {
    rider_msg m;
    if (!msg_rider_read(d, n, &m) || m.race_id != net_client.race_id) return;
    net_slot_list[net_client.own_slot] = GRID_HUMAN;
    char text[NET_RECEIVE_BYTES + 1];
    text_of(text, sizeof text, m.identity, m.identity_length);
    rider_identity_parse(net_client.own_slot, text);
    // With a slot outside the table the client still sets the race up, but send_racing then sends
    // neither gate times nor bike states.
    net_client.race_slot = m.slot < (uint32_t)slot_count ? (int)m.slot : NET_NO_SLOT;
    const int reset = race_reset({.slot_list = net_slot_list,
                                  .record_demo = race_setup_read()->record_demo,
                                  .race_length = net_client.time_limit,
                                  .laps = net_client.laps});
    // Set before the checks, so that a failed check below can replace it with NET_LEAVING.
    set_state(NET_RACE_SET_UP);
    if (!reset) {
        console_printf("Server's track did not load (%.100s)\n", net_client.track_name ? net_client.track_name : "");
        set_state(NET_LEAVING);
    } else if (!track_loaded ||
               std::memcmp(loaded_track.track_hash, net_client.server_track_hash, TRACK_HASH_BYTES) != 0) {
        console_printf("Client track modified - does not match server's track (%.100s)\n",
                       net_client.track_name ? net_client.track_name : "");
        set_state(NET_LEAVING);
    }
}

// Handles both the plain time message and the state message, which starts with the same time data
// and adds a record for each of several bikes. The time is applied last, after the records.
void receive_time(const uint8_t *d, int n) {
    time_msg t;
    if (!msg_time_read(d, n, &t)) {
        if (d[0] == MSG_STATES) console_print("State packet too small");
        return;
    }
    if (t.race_id != net_client.race_id) return;
    // A server tick of 0 would hold the race clock still; out-of-range ticks
    // would run it past its end.
    if (t.server_tick == 0 || t.server_tick > (uint32_t)NET_TICK_LIMIT) return;
    if (d[0] == MSG_STATES) {
        for (uint32_t i = 0; i < t.count; i++) {
            state_record_msg r;
            if (!msg_state_record_read(d, n, (int)i, &r)) {
                console_print("State packet too small");
                return;
            }
            // A record is used only for a remote rider with a bike and only when newer than the
            // last one kept. With newest_tick at 120, records for 118 and 120 are skipped while
            // the other records of the datagram still count.
            if (r.slot < slot_count && rider_slot_table[r.slot].kind == SLOT_REMOTE && rider_slot_table[r.slot].bike &&
                r.tick > net_rider_timing[r.slot].newest_tick && r.tick <= (uint32_t)NET_TICK_LIMIT) {
                net_rider_timing[r.slot].newest_tick = r.tick;
                net_rider_timing[r.slot].ping = r.ping;
                add_state_to_history(r.slot, r.state, (int)r.tick);
            }
            if (t.echo) net_rider_timing[net_client.own_slot].ping = ping_from_echo(t.echo);
        }
    }
    time_information(t);
}

// Delivers the server's reliable messages once each and in sequence, whatever order they arrive
// in. Early ones wait in reorder_list, sorted by sequence, until the gap before them is filled.
void receive_reliable(uint8_t *d, int n) {
    reliable_msg m;
    if (!msg_reliable_read(d, n, &m)) return;
    uint32_t s = m.sequence;
    // Beyond the window the message is neither kept nor acknowledged, so the
    // server sends it again once its turn is near.
    if (s >= net_client.next_in && s - net_client.next_in >= (uint32_t)NET_REORDER_WINDOW) return;
    // Messages already handled are acknowledged again, because the earlier acknowledgment may have
    // been lost and the server would go on resending.
    uint8_t ack[SLOT_VALUE_BYTES];
    msg_slot_value_build(ack, MSG_ACK, (uint32_t)net_client.own_slot, net_client.client_id, s);
    send_to_server(ack, SLOT_VALUE_BYTES, nullptr);
    if (s < net_client.next_in) return;
    if (s == net_client.next_in) {
        net_client.next_in++;
        net_handle_reliable(d, n);
        // Handles the held messages that now follow without a gap. With next_in at 5 and 6, 7 and
        // 9 held, the arrival of 5 delivers 5, 6 and 7 and leaves 9 waiting for 8. Entries below
        // next_in are freed unhandled.
        while (net_client.socket != -1 && net_client.reorder_list &&
               net_client.reorder_list->sequence <= net_client.next_in) {
            reliable_node *node = net_client.reorder_list;
            net_client.reorder_list = node->next;
            net_client.reorder_count--;
            if (node->sequence == net_client.next_in) {
                net_client.next_in++;
                net_handle_reliable(node->packet, node->length);
            }
            std::free(node);
        }
        return;
    }
    // Walks the links themselves, so inserting at the head, in the middle or at the end is the
    // same step.
    reliable_node **at = &net_client.reorder_list;
    while (*at && (*at)->sequence < s) at = &(*at)->next;
    // Dropping repeats keeps reorder_count bounded: the held sequences are distinct and all lie
    // less than NET_REORDER_WINDOW past next_in.
    if (*at && (*at)->sequence == s) return;
    reliable_node *node = (reliable_node *)xmalloc(sizeof(reliable_node));
    // Clears only the fields in front of the packet bytes; the packet itself is filled below.
    std::memset(node, 0, offsetof(reliable_node, packet));
    node->sequence = s;
    node->length = n;
    std::memcpy(node->packet, d, (size_t)n);
    node->packet[n] = 0;
    node->next = *at;
    *at = node;
    net_client.reorder_count++;
}

// Only the head of the send queue is ever sent, so an acknowledgment for any other sequence is a
// stale repeat and is ignored. Removing the head lets resend_head send the next message.
void receive_ack(const uint8_t *d) {
    reliable_node *head = net_client.send_queue;
    if (head && head->sequence == get_u32(d + 1)) {
        net_client.send_queue = head->next;
        std::free(head);
    }
}

// Checks a datagram's type and length, then lets it act only in the states that expect it, so
// repeats and late arrivals of an earlier step change nothing.
void dispatch(uint8_t *d, int n) {
    int type = d[0];
    int minimum = server_datagram_minimum(type);
    if (minimum < 0) return;
    if (n < minimum) {
        if (type == MSG_STATES) console_print("State packet too small");
        return;
    }
    net_client_state state = net_client.state;
    // These messages need a slot of our own. Until the hello reply own_slot is NET_NO_SLOT, one
    // past the last entry of the slot tables, and must not be used as an index.
    switch (type) {
    case MSG_TRACK_INFO:
    case MSG_RIDER_INFO:
    case MSG_RACE_START:
    case MSG_TIME_SYNC:
    case MSG_STATES:
    case MSG_SERVER_NUMBER:
    case MSG_RACE_RESTART:
        if (net_client.own_slot >= slot_count) return;
        break;
    default: break;
    }
    switch (type) {
    case MSG_SERVER_FULL:
        console_print("Server is full\n");
        // Keeps the time of the first refusal, so repeated ones do not restart the countdown in
        // give_up. The client goes on sending hello meanwhile.
        if (net_client.server_full_since < 0) net_client.server_full_since = game_clock;
        break;
    case MSG_HELLO_REPLY: {
        hello_reply_msg m;
        // Taken only while contacting, so a repeated reply cannot change the slot or the client id
        // in the middle of a race.
        if (state != NET_CONTACTING || !msg_hello_reply_read(d, n, &m) || m.slot >= (uint32_t)slot_count) return;
        // Stored before the version check because the leave message sent after a mismatch carries
        // them too.
        net_client.own_slot = (int)m.slot;
        net_client.client_id = m.client_id;
        net_client.server_full_since = -1;
        if (m.version == PROTOCOL_VERSION) {
            set_state(NET_HELLO_ANSWERED);
        } else {
            console_print("Server version does not match client version\n");
            set_state(NET_LEAVING);
        }
        break;
    }
    case MSG_TRACK_INFO:
        if (state == NET_HELLO_ANSWERED || state == NET_RESTART_ANNOUNCED) receive_track_info(d, n);
        break;
    case MSG_RIDER_INFO:
        if (state == NET_TRACK_KNOWN || state == NET_RIDERS_ARRIVING) receive_rider_info(d, n);
        break;
    case MSG_RACE_START:
        if (state == NET_TRACK_KNOWN || state == NET_RIDERS_ARRIVING) receive_race_start(d, n);
        break;
    case MSG_TIME_SYNC:
    case MSG_STATES:
        if (state == NET_RACE_SET_UP || state == NET_RACING) receive_time(d, n);
        break;
    case MSG_SERVER_NUMBER: break;
    case MSG_RACE_RESTART:
        // Only a higher race id counts, so a repeated announcement of the current race does
        // nothing. From here the client acknowledges the restart until the new race's track
        // information arrives.
        if ((state == NET_RACE_SET_UP || state == NET_RACING) && get_u32(d + 1) > net_client.race_id) {
            net_client.race_id = get_u32(d + 1);
            net_client.state = NET_RESTART_ANNOUNCED;
        }
        break;
    case MSG_DISCONNECTED:
        console_print("Disconnected\n");
        // Closes the socket in the middle of net_receive, whose loop therefore tests the socket
        // before each read.
        net_reset();
        break;
    case MSG_ERROR_TEXT: {
        char text[NET_RECEIVE_BYTES + 1];
        text_of(text, sizeof text, d + 1, n - 1);
        console_print(text);
        set_state(NET_LEAVING);
        break;
    }
    case MSG_RELIABLE: receive_reliable(d, n); break;
    case MSG_ACK: receive_ack(d); break;
    default: break;
    }
}

// One datagram through the simulated network: -1 when none is due.
int fake_receive(uint8_t *buffer, net_address *sender) {
    if (!delay_started) {
        // Done once. Later clearing only sets delay_count to 0, since the pointers still cover
        // every record in whatever order they stand.
        for (int i = 0; i < NET_DELAY_QUEUE; i++) delay_order[i] = &delay_records[i];
        delay_started = 1;
    }
    net_last_error = nullptr;
    // Empties the socket into the free records first, so that arrival times are taken as early as
    // possible even when nothing is due yet.
    while (delay_count < NET_DELAY_QUEUE) {
        delayed_datagram *r = delay_order[delay_count];
        int got = udp_recv_whole_length(net_client.socket, r->data, NET_RECEIVE_BYTES, &r->sender);
        if (got < 0) break;
        r->arrival = game_clock;
        r->length = got;
        // fake_loss is a percentage: 10 gives 3270 of 32768 draws, about one in ten. A lost
        // datagram does not raise delay_count, so the next read overwrites its record.
        if (random_draw() < net_client.fake_loss * 327) continue;
        delay_count++;
    }
    const char *error = net_last_error;
    // Only the oldest needs testing, as arrivals are queued in clock order. With an arrival at
    // 10.0 and a lag of 0.25 it is due once the clock has passed 10.25.
    if (delay_count == 0 || !(game_clock > delay_order[0]->arrival + net_client.fake_lag)) {
        net_last_error = error;
        return -1;
    }
    // Takes the front pointer, closes the gap and puts the pointer just behind the remaining ones,
    // where it becomes the first free record.
    delayed_datagram *r = delay_order[0];
    std::memmove(delay_order, delay_order + 1, sizeof(delay_order[0]) * (size_t)(delay_count - 1));
    delay_order[delay_count - 1] = r;
    delay_count--;
    // Copies no more than was stored but returns the whole length, so net_receive can tell that
    // the datagram was too long.
    std::memcpy(buffer, r->data, (size_t)(r->length < NET_RECEIVE_BYTES ? r->length : NET_RECEIVE_BYTES));
    *sender = r->sender;
    net_last_error = nullptr;
    return r->length;
}

// ---- Sending ----

void send_client_info() {
    char identity[IDENTITY_ROOM_CLIENT_INFO];
    int length = rider_identity_build(identity, IDENTITY_ROOM_CLIENT_INFO);
    uint8_t packet[(int)CLIENT_INFO_HEADER_BYTES + (int)IDENTITY_ROOM_CLIENT_INFO];
    // The proof mixes in the client id, which the server gives in its hello reply, so it cannot be
    // sent with the hello itself. Without a password it is 0.
    uint32_t proof = has_password() ? password_proof(net_client.password, net_client.client_id) : 0;
    int n = msg_client_info_build(packet, (uint32_t)net_client.own_slot, net_client.client_id, proof, identity, length);
    send_to_server(packet, n, "Sending client info\n");
    // This message already carries the current identity, so no separate update is owed.
    net_client.identity_changed = 0;
}

// Runs on every tick of a race. Gate passages and identity changes go through the reliable queue;
// bike states are sent plainly, since a lost one is soon replaced by the next.
void send_racing() {
    int own = net_client.own_slot, race = net_client.race_slot;
    bike *b = slot_bike(own);
    if (own != NET_NO_SLOT && race != NET_NO_SLOT && b) {
        int gates = race_gates_passed(b);
        // Sends the index and tick of the newest gate whenever the count changes. A count of 3
        // sends gate 2, and a count of 0 sends gate -1, matching the receiving side, where the
        // count is the gate plus one.
        if (gates != net_client.last_gates_sent) {
            net_client.last_gates_sent = gates;
            uint8_t payload[GATE_TIME_SENT_BYTES];
            gate_times_build(payload, net_client.race_id, gates - 1, race_gate_tick(b, gates - 1));
            net_queue_reliable(RELIABLE_GATE_TIMES, payload, GATE_TIME_SENT_BYTES);
        }
        // One state for every four ticks. It also carries the newest server tick seen.
        if (race_clock.tick % 4 == 0) {
            uint8_t state[PACKED_STATE_BYTES];
            bike_pack_state(b, state);
            uint8_t packet[STATE_DATAGRAM_BYTES];
            msg_state_build(packet, (uint32_t)own, net_client.client_id, net_client.race_id,
                            net_client.newest_server_tick, (uint32_t)race_clock.tick, state);
            send_to_server(packet, STATE_DATAGRAM_BYTES, nullptr);
        }
    }
    if (net_client.identity_changed && !(net_identity_update_held && net_identity_update_held())) {
        char identity[IDENTITY_ROOM_UPDATE];
        int length = rider_identity_build(identity, IDENTITY_ROOM_UPDATE);
        net_queue_reliable(RELIABLE_IDENTITY, identity, length);
        net_client.identity_changed = 0;
    }
}

void send_state_datagram(double now) {
    // Outside a race this period is the retry: each state's message is repeated until an answer
    // moves the client on. While racing, the limit is skipped and send_racing decides what each
    // tick sends.
    if (net_client.state != NET_RACING && now < net_client.last_periodic_send + NET_PERIOD_SECONDS) return;
    net_client.last_periodic_send = now;
    uint8_t p[PERIODIC_DATAGRAM_MAX_BYTES];
    uint32_t slot = (uint32_t)net_client.own_slot, id = net_client.client_id, race = net_client.race_id;
    switch (net_client.state) {
    case NET_CONTACTING:
        msg_hello_build(p, has_password());
        send_to_server(p, HELLO_BYTES, "Contacting server\n");
        break;
    case NET_HELLO_ANSWERED: send_client_info(); break;
    case NET_TRACK_KNOWN:
        msg_slot_value_build(p, MSG_TRACK_ACK, slot, id, race);
        send_to_server(p, SLOT_VALUE_BYTES, "Sending track acknowledgment\n");
        break;
    case NET_RIDERS_ARRIVING: {
        msg_bike_ack_build(p, slot, id, race, (uint32_t)net_client.last_rider_index);
        char message[64];
        std::snprintf(message, sizeof message, "Sending bike acknowledgment %d\n", net_client.last_rider_index);
        send_to_server(p, BIKE_ACK_BYTES, message);
        break;
    }
    case NET_RACE_SET_UP:
        msg_slot_value_build(p, MSG_READY, slot, id, race);
        send_to_server(p, SLOT_VALUE_BYTES, nullptr);
        break;
    case NET_RACING: send_racing(); break;
    case NET_RESTART_ANNOUNCED:
        msg_slot_value_build(p, MSG_RESTART_ACK, slot, id, race);
        send_to_server(p, SLOT_VALUE_BYTES, "Sending restart\n");
        break;
    case NET_LEAVING:
        msg_leave_build(p, slot, id);
        send_to_server(p, LEAVE_BYTES, "Disconnecting\n");
        break;
    default: break;
    }
}

// Sends an offered file piece by piece, once the server has answered "sendready" and while a
// stream is open. The pieces are spaced in time so that the reliable queue is not filled all at
// once.
void send_file_piece(double now) {
    if (!net_client.file_ready || !net_client.file_stream || now < net_client.next_part_time) return;
    net_client.next_part_time = now + NET_FILE_PIECE_SECONDS;
    static const char prefix[] = "sendpart -";
    const int prefix_length = (int)sizeof prefix - 1;
    uint8_t payload[prefix_length + FILE_PIECE_BYTES];
    std::memcpy(payload, prefix, (size_t)prefix_length);
    int got = stream_read(net_client.file_stream, payload + prefix_length, FILE_PIECE_BYTES);
    // A result of zero or less ends the transfer. The closing text goes through the same ordered
    // queue, so the server gets it after the last piece.
    if (got > 0) {
        net_queue_reliable(RELIABLE_COMMAND, payload, prefix_length + got);
        return;
    }
    stream_close(net_client.file_stream);
    net_client.file_stream = nullptr;
    net_queue_reliable(RELIABLE_COMMAND, net_client.closing_text, (int)std::strlen(net_client.closing_text));
    // The transfer is over: a later offer waits for the server's answer.
    net_client.file_ready = 0;
    net_client.closing_text[0] = 0;
}

// Sends the oldest unacknowledged message, for the first time as well as again: a new node has a
// resend time of 0 and is due as soon as it reaches the head. One message at a time is under way.
void resend_head(double now) {
    reliable_node *head = net_client.send_queue;
    if (!head || !(head->resend_time < now)) return;
    head->resend_time = now + NET_RESEND_SECONDS;
    send_to_server(head->packet, head->length, nullptr);
}

// The connection opened; 0 when it could not be.
int open_connection(double now) {
    if (!fixed_shapes_ok) {
        console_print("Fixed file mismatch\n");
        // Each failure clears the target; otherwise net_update would try again and print the same
        // message on every tick.
        net_client.connect_target = nullptr;
        return 0;
    }
    if (!net_resolve(&net_client.server_address, net_client.connect_target, NET_DEFAULT_PORT)) {
        console_print("Can't resolve address\n");
        net_client.connect_target = nullptr;
        return 0;
    }
    int s = udp_open();
    if (s < 0) {
        console_print("Can't create socket\n");
        net_client.connect_target = nullptr;
        return 0;
    }
    net_client.socket = s;
    net_client.state = NET_CONTACTING;
    // The first hello is sent right here, so the next one waits a full period.
    net_client.last_periodic_send = now;
    net_client.server_full_since = -1;
    net_client.leave_since = -1;
    uint8_t hello[HELLO_BYTES];
    msg_hello_build(hello, has_password());
    send_to_server(hello, HELLO_BYTES, "Contacting server\n");
    return 1;
}

// Leaving that the server never confirms, and hello that a full server never
// answers, end after a bounded time. 1 when the connection was ended.
int give_up(double now) {
    if (net_client.state == NET_LEAVING) {
        if (net_client.leave_since < 0)
            net_client.leave_since = now;
        else if (now - net_client.leave_since >= NET_LEAVE_GIVE_UP_SECONDS) {
            console_print("No answer from server - disconnected\n");
            net_reset();
            return 1;
        }
    } else {
        // Any other state stops the leave countdown, so a later leave starts from its own first
        // tick.
        net_client.leave_since = -1;
    }
    if (net_client.state == NET_CONTACTING && net_client.server_full_since >= 0 &&
        now - net_client.server_full_since >= NET_FULL_GIVE_UP_SECONDS) {
        console_print("Server is still full - giving up\n");
        net_reset();
        return 1;
    }
    return 0;
}

}  // namespace

void net_set_password(const char *password) {
    // A null or empty password means none; the copy is wiped and hello messages then say that no
    // password is held.
    if (!password || !password[0]) {
        std::memset(password_copy, 0, sizeof password_copy);
        net_client.password = nullptr;
        return;
    }
    std::snprintf(password_copy, sizeof password_copy, "%s", password);
    net_client.password = password_copy;
}

// Null restores the built-in generator. A replacement has to return 0..32767 for the loss
// percentage to hold.
void net_set_random(int (*draw)()) { random_draw = draw ? draw : builtin_random; }

void net_fake_network_clear() { delay_count = 0; }

// Empties what belongs to one race while the connection stays. Setting newest_server_tick to 0
// also makes the next time datagram set the race clock anew.
void net_clear_race_tables() {
    rider_identity_clear();
    std::memset(net_slot_list, 0, sizeof net_slot_list);
    std::memset(net_rider_timing, 0, sizeof net_rider_timing);
    net_client.last_rider_index = NET_NO_SLOT;
    net_client.race_slot = NET_NO_SLOT;
    net_client.server_tick = 0;
    net_client.newest_server_tick = 0;
    net_client.last_gates_sent = 0;
    for (int i = 0; i < slot_count; i++) state_history_clear(i);
}

// Carries out one reliable message. receive_reliable calls it in sequence order, directly or from
// the reorder list, so commands take effect in the order the server gave them.
void net_handle_reliable(uint8_t *packet, int length) {
    reliable_msg m;
    if (!msg_reliable_read(packet, length, &m)) return;
    const int kind = m.kind;
    const uint8_t *payload = m.payload;
    const int payload_length = m.payload_length;
    char text[NET_RECEIVE_BYTES + 1];
    text_of(text, sizeof text, payload, payload_length);
    if (kind == RELIABLE_CHAT) {
        console_print(text);
        demo_record_text(text);
    } else if (kind == RELIABLE_GATE_TIMES) {
        uint32_t race_id;
        int count = gate_times_count(payload, payload_length, &race_id);
        // A gate message from before a restart can be delivered late; its race id keeps it out of
        // the new race.
        if (count < 0 || race_id != net_client.race_id) return;
        for (int i = 0; i < count; i++) {
            gate_time_record r;
            if (!gate_times_record(payload, payload_length, i, &r)) break;
            // The player's own gates are counted locally, so the server's copy of them is skipped.
            if (r.slot >= (uint32_t)slot_count || (int)r.slot == net_client.own_slot) continue;
            bike *b = rider_slot_table[r.slot].bike;
            // Gate -1 stands for no gate passed and sets the count to 0 below. The upper bound
            // keeps the index inside the race's gate times.
            if (!b || r.gate < -1 || r.gate >= NET_GATE_INDEX_LIMIT) continue;
            race_set_gate_tick(b, r.gate, (int)(r.tick > (uint32_t)NET_TICK_LIMIT ? -1 : (int)r.tick));
            race_set_gates_passed(b, r.gate + 1);
        }
        race_update_standings();
    } else if (kind == RELIABLE_COMMAND) {
        float value;
        const char *p = text;
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
        // Matches a whole word at the start of the text: "knockout 600" matches but "knockouts"
        // does not.
        auto word_is = [&](const char *word) {
            size_t n = std::strlen(word);
            return std::strncmp(p, word, n) == 0 && (p[n] == 0 || std::strchr(" \t\n\r\f\v", p[n]));
        };
        if (std::strcmp(text, "no_arcade") == 0) {
            net_client.arcade_forbidden = 1;
            if (setup_arcade.selected == 1) console_print("Arcade physics disabled");
            // The ban also reaches local bikes already riding; arcade_allowed covers later
            // choices.
            for (int i = 0; i < slot_count; i++)
                if (rider_slot_table[i].kind == SLOT_LOCAL && rider_slot_table[i].bike)
                    bike_set_arcade_physics(rider_slot_table[i].bike, 0);
        } else if (std::sscanf(text, "off_course_bias %f", &value) == 1) {
            // The %f conversion also reads "nan" and "inf", which would spoil every later
            // calculation with this value.
            if (std::isfinite(value)) off_course_bias = value;
        } else if (std::sscanf(text, "off_course_scale %f", &value) == 1) {
            if (std::isfinite(value)) off_course_scale = value;
        } else if (word_is(KNOCKOUT_COMMAND)) {
            const char *q = p + std::strlen(KNOCKOUT_COMMAND);
            long last = 0;
            // When the numbers run out, the last one fills the rest of the table. "knockout 600
            // 900" gives 600 and then 900 fifteen times; the bare word gives all zeros. Each value
            // is held to 0..knockout_limit.
            for (int i = 0; i < 16; i++) {
                char *end;
                long v = std::strtol(q, &end, 10);
                if (end != q) {
                    last = v < 0 ? 0 : v > knockout_limit ? knockout_limit : v;
                    q = end;
                }
                knockout_table[i] = (int)last;
            }
        } else if (std::strcmp(text, "sendready") == 0) {
            net_client.file_ready = 1;
        } else if (word_is("senddenied")) {
            console_print("Send file denied");
            // Drops the offer without queuing the closing text. Pieces already in the reliable
            // queue still go out.
            net_client.file_ready = 0;
            if (net_client.file_stream) stream_close(net_client.file_stream);
            net_client.file_stream = nullptr;
            net_client.closing_text[0] = 0;
        }
    }
}

// When each kind (first byte) of too long datagram was last reported.
static double oversize_reported_at[256];
// Kept apart from the times because a recorded time of 0 could not be told from a kind never
// reported.
static bool oversize_reported[256];

// A server datagram longer than the client reads is dropped whole; each kind
// is reported at most once a second.
static void report_oversized(int kind, int length) {
    double &last = oversize_reported_at[kind];
    // A clock that has gone back below the last report counts as expired, so reports are not
    // silenced until it catches up.
    if (oversize_reported[kind] && game_clock >= last && game_clock - last < NET_OVERSIZE_REPORT_SECONDS) return;
    oversize_reported[kind] = true;
    last = game_clock;
    console_printf("Datagram of %d bytes dropped (over %d)", length, (int)NET_MAX_DATAGRAM);
}

void net_receive() {
    // The client keeps its slots and its reorder list within their bounds whatever the server sends.
    RV_ASSERT(net_client.own_slot >= 0 && net_client.own_slot <= NET_NO_SLOT, "own slot outside the slots");
    RV_ASSERT(net_client.race_slot >= 0 && net_client.race_slot <= NET_NO_SLOT, "race slot outside the slots");
    RV_ASSERT(net_client.reorder_count >= 0 && net_client.reorder_count <= NET_REORDER_WINDOW,
              "more reliable messages held back than the window takes");
    // One byte more than is ever read, for the zero written after the data.
    uint8_t buffer[NET_RECEIVE_BYTES + 1];
    // Limits the work of one tick, so a flood of datagrams cannot hold up the simulation; the rest
    // wait for the next tick.
    for (int handled = 0; handled < NET_DATAGRAMS_PER_STEP; handled++) {
        if (net_client.socket == -1) return;
        net_address sender;
        int n;
        if (net_client.fake_lag == 0 && net_client.fake_loss == 0)
            n = udp_recv_whole_length(net_client.socket, buffer, NET_RECEIVE_BYTES, &sender);
        else
            n = fake_receive(buffer, &sender);
        if (n < 0) {
            if (net_last_error) console_print(net_last_error);
            return;
        }
        // An empty datagram has no type byte to look at.
        if (n < 1) continue;
        // The socket may receive from any address; only datagrams from the resolved server address
        // are handled.
        if (!net_address_same(&sender, &net_client.server_address)) continue;
        // Must come before the zero is written, since n is the whole length and may lie beyond the
        // buffer. The bytes past the buffer are gone, so the datagram cannot be used in part.
        if (n > NET_MAX_DATAGRAM) {
            report_oversized(buffer[0], n);
            continue;
        }
        buffer[n] = 0;
        dispatch(buffer, n);
    }
}

// Only queues the message; resend_head sends it when it reaches the head. The payload is built
// into the node's packet here, so the caller's buffer is free again on return.
void net_queue_reliable(int kind, const void *payload, int length) {
    if (net_client.socket == -1) {
        console_print("Not connected to server");
        return;
    }
    reliable_node *node = (reliable_node *)xmalloc(sizeof(reliable_node));
    std::memset(node, 0, offsetof(reliable_node, packet));
    // Leaves resend_time at 0, which makes the message due at once when its turn comes.
    node->sequence = net_client.sequence_out++;
    node->length = msg_reliable_build(node->packet, (uint32_t)net_client.own_slot, net_client.client_id, node->sequence,
                                      kind, payload, length);
    // Appending at the tail keeps the queue in sequence order, which receive_ack and resend_head
    // rely on.
    reliable_node **tail = &net_client.send_queue;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

// One step per simulation tick. Receiving comes first, so a state change is answered in the same
// tick, and a file piece is queued before resend_head, so it can leave at once when the queue is
// empty.
void net_update() {
    if (!net_client.connect_target) return;
    double now = game_clock;
    if (net_client.socket == -1 && !open_connection(now)) return;
    // Counts the server's clock on between datagrams; 0 means that no tick is known yet. It comes
    // before receiving, so that a newer tick from the server wins.
    if (net_client.server_tick > 0 && net_client.server_tick < NET_TICK_LIMIT) net_client.server_tick++;
    net_receive();
    // A disconnect message handled just now has already reset the connection, and nothing more may
    // be sent.
    if (net_client.socket == -1) return;
    if (give_up(now)) return;
    send_file_piece(now);
    resend_head(now);
    send_state_datagram(now);
}

// Ends the connection and returns its state to idle, freeing both message lists and any open file.
// The password and the simulated lag and loss are left as they are.
void net_reset() {
    udp_close(net_client.socket);
    net_client.socket = -1;
    // Without a target net_update does nothing, so the client stays offline until a new one is
    // set.
    net_client.connect_target = nullptr;
    net_client.state = NET_CONTACTING;
    net_client.own_slot = NET_NO_SLOT;
    net_client.race_slot = NET_NO_SLOT;
    net_client.client_id = 0;
    net_client.race_id = 0;
    net_client.sequence_out = 0;
    net_client.next_in = 0;
    net_client.time_limit = 0;
    net_client.laps = 0;
    net_client.start_delay = 0;
    net_client.server_tick = 0;
    net_client.newest_server_tick = 0;
    net_client.last_gates_sent = 0;
    net_client.last_periodic_send = 0;
    net_client.identity_changed = 0;
    net_client.arcade_forbidden = 0;
    net_client.server_full_since = -1;
    net_client.leave_since = -1;
    // The server may have changed these by command; they must not carry over into offline riding
    // or to another server.
    off_course_bias = default_off_course_bias;
    off_course_scale = default_off_course_scale;
    free_list(net_client.send_queue);
    free_list(net_client.reorder_list);
    net_client.reorder_count = 0;
    // Server penalties and consent end with the connection.
    std::memset(knockout_table, 0, sizeof knockout_table);
    net_client.file_ready = 0;
    if (net_client.file_stream) stream_close(net_client.file_stream);
    net_client.file_stream = nullptr;
    net_client.closing_text[0] = 0;
    delay_count = 0;
}

// Sends a single request and changes nothing locally; the restart begins only when the server
// announces it with MSG_RACE_RESTART.
void net_request_restart() {
    if (!net_online() || net_client.state != NET_RACING) return;
    const uint32_t restart = 1;
    uint8_t datagram[SLOT_VALUE_BYTES];
    int length = msg_slot_value_build(datagram, MSG_RESTART_REQUEST, (uint32_t)net_client.own_slot,
                                      net_client.client_id, restart);
    send_to_server(datagram, length, "Requesting restart\n");
}

void net_disconnect() {
    // The leave message must go before net_reset, which closes the socket and clears the slot and
    // client id it carries. It is sent once and no answer is awaited, unlike in NET_LEAVING.
    if (net_client.socket != -1) {
        uint8_t leave[LEAVE_BYTES];
        msg_leave_build(leave, (uint32_t)net_client.own_slot, net_client.client_id);
        send_to_server(leave, LEAVE_BYTES, "Disconnecting\n");
    }
    net_reset();
}
