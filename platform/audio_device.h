// The device-mixed driver ("dsnd"): every sample is a buffer that the device
// side mixes itself, resampling it from its own frequency and applying the
// buffer's volume and pan in hundredths of a decibel. The front's linear volume
// and pan become decibels through a 1025-entry table.
#pragma once

#include "platform/audio.h"

audio_handle *dsound_open(dorl_window *window);
void dsound_close(audio_handle *handle);

sound_sample *dsound_sample_create(audio_handle *handle, int length, const void *data, int rate);
sound_sample *dsound_sample_clone(sound_sample *sample);
void dsound_sample_free(sound_sample *sample);
int dsound_sample_play(sound_sample *sample);
int dsound_sample_stop(sound_sample *sample);
int dsound_sample_set_rate(sound_sample *sample, int rate);
int dsound_sample_set_volume(sound_sample *sample, int volume);
int dsound_sample_set_pan(sound_sample *sample, int pan);
int dsound_sample_set_loop(sound_sample *sample, int flag);
int dsound_sample_get_position(sound_sample *sample);
int dsound_sample_write(sound_sample *sample, int length, const void *data, int position);

// The decibel law: the table entry t[k] (k = 0 .. 1024) and db(a) for a linear
// amplitude a, in hundredths of a decibel (-10000 is silence).
int dsound_db_entry(int k);
int dsound_db(int amplitude);
// The volume and pan a (volume, pan) pair gives the buffer.
void dsound_volume_pan(int volume, int pan, int *buffer_volume, int *buffer_pan);
// What a sample's buffer was last given (0, 0 until the first volume or pan call)
// and its frequency.
void dsound_sample_buffer_state(sound_sample *sample, int *buffer_volume, int *buffer_pan, int *frequency);
// The sample's kept data.
const uint8_t *dsound_sample_bytes(sound_sample *sample);
// The device's output rate (0 while closed).
int dsound_device_rate();
