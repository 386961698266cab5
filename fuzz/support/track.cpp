// The track folder the terrain harnesses load: a home-folder copy of the
// sample track "flats", one file of which each input replaces.
#include <filesystem>
#include <string>

#include "fuzz/support/fuzz.h"
#include "gfx/scene.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace fs = std::filesystem;

static const char *const track_source = "flats";
static const char *const track_copy = "fuzztrack";

static void restore(const std::string &name) {
    fs::path from = fs::path(fuzz_data()) / track_source / name, to = fs::path(fuzz_home()) / track_copy / name;
    std::error_code ignored;
    if (fs::exists(from))
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ignored);
    else
        fs::remove(to, ignored);
}

static terrain loaded;

static bool make_copy() {
    static bool copied = false;
    if (!copied) {
        fs::create_directories(fs::path(fuzz_home()) / track_copy);
        for (const auto &entry : fs::directory_iterator(fs::path(fuzz_data()) / track_source))
            restore(entry.path().filename().string());
        terrain_reset_empty(&loaded);
        // Small ground textures: the placeholders made for every tile after
        // the files are read would otherwise take most of each run.
        render_settings.ground_texture_size = 16;
        copied = true;
    }
    return fuzz_gl();
}

void fuzz_track_prepare() {
    if (!make_copy()) return;
    (void)terrain_load(&loaded, "@fuzztrack", 1);  // refused or loaded, both are outcomes
    terrain_free(&loaded);
    fuzz_quiet();
}

void fuzz_track_load(const char *name, const uint8_t *data, size_t size, const char *remove_first,
                     const char *header_from) {
    if (!make_copy()) return;
    std::string folder = std::string(track_copy) + "/";
    if (remove_first) fuzz_remove(folder + remove_first);
    if (header_from) {
        std::error_code ignored;
        fs::copy_file(fs::path(fuzz_data()) / track_source / header_from,
                      fs::path(fuzz_home()) / track_copy / "terrain.hf", fs::copy_options::overwrite_existing, ignored);
    }
    fuzz_write(folder + name, data, size);
    (void)terrain_load(&loaded, "@fuzztrack", 1);  // refused or loaded, both are outcomes
    terrain_free(&loaded);
    restore(name);
    if (remove_first) restore(remove_first);
    if (header_from) restore("terrain.hf");
    fuzz_quiet();
}
