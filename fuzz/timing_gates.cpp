// Fuzzes the reader of a track's "timing_gates" (starting gates, checkpoints,
// first and normal laps) over the loaded sample track.
#include <cstdlib>

#include "fuzz/support/fuzz.h"
#include "platform/array.h"
#include "race/gates.h"
#include "race/objects.h"
#include "race/race_state.h"

const char *const fuzz_seeds[] = {"*/timing_gates", nullptr};

void fuzz_prepare() { fuzz_race_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare()) return 0;
    // The starting gates add their statues after the track's own.
    int statues_before = statues.count;
    // Every list entry names a checkpoint (a flag may be added to it).
    timing_gates_load(fuzz_object_file("timing_gates", data, size).c_str());
    for (int i = 0; i < gate_sequence.first_lap_count; i++)
        if (gate_sequence.first_lap[i] % GATE_NO_SEGMENT_END >= checkpoint_count || gate_sequence.first_lap[i] < 0)
            __builtin_trap();
    for (int i = 0; i < gate_sequence.lap_count; i++)
        if (gate_sequence.lap[i] % GATE_NO_SEGMENT_END >= checkpoint_count || gate_sequence.lap[i] < 0)
            __builtin_trap();
    timing_gates_free();
    for (int i = statues_before; i < statues.count; i++) {
        statue *s = growable_array_at<statue>(&statues, i);
        std::free(s->sphere_set);
        s->sphere_set = nullptr;
    }
    statues.count = statues_before;
    statue_grid_rebuild();
    fuzz_quiet();
    return 0;
}
