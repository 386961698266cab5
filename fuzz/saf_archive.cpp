// Fuzzes the ".saf" archive directory and member lookup: the input is an
// archive in the home folder; the index is built again over it, and every
// member is looked up and read through a stream.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/stream.h"
#include "core/vfs.h"
#include "fuzz/support/fuzz.h"
#include "platform/array.h"

const char *const fuzz_seeds[] = {"*.saf", nullptr};

// An empty game-data folder, so that every rebuilt index holds the input's
// archive and little else.
void fuzz_prepare() {
    std::string empty = fuzz_home() + "../empty-data/";
    std::filesystem::create_directories(empty);
    setenv("RV_HOME", empty.c_str(), 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string container = fuzz_write("fuzz.saf", data, size);
    vfs_free_index();
    vfs_build_index();
    char described[600];
    for (int i = 0; i < vfs_index.count; i++) {
        const vfs_entry *e = growable_array_at<vfs_entry>(&vfs_index, i);
        if (container != e->container) continue;
        if (vfs_find(&vfs_index, e->name) < 0) __builtin_trap();  // every member can be found again
        if (!vfs_describe_entry(i, described, (int)sizeof described)) __builtin_trap();  // i is in the index
        std::string name = std::string("@") + e->name;
        if (data_stream *s = stream_open(name.c_str(), "rb")) {
            fuzz_drain(s, (uint8_t)i);
            stream_close(s);
        }
    }
    return 0;
}
