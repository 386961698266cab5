// The stock shape check: RIPEMD-160 over the raw bytes of the seven stock
// sphere sets, in a fixed order, against the digest of the shipped files.
#include "net/shapes.h"

#include <cstdint>
#include <cstring>

#include "core/rmd160.h"
#include "core/stream.h"

int fixed_shapes_ok = 1;

namespace {
const int shape_block_bytes = 1024;
}

void fixed_shapes_compute(char hex[41]) {
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    uint8_t block[shape_block_bytes];
    for (const char *name : fixed_shape_files) {
        data_stream *in = stream_open(name, "rb");
        if (!in) continue;
        int got;
        while ((got = stream_read(in, block, shape_block_bytes)) > 0) rmd160_update(&ctx, block, (uint32_t)got);
        stream_close(in);
    }
    rmd160_to_hex(rmd160_final(&ctx), hex);
}

void check_fixed_shapes() {
    char hex[41];
    fixed_shapes_compute(hex);
    fixed_shapes_ok = std::strcmp(hex, fixed_shapes_digest) == 0;
}
