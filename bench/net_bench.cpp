// One client step of an online race with 39 remote riders whose states come
// at the protocol's rate (a states datagram batch every fourth tick): the
// receive, the rider timing and history, and placing every remote rider.
// The goal is under 5% of one tick (1/128 s).
//   ./build/bench/rv_bench --benchmark_filter=Net
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/util.h"
#include "net/net.h"
#include "net/protocol.h"
#include "net/shapes.h"
#include "net/socket.h"
#include "race/history.h"
#include "race/race_state.h"
#include "terrain/terrain.h"
#include "vehicle/bike.h"
#include "vehicle/course.h"
#include "vehicle/packed_state.h"
#include "vehicle/world.h"

namespace {

// Measures the client's cost per tick by playing both ends of the connection in one process. The
// first call of race() builds a flat world, 39 remote bikes in slots 1 to 39 and two UDP sockets
// talking over loopback. On every fourth iteration the benchmark sends a batch of states from the
// server socket; on each one it runs net_update and then places every remote rider from its
// history. If the world, a bike or the bind fails, ready stays false and the benchmark skips.
const int remote_riders = 39;

struct online_race {
    int server = -1;
    sockaddr_in client{};
    // Rider 1's packed state, taken once during setup and copied into the record of every rider.
    uint8_t state[PACKED_STATE_BYTES];
    uint32_t tick = 1;
    bool ready = false;

    online_race() {
        bench::use_generated_data();
        bench::create_ode_world();
        bench::unload_track();
        if (!terrain_create_flat(&track_terrain, 6, 4, 0)) return;
        for (int s = 1; s <= remote_riders; s++) {
            bike *b = bike_create("kx125", s, "1", nullptr, nullptr, nullptr, nullptr);
            if (!b) return;
            bike_reset(b);
            bike_translate(b, 100 + 6.0f * (float)s, 2, 100);
            bike_set_inactive(b);
            rider_slot_table[s] = {b, SLOT_REMOTE};
            if (s == 1) bike_pack_state(b, state);
        }
        // The server: a loopback socket; the client's socket pointed at it.
        server = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, so bind picks a free one; getsockname reads it back for the
        // client's server address.
        if (bind(server, (sockaddr *)&in, sizeof in) != 0) return;
        socklen_t len = sizeof in;
        getsockname(server, (sockaddr *)&in, &len);
        net_reset();
        net_client.socket = udp_open();
        net_loopback_address(&net_client.server_address, ntohs(in.sin_port));
        net_client.connect_target = "127.0.0.1";
        net_client.state = NET_RACING;
        net_client.own_slot = 0;
        net_client.race_slot = 0;
        net_client.race_id = 1;
        fixed_shapes_ok = 1;
        // Learn the client's port from one datagram.
        udp_send(net_client.socket, "x", 1, &net_client.server_address);
        char byte;
        // recvfrom takes len as the room in client and overwrites it, so it is set again after
        // getsockname used it.
        len = sizeof client;
        for (int i = 0; i < 100000 && recvfrom(server, &byte, 1, MSG_DONTWAIT, (sockaddr *)&client, &len) < 0; i++) {}
        ready = true;
    }
    // The server's batch: every rider's newest state in datagrams of 21.
    void send_states() {
        // Two datagrams per batch: riders 1 to 21 in 17 + 47 * 21 = 1004 bytes, then riders 22 to
        // 39 in 17 + 47 * 18 = 863 bytes.
        for (int first = 1; first <= remote_riders; first += 21) {
            int n = remote_riders - first + 1 < 21 ? remote_riders - first + 1 : 21;
            std::vector<uint8_t> d(17 + 47 * (size_t)n);
            d[0] = MSG_STATES;
            put_u32(&d[1], 1);
            put_u32(&d[5], tick);
            put_u32(&d[9], 0);
            put_u32(&d[13], (uint32_t)n);
            for (int i = 0; i < n; i++) {
                uint8_t *r = &d[17 + 47 * (size_t)i];
                r[0] = (uint8_t)(first + i);
                r[1] = 0;
                r[2] = 10;
                r[3] = 0;
                put_u32(r + 4, tick);
                std::memcpy(r + 8, state, PACKED_STATE_BYTES);
                // Must follow the memcpy, since it replaces the first byte of the copied state.
                r[8] = (uint8_t)tick;  // moves the rider a little
            }
            sendto(server, d.data(), d.size(), 0, (sockaddr *)&client, sizeof client);
        }
    }
    // Empties the server socket of what the client sent, so its queue does not keep growing;
    // MSG_DONTWAIT ends the loop once nothing is waiting.
    void drain() {
        uint8_t buffer[2048];
        while (recv(server, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {}
    }
};

// Built on first use and kept, so a repeated run reuses the sockets and bikes and its ticks carry
// on rising.
online_race &race() {
    static online_race r;
    return r;
}

void NetUpdate39RemoteRiders(benchmark::State &st) {
    online_race &r = race();
    if (!r.ready) {
        st.SkipWithError("no online race");
        return;
    }
    long ticks = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : st) {
        if (ticks % 4 == 0) {
            // The tick moves on by 4 once per batch, so four iterations in a row place riders at
            // the same tick: 5, 5, 5, 5, then 9.
            r.tick += 4;
            r.send_states();
        }
        game_clock += sim_dt;
        race_clock.tick = (int)r.tick;
        net_update();
        for (int s = 1; s <= remote_riders; s++) place_rider_from_history(s, race_clock.tick);
        ticks++;
        if (ticks % 64 == 0) r.drain();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double per_tick = ticks ? seconds / (double)ticks : 0;
    st.counters["per_tick_us"] = per_tick * 1e6;
    // At a tick of 1/128 s (7812.5 us), 390.6 us per tick gives 5%.
    st.counters["share_of_tick_%"] = per_tick / sim_dt * 100;
}
BENCHMARK(NetUpdate39RemoteRiders)->Unit(benchmark::kMicrosecond);

}  // namespace
