// Fuzzes the reader of a track's "statues" (model, texture and sphere set
// per statue) over the loaded sample track, and the statue grid built from it.
#include <cstdlib>

#include "fuzz/support/fuzz.h"
#include "platform/array.h"
#include "race/objects.h"

const char *const fuzz_seeds[] = {"*/statues", nullptr};

void fuzz_prepare() { fuzz_race_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare()) return 0;
    int before = statues.count;
    statues_load(fuzz_object_file("statues", data, size).c_str());
    statue_grid_rebuild();
    for (int i = before; i < statues.count; i++) {
        statue *s = growable_array_at<statue>(&statues, i);
        std::free(s->sphere_set);
        s->sphere_set = nullptr;
    }
    statues.count = before;
    statue_grid_rebuild();
    fuzz_quiet();
    return 0;
}
