// Fuzzes the track loader's reading of "terrain.hf" in both forms: raw heights after ":", or the header alone
// with the heights in "terrain.png", in a copy of a sample track.
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"*.hf", nullptr};

void fuzz_prepare() { fuzz_track_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_track_load("terrain.hf", data, size);
    return 0;
}
