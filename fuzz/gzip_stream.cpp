// Fuzzes the gzip stream. The first byte chooses: bit 0 clear, the rest is
// the stored ".gz" file; set, the rest is compressed here first (so the seeds'
// plain bytes make valid gzip data), then cut at the point the second byte
// gives (bit 1) or with one byte flipped (bit 2). The third byte mixes the
// read calls; no stream may deliver more than stream_bytes_left promised.
#include <vector>

#include "core/stream.h"
#include "fuzz/support/fuzz.h"

const char *const fuzz_seeds[] = {"*.ppm", "*.pgm", "tileinfo", "*.shp", "setups/*", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    uint8_t mode = data[0], where = data[1], mix = data[2];
    std::vector<uint8_t> file(data + 3, data + size);
    if (mode & 1) {
        file = fuzz_gzip(data + 3, size - 3);
        size_t at = file.size() * where / 256;
        if ((mode & 2) && at < file.size()) file.resize(at);
        if ((mode & 4) && at < file.size()) file[at] ^= (uint8_t)(1 + (mode >> 3));
    }
    fuzz_write("fuzz/stream.gz", file.data(), file.size());
    data_stream *s = stream_open("@fuzz/stream", "rb");
    if (!s) return 0;
    int64_t promised = stream_bytes_left(s);
    if ((int64_t)fuzz_drain(s, mix) > promised) __builtin_trap();
    stream_close(s);
    return 0;
}
