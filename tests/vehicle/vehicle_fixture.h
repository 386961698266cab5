// Shared set-up of the vehicle tests: a scratch home, the sample data as the
// second search root, a physics world like the program's, a flat terrain.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/roots.h"
#include "core/util.h"
#include "core/vfs.h"
#include "support/test_support.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "vehicle/shape.h"
#include "vehicle/world.h"

namespace vtest {

// Lines of the console ring that contain the text.
inline int console_count(const char *text) {
    int n = 0;
    for (const auto &line : console.lines)
        if (std::strstr(line, text)) n++;
    return n;
}

// Points the search roots at a scratch home and a data folder, forgetting the
// roots and the file index of an earlier case in this process; call before
// the first data file is opened.
inline void use_roots(const std::string &home, const std::string &data) {
    vfs_free_index();
    data_roots_free();
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("RV_HOME", data.c_str(), 1);
    setenv("DORL_LOGFILE", (home + "lastlog.txt").c_str(), 1);
}

struct world_test : ::testing::Test {
    rvtest::temp_dir home;
    void SetUp() override {
        use_roots(home.path, rvtest::data_dir());
        console_clear();
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -sim_gravity, 0);
        contact_group = dJointGroupCreate(0);
        ASSERT_TRUE(terrain_create_flat(&track_terrain, 6, 4, 0));  // 512 ft a side
    }
    void TearDown() override {
        terrain_free(&track_terrain);
        shape_cache_free();
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        contact_group = nullptr;
        ode_world = nullptr;
        dCloseODE();
    }
};

inline bool body_finite(dBodyID b) {
    const dReal *v[4] = {dBodyGetPosition(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b), dBodyGetQuaternion(b)};
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 3; i++)
            if (!std::isfinite(v[k][i])) return false;
    return true;
}

}  // namespace vtest
