// A track's shading and shadow pictures: one that is short, or has no samples
// at all, loads (its missing samples decoded), plain or gzip-packed alike; one
// whose header declares more than the field's samples is unreadable, refused
// before anything is allocated for it. The height picture of any size within
// the texture limits is cropped or repeated to the field; over them it is
// refused, and so is the load.
#include <zlib.h>

#include <filesystem>
#include <string>

#include "core/util.h"
#include "gfx/image.h"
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

namespace {

// A 16-bit grey PNG whose header says width x height over a picture of one
// sample: what a reader makes of it is decided at the header.
std::string png_header_of_size(const std::string &path, uint32_t width, uint32_t height) {
    const uint16_t one = 0;
    if (!write_png_gray16(path.c_str(), &one, 1, 1)) return "";
    std::string bytes = rvtest::read_file(path);
    // The IHDR chunk: length at 8, type at 12, width and height at 16 and 20, CRC at 29.
    for (int k = 0; k < 4; k++) {
        bytes[16 + k] = (char)(width >> (24 - 8 * k));
        bytes[20 + k] = (char)(height >> (24 - 8 * k));
    }
    uint32_t crc = (uint32_t)crc32(0, reinterpret_cast<const Bytef *>(bytes.data() + 12), 17);
    for (int k = 0; k < 4; k++) bytes[29 + k] = (char)(crc >> (24 - 8 * k));
    return bytes;
}

}  // namespace

TEST_F(picture_sizes, a_height_picture_is_cropped_or_repeated_to_the_field_and_refused_only_when_unreadable) {
    // Sample (X, Z) takes the pixel at column min(X, width - 1) and row
    // min(Z, height - 1), whatever the picture's area; only a picture over
    // the texture limits (or none) fails the load, named.
    struct row {
        int width, height;
        bool header_only;     // a header of this size over one sample
        const char *refusal;  // the reader's own line of a refused picture, null when it loads
    } cases[] = {
        {100, 100, false, nullptr},                    // smaller: the last row and column repeat
        {field, field, false, nullptr},                // the field's own size
        {300, 290, false, nullptr},                    // larger each way: cropped
        {IMAGE_TEXTURE_MAX_SIDE, 17, false, nullptr},  // the widest allowed, short: cropped across, repeated down
        {IMAGE_MAX_SIDE + 1, 1, false, "too large"},   // a side over the limit
        {IMAGE_TEXTURE_MAX_SIDE + 1, IMAGE_TEXTURE_MAX_SIDE + 1, true, "too large"},  // an area over it
        {0, 0, false, ""},                                                            // no picture at all
    };
    for (const row &c : cases) {
        std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        console_clear();
        std::string dir = home_track("heights");
        fs::create_directories(dir);
        for (auto &e : fs::directory_iterator(rvtest::data_dir() + "flats"))
            fs::copy_file(e.path(), dir + e.path().filename().string(), fs::copy_options::overwrite_existing);
        fs::rename(dir + "terrain-header.hf", dir + "terrain.hf");
        const std::string png = dir + "terrain.png";
        std::vector<uint16_t> picture((size_t)c.width * c.height);
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) picture[(size_t)y * c.width + x] = (uint16_t)(x * 31 + y * 977);
        if (c.width == 0) {
            fs::remove(png);
        } else if (c.header_only) {
            std::string bytes = png_header_of_size(png, (uint32_t)c.width, (uint32_t)c.height);
            ASSERT_FALSE(bytes.empty()) << what;
            ASSERT_TRUE(rvtest::write_file(png, bytes)) << what;
        } else {
            ASSERT_EQ(write_png_gray16(png.c_str(), picture.data(), c.width, c.height), 1) << what;
        }
        const int loaded = terrain_load(&t, "@heights", 1);
        if (c.refusal) {
            EXPECT_EQ(loaded, 0) << what;
            EXPECT_EQ(t.heights, nullptr) << what;
            if (*c.refusal) {
                EXPECT_EQ(console_count(("/terrain.png' is " + std::string(c.refusal) + " (" + what + ")").c_str()), 1)
                    << what;
            }
            EXPECT_EQ(console_count("/terrain.png'"), *c.refusal ? 2 : 1) << what << ": " << rvtest::console_text();
            EXPECT_EQ(console_count("Can't read '"), 1) << what;
            EXPECT_EQ(console_count("Error reading heights"), 1) << what;
        } else {
            ASSERT_EQ(loaded, 1) << what;
            EXPECT_EQ(console_count("/terrain.png'"), 0) << what;
            const double lo = t.min_height, hi = t.max_height;
            for (int Z = 0; Z < field; Z++)
                for (int X = 0; X < field; X++) {
                    const uint16_t v = picture[(size_t)std::min(Z, c.height - 1) * c.width + std::min(X, c.width - 1)];
                    ASSERT_FLOAT_EQ(t.heights[Z * field + X], (float)(lo + v * (hi - lo) * 1.5259021896696422e-05))
                        << what << ", sample " << X << ", " << Z;
                }
        }
        terrain_free(&t);
        fs::remove_all(dir);
    }
}
