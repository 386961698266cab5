// Fuzzes the reader of a track's racing lines ("lines_<skill>"): the records
// of every segment, then the thinning of crowded segments and the best
// chains worked out from what was read, over the loaded sample track.
#include "race/lines.h"
#include "fuzz/support/fuzz.h"
#include "terrain/terrain_file.h"

const char *const fuzz_seeds[] = {"*/lines_*", nullptr};

void fuzz_prepare() { fuzz_race_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare()) return 0;
    fuzz_write(std::string(current_track.folder) + "/lines_fuzz", data, size);
    lines_free();
    lines_read("lines_fuzz");
    lines_prune();
    autopilot_compute_best_paths();
    lines_free();
    fuzz_quiet();
    return 0;
}
