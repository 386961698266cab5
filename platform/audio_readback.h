// The read-back recorder: no device; mixes one block with the software mixer
// whenever asked and hands the bytes back (stereo, unsigned 8-bit).
#pragma once

#include "platform/audio.h"

audio_handle *readback_open(dorl_window *window, int rate, int frames_per_block);
void readback_close(audio_handle *handle);
// The next block: frames x 2 bytes, left and right interleaved.
const uint8_t *readback_read_block(audio_handle *handle);
