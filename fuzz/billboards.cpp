// Fuzzes the reader of a track's "billboards" over the loaded sample track.
#include "fuzz/support/fuzz.h"
#include "platform/array.h"
#include "race/objects.h"

const char *const fuzz_seeds[] = {"*/billboards", nullptr};

void fuzz_prepare() { fuzz_race_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare()) return 0;
    int before = billboards.count;
    billboards_load(fuzz_object_file("billboards", data, size).c_str());
    billboards.count = before;
    billboard_sort_scratch.count = 2 * before;
    fuzz_quiet();
    return 0;
}
