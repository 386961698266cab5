// Shared set-up of the terrain tests that load files: the generated data as
// the game data, a scratch home folder, an OpenGL context, and the console.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/stream.h"
#include "core/util.h"
#include "support/gl_context.h"
#include "support/test_support.h"

struct data_stream;

namespace terrain_test {

// The console lines written so far that contain the text.
inline int console_count(const char *text) {
    int found = 0;
    for (int i = 0; i < CONSOLE_LINES; i++)
        if (console.lines[i][0] && std::strstr(console.lines[i], text)) found++;
    return found;
}

struct data_env : ::testing::Test {
    rvtest::temp_dir home;
    rvtest::gl_context *gl = nullptr;
    void SetUp() override {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("RV_HOME", rvtest::data_dir().c_str(), 1);
        console_clear();
        gl = new rvtest::gl_context(64, 64);
        ASSERT_TRUE(gl->ok()) << gl->error;
    }
    void TearDown() override { delete gl; }
    std::string home_track(const std::string &folder) const { return home.path + "Rutvane/" + folder + "/"; }
};

// A stream over text in a scratch file.
inline data_stream *text_stream(const rvtest::temp_dir &dir, const std::string &name, const std::string &text) {
    std::string path = dir.file(name);
    rvtest::write_file(path, text);
    return stream_open(path.c_str(), "rb");
}

}  // namespace terrain_test
