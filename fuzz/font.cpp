// Fuzzes the font loader: the cells found in a font picture (PNG, or "D6"/"D7"
// when the PNG reading fails) by its signal pixels.
#include <cstdlib>

#include "fuzz/support/fuzz.h"
#include "gfx/font.h"

const char *const fuzz_seeds[] = {"font.png", "numbers*.png", "*.d7", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    fuzz_write("fuzz/font.png", data + 1, size - 1);
    static const char *const charsets[] = {"0123456789",
                                           "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                           "abcdefghijklmnopqrstuvwxyz{|}~"};
    font f;
    if (font_load(&f, "@fuzz/font.png", charsets[data[0] & 1])) {
        for (int c = 0; c < 256; c++)
            for (int k = 0; k < 4; k++)
                if (!(f.cells[c][k] >= 0.0f && f.cells[c][k] <= 1.0f)) __builtin_trap();
        std::free(f.pixels);
    }
    fuzz_quiet();
    return 0;
}
