// NOT YET BUILT: minimal stand-in until the network client is built.
// The race client: its record, per-tick step, reset, leave and shutdown,
// and the tables the server fills.
#pragma once

#include <cstdint>

struct net_client_t {
    int socket;                 // -1 offline: the program-wide online test
    int own_slot;               // 160 none
    int race_slot;              // 160 when watching without a place in the race
    uint32_t client_id;
    int server_tick;            // estimate; the race does not tick while below 1
    const char *connect_target; // null: none
    const char *password;       // never logged
    double fake_lag;            // seconds, 0..1
    int fake_loss;              // percent, 0..100
    int arcade_forbidden;
};
extern net_client_t net_client;

void net_update();
void net_reset();
void net_shutdown();
// Sends the 9-byte leave datagram, prints "Disconnecting\n" (or the sendto
// error), then net_reset.
void net_disconnect();

// Compares the digest of the seven stock shape files and records the result.
void check_fixed_shapes();
extern int fixed_shapes_ok;

struct rider_identity {
    char name[64];
    char bike_id[32];
    char number[8];
    char textures[4][128];
};
extern rider_identity rider_identity_table[160];

enum { RECENT_SERVERS = 16, RECENT_SERVER_BYTES = 128 };
extern char recent_servers[RECENT_SERVERS][RECENT_SERVER_BYTES];

// NOT YET BUILT: the newest state tick received and the ping of every slot;
// stays all 0 until the client receives states.
struct net_rider_timing_t {
    int newest_state_tick[160];
    int ping[160];
};
extern net_rider_timing_t net_rider_timing;

// Extra crash ticks by crash count clamped into 0..15.
extern int knockout_table[16];
