// Fuzzes the track loader's reading of "texturelist", the older tile types, read when there is no "tileinfo", in
// a copy of a sample track.
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"tileinfo", nullptr};

void fuzz_prepare() { fuzz_track_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_track_load("texturelist", data, size, "tileinfo");
    return 0;
}
