// Fuzzes the reader of engine-sound tables ("SOUNDTABLE": rows and columns,
// their keys, and per cell a remap list, a period and a sample file).
#include "front/engine_sound.h"
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"sound/*.table", "sound/bad/*.table", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_write("sound/fuzz.table", data, size);
    if (const sound_table *t = engine_sound_table_load("@sound/fuzz.table")) {
        for (int i = 0; i < t->rows * t->columns; i++) {
            const sound_cell &c = t->cells[i];
            if (!c.samples || c.period < 1 || c.period > c.sample_count) __builtin_trap();
            for (int k = 0; k < c.remap_count; k++)
                if (c.remap[k] < 0 || c.remap[k] >= c.period) __builtin_trap();
        }
    }
    engine_sound_cache_free();
    fuzz_quiet();
    return 0;
}
