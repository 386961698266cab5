// The sound front: one opened output and its samples, behind a table of driver
// operations. Three drivers exist: the device-mixed one ("dsnd"), the thread-fed
// software-mixed one ("waveout") and the read-back recorder used by
// "--record-audio". All calls come from the game thread.
//
// Sample data is unsigned 8-bit mono with 128 as the zero line; the length of a
// sample is its number of bytes. Rate 0 at creation means the output's natural
// rate. A new sample has volume 0x7fff, pan 0, loop off and is stopped. Play
// starts from the beginning; writes treat the data as a ring.
#pragma once

#include <cstdint>

struct dorl_window;
struct audio_handle;  // the opened output (opaque; the current driver's state)
struct sound_sample;  // one sample or voice of the current driver (opaque)

// The operations of one driver, in fixed slot order. A slot a driver does not
// offer returns 0 / null.
struct audio_driver {
    audio_handle *(*open)(dorl_window *window);                                                    // 0
    audio_handle *(*open_readback)(dorl_window *window, int rate, int frames_per_block);           // 1
    void (*close)(audio_handle *handle);                                                           // 2
    int (*update)(audio_handle *handle);                                                           // 3
    const uint8_t *(*read_block)(audio_handle *handle);                                            // 4
    sound_sample *(*sample_create)(audio_handle *handle, int length, const void *data, int rate);  // 5
    sound_sample *(*sample_clone)(sound_sample *sample);                                           // 6
    void (*sample_free)(sound_sample *sample);                                                     // 7
    int (*sample_play)(sound_sample *sample);                                                      // 8
    int (*sample_stop)(sound_sample *sample);                                                      // 9
    int (*sample_set_rate)(sound_sample *sample, int rate);                                        // 10
    int (*sample_set_volume)(sound_sample *sample, int volume);                                    // 11
    int (*sample_set_pan)(sound_sample *sample, int pan);                                          // 12
    int (*sample_set_loop)(sound_sample *sample, int flag);                                        // 13
    int (*sample_get_position)(sound_sample *sample);                                              // 14
    int (*sample_write)(sound_sample *sample, int length, const void *data, int position);         // 15
};

// The three driver tables (defined in audio_device.cpp, audio_thread.cpp and
// audio_readback.cpp).
extern const audio_driver dsound_driver;
extern const audio_driver waveout_driver;
extern const audio_driver readback_driver;

// Opens the output: the device-mixed driver when the option "dsnd" is yes (the
// default), else or when that fails the thread-fed driver when "waveout" is yes
// (the default). Null when an output is already open or nothing opened; the
// game then runs silent. The window may be null.
[[nodiscard]] audio_handle *audio_open(dorl_window *window);
// Opens the read-back recorder (no device): every audio_read_block mixes one
// block of frames_per_block stereo 8-bit frames at the given rate. The game
// uses 88320 and 690: one block of 1380 bytes per 1/128 s tick.
audio_handle *audio_open_readback(dorl_window *window, int rate, int frames_per_block);
// Closes the current output (nothing when none is open). Free the samples first.
void audio_close(audio_handle *handle);
// The driver now current, or null.
const audio_driver *audio_current_driver();

int audio_update(audio_handle *handle);
// The read-back recorder's next mixed block (frames x 2 bytes, left and right
// interleaved, unsigned 8-bit); null for the other drivers.
const uint8_t *audio_read_block(audio_handle *handle);

sound_sample *sample_create(audio_handle *handle, int length, const void *data, int rate);
sound_sample *sample_clone(sound_sample *sample);
void sample_free(sound_sample *sample);
int sample_play(sound_sample *sample);
int sample_stop(sound_sample *sample);
// Playback speed in data samples per second.
int sample_set_rate(sound_sample *sample, int rate);
// 0 .. 0x7fff, linear amplitude.
int sample_set_volume(sound_sample *sample, int volume);
// -0x7fff (left) .. 0x7fff (right).
int sample_set_pan(sound_sample *sample, int pan);
int sample_set_loop(sound_sample *sample, int flag);
// Byte offset of the play position within the data.
int sample_get_position(sound_sample *sample);
// Copies length bytes into the sample's data as a ring, from position onward;
// of a write longer than the data only the last data-length bytes land, where
// they would have.
int sample_write(sound_sample *sample, int length, const void *data, int position);
