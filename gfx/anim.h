// Animated textures: one OpenGL texture whose contents are replaced frame by
// frame from images held in memory, read from "ANIM1" files.
#pragma once

#include <cstdint>

struct data_stream;

struct anim_image {
    int width, height, channels;  // channels 3 or 4
    uint8_t *pixels;              // level 0 and its chain; owned by the animation
};

struct anim_texture {
    uint32_t texture;    // the OpenGL texture shown
    int frame_count;     // entries in the frame table
    int shown_image;     // index of the image now in the texture
    int time_per_frame;  // time units per frame
    int loop;            // non-zero: the frame table repeats
    int start_time;      // time at which frame 0 was shown
    int stopped;         // non-zero: frozen on the shown image
    int image_count;
    anim_image *images;
    int *frame_table;
};

// Reads the rest of an "ANIM1" stream; on success appends the record to
// anim_textures and returns the new texture; 0 on failure.
uint32_t anim_read_stream(data_stream *stream, int wrap_flags);
// Frees the frame images and the record (the texture is the caller's).
void anim_free(anim_texture *anim);

void texture_anim_update(int time);
void texture_anim_start(uint32_t texture, int time);
void texture_anim_stop(uint32_t texture);
