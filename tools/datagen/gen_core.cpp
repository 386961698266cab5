// The game-data archive "zzzz.saf".
//
// "zzzz.saf" proves that real game data is present: the program expects a
// fixed RIPEMD-160 of its first MiB. Keep its bytes stable: a small identity
// member and a padding member of fixed pseudo-random bytes that takes the
// archive past 1 MiB, so that a byte after the first MiB is not part of the
// check.
#include <cstdint>
#include <string>

#include "datagen.h"

enum { PAD_BYTES = 1048576 + 4096 };

static std::string identity_text() {
    return "Rutvane game data\n"
           "This archive identifies the game-data folder; keep it unchanged.\n";
}

static std::string padding() {
    std::string bytes(PAD_BYTES, '\0');
    uint32_t x = 0x7a7a7a7a;
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 23);
    }
    return bytes;
}

int gen_core_data(const std::string &root) {
    std::string identity = identity_text();
    std::string pad = padding();
    std::string archive = std::to_string(identity.size()) + " identity.txt\n" + std::to_string(pad.size()) +
                          " pad/zzzz.bin\n" + "-\n" + identity + pad;
    if (!datagen_write_file(root + "zzzz.saf", archive.data(), archive.size())) return 0;
    return 1;
}
