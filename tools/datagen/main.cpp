/*
 * Fills an output folder with generated data by running a table of writers in order, and holds the
 * file writing that they can share. main hands each writer the same root path, and a writer
 * answers 0 to stop the run. Text and finished PNG bytes both end in datagen_write_file, which
 * makes parent folders as needed.
 */
#include "datagen.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

bool datagen_write_file(const std::string &path, const void *bytes, size_t size) {
    std::error_code ec;
    std::filesystem::path p(path);
    // With ec passed, a folder that can't be made doesn't throw; the open below then fails and
    // gives false.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(static_cast<const char *>(bytes), (std::streamsize)size);
    return (bool)f;
}

bool datagen_write_text(const std::string &path, const std::string &text) {
    return datagen_write_file(path, text.data(), text.size());
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rv_datagen OUTPUT_FOLDER\n");
        return 2;
    }
    std::string root = argv[1];
    // Writers append relative names directly: "out" becomes "out/", giving "out/rabbithill/desc".
    if (root.empty() || root.back() != '/') root += '/';
    struct family {
        const char *name;
        int (*write)(const std::string &);
    } families[] = {
        {"core", gen_core_data},          {"terrain", gen_terrain_data},     {"images", gen_image_data},
        {"shapes", gen_shape_data},       {"track", gen_track_data},         {"track objects", gen_track_objects},
        {"racing lines", gen_lines_data}, {"models", gen_model_data},        {"fonts", gen_font_data},
        {"sound", gen_sound_data},        {"variants", gen_variants_data},   {"series", gen_series_data},
        {"roster", gen_roster_data},      {"race pictures", gen_front_data}, {"outgoing", gen_outgoing_data},
    };
    // Files from families that ran before a failure stay on disk.
    for (const family &f : families) {
        if (!f.write(root)) {
            std::fprintf(stderr, "rv_datagen: writing the %s data failed\n", f.name);
            return 1;
        }
    }
    return 0;
}
