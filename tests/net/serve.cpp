// The test race server run by hand, for playing the game against it:
//   ./build/tests/test_net_serve --gtest_also_run_disabled_tests
// It prints the port it listens on (RV_RACE_SERVER_PORT chooses one, else
// the system does) and serves for RV_RACE_SERVER_SECONDS (default 600) with
// two remote riders on the grid places beside the player's that then ride
// the player's own line a little behind, announcing the digest of the
// sample track as this build's data gives it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "net_fixture.h"
#include "race/race_fixture.h"
#include "support/race_server.h"

namespace {
// The sample data loaded as the game loads it, for the track's digest.
struct RaceServerByHand : racetest::race_world {};
}  // namespace

TEST_F(RaceServerByHand, DISABLED_Serve) {
    rvtest::race_server server;
    rvtest::race_server_options o;
    o.time_limit = 128 * 120;
    o.laps = 1;
    nettest::session::track_digest(o.track, o.track_hash);
    if (HasFatalFailure()) return;
    o.grid_places = nettest::session::grid_places_beside(o);
    const char *seconds_text = std::getenv("RV_RACE_SERVER_SECONDS");
    double seconds = seconds_text && std::atof(seconds_text) > 0 ? std::atof(seconds_text) : 600;
    const char *port_text = std::getenv("RV_RACE_SERVER_PORT");
    ASSERT_TRUE(server.open(o, port_text ? std::atoi(port_text) : 0));
    std::printf("Race server listening on 127.0.0.1:%d\n", server.port);
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    bool greeted = false;
    for (long step = 0;; step++) {
        auto due = start + std::chrono::microseconds(step * 7812);
        std::this_thread::sleep_until(due);
        if (std::chrono::duration<double>(due - start).count() > seconds) break;
        server.step();
        if (!greeted && server.phase == rvtest::race_server::RACING) {
            server.send_chat("[server] Welcome to the test race");
            greeted = true;
        }
        if (server.left) {
            std::printf("The client left\n");
            break;
        }
    }
}
