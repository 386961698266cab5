// NOT YET BUILT: minimal stand-in until the network client is built. Until
// then the client never connects: net_online() is 0, net_update, net_reset and
// net_shutdown do nothing beyond clearing the record, check_fixed_shapes
// records 0 (not checked).
// The race client: its record, per-tick step, reset, leave and shutdown,
// and the tables the server fills.
#pragma once

#include <cstdint>

#include "race/race.h"

struct net_client_t {
    int socket;                 // -1 offline: the program-wide online test
    int own_slot;               // RIDER_SLOTS: none
    int race_slot;              // RIDER_SLOTS when watching without a place in the race
    uint32_t client_id;
    int server_tick;            // estimate; the race does not tick while below 1
    const char *connect_target; // null: none
    const char *password;       // never logged
    double fake_lag;            // seconds, 0..1
    int fake_loss;              // percent, 0..100
    int arcade_forbidden;
};
extern net_client_t net_client;

// 1 while connected to a race server (the socket is open).
int net_online();
// Start-up: tells the bike setup whether arcade physics may be applied.
void net_install_hooks();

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
extern rider_identity rider_identity_table[RIDER_SLOTS];

enum { RECENT_SERVERS = 16, RECENT_SERVER_BYTES = 128 };
extern char recent_servers[RECENT_SERVERS][RECENT_SERVER_BYTES];

// The knockout table the server's command fills is the vehicle's.
#include "vehicle/crash.h"
