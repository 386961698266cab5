// The race client: its one static record, the per-tick step that connects,
// receives and sends, the reliable message queue, leaving and resetting, the
// tables an online race fills (slot list, rider timing, identities) and the
// rule values the server may change.
#pragma once

#include <cstdint>
#include <limits>

#include "net/protocol.h"
#include "net/socket.h"
#include "race/online.h"
#include "race/race.h"
#include "race/race_state.h"

struct data_stream;

enum { NET_DEFAULT_PORT = 19800 };

// Connection states (net_client.state), in the order a connection passes them.
enum net_client_state {
    NET_CONTACTING,
    NET_HELLO_ANSWERED,
    NET_TRACK_KNOWN,
    NET_RIDERS_ARRIVING,
    NET_RACE_SET_UP,
    NET_RACING,
    NET_RESTART_ANNOUNCED,
    NET_LEAVING,
};

// Limits on what a server can make the client keep.
enum {
    NET_REORDER_WINDOW = 256,      // server reliable messages kept ahead of their turn
    NET_GATE_INDEX_LIMIT = 16384,  // gate entries a server may set for a rider
    NET_DATAGRAMS_PER_STEP = 256,  // datagrams handled in one step
    NET_DELAY_QUEUE = 1024,        // datagrams the simulated network holds
    NET_RECEIVE_BYTES = NET_MAX_DATAGRAM + 1,
};
// The largest server or state tick taken: the race's limit.
enum { NET_TICK_LIMIT = RACE_TICK_LIMIT };
constexpr double NET_PERIOD_SECONDS = 1.0;         // periodic state datagrams
constexpr double NET_RESEND_SECONDS = 0.5;         // unacknowledged reliable head
constexpr double NET_FILE_PIECE_SECONDS = 0.25;    // between file pieces
constexpr double NET_LEAVE_GIVE_UP_SECONDS = 10;   // unanswered leave datagrams
constexpr double NET_OVERSIZE_REPORT_SECONDS = 1;  // between reports of too long datagrams of one kind
constexpr double NET_FULL_GIVE_UP_SECONDS = 30;    // hello after "Server is full"
// The last periodic send that makes the next step send at once: below every
// game_clock value, so a period has passed since it on any clock, a fresh one
// included.
constexpr double NET_SEND_NOW = -std::numeric_limits<double>::infinity();

// One reliable message: of the send queue (the whole client datagram) or of
// the reorder list (the whole server datagram and room for a terminator).
struct reliable_node {
    double resend_time;  // 0: not yet sent
    reliable_node *next;
    uint32_t sequence;
    int length;
    uint8_t packet[NET_RECEIVE_BYTES + 1];
};

struct net_client_t {
    int socket;     // -1 offline: the program-wide online test
    int own_slot;   // RIDER_SLOTS: none
    int race_slot;  // RIDER_SLOTS when watching without a place in the race
    uint32_t client_id;
    int server_tick;             // estimate; the race does not tick while below 1
    const char *connect_target;  // null: none
    const char *password;        // never logged or shown
    double fake_lag;             // seconds, 0..1
    int fake_loss;               // percent, 0..100
    int arcade_forbidden;        // the server's "no_arcade"
    net_address server_address;
    net_client_state state;
    uint32_t race_id;
    uint32_t sequence_out;      // of the next reliable message queued
    uint32_t next_in;           // of the next server reliable message to act on
    double last_periodic_send;  // game_clock seconds, or NET_SEND_NOW
    uint32_t newest_server_tick;
    int last_gates_sent;
    int identity_changed;
    int time_limit, laps, start_delay;  // from the track info, for the race reset
    uint8_t server_track_hash[TRACK_HASH_BYTES];
    const char *track_name;     // the server's track folder, null before one is known
    int last_rider_index;       // RIDER_SLOTS: none
    reliable_node *send_queue;  // oldest first; only the head is in flight
    reliable_node *reorder_list;
    int reorder_count;
    data_stream *file_stream;  // the file being offered or sent
    int file_ready;            // the server answered "sendready"
    double next_part_time;
    char closing_text[1024];   // "namefile " and the file name
    double server_full_since;  // -1, or when "Server is full" first came
    double leave_since;        // -1, or when leaving began
};
extern net_client_t net_client;

// 1 while the socket is open.
int net_online();
// Start-up: tells the bike setup whether arcade physics may be applied.
void net_install_hooks();

// Start-up: points the race's client queries (race/online.h) at the client.
void net_install_race_hooks();
// Set by the front end: 1 while the pages that change the rider are open;
// the identity update to the server waits until then (null: never held).
extern int (*net_identity_update_held)();

// The tables the client fills for the race (the slot list, rider timing and
// identities) are race/online.h's; the off-course rule values the server may
// change are race/ghosts.h's (back to 10 s and 1.5 at every reset).

enum { RECENT_SERVERS = 16, RECENT_SERVER_BYTES = 128 };
extern char recent_servers[RECENT_SERVERS][RECENT_SERVER_BYTES];

// The server's "knockout" command sets the knockout table (knockout_table,
// vehicle/crash.h); it is cleared when the connection ends.

// Once per simulation step while a connect target is set.
void net_update();
// Drains the socket (called by net_update).
void net_receive();
// Acts on one server reliable datagram whose turn has come.
void net_handle_reliable(uint8_t *packet, int length);
// Appends a reliable message (payload cut to 466 bytes); offline it prints
// "Not connected to server" and queues nothing.
void net_queue_reliable(int kind, const void *payload, int length);
// Back to offline: socket closed, every connection value cleared.
void net_reset();
// Online: one leave datagram and "Disconnecting\n"; then net_reset.
void net_disconnect();
// In an online race: asks the server to restart it ("Requesting restart\n"
// once sent, the send error otherwise); nothing elsewhere.
void net_request_restart();
// The race tables of an online race emptied: identities, slot list, rider
// timing, last rider index and race slot 160, tick values and gates sent 0,
// every slot's state history.
void net_clear_race_tables();
// Keeps a copy of the password in the client's own state (null or empty: none).
void net_set_password(const char *password);

// The simulated network's draw, a uniform integer 0..32767; tests replace it
// (null restores the built-in generator).
void net_set_random(int (*draw)());
// Empties the simulated network's queue.
void net_fake_network_clear();
