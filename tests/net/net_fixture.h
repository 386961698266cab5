// A client session on loopback: the race world of the race tests, the test
// race server, and a lockstep step (one tick of the game clock, the client's
// step, the server's step, a race tick once the server's tick is known).
#pragma once

#include <cstdio>
#include <functional>

#include "core/util.h"
#include "net/net.h"
#include "race/race_fixture.h"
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
        menu_state.page = -1;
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
    void connect(const rvtest::race_server_options &o = {}) {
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
    bool reach_racing() {
        return run_until([] { return net_client.state == NET_RACING && race_clock.tick > 8; });
    }
};

}  // namespace nettest
