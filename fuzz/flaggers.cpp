// Fuzzes the reader of a track's "flaggers" (start board, lap board and the
// flaggers with their gates) over the loaded sample track.
#include "race/flaggers.h"
#include "fuzz/support/fuzz.h"
#include "race/gates.h"
#include "race/objects.h"

const char *const fuzz_seeds[] = {"*/flaggers", nullptr};

void fuzz_prepare() { fuzz_race_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare()) return 0;
    int before = billboards.count;
    flaggers_load(fuzz_object_file("flaggers", data, size).c_str());
    for (int i = 0; i < flaggers.count; i++)
        for (int g : growable_array_at<flagger>(&flaggers, i)->watched_gates)
            if (g < -1 || g >= checkpoint_count) __builtin_trap();
    flaggers.count = 0;
    billboards.count = before;
    billboard_sort_scratch.count = 2 * before;
    fuzz_quiet();
    return 0;
}
