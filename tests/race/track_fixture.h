// Track files in-process: the race world's window, physics and track list,
// with the sample "flats" as the track whose files a test replaces in the
// scratch home (the home folder is searched before the sample data).
#pragma once

#include <cstdio>
#include <string>

#include "race/track.h"
#include "race_fixture.h"
#include "support/test_support.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace racetest {

struct track_world : race_world {
    void SetUp() override {
        race_world::SetUp();
        terrain_free(&track_terrain);
    }
    // A file of a track folder in the scratch home.
    std::string home_file(const std::string &folder, const std::string &file) const {
        return home.file("Rutvane/" + folder + "/" + file);
    }
    void put(const std::string &folder, const std::string &file, const std::string &text) const {
        ASSERT_TRUE(rvtest::write_file(home_file(folder, file), text));
    }
    // Copies a generated file into a home track folder.
    void copy_from_data(const std::string &from, const std::string &to, const std::string &file) const {
        std::string bytes = rvtest::read_file(rvtest::data_dir() + from + "/" + file);
        ASSERT_FALSE(bytes.empty()) << from << "/" << file;
        put(to, file, bytes);
    }
    int load(const char *folder) {
        if (track_loaded) track_unload();
        std::snprintf(current_track.folder, sizeof current_track.folder, "%s", folder);
        return track_load();
    }
};

}  // namespace racetest
