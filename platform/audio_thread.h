// The thread-fed driver ("waveout"): mixes every playing voice with the
// software mixer into a ring of 64 fragments of 1/64 s, a bounded number of
// fragments ahead of playback, and queues them at the audio device from a
// thread of its own. Sample operations run under the driver's audio lock.
#pragma once

#include "platform/audio.h"

audio_handle *waveout_open(dorl_window *window);
void waveout_close(audio_handle *handle);

// Frames in one fragment at an output rate (rate / 64).
int waveout_fragment_frames(int rate);
// Fragments queued ahead of playback for a "sound-mixahead" of ms milliseconds (1 to 32).
int waveout_mixahead_fragments(int ms);
// The output rate "sound-rate" asks for: 8000 to 192000, else 22050.
int waveout_output_rate(int requested);

// What the open driver runs with; 0 when closed.
struct waveout_info {
    int rate;
    int channels;  // 1 or 2
    int fragment_frames;
    int mixahead;  // fragments
    int budget;    // "sound-channels"
};
int waveout_get_info(waveout_info *info);
// Fragments handed to the device so far, and device resets after a stall.
int waveout_queued_count();
int waveout_timeout_count();
// Holds (1) or releases (0) the device's playback, which stalls the thread's
// wait as a stuck device would.
void waveout_hold_device(int hold);
