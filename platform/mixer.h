// The software mixer of the thread-fed and read-back drivers: voices of
// unsigned 8-bit mono data, each quantised to one of 32 loudness levels per
// channel, mixed loudest first within a voice budget into blocks of 8-bit PCM.
// Level changes, stops and restarts wait for the waveform's next zero crossing.
// The mixer keeps no lock: the driver serialises every call.
#pragma once

#include <cstdint>

// One block request, owned by the driver.
struct mix_request {
    void *output;    // frames x channels bytes (8-bit) or int16 values (16-bit)
    int32_t *left;   // accumulator, frames entries
    int32_t *right;  // accumulator, frames entries (stereo only)
    int budget;      // voice budget: nodes audible per block
    int stereo;
    int rate;    // output rate
    int frames;  // frames per block
    int output_16bit;
};

struct mixer_sample;

// Copies the data (resampled by nearest sample from `rate` to the output rate
// when rate is nonzero). Null for an empty result or on allocation failure.
[[nodiscard]] mixer_sample *mixer_sample_create(const mix_request *request, int length, const void *data, int rate);
mixer_sample *mixer_sample_clone(mixer_sample *voice);
void mixer_sample_free(mixer_sample *voice);
int mixer_sample_play(mixer_sample *voice);
int mixer_sample_stop(mixer_sample *voice);
// Data samples consumed per second of output; 0 (or less) holds the voice silent in place.
int mixer_sample_set_rate(mixer_sample *voice, int rate);
int mixer_sample_set_volume(mixer_sample *voice, int volume);
int mixer_sample_set_pan(mixer_sample *voice, int pan);
int mixer_sample_set_loop(mixer_sample *voice, int flag);
int mixer_sample_get_position(mixer_sample *voice);
int mixer_sample_write(mixer_sample *voice, int length, const void *data, int position);

// Mixes one block of request->frames frames into request->output.
void mixer_mix(mix_request *request);

// Inspection: the level table entry T_level(byte - 128) (level 0 gives 0), a
// voice's left and right levels, its data length and whether it is in the lists.
int mixer_level_value(int level, int byte);
void mixer_sample_levels(const mixer_sample *voice, int *left, int *right);
int mixer_sample_length(const mixer_sample *voice);
const uint8_t *mixer_sample_bytes(const mixer_sample *voice);
int mixer_sample_is_playing(const mixer_sample *voice);
