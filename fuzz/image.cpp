// Fuzzes the PPM, PGM and "D6"/"D7" readers through a stream. The first
// byte picks the reader and whether the picture is stored gzip-compressed.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "fuzz/support/fuzz.h"
#include "gfx/image.h"

const char *const fuzz_seeds[] = {"*.ppm", "*.pgm", "*.d6", "*.d7", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    fuzz_remove("fuzz/picture");
    fuzz_remove("fuzz/picture.gz");
    if (mode & 8) {
        std::vector<uint8_t> packed = fuzz_gzip(data + 1, size - 1);
        fuzz_write("fuzz/picture.gz", packed.data(), packed.size());
    } else {
        fuzz_write("fuzz/picture", data + 1, size - 1);
    }
    data_stream *s = stream_open("@fuzz/picture", "rb");
    if (!s) return 0;
    int w = 0, h = 0;
    uint8_t *pixels = nullptr;
    // Modes 2 and 3 read with the bound of a terrain of 129 x 129 samples,
    // the others with the textures' bound.
    const int64_t area = (mode & 7) == 2 || (mode & 7) == 3 ? 129 * 129 : IMAGE_TEXTURE_MAX_AREA;
    switch (mode & 7) {
    case 0:
    case 2: pixels = image_read_stream(s, area, &w, &h); break;
    case 1:
    case 3: pixels = read_pgm(s, area, &w, &h); break;
    default: {
        char magic[16] = "";
        if (stream_scanf(s, "%15s", magic) == 1) pixels = read_predictive_image(magic, s, 3 + (mode & 1), area, &w, &h);
        break;
    }
    }
    stream_close(s);
    if (pixels && !image_size_ok(w, h, area)) __builtin_trap();
    std::free(pixels);
    return 0;
}
