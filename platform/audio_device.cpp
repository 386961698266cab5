// The device-mixed driver over an SDL audio callback. The callback is this
// driver's "device": it mixes every playing buffer at its own frequency with
// linear interpolation and the buffer's decibel volume and pan, into signed
// 16-bit stereo. Game-side calls hold the device lock while they touch a buffer.
#include "platform/audio_device.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Turns sample records edited by game-side calls into sound on SDL's audio thread. The callback
// walks the driver's linked list, adds each playing sample into a float scratch buffer and clips
// the sum to 16 bits. Volume and pan are converted ahead of time, from linear to decibels and on
// to two gain factors, so the mixing loop only multiplies. Once a sample is linked, its play state
// and gains change under the device lock, while clones share one counted data block. Samples need
// an open driver and should be freed before it closes.
constexpr int device_rate_wanted = 44100;
constexpr int default_frequency = 22050;
constexpr int min_frequency = 100;
constexpr int max_frequency = 200000;

// Header and bytes are one allocation, shared by a sample and its clones; refs counts them and the
// last one freed releases it.
struct ds_data {
    int refs;
    uint32_t length;
    uint8_t bytes[];
};

struct ds_driver;

struct ds_sample {
    ds_driver *driver;
    ds_data *data;
    int volume;
    int pan;
    // Play copies this to looping, so a change during playback counts from the next play.
    uint8_t loop;
    // The buffer.
    bool frequency_control;
    uint32_t frequency;
    bool playing;
    bool looping;
    // The high half is the byte index and the low half the fraction: 0x180000000 lies midway
    // between bytes 1 and 2. Outside a mix it stays below the data's length.
    uint64_t pos;       // 32.32 fixed point, in data samples
    int buffer_volume;  // hundredths of a decibel
    int buffer_pan;
    float gain_left, gain_right;
    ds_sample *prev, *next;  // the device's buffers
};

struct ds_driver {
    SDL_AudioDeviceID device;
    int rate;
    float *scratch;  // 2 x scratch_frames
    int scratch_frames;
    ds_sample *samples;
};

ds_driver *the_driver = nullptr;

int16_t db_table[1025];
bool db_built = false;

// Entry k is 20 log10(k / 1024) in hundredths: k = 512 gives -602, k = 1 gives -6020. Entry 0 is
// set by hand because the logarithm of zero has no finite value.
void build_db() {
    db_table[0] = -10000;
    for (int k = 1; k < 1024; k++) db_table[k] = (int16_t)(2000.0 * std::log10(k / 1024.0));  // truncates toward zero
    db_table[1024] = 0;
    db_built = true;
}

float gain_of(int hundredths) {
    if (hundredths <= -10000) return 0.0f;
    return (float)std::pow(10.0, hundredths / 2000.0);
}

// Pan only lowers the far side: volume -602 with pan 1000 gives left -1602 and right -602. For a
// linked sample the caller holds the device lock, as the callback reads both gains.
void set_buffer_levels(ds_sample *s, int volume_db, int pan_db) {
    s->buffer_volume = volume_db;
    s->buffer_pan = pan_db;
    int left = volume_db + (pan_db > 0 ? -pan_db : 0);
    int right = volume_db + (pan_db < 0 ? pan_db : 0);
    s->gain_left = gain_of(left);
    s->gain_right = gain_of(right);
}

