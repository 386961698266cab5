// The thread-fed driver over an SDL audio device without a callback: the audio
// thread mixes a fragment under the audio lock, queues it, and waits (in 15 ms
// sleeps) until the device has no more than mix-ahead - 1 fragments left. A
// device that plays nothing for about a second is cleared and the thread goes on.
#include "platform/audio_thread.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/mixer.h"

namespace {

// Keeps a short lead of mixed sound queued at the device. waveout_open fills the one static state
// and starts the thread last; the thread then mixes, queues and waits until release sets a flag
// and joins it. The sample operations take the same mutex as the mixing, so a sample can't change
// halfway through a fragment. release also cleans up after a failed open, whatever stage it
// reached, which relies on clear_state having nulled the pointers first.
constexpr int fragment_count = 64;
constexpr uint8_t flag_error = 1;
// Works as a handshake: release sets it, and the thread clears it as its last use of the state.
constexpr uint8_t flag_stop = 2;

// The atomic members are those both threads may touch without the mutex while sound runs; device,
// sizes and buffers are set before the thread starts.
struct waveout_state {
    SDL_AudioDeviceID device;  // 0 while closed
    std::atomic<int> queued;   // fragments handed to the device since the thread started
    int mixahead;
    std::atomic<uint8_t> flags;  // flag_error, flag_stop
    uint8_t *fragments;          // 64 fragments of fragment_bytes
    int fragment_bytes;
    SDL_Thread *thread;
    SDL_mutex *lock;
    int32_t *accumulators;
    mix_request request;
    std::atomic<int> timeouts;
    bool subsystem;  // SDL audio initialised by us
};

waveout_state state;

// Leaves subsystem alone because release still needs it afterwards. Members are reset one by one
// since the atomics can't be assigned as part of the struct.
void clear_state() {
    state.device = 0;
    state.queued = 0;
    state.mixahead = 0;
    state.flags = 0;
    state.fragments = nullptr;
    state.fragment_bytes = 0;
    state.thread = nullptr;
    state.lock = nullptr;
    state.accumulators = nullptr;
    state.request = mix_request{};
    state.timeouts = 0;
}

int audio_thread(void *) {
    log_printf("Audio thread begin\n");
    const int fb = state.fragment_bytes;
    // At 22050 stereo a fragment is 688 bytes, so a mix-ahead of 8 lets 7 * 688 = 4816 bytes
    // remain before the next one is mixed.
    const Uint32 allowed = (Uint32)((state.mixahead - 1) * fb);
    int b = 0;
    while (!(state.flags.load() & flag_stop)) {
        int queued = ++state.queued;
        uint8_t *fragment = state.fragments + (size_t)b * fb;
        state.request.output = fragment;
        // Held for the mix alone, so game calls don't wait for queueing or sleeps.
        SDL_LockMutex(state.lock);
        mixer_mix(&state.request);
        SDL_UnlockMutex(state.lock);
        if (SDL_QueueAudio(state.device, fragment, (Uint32)fb) != 0) {
            log_printf("Audio thread: Write error\n");
            state.flags.fetch_or(flag_error);
        }
        b = (b + 1) % fragment_count;
        if (queued >= state.mixahead) {
            int budget = 1000;
            while (SDL_GetQueuedAudioSize(state.device) > allowed) {
                SDL_Delay(15);
                // The 67th sleep takes the budget to -5, after at least 1005 ms; the cleared queue
                // then ends the wait.
                budget -= 15;
                if (budget < 0) {
                    SDL_ClearQueuedAudio(state.device);
                    log_printf("Audio thread: Timeout on fragment %d\n", queued);
                    state.timeouts++;
                    budget = 1000;
                }
            }
        }
    }
    log_printf("Audio thread end\n");
    state.flags.fetch_and((uint8_t)~flag_stop);
    return 0;
}

void release(bool log_close_message) {
    if (log_close_message) log_printf("Closing audio\n");
    if (state.thread) {
        // The thread looks at the flag only between fragments, so closing a stalled device can
        // take about a second. It has to end before the mutex, device and buffers it uses go away.
        state.flags.fetch_or(flag_stop);
        while (state.flags.load() & flag_stop) SDL_Delay(1);
        SDL_WaitThread(state.thread, nullptr);
        state.thread = nullptr;
    }
    if (state.lock) SDL_DestroyMutex(state.lock);
    state.lock = nullptr;
    if (state.device) {
        SDL_ClearQueuedAudio(state.device);
        SDL_CloseAudioDevice(state.device);
    }
    free(state.fragments);
    free(state.accumulators);
    clear_state();
    if (state.subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    state.subsystem = false;
}

}  // namespace

int waveout_fragment_frames(int rate) { return rate / 64; }

int waveout_mixahead_fragments(int ms) {
    // Beyond a second the bound of 32 applies anyway; below 0 the floor of 1.
    ms = ms > 1000 ? 1000 : ms < 0 ? 0 : ms;
    // Counts 1/64 s fragments, rounded down: 125 ms gives 8, 10 ms gives 0 and is raised to 1,
    // 1000 ms gives 64 and is cut to 32.
    int fragments = ms * 64 / 1000;
    return fragments > 32 ? 32 : fragments < 1 ? 1 : fragments;
}

int waveout_output_rate(int requested) {
    if (requested < 8000 || requested > 192000) {
        log_printf("unrecognized setting for %s\n", "sound-rate");
        return 22050;
    }
    return requested;
}

audio_handle *waveout_open(dorl_window *) {
    log_printf("Opening waveOut audio...\n");
    if (state.device) {
        log_printf("Audio already open\n");
        return nullptr;
    }
    clear_state();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_printf("No audio device\n");
        return nullptr;
    }
    // Set as soon as the subsystem is up, so a later failure that calls release also shuts it
    // down.
    state.subsystem = true;
    const char *name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    log_printf("Found a %s\n", name ? name : SDL_GetCurrentAudioDriver());

