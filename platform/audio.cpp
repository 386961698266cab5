// The sound front: picks a driver when the output opens and forwards every
// sample operation to it.
#include "platform/audio.h"

#include "platform/log.h"

// Routes sound calls through one pointer that is null while no output is open; sample calls then
// return 0 or null, so the game runs silent without checks of its own. An open function sets it
// only once a driver has handed back a handle, and audio_close clears it. Samples carry no mark of
// their driver, so they must be freed before closing: afterwards sample_free finds no driver and
// does nothing.
static const audio_driver *current_driver = nullptr;

audio_handle *audio_open(dorl_window *window) {
    if (current_driver) return nullptr;
    // Tells a failed attempt from sound switched off: with both options off, the null comes back
    // with no log line.
    bool tried = false;
    if (option_bool("dsnd", 1)) {
        tried = true;
        if (audio_handle *handle = dsound_driver.open(window)) {
            current_driver = &dsound_driver;
            return handle;
        }
    }
    if (option_bool("waveout", 1)) {
        tried = true;
        if (audio_handle *handle = waveout_driver.open(window)) {
            current_driver = &waveout_driver;
            return handle;
        }
    }
    if (tried) log_printf("No sound output could be opened; running without sound\n");
    return nullptr;
}

audio_handle *audio_open_readback(dorl_window *window, int rate, int frames_per_block) {
    if (current_driver) return nullptr;
    audio_handle *handle = readback_driver.open_readback(window, rate, frames_per_block);
    if (handle) current_driver = &readback_driver;
    return handle;
}

void audio_close(audio_handle *handle) {
    // A null handle leaves the driver current, so a later audio_open still returns null.
    if (!current_driver || !handle) return;
    current_driver->close(handle);
    current_driver = nullptr;
}

const audio_driver *audio_current_driver() { return current_driver; }

int audio_update(audio_handle *handle) { return current_driver ? current_driver->update(handle) : 0; }

const uint8_t *audio_read_block(audio_handle *handle) {
    return current_driver ? current_driver->read_block(handle) : nullptr;
}

sound_sample *sample_create(audio_handle *handle, int length, const void *data, int rate) {
    return current_driver ? current_driver->sample_create(handle, length, data, rate) : nullptr;
}

sound_sample *sample_clone(sound_sample *sample) {
    // The null test on the sample is made here since drivers such as dsound_sample_play use the
    // pointer unchecked.
    return current_driver && sample ? current_driver->sample_clone(sample) : nullptr;
}

void sample_free(sound_sample *sample) {
    if (current_driver && sample) current_driver->sample_free(sample);
}

int sample_play(sound_sample *sample) { return current_driver && sample ? current_driver->sample_play(sample) : 0; }

int sample_stop(sound_sample *sample) { return current_driver && sample ? current_driver->sample_stop(sample) : 0; }

int sample_set_rate(sound_sample *sample, int rate) {
    return current_driver && sample ? current_driver->sample_set_rate(sample, rate) : 0;
}

int sample_set_volume(sound_sample *sample, int volume) {
    return current_driver && sample ? current_driver->sample_set_volume(sample, volume) : 0;
}

int sample_set_pan(sound_sample *sample, int pan) {
    return current_driver && sample ? current_driver->sample_set_pan(sample, pan) : 0;
}

int sample_set_loop(sound_sample *sample, int flag) {
    return current_driver && sample ? current_driver->sample_set_loop(sample, flag) : 0;
}

// A result of 0 can mean the start of the data as well as no driver or no sample, so it can't
// serve as an error check.
int sample_get_position(sound_sample *sample) {
    return current_driver && sample ? current_driver->sample_get_position(sample) : 0;
}

int sample_write(sound_sample *sample, int length, const void *data, int position) {
    return current_driver && sample ? current_driver->sample_write(sample, length, data, position) : 0;
}
