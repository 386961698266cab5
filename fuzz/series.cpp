// Fuzzes the reader of ".series" files: the input replaces the sample
// "series/cup.series" (its standings file stays), and every series of the
// data is read as the Series page reads them.
#include "race/series.h"
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"*.series", nullptr};

void fuzz_prepare() { fuzz_race_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare()) return 0;
    fuzz_write("series/cup.series", data, size);
    series_load_files();
    series_free();
    fuzz_quiet();
    return 0;
}