    mix_request &r = state.request;
    r.budget = option_int("sound-channels", 16);
    r.rate = waveout_output_rate(option_int("sound-rate", 22050));
    r.frames = waveout_fragment_frames(r.rate);
    r.output_16bit = 0;
    state.mixahead = waveout_mixahead_fragments(option_int("sound-mixahead", 125));

    // Stereo unless the device says it has some other channel count.
    int channels = 2;
    SDL_AudioSpec info;
    char *default_name = nullptr;
    if (SDL_GetDefaultAudioInfo(&default_name, &info, 0) == 0) {
        // A six-channel default device therefore gets mono; a failed query keeps stereo.
        channels = info.channels == 2 ? 2 : 1;
        SDL_free(default_name);
    }
    r.stereo = channels == 2;
    state.fragment_bytes = r.frames * channels;

    log_printf("Waveout rate: %d\n", r.rate);
    log_printf("Waveout channels: %d\n", r.budget);
    // Reports what the rounding left: 100 ms becomes 6 fragments and prints as 93.
    log_printf("Waveout mixahead: %d\n", state.mixahead * 1000 / 64);

    SDL_AudioSpec want{};
    want.freq = r.rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)channels;
    // Takes the largest power of two up to the fragment's frames, but at least 64: 344 frames give
    // 256.
    want.samples = 64;
    while (want.samples * 2 <= r.frames) want.samples *= 2;
    want.callback = nullptr;
    state.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!state.device) {
        log_printf("Can't open waveOut\n");
        release(false);
        return nullptr;
    }

    state.fragments = (uint8_t *)calloc(fragment_count, (size_t)state.fragment_bytes);
    if (!state.fragments) {
        log_printf("GlobalAlloc() failed\n");
        release(true);
        return nullptr;
    }
    state.accumulators = (int32_t *)calloc((size_t)r.frames * channels, sizeof(int32_t));
    if (!state.accumulators) {
        log_printf("malloc() failed\n");
        release(true);
        return nullptr;
    }
    r.left = state.accumulators;
    // Mono output needs one accumulator, so the array holds only frames entries and right is null.
    r.right = r.stereo ? state.accumulators + r.frames : nullptr;
    state.lock = SDL_CreateMutex();
    if (!state.lock) {
        log_printf("Can't create mutex\n");
        release(true);
        return nullptr;
    }
    SDL_PauseAudioDevice(state.device, 0);
    // Comes last because the thread reads sizes, buffers and mutex at once, without checks.
    state.thread = SDL_CreateThread(audio_thread, "audio", nullptr);
    if (!state.thread) {
        log_printf("Can't create thread\n");
        release(true);
        return nullptr;
    }
    log_printf("Audio opened!\n");
    return (audio_handle *)&state;
}

