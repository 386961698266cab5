// Fuzzes PNG reading: textures with their texts and custom mip levels, height
// maps and the RGBA reader of the fonts. The first byte picks the reader and
// the companion ".info" text ("[mip_custom]", "[mip_max_alpha]" or none).
#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz.h"
#include "gfx/image.h"
#include "gfx/png.h"

const char *const fuzz_seeds[] = {"*.png", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    fuzz_write("fuzz/picture.png", data + 1, size - 1);
    static const char *const companions[] = {"[mip_custom]", "[mip_max_alpha]", "[mip_custom][mip_max_alpha]"};
    if ((mode >> 2) % 4 < 3) {
        const char *text = companions[(mode >> 2) % 4];
        fuzz_write("fuzz/picture.png.info", (const uint8_t *)text, std::strlen(text));
    } else {
        fuzz_remove("fuzz/picture.png.info");
    }
    uint8_t *pixels = nullptr;
    uint16_t *samples = nullptr;
    char *info = nullptr;
    int w = 0, h = 0, bpp = 0;
    switch (mode & 3) {
    // A rejected picture is as good an outcome as a read one.
    case 0: (void)read_png_with_info("@fuzz/picture.png", IMAGE_TEXTURE_MAX_AREA, &pixels, &w, &h, &bpp, &info); break;
    case 1: (void)read_png_gray16("@fuzz/picture.png", IMAGE_TEXTURE_MAX_AREA, &samples, &w, &h); break;
    default: (void)image_load_rgba("@fuzz/picture.png", &pixels, &w, &h); break;
    }
    std::free(pixels);
    std::free(samples);
    std::free(info);
    return 0;
}
