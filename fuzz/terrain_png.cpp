// Fuzzes the track loader's reading of "terrain.png", the heights of a
// "terrain.hf" that holds only its header, in a copy of a sample track.
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"terrain.png", nullptr};

void fuzz_prepare() { fuzz_track_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_track_load("terrain.png", data, size, nullptr, "terrain-header.hf");
    return 0;
}
