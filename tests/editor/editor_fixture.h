// The sample track loaded in-process with the editor's flag up, as the game
// has it while the editor is open; the track is unloaded at the end.
#pragma once

#include "editor/editor.h"
#include "race/track.h"
#include "race/track_fixture.h"

namespace edittest {

struct editor_track_world : racetest::track_world {
    void SetUp() override {
        track_world::SetUp();
        editor_flag = 1;
    }
    void TearDown() override {
        if (track_loaded) track_unload();
        editor_flag = 0;
        track_world::TearDown();
    }
};

}  // namespace edittest
