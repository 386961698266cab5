// Animated textures: the "ANIM1" reader and the frame switching on the clock.
#include "gfx/anim.h"

#include <GL/gl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "core/util.h"
#include "gfx/image.h"
#include "gfx/png.h"
#include "gfx/texture.h"

namespace {

// Limits on the counts of a file, checked before anything is allocated.
enum { ANIM_MAX_FRAMES = 1 << 16, ANIM_MAX_IMAGES = 1024 };

// Works on a half-read animation too: the record starts zeroed, so images not yet read hold null,
// which free accepts.
void free_images(anim_texture *anim) {
    for (int i = 0; i < anim->image_count; i++) {
        std::free(anim->images[i].pixels);
        anim->images[i].pixels = nullptr;
    }
}

// Reads one frame image after its introducing word; 1, or 0 with the message printed.
int read_frame_image(data_stream *stream, int index, anim_image *image) {
    char word[16];
    if (stream_scan_word(stream, word, sizeof word) != 1) return 0;  // no word: stop quietly
    if (!std::strcmp(word, "D7")) {
        // A null result falls through to the error message at the end of the function.
        image->pixels = read_predictive_image("D7", stream, 4, IMAGE_TEXTURE_MAX_AREA, &image->width, &image->height);
        image->channels = 4;
        if (image->pixels) return 1;
    } else if (!std::strcmp(word, "PNG")) {
        char line[1024];
        if (!stream_gets(stream, line, sizeof line)) {
            console_print("EOF while reading .seq");
            return 0;
        }
        // Trims white space at both ends within the line buffer, including the newline, before the
        // name is checked and opened.
        char *name = line;
        while (*name && std::isspace((unsigned char)*name)) name++;
        size_t length = std::strlen(name);
        while (length > 0 && std::isspace((unsigned char)name[length - 1])) name[--length] = 0;
        // The frame names come from data files, which may have been downloaded.
        if (!texture_name_is_safe(name)) {
            console_printf("Refusing animation frame name '%.900s': only \"@\" data names without \"..\" may be used",
                           name);
            return 0;
        }
        char *info = nullptr;
        int bytes_per_pixel = 0;
        if (!read_png_with_info(name, IMAGE_TEXTURE_MAX_AREA, &image->pixels, &image->width, &image->height,
                                &bytes_per_pixel, &info)) {
            console_printf("Can't read %.900s", name);
            return 0;
        }
        // The text returned with the picture is not used here, but has to be freed.
        std::free(info);
        image->channels = bytes_per_pixel;
        return 1;
    }
    console_printf("Error reading .seq frame %d", index);
    return 0;
}

// The cast comes first so that the whole product is computed in size_t rather than int.
size_t level_bytes(int width, int height, int channels) { return (size_t)width * height * channels; }

}  // namespace

uint32_t anim_read_stream(data_stream *stream, int wrap_flags) {
    int frames = 0, images = 0, time_per_frame = 0, loop = 0;
    if (stream_scanf(stream, "%d %d %d %d", &frames, &images, &time_per_frame, &loop) != 4) return 0;
    if (frames <= 0 || images <= 0) return 0;
    // The upper limits bound the allocation below, and a time per frame of at least 1 keeps the
    // division in texture_anim_update valid.
    if (frames > ANIM_MAX_FRAMES || images > ANIM_MAX_IMAGES || time_per_frame < 1) {
        console_print("Bad header reading .seq");
        return 0;
    }
    // One block holds the record, then the images, then the frame table, so a single free releases
    // all three. The images come before the ints because they contain pointers and need the
    // stricter alignment.
    size_t bytes = sizeof(anim_texture) + sizeof(anim_image) * (size_t)images + sizeof(int) * (size_t)frames;
    anim_texture *anim = static_cast<anim_texture *>(xmalloc(bytes));
    std::memset(anim, 0, bytes);
    anim->images = reinterpret_cast<anim_image *>(anim + 1);
    anim->frame_table = reinterpret_cast<int *>(anim->images + images);
    anim->image_count = images;
    anim->frame_count = frames;
    anim->time_per_frame = time_per_frame;
    anim->loop = loop;

    bool ok = true;
    // Each entry must name an image of this file, since texture_anim_update indexes images with it
    // unchecked.
    for (int i = 0; i < frames && ok; i++) {
        if (stream_scanf(stream, "%d", &anim->frame_table[i]) != 1)
            ok = false;
        else if (anim->frame_table[i] < 0 || anim->frame_table[i] >= images) {
            console_print("Bad frame table in .seq");
            ok = false;
        }
    }
    for (int i = 0; i < images && ok; i++) ok = read_frame_image(stream, i, &anim->images[i]) != 0;
    // Later frames overwrite the storage made for the first upload, so all images must share its
    // size and channel count.
    for (int i = 1; i < images && ok; i++) {
        const anim_image &first = anim->images[0], &image = anim->images[i];
        if (image.width != first.width || image.height != first.height) {
            console_print("Width/height mismatch reading .seq");
            ok = false;
        } else if (image.channels != first.channels) {
            console_print("Depth mismatch reading .seq");
            ok = false;
        }
    }
    uint32_t texture = 0;
    if (ok) {
        // The first upload follows the frame table, which need not start at image 0; recording it
        // spares the first update a repeated upload.
        anim->shown_image = anim->frame_table[0];
        const anim_image &shown = anim->images[anim->shown_image];
        texture = texture_upload(shown.pixels, shown.width, shown.height, shown.channels,
                                 wrap_flags & (TEXTURE_REPEAT_H | TEXTURE_REPEAT_V));
    }
    // Both a failed read and a failed upload arrive here with texture 0, and whatever images were
    // read are freed with the record.
    if (!texture) {
        anim_free(anim);
        return 0;
    }
    anim->texture = texture;
    // Without room in the list the texture keeps its first frame and never moves.
    if ((!anim_textures.items && !growable_array_init(&anim_textures, (int)sizeof(anim_texture *))) ||
        !growable_array_append(&anim_textures, &anim)) {
        console_print("No memory to animate a .seq; its first frame stays");
        // Only the record and its pixels go; the OpenGL texture stays valid and is still returned.
        anim_free(anim);
    }
    return texture;
}

