// Fuzzes demo playback of formats 4 to 6 through a race reset that plays
// "@demos/fuzz.rvdemo" on the loaded sample track: the header and its riders,
// half a second of playback, a seek back and a skip forward.
#include "race/demo.h"
#include "fuzz/support/fuzz.h"
#include "race/race.h"

const char *const fuzz_seeds[] = {"*.rvdemo", nullptr};

void fuzz_prepare() { fuzz_race_prepare(); }

static const char *const demo_name = "@demos/fuzz.rvdemo";
static const int playback_ticks = 64;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_race_prepare()) return 0;
    fuzz_write("demos/fuzz.rvdemo", data, size);
    demo_file_to_play = demo_name;
    int grid[RIDER_SLOTS] = {};
    if (race_reset({.slot_list = grid, .play_demo = 1, .laps = 3}) && demo_playing) {
        for (int i = 0; i < playback_ticks && demo_playing; i++) race_tick();
        demo_seek(-0.25f);
        demo_seek(0.125f);
    }
    demo_playback_close();
    demo_file_to_play = nullptr;
    fuzz_quiet();
    return 0;
}
