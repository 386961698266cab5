// A race in-process whose keys go through the game's dispatch and its key
// bindings, the game unpaused.
#pragma once

#include "app/dispatch.h"
#include "app/frameloop.h"
#include "race/race_fixture.h"

namespace apptest {

struct dispatch_world : racetest::race_world {
    void SetUp() override {
        race_world::SetUp();
        if (HasFatalFailure()) return;
        dispatch_init();
        bindings_open();
        game_paused = 0;
    }
    void TearDown() override {
        bindings_close();
        race_world::TearDown();
    }
};

}  // namespace apptest
