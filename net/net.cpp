// NOT YET BUILT: minimal stand-in until the network client is built.
// Offline only: no socket is ever opened.
#include "net/net.h"

#include <cstring>

#include "vehicle/setup.h"

net_client_t net_client = {-1, RIDER_SLOTS, RIDER_SLOTS, 0, 0, nullptr, nullptr, 0.0, 0, 0};
int fixed_shapes_ok;
rider_identity rider_identity_table[RIDER_SLOTS];
char recent_servers[RECENT_SERVERS][RECENT_SERVER_BYTES];

int net_online() { return net_client.socket != -1; }

static int arcade_allowed() { return !net_client.arcade_forbidden; }
void net_install_hooks() { setup_arcade_allowed_hook = arcade_allowed; }

void net_update() {}

void net_reset() {
    net_client.socket = -1;
    net_client.own_slot = RIDER_SLOTS;
    net_client.race_slot = RIDER_SLOTS;
    net_client.client_id = 0;
    net_client.server_tick = 0;
    net_client.connect_target = nullptr;
    net_client.arcade_forbidden = 0;
}

void net_shutdown() {}
void net_disconnect() { net_reset(); }
void check_fixed_shapes() { fixed_shapes_ok = 0; }
