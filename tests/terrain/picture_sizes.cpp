// A track's shading and shadow pictures of the wrong size are refused from
// their headers, before their samples are read: a damaged picture declaring
// the largest size costs no time and no memory.
#include <chrono>
#include <filesystem>
#include <string>

#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain_fixture.h"

using terrain_test::console_count;
namespace fs = std::filesystem;

namespace {

struct picture_sizes : terrain_test::data_env {
    terrain &t = track_terrain;
    void TearDown() override {
        terrain_free(&t);
        data_env::TearDown();
    }
};

}  // namespace

TEST_F(picture_sizes, wrong_sizes_are_refused_from_the_header) {
    struct row {
        const char *file, *bytes, *message;
    } cases[] = {
        {"shadingx2.ppm", "P3 16384 16384 255", "Bad shading dimensions (16384x16384)"},
        {"shadingx2.ppm", "P6 16384 16384 255\n", "Bad shading dimensions (16384x16384)"},
        {"shadingx2.ppm", "D6 16384 16384\n", "Bad shading dimensions (16384x16384)"},
        {"shading.ppm", "P3 16384 16384 255", "Bad shading dimensions (16384x16384)"},
        {"shadingx2.ppm", "P3 257 257 255 1 2 3", "Error reading shading"},  // the right size, too little data
        {"shadows.pgm", "P2 16384 16384 255", nullptr},                      // logged only
        {"shadows.pgm", "P5 16384 16384 255\n", nullptr},
        {"shadows.pgm", "P2 257 257 255 1 2 3", "Error reading shadows"},
    };
    for (const row &c : cases) {
        console_clear();
        std::string dir = home_track("sizes");
        fs::create_directories(dir);
        for (auto &e : fs::directory_iterator(rvtest::data_dir() + "flats"))
            fs::copy_file(e.path(), dir + e.path().filename().string(), fs::copy_options::overwrite_existing);
        if (std::string(c.file) == "shading.ppm") fs::remove(dir + "shadingx2.ppm");
        ASSERT_TRUE(rvtest::write_file(dir + c.file, c.bytes));
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(terrain_load(&t, "@sizes", 1), 0) << c.file << ": " << c.bytes;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 2.0) << c.file << ": " << c.bytes;
        if (c.message) {
            EXPECT_EQ(console_count(c.message), 1) << c.file << ": " << c.bytes;
        }
        EXPECT_EQ(t.shading, nullptr);
        terrain_free(&t);
        fs::remove_all(dir);
    }
}
