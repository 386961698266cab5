// Engine sound for 40 bikes: each frame synthesises what the read-back
// recorder played since the last one (about 1/64 s), converts it to bytes
// and writes it into the slot's stream, with rate, volume and pan. Reports
// microseconds per bike per 1/60 s frame, milliseconds per second of play for
// all 40, and the share of the 16 pipe echoes (the same engines without a
// pipe, in slots 40 to 79, give the cost of the rest).
//   ./build/bench/rv_bench --benchmark_filter=EngineSound
#include <benchmark/benchmark.h>

#include <time.h>
#include "bench/bench_support.h"

#include <cstdlib>

#include "front/engine_sound.h"
#include "platform/audio.h"

namespace {

const int bikes = 40;
const double frame_samples = ENGINE_SOUND_RATE / 60.0;

// Thread CPU time: the figures hold on a loaded machine too.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

struct frame_cost {
    double seconds = 0;
    long samples = 0;
};

// One frame of the slots first .. first + 40.
void synthesise_frame(int first, float rpm, float torque, const engine_sound_listener &listener, float position[][3],
                      float velocity[][3], frame_cost *cost) {
    double t0 = cpu_seconds();
    for (int i = first; i < first + bikes; i++) {
        int before = engine_sounds[i].write_position;
        engine_sound_synthesise(&engine_sounds[i], rpm + 37.0f * (float)(i - first), torque, 1, &listener, position[i],
                                velocity[i]);
        cost->samples += (engine_sounds[i].write_position - before + ENGINE_SOUND_RING) % ENGINE_SOUND_RING;
    }
    cost->seconds += cpu_seconds() - t0;
}

void BM_EngineSound(benchmark::State &state) {
    bench::use_generated_data();
    app_audio = audio_open_readback(nullptr, 88320, 690);
    if (!app_audio) {
        state.SkipWithError("the recorder did not open");
        return;
    }
    const engine_sound_listener listener = {{0, 5, 0}, {1, 0, 0}, {0, 0, 0}};
    static float position[2 * bikes][3], velocity[2 * bikes][3];
    for (int i = 0; i < 2 * bikes; i++) {
        // Four-strokes and two-strokes with their shipped tables and pipes.
        engine_sound_init(&engine_sounds[i], nullptr, i % 2 ? "@default450f.png" : "@default125.png");
        engine_sounds[i].block.cycles_per_revolution = i % 2 ? 0.5f : 1.0f;
        if (i >= bikes)
            for (float &g : engine_sounds[i].block.pipe_gains) g = 0;
        position[i][0] = 8.0f * (float)(i % 10);
        position[i][1] = 0;
        position[i][2] = 20.0f + 16.0f * (float)(i % bikes / 10);
        velocity[i][0] = velocity[i][1] = 0;
        velocity[i][2] = 30;
        for (int k = 0; k < 4; k++)
            engine_sound_synthesise(&engine_sounds[i], 3000, 0, 1, &listener, position[i], velocity[i]);
    }
    frame_cost full, without_pipe;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        audio_read_block(app_audio);
        audio_read_block(app_audio);
        state.ResumeTiming();
        float rpm = 2000.0f + (float)(frames % 600) * 15.0f, torque = (float)(frames % 7) - 2.0f;
        synthesise_frame(0, rpm, torque, listener, position, velocity, &full);
        state.PauseTiming();
        synthesise_frame(bikes, rpm, torque, listener, position, velocity, &without_pipe);
        state.ResumeTiming();
        frames++;
    }
    double per_sample = full.seconds / (double)full.samples;
    double plain_per_sample = without_pipe.seconds / (double)without_pipe.samples;
    state.counters["us_per_bike_frame"] = per_sample * frame_samples * 1e6;
    state.counters["ms_per_play_second_40"] = per_sample * ENGINE_SOUND_RATE * bikes * 1e3;
    state.counters["pipe_share"] = 1 - plain_per_sample / per_sample;
    for (engine_sound_state &s : engine_sounds)
        if (s.sample) {
            sample_free(s.sample);
            s.sample = nullptr;
        }
    audio_close(app_audio);
    app_audio = nullptr;
    engine_sound_cache_free();
}
BENCHMARK(BM_EngineSound)->Unit(benchmark::kMicrosecond);

}  // namespace
