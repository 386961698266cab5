// NOT YET BUILT: minimal stand-in until the network client is built.
// Offline only: no socket is ever opened.
#include "net/net.h"

#include <cstring>

net_client_t net_client = {-1, 160, 160, 0, 0, nullptr, nullptr, 0.0, 0, 0};
net_rider_timing_t net_rider_timing;
int fixed_shapes_ok;
rider_identity rider_identity_table[160];
char recent_servers[RECENT_SERVERS][RECENT_SERVER_BYTES];
int knockout_table[16];

void net_update() {}

void net_reset() {
    net_client.socket = -1;
    net_client.own_slot = 160;
    net_client.race_slot = 160;
    net_client.client_id = 0;
    net_client.server_tick = 0;
    net_client.connect_target = nullptr;
    net_client.arcade_forbidden = 0;
}

void net_shutdown() {}
void net_disconnect() { net_reset(); }
void check_fixed_shapes() { fixed_shapes_ok = 0; }
