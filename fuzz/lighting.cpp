// Fuzzes the reader of a track's "lighting" (sun, fog, planes, sky and
// environment pictures, flares).
#include "fuzz/support/fuzz.h"
#include "race/track_lighting.h"

const char *const fuzz_seeds[] = {"*/lighting", nullptr};

void fuzz_prepare() { fuzz_race_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare()) return 0;
    lighting_load(fuzz_object_file("lighting", data, size).c_str());
    fuzz_quiet();
    return 0;
}
