// Fuzzes the track loader's reading of the shading pictures: "shadingx2.ppm", or "shading.ppm" when it is
// missing (first byte odd), in a copy of a sample track.
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"shading*.ppm", nullptr};

void fuzz_prepare() { fuzz_track_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1)
        fuzz_track_load("shading.ppm", data + 1, size - 1, "shadingx2.ppm");
    else
        fuzz_track_load("shadingx2.ppm", data + 1, size - 1);
    return 0;
}