void anim_free(anim_texture *anim) {
    if (!anim) return;
    free_images(anim);
    std::free(anim);
}

// Derives the frame from the clock rather than counting calls, so skipped updates do not slow an
// animation. With 4 frames of 100 units started at 1000, time 1650 gives step 6: frame 2 when
// looping, otherwise the last frame, 3.
void texture_anim_update(int time) {
    if (time < 0) return;
    for (int i = 0; i < anim_textures.count; i++) {
        anim_texture *anim = *growable_array_at<anim_texture *>(&anim_textures, i);
        if (anim->stopped || anim->time_per_frame < 1) continue;
        int elapsed = time - anim->start_time;
        // A start time still ahead shows frame 0 instead of giving a negative index.
        if (elapsed < 0) elapsed = 0;
        int k = elapsed / anim->time_per_frame;
        if (anim->loop)
            k %= anim->frame_count;
        else if (k > anim->frame_count - 1)
            k = anim->frame_count - 1;
        int due = anim->frame_table[k];
        // Neighbouring table entries may name the same image, and then nothing is uploaded.
        if (due == anim->shown_image) continue;
        const anim_image &image = anim->images[due];
        const GLenum format = image.channels == 4 ? GL_RGBA : GL_RGB;
        glBindTexture(GL_TEXTURE_2D, anim->texture);
        // Rows are packed without padding, and three-channel rows need not be a multiple of
        // OpenGL's default alignment of 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const uint8_t *level = image.pixels;
        int w = image.width, h = image.height;
        // Replaces the mipmap levels along with level 0, or distant surfaces would keep the old
        // frame. The chain ends once either side can't be halved: 8x4 goes to 4x2 and 2x1, then
        // stops.
        for (int l = 0;; l++) {
            glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, w, h, format, GL_UNSIGNED_BYTE, level);
            if (w / 2 < 1 || h / 2 < 1) break;
            // Must use the size of the level just sent, before halving: an 8x4 image with 4
            // channels moves on 128 bytes, then 32.
            level += level_bytes(w, h, image.channels);
            w /= 2;
            h /= 2;
        }
        anim->shown_image = due;
    }
}

// Restarts from the first table entry and clears a stop; the picture itself changes at the next
// texture_anim_update. A texture that is not in the list is ignored.
void texture_anim_start(uint32_t texture, int time) {
    for (int i = 0; i < anim_textures.count; i++) {
        anim_texture *anim = *growable_array_at<anim_texture *>(&anim_textures, i);
        if (anim->texture != texture) continue;
        anim->stopped = 0;
        anim->start_time = time;
        return;
    }
}

// The texture keeps its current picture. No elapsed time is saved, so a later texture_anim_start
// begins again rather than resuming.
void texture_anim_stop(uint32_t texture) {
    for (int i = 0; i < anim_textures.count; i++) {
        anim_texture *anim = *growable_array_at<anim_texture *>(&anim_textures, i);
        if (anim->texture != texture) continue;
        anim->stopped = 1;
        return;
    }
}
