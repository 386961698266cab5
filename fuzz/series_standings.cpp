// Fuzzes the reader of a series' standings: the input replaces the sample
// "series/cup.series_standings" and "series/bigfield.series_standings" (the
// small and the full series), then the round positions are worked out from
// what was read.
#include "fuzz/support/fuzz.h"
#include "race/series.h"

const char *const fuzz_seeds[] = {"*.series_standings", nullptr};

void fuzz_prepare() { fuzz_race_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare()) return 0;
    fuzz_write("series/cup.series_standings", data, size);
    fuzz_write("series/bigfield.series_standings", data, size);
    series_load_files();
    for (int i = 0; i < series_count; i++) {
        const series_t &s = series_list[i];
        if (s.completed < 0 || s.completed > s.event_count) __builtin_trap();
        for (int e = 0; e < s.completed; e++)
            for (int r = 0; r <= s.rider_count; r++)
                if (s.events[e].positions[r] < 0 || s.events[e].positions[r] > s.rider_count) __builtin_trap();
    }
    series_free();
    fuzz_quiet();
    return 0;
}
