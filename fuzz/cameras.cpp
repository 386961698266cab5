// Fuzzes the reader of a track's "cameras" (cameras and the gates they watch)
// over the loaded sample track.
#include "fuzz/support/fuzz.h"
#include "platform/array.h"
#include "race/track_cameras.h"

const char *const fuzz_seeds[] = {"*/cameras", nullptr};

void fuzz_prepare() { fuzz_race_prepare(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare()) return 0;
    track_cameras_load(fuzz_object_file("cameras", data, size).c_str());
    // A gate names a camera of the file, or the one that would come next.
    for (int i = 0; i < GATE_CAMERA_ENTRIES; i++)
        if (checkpoint_cameras[i] < -1 || checkpoint_cameras[i] > track_cameras.count) __builtin_trap();
    fuzz_quiet();
    return 0;
}
