// The online race as the race sees it: the tables the network client fills
// (the slot list of the server's riders, each rider's newest state and ping,
// the rider identities) and the client's answers the race asks for (whether
// it is connected, the own and race slots, the server's start delay and
// track). The client points the queries at itself at start-up; unset, the
// race is offline.
#pragma once

#include <cstdint>

#include "race/race_state.h"

// The largest server or state tick taken from outside (a server or a demo).
enum { RACE_TICK_LIMIT = 1 << 30 };

enum {
    IDENTITY_BIKE_BYTES = 64,
    IDENTITY_NUMBER_BYTES = 8,  // at most 3 characters are kept
    IDENTITY_NAME_BYTES = 128,
    IDENTITY_TEXTURE_BYTES = 256,
};

// One slot's entry; empty texts mean none (the default skin for a texture).
// Texts that do not fit their buffer are cut, texture names that do not fit
// or are not plain "@" data names are left empty.
struct rider_identity {
    char bike_id[IDENTITY_BIKE_BYTES];
    char number[IDENTITY_NUMBER_BYTES];
    char name[IDENTITY_NAME_BYTES];
    char riding_gear[IDENTITY_TEXTURE_BYTES];
    char helmet[IDENTITY_TEXTURE_BYTES];
    char bike_graphics[IDENTITY_TEXTURE_BYTES];
    char wheel_graphics[IDENTITY_TEXTURE_BYTES];
};
extern rider_identity rider_identity_table[RIDER_SLOTS];

// Per slot: 0 no rider, 1 the local player, 5 a rider the server announced.
extern int net_slot_list[RIDER_SLOTS];
struct net_rider_timing_t {
    uint32_t newest_tick;  // of the newest state received
    int ping;              // ticks
};
extern net_rider_timing_t net_rider_timing[RIDER_SLOTS];

// The network client's answers, set at start-up by net/net.h's
// net_install_race_hooks (through app/app.h's app_install_race_hooks); each
// may be null (offline).
struct race_client_queries_t {
    int (*online)();              // 1 while connected
    int (*own_slot)();            // NO_SLOT: none
    int (*race_slot)();           // NO_SLOT when watching without a place in the race
    int (*start_delay)();         // ticks from the reset to the drop in an online race
    const char *(*track_name)();  // the server's track folder, null before one is known
    void (*clear_race_tables)();  // empties the tables of an online race
};
extern race_client_queries_t race_client_queries;

// The answers with their offline values: 0, NO_SLOT, NO_SLOT, 0, null;
// clearing does nothing offline.
int race_online();
int race_client_own_slot();
int race_client_race_slot();
int race_client_start_delay();
const char *race_client_track_name();
void race_client_clear_tables();
// Online without a place in the race.
int race_spectating();
