// The online race's tables and the client's answers with their offline
// values.
#include "race/online.h"

// Holds the online tables and passes each question on to the function the network client has
// installed, or gives the offline answer when there is none.
rider_identity rider_identity_table[RIDER_SLOTS];
int net_slot_list[RIDER_SLOTS];
net_rider_timing_t net_rider_timing[RIDER_SLOTS];
// Being global it starts out zeroed, so each query is null and the race offline until a client
// sets them.
race_client_queries_t race_client_queries;

int race_online() { return race_client_queries.online ? race_client_queries.online() : 0; }
int race_client_own_slot() { return race_client_queries.own_slot ? race_client_queries.own_slot() : NO_SLOT; }
int race_client_race_slot() { return race_client_queries.race_slot ? race_client_queries.race_slot() : NO_SLOT; }
int race_client_start_delay() { return race_client_queries.start_delay ? race_client_queries.start_delay() : 0; }
const char *race_client_track_name() {
    return race_client_queries.track_name ? race_client_queries.track_name() : nullptr;
}
void race_client_clear_tables() {
    if (race_client_queries.clear_race_tables) race_client_queries.clear_race_tables();
}
// The online test is needed because NO_SLOT is also the offline answer.
int race_spectating() { return race_online() && race_client_race_slot() == NO_SLOT; }