void waveout_close(audio_handle *) {
    if (!state.device) {
        log_printf("Can't close audio, not open\n");
        return;
    }
    release(true);
}

int waveout_get_info(waveout_info *info) {
    if (!state.device) {
        *info = waveout_info{};
        return 0;
    }
    info->rate = state.request.rate;
    info->channels = state.request.stereo ? 2 : 1;
    info->fragment_frames = state.request.frames;
    info->mixahead = state.mixahead;
    info->budget = state.request.budget;
    return 1;
}

// The count starts anew with each open, and reads 0 after a close.
int waveout_queued_count() { return state.queued.load(); }

int waveout_timeout_count() { return state.timeouts.load(); }

// A paused device drains nothing, so a hold of more than about a second makes the thread clear the
// queue and count a timeout.
void waveout_hold_device(int hold) {
    if (state.device) SDL_PauseAudioDevice(state.device, hold ? 1 : 0);
}

// The sample operations: one mixer call under the audio lock.
namespace {

struct locked {
    locked() {
        // There is no mutex before open or after close, and no thread to guard against either.
        if (state.lock) SDL_LockMutex(state.lock);
    }
    ~locked() {
        if (state.lock) SDL_UnlockMutex(state.lock);
    }
};

audio_handle *no_readback(dorl_window *, int, int) { return nullptr; }
int wo_update(audio_handle *) { return 1; }
const uint8_t *no_block(audio_handle *) { return nullptr; }
sound_sample *wo_create(audio_handle *, int length, const void *data, int rate) {
    locked l;
    // Uses the state's own request, not the handle, which points to the whole state.
    return (sound_sample *)mixer_sample_create(&state.request, length, data, rate);
}
sound_sample *wo_clone(sound_sample *s) {
    locked l;
    return (sound_sample *)mixer_sample_clone((mixer_sample *)s);
}
void wo_free(sound_sample *s) {
    locked l;
    mixer_sample_free((mixer_sample *)s);
}
int wo_play(sound_sample *s) {
    locked l;
    return mixer_sample_play((mixer_sample *)s);
}
int wo_stop(sound_sample *s) {
    locked l;
    return mixer_sample_stop((mixer_sample *)s);
}
int wo_rate(sound_sample *s, int v) {
    locked l;
    return mixer_sample_set_rate((mixer_sample *)s, v);
}
int wo_volume(sound_sample *s, int v) {
    locked l;
    return mixer_sample_set_volume((mixer_sample *)s, v);
}
int wo_pan(sound_sample *s, int v) {
    locked l;
    return mixer_sample_set_pan((mixer_sample *)s, v);
}
int wo_loop(sound_sample *s, int v) {
    locked l;
    return mixer_sample_set_loop((mixer_sample *)s, v);
}
int wo_position(sound_sample *s) {
    locked l;
    return mixer_sample_get_position((mixer_sample *)s);
}
int wo_write(sound_sample *s, int length, const void *data, int position) {
    locked l;
    return mixer_sample_write((mixer_sample *)s, length, data, position);
}

}  // namespace

const audio_driver waveout_driver = {
    waveout_open, no_readback, waveout_close, wo_update, no_block, wo_create, wo_clone,    wo_free,
    wo_play,      wo_stop,     wo_rate,       wo_volume, wo_pan,   wo_loop,   wo_position, wo_write,
};
