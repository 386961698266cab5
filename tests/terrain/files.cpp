// Terrain files: the generated tracks load and answer, save reproduces them,
// and malformed files fail (or load) the way users expect.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/util.h"
#include "gfx/glprobe.h"
#include "gfx/png.h"
#include "platform/array.h"
#include "terrain/decal.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain_fixture.h"

using terrain_test::console_count;
namespace fs = std::filesystem;

namespace {

// Loads tracks into the one shared terrain, track_terrain, and checks its fields, the console text
// and the files on disk. Tests of altered input copy the generated flats into the home folder,
// change one or more files there and load the copy as "@name". terrain_save takes its target from
// the global current_track.folder, so a test sets that before saving and empties it afterwards.
// The terrain is freed before a further load and again in TearDown, ahead of the base fixture's
// own cleanup.
struct files : terrain_test::data_env {
    terrain &t = track_terrain;
    void TearDown() override {
        terrain_free(&t);
        data_env::TearDown();
    }
    // A copy of the generated flats in the home folder under another name.
    std::string copy_flats(const std::string &name) {
        // File names are appended straight to this path, so it has to end in a separator.
        std::string to = home_track(name);
        fs::create_directories(to);
        // copy_file without options throws if the target exists, so a name can be copied a second
        // time only after its folder has been removed.
        for (auto &e : fs::directory_iterator(rvtest::data_dir() + "flats"))
            fs::copy_file(e.path(), to + e.path().filename().string());
        return to;
    }
    // Reads the generated original, never the copy in the home folder.
    std::string data(const std::string &relative) { return rvtest::read_file(rvtest::data_dir() + relative); }
};

TEST_F(files, rabbithill_loads_in_mode_1_and_answers) {
    ASSERT_EQ(terrain_load(&t, "@rabbithill", 1), 1);
    EXPECT_EQ(t.texture_mode, 1);
    EXPECT_EQ(console_count("Terrain texture rendering with TexSubImage"), 1);
    EXPECT_EQ(t.size_exponent, 9);
    // Samples per side are 2^(n + 1) + 1, here 2^10 + 1 = 1025. The 1024 gaps between them over an
    // extent of 2048 give a spacing of 2.
    EXPECT_EQ(t.samples_per_side, 1025);
    EXPECT_FLOAT_EQ(t.extent, 2048.0f);
    EXPECT_GE(t.tile_count, 4);
    EXPECT_EQ(t.edit_count, 1);
    EXPECT_EQ(t.full_tiles_per_side, 8);
    EXPECT_EQ(t.full_tile_stamps[0], -1);
    EXPECT_NE(t.clip_textures[0][0][0], 0u);
    EXPECT_EQ(t.decals.count, 3);
    // Heights inside the header's range, the hill higher than the fields.
    float hill = terrain_height(&t, 1000, 1200), field = terrain_height(&t, 100, 100);
    EXPECT_GT(hill, field + 20);
    EXPECT_LE(hill, t.max_height);
    EXPECT_GE(field, t.min_height);
    float n[3];
    terrain_surface_normal(&t, 1000, 1200, n);
    // The normal is not of unit length: its y component alone is 4. A caller that needs a unit
    // vector has to scale it.
    EXPECT_FLOAT_EQ(n[1], 4.0f);
    // Every tile picture of mode 1 is there, every tile-map entry names a type.
    for (int i = 0; i < t.tile_count; i++) EXPECT_NE(t.tile_texels[i], nullptr) << i;
    // The tile map has 2^n entries a side, 512 here, so one entry covers two sample gaps in each
    // direction.
    int side = 1 << t.size_exponent;
    for (int i = 0; i < side * side; i++) ASSERT_LT(t.tilemap[i], t.tile_count);
    EXPECT_EQ(console_count("tileinfo warning"), 0);
}

TEST_F(files, save_reproduces_every_file) {
    for (const char *track : {"rabbithill", "flats"}) {
        ASSERT_EQ(terrain_load(&t, (std::string("@") + track).c_str(), 1), 1) << track;
        std::snprintf(current_track.folder, sizeof current_track.folder, "%s", track);
        ASSERT_EQ(terrain_save(&t), 1) << track;
        std::string saved = home_track(track);
        for (const char *name : {"terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "decals"})
            EXPECT_TRUE(rvtest::read_file(saved + name) == data(std::string(track) + "/" + name))
                << track << "/" << name;
        // The terrain.hf of flats holds raw heights, but a save writes only the header and puts
        // the heights in terrain.png. The result is therefore compared with the header-only twin,
        // terrain-header.hf.
        std::string hf = std::string(track) == "flats" ? "flats/terrain-header.hf" : "rabbithill/terrain.hf";
        EXPECT_EQ(rvtest::read_file(saved + "terrain.hf"), data(hf)) << track;
        // The header is first written under a .new name; after a successful save that name must be
        // gone.
        EXPECT_FALSE(rvtest::file_exists(saved + "terrain.hf.new"));
        terrain_free(&t);
    }
    // The saved rabbithill (now in the home folder) loads to the same heights.
    ASSERT_EQ(terrain_load(&t, "@rabbithill", 1), 1);
    EXPECT_EQ(t.heights_edited, 0);
    current_track.folder[0] = 0;
}

TEST_F(files, both_height_forms_of_flats_agree) {
    ASSERT_EQ(terrain_load(&t, "@flats", 1), 1);  // raw ":" heights
    // The heights are copied because terrain_free releases the array before the second load.
    std::vector<float> raw(t.heights, t.heights + t.samples_per_side * t.samples_per_side);
    terrain_free(&t);
    std::string dir = copy_flats("flatpng");
    // The rename replaces the raw terrain.hf with the header-only form, which makes the loader
    // take the heights from terrain.png.
    fs::rename(dir + "terrain-header.hf", dir + "terrain.hf");
    ASSERT_EQ(terrain_load(&t, "@flatpng", 1), 1);
    // Exact equality is right here: both forms hold the same 16-bit values and must go through the
    // same scaling.
    for (size_t i = 0; i < raw.size(); i++) ASSERT_EQ(t.heights[i], raw[i]) << i;
    EXPECT_GT(terrain_height(&t, 330, 256), terrain_height(&t, 100, 256) + 3);  // the ramp
}

TEST_F(files, height_picture_smaller_than_the_grid_or_unreadable) {
    std::string dir = copy_flats("small");
    fs::rename(dir + "terrain-header.hf", dir + "terrain.hf");
    // 100 x 100 for a grid of 257: rows and columns from 100 on repeat row and column 99.
    std::vector<uint16_t> picture(100 * 100);
    // The values are all different, since y stays below the step of 600, so a swapped or shifted
    // row or column shows up. The largest is 99 * 600 + 99 = 59499, which still fits 16 bits.
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++) picture[y * 100 + x] = (uint16_t)(x * 600 + y);
    ASSERT_EQ(write_png_gray16((dir + "terrain.png").c_str(), picture.data(), 100, 100), 1);
    ASSERT_EQ(terrain_load(&t, "@small", 1), 1);
    const int c = t.samples_per_side;
    auto height = [&](int X, int Z) { return t.heights[Z * c + X]; };
    // The header's height range scales the picture's values.
    double lo = 0, hi = 0;
    // The starred fields, exponent and spacing, are read but not counted, so success is 2.
    ASSERT_EQ(std::sscanf(rvtest::read_file(dir + "terrain.hf").c_str(), "%*d %*f %lf %lf", &lo, &hi), 2);
    // The factor is 1/65535, so 0 maps to the minimum and 65535 to the maximum. Sample (42, 17)
    // holds 42 * 600 + 17 = 25217, about 38% of the way up.
    auto expected = [&](int x, int y) {
        return (float)(lo + picture[y * 100 + x] * (hi - lo) * 1.5259021896696422e-05);
    };
    // Pixel (0, 0) is 0, so this height is the header's minimum itself.
    EXPECT_FLOAT_EQ(height(0, 0), 10.0f);
    EXPECT_FLOAT_EQ(height(42, 17), expected(42, 17));
    EXPECT_FLOAT_EQ(height(99, 99), expected(99, 99));
    // Column 100 is the first one past the picture; the next lines check the far edge, index 256,
    // in each direction and at the corner.
    EXPECT_FLOAT_EQ(height(100, 5), expected(99, 5));
    EXPECT_FLOAT_EQ(height(c - 1, 5), expected(99, 5));
    EXPECT_FLOAT_EQ(height(7, c - 1), expected(7, 99));
    EXPECT_FLOAT_EQ(height(c - 1, c - 1), expected(99, 99));
    terrain_free(&t);

    // A picture that can't be read fails the load, named.
    rvtest::write_file(dir + "terrain.png", "not a picture");
    // Counts run over the whole console text, so it is emptied to count this load's messages
    // alone.
    console_clear();
    EXPECT_EQ(terrain_load(&t, "@small", 1), 0);
    EXPECT_EQ(t.heights, nullptr);
    EXPECT_EQ(console_count("Can't read '@small/terrain.png'"), 1) << rvtest::console_text();
    EXPECT_EQ(console_count("Error reading heights"), 1);
}

TEST_F(files, shadows_store_the_amount_of_shadow) {
    std::string dir = copy_flats("shade");
    const int c = 257;
    std::string grey((size_t)c * c, '\xff');
    grey[0] = 0;          // black: fully shadowed
    // The file stores light and the terrain stores shadow, so 200 becomes 255 - 200 = 55. White,
    // 255, becomes 0.
    grey[1] = (char)200;  // partly lit
    rvtest::write_file(dir + "shadows.pgm", "P5\n257 257\n255\n" + grey);
    ASSERT_EQ(terrain_load(&t, "@shade", 1), 1);
    EXPECT_EQ(t.shadows[0], 255);
    EXPECT_EQ(t.shadows[1], 55);
    EXPECT_EQ(t.shadows[2], 0);
    terrain_free(&t);
    fs::remove(dir + "shadows.pgm");
    ASSERT_EQ(terrain_load(&t, "@shade", 1), 1);
    // Without a shadow file the array still exists, filled with 0 for no shadow.
    for (int i = 0; i < c * c; i++) ASSERT_EQ(t.shadows[i], 0) << i;
    terrain_free(&t);
    // Shadows of the wrong size refuse the track (the message goes to the log).
    rvtest::write_file(dir + "shadows.pgm", "P5\n2 2\n255\n" + std::string(4, 'x'));
    EXPECT_EQ(terrain_load(&t, "@shade", 1), 0);
    // A refused load must not leave part of the track behind, even data unrelated to the shadows.
    EXPECT_EQ(t.shading, nullptr);
}

TEST_F(files, requested_texture_modes) {
    // Without framebuffer objects a request for 3 runs in mode 1, never 2.
    struct row {
        // The mode requested, whether framebuffer objects are reported, and the mode expected. A
        // request for 0 also ends in mode 1.
        int requested, fbo, mode;
        const char *message;
    } cases[] = {
        {3, 0, 1, "Terrain texture rendering with TexSubImage"},
        {2, 0, 2, "Terrain texture rendering with CopyTexSubImage"},
        {1, 1, 1, "Terrain texture rendering with TexSubImage"},
        {0, 1, 1, "Terrain texture rendering with TexSubImage"},
    };
    // gl_caps is global, so its value is kept here and put back after the loop for later tests.
    const int saved_fbo = gl_caps.framebuffer_object;
    for (const row &r : cases) {
        console_clear();
        // Has to be set before the load, which picks the mode from it.
        gl_caps.framebuffer_object = r.fbo;
        ASSERT_EQ(terrain_load(&t, "@flats", r.requested), 1) << "requested " << r.requested;
        EXPECT_EQ(t.texture_mode, r.mode) << "requested " << r.requested;
        EXPECT_EQ(console_count(r.message), 1) << "requested " << r.requested;
        EXPECT_LE(t.cache_texture_size, 256);
        terrain_free(&t);
    }
    gl_caps.framebuffer_object = saved_fbo;
}

TEST_F(files, bad_height_files_refuse_the_track) {
    // A header is exponent, spacing, minimum and maximum. The first case lacks the maximum; 6 and
    // 12 lie outside the accepted exponents, while 7 and 9 load in other tests.
    struct bad {
        const char *name;
        std::string hf;
        const char *message;
    } cases[] = {
        {"short header", "7 2.0 0\n", "Bad height field parameters"},
        {"n too small", "6 2.0 0 10\n", "Bad height field parameters"},
        {"n too large", "12 2.0 0 10\n", "Bad height field parameters"},
        {"zero spacing", "7 0 0 10\n", "Bad height field parameters"},
        {"negative spacing", "7 -2 0 10\n", "Bad height field parameters"},
    };
    for (const bad &b : cases) {
        console_clear();
        std::string dir = copy_flats("broken");
        rvtest::write_file(dir + "terrain.hf", b.hf);
        EXPECT_EQ(terrain_load(&t, "@broken", 1), 0) << b.name;
        EXPECT_GE(console_count(b.message), 1) << b.name;
        EXPECT_EQ(t.heights, nullptr) << b.name;
        // The mode also has to read 0 after a refusal, so the failed track doesn't look like a
        // loaded one.
        EXPECT_EQ(t.texture_mode, 0) << b.name;
        // Needed before the next round, as copy_flats can't copy over existing files.
        fs::remove_all(dir);
    }
}

TEST_F(files, short_raw_heights_load_with_the_missing_samples_at_the_maximum) {
    // 1001 bytes: 500 whole samples, then one with only its low byte.
    std::string dir = copy_flats("broken");
    // The colon ends the header and the raw samples follow it directly, two bytes each.
    rvtest::write_file(dir + "terrain.hf", std::string("7 2.0 0 10 :") + std::string(1001, '\x7f'));
    ASSERT_EQ(terrain_load(&t, "@broken", 1), 1);
    const int c = 257, count = c * c;
    // 0x7f7f is 32639, and 32639 / 65535 of the range of 10 is about 4.98.
    EXPECT_FLOAT_EQ(t.heights[0], (float)(0x7f7f * 10 * 1.5259021896696422e-05));
    EXPECT_FLOAT_EQ(t.heights[499], t.heights[0]);
    // The low byte comes first in the file. The absent high byte counts as 0xff, giving 0xff7f, or
    // about 9.98.
    EXPECT_FLOAT_EQ(t.heights[500], (float)(0xff7f * 10 * 1.5259021896696422e-05));
    EXPECT_FLOAT_EQ(t.heights[501], 10.0f);
    EXPECT_FLOAT_EQ(t.heights[count - 1], 10.0f);
    // One warning with the number of samples missing.
    std::string expect = std::to_string(count - 500) + " of " + std::to_string(count) + " samples missing";
    EXPECT_EQ(console_count(expect.c_str()), 1);
    terrain_free(&t);

    // A whole field warns of nothing; a ":" with no bytes at all stands at the maximum.
    console_clear();
    ASSERT_EQ(terrain_load(&t, "@flats", 1), 1);
    EXPECT_EQ(console_count("samples missing"), 0);
    terrain_free(&t);
    // A minimum of -3 and a maximum of 5 differ from the earlier header, so 5 can only come from
    // this file.
    rvtest::write_file(dir + "terrain.hf", "7 2.0 -3 5 :");
    ASSERT_EQ(terrain_load(&t, "@broken", 1), 1);
    EXPECT_FLOAT_EQ(t.heights[0], 5.0f);
    EXPECT_FLOAT_EQ(t.heights[count / 2], 5.0f);
    EXPECT_EQ(console_count((std::to_string(count) + " of " + std::to_string(count)).c_str()), 1);
}

TEST_F(files, missing_and_malformed_companions) {
    // Each case damages a fresh copy through change; loads is the exact result expected of
    // terrain_load, and a null message skips the console check. Where a file has a fallback, the
    // message names the last one tried: without tileinfo the complaint is about texturelist.
    struct variant {
        const char *name;
        void (*change)(const std::string &dir);
        int loads;
        const char *message;
    } cases[] = {
        {"no shading at all",
         [](const std::string &d) {
             fs::remove(d + "shadingx2.ppm");
             fs::remove(d + "shading.ppm");
         },
         0, "Can't open '@broken/shading.ppm'"},
        {"shading of the wrong size",
         [](const std::string &d) { rvtest::write_file(d + "shadingx2.ppm", "P6\n2 2\n255\n" + std::string(12, 'x')); },
         0, "Bad shading dimensions (2x2)"},
        {"shading not an image", [](const std::string &d) { rvtest::write_file(d + "shadingx2.ppm", "hello"); }, 0,
         "Error reading shading"},
        {"shadows not an image", [](const std::string &d) { rvtest::write_file(d + "shadows.pgm", "P9 nonsense"); }, 0,
         "Error reading shadows"},
        {"no tilemap", [](const std::string &d) { fs::remove(d + "tilemap"); }, 0, "Can't open '@broken/tilemap'"},
        {"no tile types", [](const std::string &d) { fs::remove(d + "tileinfo"); }, 0,
         "Can't open '@broken/texturelist'"},
        {"no shadows", [](const std::string &d) { fs::remove(d + "shadows.pgm"); }, 1, nullptr},
        {"no decals", [](const std::string &d) { fs::remove(d + "decals"); }, 1, nullptr},
    };
    for (const variant &v : cases) {
        console_clear();
        std::string dir = copy_flats("broken");
        v.change(dir);
        EXPECT_EQ(terrain_load(&t, "@broken", 1), v.loads) << v.name;
        if (v.message) {
            EXPECT_EQ(console_count(v.message), 1) << v.name;
        }
        if (!v.loads) {
            EXPECT_EQ(t.shading, nullptr) << v.name;
        }
        // Runs after refused loads too, so freeing must cope with a terrain that holds nothing.
        terrain_free(&t);
        fs::remove_all(dir);
    }
}

TEST_F(files, only_shading_ppm_is_halved) {
    std::string dir = copy_flats("broken");
    // With shadingx2.ppm present the loader would not turn to shading.ppm.
    fs::remove(dir + "shadingx2.ppm");
    int c = 257;
    std::string ppm = "P6\n257 257\n255\n" + std::string((size_t)c * c * 3, '\xff');
    rvtest::write_file(dir + "shading.ppm", ppm);
    ASSERT_EQ(terrain_load(&t, "@broken", 1), 1);
    // Shading is kept at half scale: 255 / 2 rounds down to 127.
    EXPECT_EQ(t.shading[0], 127);
    std::snprintf(current_track.folder, sizeof current_track.folder, "broken");
    ASSERT_EQ(terrain_save(&t), 1);
    std::string saved = rvtest::read_file(dir + "shading.ppm");
    // Saving doubles the value again, 127 * 2 = 254, so the lowest bit is lost on the way. The
    // cast is needed because plain char may be signed.
    EXPECT_EQ((unsigned char)saved.back(), 254);
    current_track.folder[0] = 0;
}

TEST_F(files, tilemap_entries_clamp_and_short_files_fill_with_zero) {
    std::string dir = copy_flats("broken");
    // Three entries for a whole map: 9 and 255 are beyond the four types and clamp to the last
    // index, 3, while 2 is kept. The fourth entry is absent and reads 0.
    rvtest::write_file(dir + "tilemap", std::string("\x09\x02\xff", 3));
    rvtest::write_file(dir + "tileinfo", "addtile\naddtile\naddtile\naddtile\n");
    ASSERT_EQ(terrain_load(&t, "@broken", 1), 1);
    EXPECT_EQ(t.tile_count, 4);
    EXPECT_EQ(t.tilemap[0], 3);
    EXPECT_EQ(t.tilemap[1], 2);
    EXPECT_EQ(t.tilemap[2], 3);
    EXPECT_EQ(t.tilemap[3], 0);
    terrain_free(&t);
    rvtest::write_file(dir + "tileinfo", "texture @tiles/dirt.png\n");  // no types
    ASSERT_EQ(terrain_load(&t, "@broken", 1), 1);
    EXPECT_EQ(t.tile_count, 0);
    // With no types there is no valid index to clamp to, and the file's 9 reads back as 255.
    EXPECT_EQ(t.tilemap[0], 255);
}

TEST_F(files, decal_records) {
    std::string dir = copy_flats("broken");
    rvtest::write_file(dir + "decals",
                       "[10 20] 0 4 1 @decals/arrow.png\n"
                       "[30 40] 0.5 4 2 @decals/missing.png\n"  // no picture: dropped
                       "[50 60] 0 4 1 /etc/hostname\n"          // not a data name: refused
                       "[70 80] 1 5 1 @decals/paint.png\n"
                       "[90 x] 1 1 1 @decals/arrow.png\n"  // malformed: the file ends here
                       "[100 100] 0 4 1 @decals/arrow.png\n");
    ASSERT_EQ(terrain_load(&t, "@broken", 1), 1);
    // Only the first and fourth records survive. Dropped ones leave no gap, so the record at x =
    // 70 has index 1.
    ASSERT_EQ(t.decals.count, 2);
    EXPECT_FLOAT_EQ(decal_at(&t, 0)->x, 10);
    EXPECT_FLOAT_EQ(decal_at(&t, 1)->x, 70);
    // The third number of a record is an angle in radians, and its sine is stored at load.
    EXPECT_FLOAT_EQ(decal_at(&t, 1)->sine, std::sin(1.0f));
    EXPECT_NE(decal_at(&t, 1)->texels, nullptr);
    EXPECT_EQ(decal_query(&t, 0, 0, 100, 100)->count, 2);
}

TEST_F(files, flat_terrain_saves_zeros_and_loads_back_flat) {
    std::string dir = copy_flats("flat");
    ASSERT_EQ(terrain_load(&t, "@flat", 1), 1);
    int c = t.samples_per_side;
    // Equal heights make the range zero, the case where scaling a height into 16 bits would divide
    // by zero.
    for (int i = 0; i < c * c; i++) t.heights[i] = 12.5f;
    std::snprintf(current_track.folder, sizeof current_track.folder, "flat");
    ASSERT_EQ(terrain_save(&t), 1);
    // The minimum and maximum are worked out from the heights at save time, not kept from the
    // loaded header. No colon follows, so the heights are in the picture.
    EXPECT_EQ(rvtest::read_file(dir + "terrain.hf"), "7 2.000000 12.500000 12.500000\n");
    terrain_free(&t);
    ASSERT_EQ(terrain_load(&t, "@flat", 1), 1);
    // With a zero range each picture value scales to the minimum, and 12.5 is exact in a float, so
    // no tolerance is needed.
    for (int i = 0; i < c * c; i++) ASSERT_EQ(t.heights[i], 12.5f);
    current_track.folder[0] = 0;
}

TEST_F(files, failed_png_write_keeps_the_previous_files) {
    std::string dir = copy_flats("keep");
    // Starts from the header-only form, so the header and the picture on disk belong together.
    fs::rename(dir + "terrain-header.hf", dir + "terrain.hf");
    ASSERT_EQ(terrain_load(&t, "@keep", 1), 1);
    std::string old_hf = rvtest::read_file(dir + "terrain.hf"), old_png = rvtest::read_file(dir + "terrain.png");
    t.heights[0] += 50.0f;  // the new header would differ
    // A folder where the new picture should go makes its write fail.
    fs::create_directory(dir + "terrain.png.new");
    std::snprintf(current_track.folder, sizeof current_track.folder, "keep");
    EXPECT_EQ(terrain_save(&t), 0);
    EXPECT_EQ(console_count("Can't write 'terrain.png'"), 1);
    // Both files must stay as a pair: a new header beside the old picture would scale the old
    // values by the wrong range. Neither may be replaced until both are written.
    EXPECT_EQ(rvtest::read_file(dir + "terrain.hf"), old_hf);
    EXPECT_EQ(rvtest::read_file(dir + "terrain.png"), old_png);
    EXPECT_FALSE(rvtest::file_exists(dir + "terrain.hf.new"));
    current_track.folder[0] = 0;
}

TEST_F(files, free_is_safe_twice_and_mode_3_without_fbo_requests_falls_back) {
    // Nothing has been loaded by this test yet, so both calls must work without a track.
    terrain_free(&t);
    terrain_free(&t);
    ASSERT_EQ(terrain_load(&t, "@flats", 3), 1);
    // Either mode is right, depending on whether the context running the test has framebuffer
    // objects.
    EXPECT_TRUE(t.texture_mode == 3 || t.texture_mode == 1);
    // A fresh load has no camera cell yet.
    EXPECT_EQ(t.camera_cell[0], TERRAIN_NO_CAMERA_CELL);
    terrain_free(&t);
    EXPECT_EQ(t.heights, nullptr);
    // Freeing puts this size back to 128 rather than to zero.
    EXPECT_EQ(t.cache_texture_size, 128);
}

}  // namespace
