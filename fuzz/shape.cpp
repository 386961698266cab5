// Fuzzes the ".shp" sphere-set reader.
#include <cmath>
#include <cstdlib>

#include "fuzz/support/fuzz.h"
#include "vehicle/shape.h"

// Stores each input as a scratch file and loads it by its "@" name; a refusal passes, a loaded
// shape with a NaN radius traps.
const char *const fuzz_seeds[] = {"*.shp", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_write("fuzz/set.shp", data, size);
    if (shape *s = shape_load("@fuzz/set.shp")) {
        if (std::isnan(shape_radius(s))) __builtin_trap();
        std::free(s);
    }
    shape_cache_free();
    fuzz_quiet();
    return 0;
}
