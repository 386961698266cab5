// The read-back recorder over the software mixer, on the caller's thread.
#include "platform/audio_readback.h"

#include <cstdlib>

#include "platform/log.h"
#include "platform/mixer.h"

namespace {

// Mixes sound only when asked, on the calling thread. readback_open checks the format, allocates
// one buffer and fills a mix_request, whose address becomes the handle; each readback_read_block
// runs the software mixer on that request and returns its output area. Sample operations pass
// straight to the mixer, since a sample here is a mixer_sample under another type. There is one
// static state and no lock, so a single recorder can be open at a time and calls must not overlap.
struct readback_state {
    mix_request request;
    void *block;  // frames x 10 bytes: both accumulators, then the output
};

readback_state state;
bool state_open = false;

}  // namespace

audio_handle *readback_open(dorl_window *, int rate, int frames_per_block) {
    log_printf("Opening readback audio...\n");
    if (state_open) {
        log_printf("Audio already open\n");
        return nullptr;
    }
    // Bounds keep every block allocation and the mixer's step arithmetic sane.
    if (rate < 1000 || rate > 384000 || frames_per_block < 1 || frames_per_block > 1 << 20) {
        log_printf("Bad readback format: rate %d, %d frames\n", rate, frames_per_block);
        return nullptr;
    }
    mix_request &r = state.request;
    r.output_16bit = 0;
    r.stereo = 1;
    r.rate = rate;
    r.frames = frames_per_block;
    r.budget = option_int("sound-channels", 16);
    // Ten bytes a frame: two 32-bit accumulators and two output bytes. With 690 frames that is
    // 6900 bytes, with right at 2760 and output at 5520. The accumulators come first so that both
    // stay aligned for 32-bit access.
    state.block = malloc((size_t)frames_per_block * 10);
    if (!state.block) {
        log_printf("Malloc failed\n");
        return nullptr;
    }
    uint8_t *bytes = (uint8_t *)state.block;
    r.left = (int32_t *)bytes;
    r.right = (int32_t *)(bytes + (size_t)frames_per_block * 4);
    r.output = bytes + (size_t)frames_per_block * 8;
    state_open = true;
    log_printf("Audio opened!\n");
    return (audio_handle *)&state.request;
}

void readback_close(audio_handle *) {
    if (!state_open) return;
    free(state.block);
    // Resetting drops the pointers into the freed block; blocks handed out earlier are gone too.
    state = readback_state{};
    state_open = false;
}

const uint8_t *readback_read_block(audio_handle *handle) {
    if (!state_open || !handle) return nullptr;
    mix_request *r = (mix_request *)handle;
    mixer_mix(r);
    // The same buffer comes back each time, so a block must be used or copied before the next
    // read.
    return (const uint8_t *)r->output;
}

// Plain open gives null: this driver opens only through readback_open.
static audio_handle *no_open(dorl_window *) { return nullptr; }
static int no_update(audio_handle *) { return 1; }
static sound_sample *rb_create(audio_handle *h, int length, const void *data, int rate) {
    return (sound_sample *)mixer_sample_create((const mix_request *)h, length, data, rate);
}
static sound_sample *rb_clone(sound_sample *s) { return (sound_sample *)mixer_sample_clone((mixer_sample *)s); }
static void rb_free(sound_sample *s) { mixer_sample_free((mixer_sample *)s); }
static int rb_play(sound_sample *s) { return mixer_sample_play((mixer_sample *)s); }
static int rb_stop(sound_sample *s) { return mixer_sample_stop((mixer_sample *)s); }
static int rb_rate(sound_sample *s, int v) { return mixer_sample_set_rate((mixer_sample *)s, v); }
static int rb_volume(sound_sample *s, int v) { return mixer_sample_set_volume((mixer_sample *)s, v); }
static int rb_pan(sound_sample *s, int v) { return mixer_sample_set_pan((mixer_sample *)s, v); }
static int rb_loop(sound_sample *s, int v) { return mixer_sample_set_loop((mixer_sample *)s, v); }
static int rb_position(sound_sample *s) { return mixer_sample_get_position((mixer_sample *)s); }
static int rb_write(sound_sample *s, int length, const void *data, int position) {
    return mixer_sample_write((mixer_sample *)s, length, data, position);
}

const audio_driver readback_driver = {
    no_open,     readback_open, readback_close, no_update, readback_read_block, rb_create, rb_clone,
    rb_free,     rb_play,       rb_stop,        rb_rate,   rb_volume,           rb_pan,    rb_loop,
    rb_position, rb_write,
};
