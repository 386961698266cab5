// A track's shading and shadow pictures: one that is short, or has no samples
// at all, loads (its missing samples decoded), plain or gzip-packed alike; one
// whose header declares more than the field's samples is unreadable, refused
// before anything is allocated for it. The height picture is bounded the same
// way.
#include <zlib.h>

#include <filesystem>
#include <string>

#include "core/util.h"
#include "gfx/png.h"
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

void write_gzipped(const std::string &path, const std::string &bytes) {
    gzFile gz = gzopen(path.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(gzwrite(gz, bytes.data(), (unsigned)bytes.size()), (int)bytes.size());
    }
    gzclose(gz);
}

const int field = 257;  // the samples per side of the sample track "flats"

}  // namespace

TEST_F(picture_sizes, short_pictures_load_and_larger_ones_are_unreadable) {
    struct row {
        const char *file;
        std::string bytes;
        const char *message;  // console line of a refused picture; null when it loads (or is only logged)
        bool loads;
        std::vector<uint8_t> first;  // the first stored shading bytes or shadow amounts of a loaded picture
        int rest;                    // every later one (-1: not one value)
    } cases[] = {
        // Short: what is there is kept, the rest decoded as missing.
        {"shadingx2.ppm", "P6 257 257 255\n\x10\x20", nullptr, true, {0x10, 0x20, 0}, 0},
        {"shadingx2.ppm", "P3 257 257 255 1 2 3", nullptr, true, {1, 2, 3, 255}, 255},
        {"shading.ppm", "P3 257 257 255 1 2 3", nullptr, true, {0, 1, 1, 127}, 127},  // halved
        // Each missing residual adds 255 to its prediction: the first row darkens by one a pixel.
        {"shadingx2.ppm", "D6 257 257\n\x10", nullptr, true, {0x10, 255, 255, 0x0f, 254, 254, 0x0e, 253, 253}, -1},
        {"shadows.pgm", "P2 257 257 255 1 2 3", nullptr, true, {254, 253, 252, 0}, 0},
        {"shadows.pgm", "P5 257 257 255\n\x10", nullptr, true, {255 - 0x10, 255}, 255},
        // No samples at all.
        {"shadingx2.ppm", "P6 257 257 255\n", nullptr, true, {0}, 0},
        {"shadows.pgm", "P2 257 257 255", nullptr, true, {0}, 0},
        // Over the field's area: unreadable.
        {"shadingx2.ppm", "P3 16384 16384 255", "Error reading shading", false, {}, 0},
        {"shadingx2.ppm", "P6 16384 16384 255\n", "Error reading shading", false, {}, 0},
        {"shadingx2.ppm", "D6 16384 16384\n", "Error reading shading", false, {}, 0},
        {"shadingx2.ppm", "P6 258 257 255\n", "Error reading shading", false, {}, 0},
        {"shading.ppm", "P3 16384 16384 255", "Error reading shading", false, {}, 0},
        {"shadows.pgm", "P2 16384 16384 255", "Error reading shadows", false, {}, 0},
        {"shadows.pgm", "P5 257 258 255\n", "Error reading shadows", false, {}, 0},
        // Within the area but not the field's sides.
        {"shadingx2.ppm", "P6 257 1 255\n", "Bad shading dimensions (257x1)", false, {}, 0},
        {"shadows.pgm", "P2 1 257 255", nullptr, false, {}, 0},  // logged only
    };
    for (const row &c : cases) {
        for (bool gzipped : {false, true}) {
            std::string what = std::string(c.file) + (gzipped ? ".gz: " : ": ") + c.bytes;
            console_clear();
            std::string dir = home_track("sizes");
            fs::create_directories(dir);
            for (auto &e : fs::directory_iterator(rvtest::data_dir() + "flats"))
                fs::copy_file(e.path(), dir + e.path().filename().string(), fs::copy_options::overwrite_existing);
            if (std::string(c.file) == "shading.ppm") fs::remove(dir + "shadingx2.ppm");
            fs::remove(dir + c.file);
            if (gzipped)
                write_gzipped(dir + c.file + ".gz", c.bytes);
            else
                ASSERT_TRUE(rvtest::write_file(dir + c.file, c.bytes));
            EXPECT_EQ(terrain_load(&t, "@sizes", 1), c.loads ? 1 : 0) << what;
            if (c.message) {
                EXPECT_EQ(console_count(c.message), 1) << what;
            }
            if (c.loads && t.shading) {
                bool shadows = std::string(c.file) == "shadows.pgm";
                const uint8_t *stored = shadows ? t.shadows : t.shading;
                size_t count = (size_t)field * field * (shadows ? 1 : 3);
                for (size_t i = 0; i < count && (i < c.first.size() || c.rest >= 0); i++) {
                    int want = i < c.first.size() ? c.first[i] : c.rest;
                    ASSERT_EQ(stored[i], want) << what << ", byte " << i;
                }
            }
            if (!c.loads) {
                EXPECT_EQ(t.shading, nullptr) << what;
            }
            terrain_free(&t);
            fs::remove_all(dir);
        }
    }
}

TEST_F(picture_sizes, a_height_picture_over_the_fields_area_is_refused_by_name) {
    // A picture of the field's area gives the heights; one sample more
    // across or down is refused at its header, and every height is the
    // header's minimum.
    struct row {
        int width, height;
        bool used;
    } cases[] = {{257, 257, true}, {258, 257, false}, {257, 258, false}};
    for (const row &c : cases) {
        std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        console_clear();
        std::string dir = home_track("heights");
        fs::create_directories(dir);
        for (auto &e : fs::directory_iterator(rvtest::data_dir() + "flats"))
            fs::copy_file(e.path(), dir + e.path().filename().string(), fs::copy_options::overwrite_existing);
        fs::rename(dir + "terrain-header.hf", dir + "terrain.hf");
        std::vector<uint16_t> samples((size_t)c.width * c.height, 65535);
        ASSERT_EQ(write_png_gray16((dir + "terrain.png").c_str(), samples.data(), c.width, c.height), 1) << what;
        ASSERT_EQ(terrain_load(&t, "@heights", 1), 1) << what;
        EXPECT_EQ(console_count(("/terrain.png' is too large (" + what + ")").c_str()), c.used ? 0 : 1) << what;
        const float expected = c.used ? t.max_height : t.min_height;
        for (int i = 0; i < field * field; i++) ASSERT_FLOAT_EQ(t.heights[i], expected) << what << ", sample " << i;
        terrain_free(&t);
        fs::remove_all(dir);
    }
}
