// The sample data holds every texture, model and sound the sample tracks,
// bikes, riders and demos ask for: the built game on both tracks and playing
// the sample demo, with shaders on and off, and a rider made of every bike
// in process, log no "Can't open" line (the texture loader names each
// missing file at debug level 1).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/util.h"
#include "gfx/glprobe.h"
#include "gfx/scene.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "race/race_fixture.h"
#include "support/test_support.h"
#include "vehicle/bike.h"
#include "vehicle/bike_info.h"
#include "vehicle/vehicle_fixture.h"

namespace {

// Until `text` is in the file, or the wait ran out.
bool wait_for(const std::string &path, const std::string &text, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (rvtest::count_of(rvtest::read_file(path), text) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

TEST(SampleData, TheGameFindsEveryFileOnBothTracksAndInTheDemo) {
    struct run_case {
        const char *what;
        std::vector<std::string> args;
    } cases[] = {
        {"rabbithill", {"--track", "rabbithill"}},
        {"flats", {"--track", "flats"}},
        {"the sample demo", {"@demos/sample.rvdemo"}},
    };
    for (const run_case &c : cases)
        for (const char *shaders : {"Yes", "No"}) {
            SCOPED_TRACE(std::string(c.what) + ", shaders " + shaders);
            rvtest::temp_dir home;
            ASSERT_TRUE(rvtest::write_file(home.file("Rutvane/config"), std::string("use_shader=") + shaders + "\n"));
            const std::string log_path = home.file("Rutvane/lastlog.txt"), done = home.file("seen");
            rvtest::run_options opts = rvtest::offscreen_game(home.path);
            opts.sigterm_once_file = done;
            opts.timeout_seconds = 120;
            // Ended a second after its race is set up and riding (the demo's riders made).
            bool set_up = false;
            std::thread watcher([&] {
                set_up = wait_for(log_path, "MB texture memory used", 100);
                rvtest::write_file(done, "");
            });
            std::vector<std::string> argv = {RV_EXE, "--nosound", "--debug"};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            rvtest::run_result r = rvtest::run_program(argv, opts);
            watcher.join();
            EXPECT_EQ(r.status, 0) << r.err;
            const std::string log = rvtest::read_file(log_path);
            ASSERT_TRUE(set_up) << log.substr(0, 4000);
            EXPECT_EQ(rvtest::count_of(log, "Can't open"), 0) << log.substr(0, 4000);
            EXPECT_EQ(rvtest::count_of(log, "Can't load"), 0);
        }
}

using EveryBike = racetest::race_world;

// A rider of every bike of the table with its own graphics, wheels, helmet
// and gear: every model, texture and (with shaders) map is there.
TEST_F(EveryBike, HasItsModelsTexturesAndMaps) {
    gl_probe();
    texture_settings.debug_level = 1;
    for (int shaders : {0, 1}) {
        SCOPED_TRACE(shaders);
        render_settings.shaders_enabled = shaders && gl_shader_capable() && shaders_init();
        if (shaders && !render_settings.shaders_enabled) ADD_FAILURE() << "no shaders on this OpenGL";
        console_clear();
        for (int i = 0; i < BIKE_INFO_COUNT; i++) {
            const bike_info *info = bike_info_at(i);
            if (!info) continue;
            SCOPED_TRACE(info->model_id);
            bike *b = bike_create(info->model_id, i, "7", nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_NE(b->bike_texture, 0u);
            EXPECT_NE(b->wheels_texture, 0u);
            EXPECT_NE(b->head_texture, 0u);
            EXPECT_NE(b->body_texture, 0u);
            if (render_settings.shaders_enabled) {
                EXPECT_NE(b->bike_normal_map, 0u);
                EXPECT_NE(b->bike_specular_map, 0u);
                EXPECT_NE(b->body_normal_map, 0u);
            }
            bike_destroy(b);
        }
        EXPECT_EQ(vtest::console_count("Can't open"), 0);
        EXPECT_EQ(vtest::console_count("Can't load"), 0);
    }
    texture_settings.debug_level = 0;
    render_settings.shaders_enabled = 0;
}
