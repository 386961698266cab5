// A client session on loopback: the race world of the race tests, the test
// race server, and a lockstep step (one tick of the game clock, the client's
// step, the server's step, a race tick once the server's tick is known).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/util.h"
#include "net/net.h"
#include "race/grid.h"
#include "race/race_fixture.h"
#include "race/track.h"
#include "support/race_server.h"

namespace nettest {

struct session : racetest::race_world {
    rvtest::race_server server;
    char target[64] = {};
    int race_ticks = 0;

    void SetUp() override {
        race_world::SetUp();
        fixed_shapes_ok = 1;
        net_set_random(nullptr);
        net_reset();
        rider_identity_clear();
        menu_state.page = PAGE_NONE;
        game_clock = 100.0;
    }
    void TearDown() override {
        net_reset();
        net_client.fake_lag = 0;
        net_client.fake_loss = 0;
        net_set_password(nullptr);
        server.close();
        race_world::TearDown();
    }
    // The digest of an installed track as the client computes it: the track
    // is loaded here and stays loaded, so the race reset keeps it.
    static void track_digest(const std::string &folder, uint8_t out[20]) {
        if (!track_loaded || folder != current_track.folder) {
            if (track_loaded) track_unload();
            std::snprintf(current_track.folder, sizeof current_track.folder, "%s", folder.c_str());
            ASSERT_EQ(track_load(), 1) << folder;
        }
        std::memcpy(out, loaded_track.track_hash, 20);
    }
    static bool installed(const std::string &folder) {
        for (int i = 0; i < track_count; i++)
            if (folder == track_folders[i]) return true;
        return false;
    }
    // The grid places of the server's riders on the loaded track: the places
    // beside the client's in its row (the next gates on), as packed (x, z)
    // units from the client's own place.
    static std::vector<std::pair<int32_t, int32_t>> grid_places_beside(const rvtest::race_server_options &o) {
        std::vector<std::pair<int32_t, int32_t>> places;
        int own = o.race_slot < RIDER_SLOTS ? (int)o.race_slot : 0, row = std::max(1, start_gate_count);
        float ox, oz, h;
        grid_place(own, &ox, &oz, &h);
        auto units = [](float feet) { return (int32_t)std::lround(feet / track_terrain.extent * 0xffffff); };
        for (size_t i = 0; i < o.remote_slots.size(); i++) {
            int p = own / row * row + (own % row + 1 + (int)i) % row;
            float x, z;
            grid_place(p == own ? own + row : p, &x, &z, &h);
            places.push_back({units(x - ox), units(z - oz)});
        }
        return places;
    }
    // The server announces the real digest of an installed track unless
    // told to announce the one in the options; its riders take the grid
    // places beside the client's unless the options give theirs.
    void connect(rvtest::race_server_options o = {}, bool real_digest = true) {
        if (real_digest && installed(o.track)) {
            track_digest(o.track, o.track_hash);
            if (o.grid_places.empty() && track_loaded) o.grid_places = grid_places_beside(o);
        }
        ASSERT_TRUE(server.open(o));
        std::snprintf(target, sizeof target, "127.0.0.1:%d", server.port);
        net_client.connect_target = target;
    }
    // One tick of the frame loop as far as the client is concerned.
    void tick(bool race = true) {
        game_clock += sim_dt;
        net_update();
        server.step();
        if (race && net_online() && net_client.server_tick > 0 && track_loaded) {
            race_tick();
            race_ticks++;
        }
    }
    // Ticks until the condition holds; false after the limit.
    bool run_until(const std::function<bool()> &done, int limit = 2000) {
        for (int i = 0; i < limit; i++) {
            if (done()) return true;
            tick();
        }
        return done();
    }
    // The player's controls: the throttle open once the gate has dropped.
    static void ride(bike *b) {
        bool go = race_clock.tick > race_clock.start_tick;
        bike_set_steer(b, 0);
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
        bike_set_throttle(b, go ? 1.0f : 0.0f);
        bike_set_clutch(b, std::min(1.0f, bike_clutch(b) + 4.0f * (float)sim_dt));
    }
    bool reach_racing() {
        return run_until([] { return net_client.state == NET_RACING && race_clock.tick > 8; });
    }
};

}  // namespace nettest
