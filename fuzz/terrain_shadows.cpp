// Fuzzes the track loader's reading of "shadows.pgm", in a copy of a sample track.
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"shadows.pgm", nullptr};

void fuzz_prepare() { fuzz_track_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_track_load("shadows.pgm", data, size);
    return 0;
}
