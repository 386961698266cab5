// RIPEMD-160 message digest, computed incrementally over data that arrives in
// pieces. 20-byte digests identify the game data, the stock shape files and
// the loaded track, and prove the online password.
#pragma once

#include <cstdint>

enum { RMD160_DIGEST_BYTES = 20, RMD160_BLOCK_BYTES = 64 };

struct rmd160_ctx {
    uint32_t state[5];                    // the running hash value
    uint8_t digest[RMD160_DIGEST_BYTES];  // the result, written by rmd160_final
    uint32_t count[2];                    // bytes added so far: low word, high word
    uint8_t block[RMD160_BLOCK_BYTES];    // bytes of the block being collected
    uint32_t buffered;                    // how many of them are filled (0..63)
};

// Sets the standard initial values and zero counts; returns the context.
rmd160_ctx *rmd160_init(rmd160_ctx *ctx);
// The compression function over one 64-byte block.
void rmd160_compress(uint32_t state[5], const uint8_t block[RMD160_BLOCK_BYTES]);
void rmd160_update(rmd160_ctx *ctx, const void *bytes, uint32_t count);
// Pads, stores the digest in ctx->digest and returns it. The context is
// finished afterwards; start again with rmd160_init.
const uint8_t *rmd160_final(rmd160_ctx *ctx);
// 1 when the 40 hex digits (either case) spell the 20 bytes, else 0. A text
// that is shorter or holds a non-hex character does not match.
int rmd160_matches_hex(const char *hex, const uint8_t digest[RMD160_DIGEST_BYTES]);
// Writes the digest as 40 lower-case hex digits and a terminating zero.
void rmd160_to_hex(const uint8_t digest[RMD160_DIGEST_BYTES], char hex[2 * RMD160_DIGEST_BYTES + 1]);