void mix_buffer(ds_sample *s, float *out, int frames, int device_rate) {
    const uint8_t *bytes = s->data->bytes;
    const uint32_t len = s->data->length;
    const uint64_t end = (uint64_t)len << 32;
    // Data samples per output frame in 32.32: 22050 into a 44100 device gives 0x80000000, half a
    // sample.
    const uint64_t step = ((uint64_t)s->frequency << 32) / (uint64_t)device_rate;
    const float gl = s->gain_left / 128.0f, gr = s->gain_right / 128.0f;
    uint64_t p = s->pos;
    for (int i = 0; i < frames; i++) {
        if (p >= end) {
            if (!s->looping) {
                s->playing = false;
                p = 0;
                break;
            }
            // A remainder, not one subtraction, since a step can pass a short loop more than once:
            // 200000 into 44100 moves about 4.5 samples a frame.
            p %= end;
        }
        uint32_t at = (uint32_t)(p >> 32);
        float f = (float)(uint32_t)p * (1.0f / 4294967296.0f);
        float a = (float)bytes[at] - 128.0f;
        uint32_t next = at + 1;
        // The last byte blends toward the first when looping, otherwise toward the zero line, so
        // no read goes past the data.
        float b = next < len ? (float)bytes[next] - 128.0f : s->looping ? (float)bytes[0] - 128.0f : 0.0f;
        float v = a + (b - a) * f;
        out[2 * i] += v * gl;
        out[2 * i + 1] += v * gr;
        p += step;
    }
    // Catches an end reached by the last frame, so the stored position is a valid index for
    // dsound_sample_get_position and the next mix.
    if (s->playing && p >= end) {
        if (s->looping) {
            p %= end;
        } else {
            s->playing = false;
            p = 0;
        }
    }
    s->pos = p;
}

// SDL holds the device lock while this runs, so it takes none itself. Requests larger than the
// scratch buffer are mixed in pieces.
void SDLCALL device_callback(void *userdata, Uint8 *stream, int bytes) {
    ds_driver *d = (ds_driver *)userdata;
    int16_t *out = (int16_t *)stream;
    int frames = bytes / 4;
    while (frames > 0) {
        int n = frames < d->scratch_frames ? frames : d->scratch_frames;
        memset(d->scratch, 0, sizeof(float) * 2 * (size_t)n);
        for (ds_sample *s = d->samples; s; s = s->next)
            if (s->playing) mix_buffer(s, d->scratch, n, d->rate);
        for (int i = 0; i < 2 * n; i++) {
            float v = d->scratch[i] * 32767.0f;
            v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
            out[i] = (int16_t)std::lrint(v);
        }
        out += 2 * n;
        frames -= n;
    }
}

struct device_lock {
    SDL_AudioDeviceID id;
    explicit device_lock(ds_sample *s) : id(s->driver->device) { SDL_LockAudioDevice(id); }
    ~device_lock() { SDL_UnlockAudioDevice(id); }
};

// Copies length bytes into a ring of the data's length, from position onward;
// of a longer write only the last data-length bytes.
void ring_write(ds_data *data, int length, const void *src_bytes, int position) {
    const uint8_t *src = (const uint8_t *)src_bytes;
    int64_t c = data->length, a = length, pos = position;
    // Skipping moves source and position alike: 10 bytes into a ring of 4 at position 1 skip 6, so
    // byte 6 lands at 3 and bytes 7 to 9 at 0 to 2.
    if (a > c) {
        src += a - c;
        pos += a - c;
        a = c;
    }
    // The second remainder brings a negative position into range: -1 in a ring of 4 becomes 3. The
    // length is above zero because creation refuses anything less.
    int64_t start = ((pos % c) + c) % c;
    int64_t first = a < c - start ? a : c - start;
    memcpy(data->bytes + start, src, (size_t)first);
    memcpy(data->bytes, src + first, (size_t)(a - first));
}

void link_sample(ds_sample *s) {
    ds_driver *d = s->driver;
    s->prev = nullptr;
    s->next = d->samples;
    if (d->samples) d->samples->prev = s;
    d->samples = s;
}

}  // namespace

int dsound_db_entry(int k) {
    if (!db_built) build_db();
    return k < 0 ? -10000 : k > 1024 ? 0 : db_table[k];
}

int dsound_db(int a) {
    if (!db_built) build_db();
    if (a < 0) return -10000;
    if (a > 0x7fff) return 0;
    // Entries lie 32 amplitude steps apart and the rest is interpolated: 16 falls halfway between
    // entries 0 and 1, giving -10000 + 3980 * 16 / 32 = -8010. The top amplitude 0x7fff reads
    // entry 1024, the table's last.
    int k = a / 32, f = a % 32;
    return db_table[k] + ((db_table[k + 1] - db_table[k]) * f) / 32;
}

