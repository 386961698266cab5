// Fuzzes the scrambled stream. The first byte chooses: 0 to 1 (bit 0 clear),
// the rest is the stored ".scram" file as it is; otherwise the rest is
// scrambled here with the current key (bit 1: compressed with gzip first, as a
// ".gz.scram" file), then cut where the second byte says (bit 2) or with a
// byte flipped (bit 3). The third byte mixes the read calls.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/scram.h"
#include "core/stream.h"
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"*.ppm", "*.pgm", "tileinfo", "*.shp", "setups/*", nullptr};

// The built-in key, worked out once and then given as the setting, so that
// deriving it does not take most of every run.
void fuzz_prepare() {
    uint8_t key[32];
    if (!scram_current_key(key)) return;
    char hex[65];
    for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", key[i]);
    setenv("RV_SCRAM_KEY", hex, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    uint8_t mode = data[0], where = data[1], mix = data[2];
    std::vector<uint8_t> file(data + 3, data + size);
    const char *suffix = ".scram";
    if (mode & 1) {
        std::vector<uint8_t> plain = file;
        if (mode & 2) {
            plain = fuzz_gzip(file.data(), file.size());
            suffix = ".gz.scram";
        }
        uint8_t *bytes = nullptr;
        size_t stored = 0;
        if (!scram_encode(plain.data(), (int32_t)plain.size(), nullptr, &bytes, &stored)) __builtin_trap();
        file.assign(bytes, bytes + stored);
        std::free(bytes);
        size_t at = file.size() * where / 256;
        if ((mode & 4) && at < file.size()) file.resize(at);
        if ((mode & 8) && at < file.size()) file[at] ^= (uint8_t)(1 + (mode >> 4));
    }
    fuzz_remove("fuzz/stream.scram");
    fuzz_remove("fuzz/stream.gz.scram");
    fuzz_write(std::string("fuzz/stream") + suffix, file.data(), file.size());
    data_stream *s = stream_open("@fuzz/stream", "rb");
    if (!s) return 0;
    int64_t promised = stream_bytes_left(s);
    if ((int64_t)fuzz_drain(s, mix) > promised) __builtin_trap();
    stream_close(s);
    return 0;
}
