// Fuzzes the reader of engine-sound descriptions (".braap"): pipe, engine
// speed and torque settings, bias and scale lists, and the sound table they
// name, read over a built-in engine.
#include <cmath>

#include "core/stream.h"
#include "front/engine_sound.h"
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"*.braap", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_write("sound/fuzz.braap", data, size);
    data_stream *in = stream_open("@sound/fuzz.braap", "rb");
    if (!in) return 0;
    engine_sound_block block = *engine_sound_builtin_block(ENGINE_BLOCK_FOUR_STROKE);
    engine_sound_parse_description(&block, in);
    stream_close(in);
    if (block.bias_count < 0 || block.bias_count > ENGINE_SOUND_LIST_MAX || block.scale_count < 0 ||
        block.scale_count > ENGINE_SOUND_LIST_MAX || !block.table)
        __builtin_trap();
    for (int i = 0; i < ENGINE_SOUND_PIPE_BANDS; i++)
        if (block.pipe_delays[i] < 0 || block.pipe_delays[i] > ENGINE_SOUND_RING || !std::isfinite(block.pipe_gains[i]))
            __builtin_trap();
    engine_sound_cache_free();
    fuzz_quiet();
    return 0;
}
