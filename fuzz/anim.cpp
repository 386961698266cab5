// Fuzzes the "ANIM1" animated-texture reader (".seq"), whose frames are "D7"
// pictures in the file or PNG files named by it.
#include <GL/gl.h>

#include <cstring>

#include "core/stream.h"
#include "fuzz/support/fuzz.h"
#include "gfx/anim.h"
#include "gfx/texture.h"
#include "platform/array.h"

const char *const fuzz_seeds[] = {"*.seq", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_gl()) return 0;
    fuzz_write("fuzz/anim.seq", data, size);
    data_stream *s = stream_open("@fuzz/anim.seq", "rb");
    if (!s) return 0;
    char magic[16] = "";
    uint32_t texture = 0;
    if (stream_scanf(s, "%15s", magic) == 1 && !std::strcmp(magic, "ANIM1")) texture = anim_read_stream(s, 0);
    stream_close(s);
    if (texture) {
        anim_texture *a = *growable_array_at<anim_texture *>(&anim_textures, anim_textures.count - 1);
        anim_textures.count--;
        GLuint name = a->texture;
        glDeleteTextures(1, &name);
        anim_free(a);
    }
    fuzz_quiet();
    return 0;
}