// Centring costs half the amplitude: full volume at pan 0 scales to 16383 and gives -603, while at
// pan 0x7fff it gives volume 0 and pan 10000, silencing the left.
void dsound_volume_pan(int volume, int pan, int *buffer_volume, int *buffer_pan) {
    *buffer_pan = pan < 0 ? dsound_db(pan + 0x7fff) : -dsound_db(0x7fff - pan);
    int magnitude = pan < 0 ? -pan : pan;
    *buffer_volume = dsound_db((int)(((int64_t)(magnitude / 2 + 0x4000) * volume) / 0x8000));
}

audio_handle *dsound_open(dorl_window *) {
    if (the_driver) return nullptr;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    ds_driver *d = (ds_driver *)calloc(1, sizeof(ds_driver));
    if (!d) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = device_rate_wanted;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = device_callback;
    want.userdata = d;
    d->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    d->rate = device_rate_wanted;
    d->scratch_frames = 1024;
    d->scratch = (float *)malloc(sizeof(float) * 2 * (size_t)d->scratch_frames);
    if (!d->device || !d->scratch) {
        if (d->device) SDL_CloseAudioDevice(d->device);
        free(d->scratch);
        free(d);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    if (!db_built) build_db();
    the_driver = d;
    // The device opens paused; starting it last keeps the callback from running before scratch is
    // set.
    SDL_PauseAudioDevice(d->device, 0);
    return (audio_handle *)d;
}

void dsound_close(audio_handle *handle) {
    ds_driver *d = (ds_driver *)handle;
    if (!d || d != the_driver) return;
    SDL_CloseAudioDevice(d->device);
    // Samples left over are the caller's leak, but they must not point at a
    // closed device.
    for (ds_sample *s = d->samples; s; s = s->next) s->driver = nullptr;
    free(d->scratch);
    free(d);
    the_driver = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int dsound_device_rate() { return the_driver ? the_driver->rate : 0; }

sound_sample *dsound_sample_create(audio_handle *handle, int length, const void *data, int rate) {
    ds_driver *d = (ds_driver *)handle;
    if (!d || length <= 0 || (rate != 0 && (rate < min_frequency || rate > max_frequency))) return nullptr;
    ds_sample *s = (ds_sample *)calloc(1, sizeof(ds_sample));
    ds_data *block = (ds_data *)malloc(sizeof(ds_data) + (size_t)length);
    if (!s || !block) {
        free(s);
        free(block);
        return nullptr;
    }
    block->refs = 1;
    block->length = (uint32_t)length;
    if (data)
        memcpy(block->bytes, data, (size_t)length);
    else
        memset(block->bytes, 0x80, (size_t)length);
    s->driver = d;
    s->data = block;
    s->volume = 0x7fff;
    s->pan = 0;
    // Only a sample created with rate 0, or a clone of one, accepts dsound_sample_set_rate later.
    s->frequency_control = rate == 0;
    s->frequency = rate ? (uint32_t)rate : default_frequency;
    // The buffer plays at full volume, centred, until the first volume or pan call.
    set_buffer_levels(s, 0, 0);
    SDL_LockAudioDevice(d->device);
    link_sample(s);
    SDL_UnlockAudioDevice(d->device);
    return (sound_sample *)s;
}

sound_sample *dsound_sample_clone(sound_sample *sample) {
    ds_sample *src = (ds_sample *)sample;
    if (!src || !src->driver) return nullptr;
    ds_sample *s = (ds_sample *)malloc(sizeof(ds_sample));
    if (!s) return nullptr;
    device_lock lock(src);
    *s = *src;
    // Only the stored levels are reset; the gains copied from the source stay in effect until the
    // first volume or pan call. The copied links are replaced by link_sample.
    s->volume = 0;
    s->pan = 0;
    s->playing = false;
    s->pos = 0;
    s->data->refs++;
    link_sample(s);
    return (sound_sample *)s;
}

void dsound_sample_free(sound_sample *sample) {
    ds_sample *s = (ds_sample *)sample;
    if (!s) return;
    if (s->driver) {
        device_lock lock(s);
        if (s->prev)
            s->prev->next = s->next;
        else
            s->driver->samples = s->next;
        if (s->next) s->next->prev = s->prev;
    }
    if (--s->data->refs == 0) free(s->data);
    free(s);
}

int dsound_sample_play(sound_sample *sample) {
    ds_sample *s = (ds_sample *)sample;
    if (!s->driver) return 0;
    device_lock lock(s);
    s->pos = 0;
    s->looping = s->loop;
    s->playing = true;
    return 1;
}

int dsound_sample_stop(sound_sample *sample) {
    ds_sample *s = (ds_sample *)sample;
    if (!s->driver) return 0;
    device_lock lock(s);
    s->playing = false;
    return 1;
}

int dsound_sample_set_rate(sound_sample *sample, int rate) {
    ds_sample *s = (ds_sample *)sample;
    if (!s->driver || !s->frequency_control) return 0;
    // 0 means the buffer's original frequency; others are held to what a
    // device buffer can play.
    uint32_t f = rate == 0              ? default_frequency
                 : rate < min_frequency ? min_frequency
                 : rate > max_frequency ? max_frequency
                                        : (uint32_t)rate;
    device_lock lock(s);
    s->frequency = f;
    return 1;
}

static int apply_levels(ds_sample *s) {
    if (!s->driver) return 0;
    int volume_db, pan_db;
    // Both levels are worked out anew because pan also changes the volume; doing it before locking
    // keeps the callback's wait short.
    dsound_volume_pan(s->volume, s->pan, &volume_db, &pan_db);
    device_lock lock(s);
    set_buffer_levels(s, volume_db, pan_db);
    return 1;
}

int dsound_sample_set_volume(sound_sample *sample, int volume) {
    ds_sample *s = (ds_sample *)sample;
    s->volume = volume;
    return apply_levels(s);
}

int dsound_sample_set_pan(sound_sample *sample, int pan) {
    ds_sample *s = (ds_sample *)sample;
    // Beyond these bounds the pan would push the volume scale past full.
    s->pan = pan < -0x7fff ? -0x7fff : pan > 0x7fff ? 0x7fff : pan;
    return apply_levels(s);
}

int dsound_sample_set_loop(sound_sample *sample, int flag) {
    ((ds_sample *)sample)->loop = flag ? 1 : 0;
    return 1;
}

int dsound_sample_get_position(sound_sample *sample) {
    ds_sample *s = (ds_sample *)sample;
    if (!s->driver) return 0;
    device_lock lock(s);
    return (int)(s->pos >> 32);
}

int dsound_sample_write(sound_sample *sample, int length, const void *data, int position) {
    ds_sample *s = (ds_sample *)sample;
    if (!data || length <= 0) return 1;
    if (!s->driver) {
        ring_write(s->data, length, data, position);
        return 0;
    }
    device_lock lock(s);
    ring_write(s->data, length, data, position);
    return 1;
}

void dsound_sample_buffer_state(sound_sample *sample, int *buffer_volume, int *buffer_pan, int *frequency) {
    ds_sample *s = (ds_sample *)sample;
    *buffer_volume = s->buffer_volume;
    *buffer_pan = s->buffer_pan;
    *frequency = (int)s->frequency;
}

const uint8_t *dsound_sample_bytes(sound_sample *sample) { return ((ds_sample *)sample)->data->bytes; }

static audio_handle *no_readback(dorl_window *, int, int) { return nullptr; }
static int ds_update(audio_handle *) { return 1; }
static const uint8_t *no_block(audio_handle *) { return nullptr; }

// Filled by position, so the order must match the slots of audio_driver.
const audio_driver dsound_driver = {
    dsound_open,
    no_readback,
    dsound_close,
    ds_update,
    no_block,
    dsound_sample_create,
    dsound_sample_clone,
    dsound_sample_free,
    dsound_sample_play,
    dsound_sample_stop,
    dsound_sample_set_rate,
    dsound_sample_set_volume,
    dsound_sample_set_pan,
    dsound_sample_set_loop,
    dsound_sample_get_position,
    dsound_sample_write,
};
