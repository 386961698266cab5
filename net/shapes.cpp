// The stock shape check: RIPEMD-160 over the raw bytes of the seven stock
// sphere sets, in a fixed order, against the digest of the shipped files.
#include "net/shapes.h"

#include <cstdint>
#include <cstring>

#include "core/rmd160.h"
#include "core/stream.h"

int fixed_shapes_ok = 1;

void fixed_shapes_compute(char hex[41]) {
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    for (const char *name : fixed_shape_files) stream_digest(name, &ctx);
    rmd160_to_hex(rmd160_final(&ctx), hex);
}

void check_fixed_shapes() {
    char hex[41];
    fixed_shapes_compute(hex);
    fixed_shapes_ok = std::strcmp(hex, fixed_shapes_digest) == 0;
}
