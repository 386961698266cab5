// RIPEMD-160: 64-byte blocks, two parallel lines of five rounds each.

#include "core/rmd160.h"

#include <cstring>

namespace {

// Computes RIPEMD-160 digests over data that arrives in pieces, and compares or writes digests as
// hex text. A context goes through rmd160_init, then rmd160_update as often as needed, then
// rmd160_final, which adds the padding and leaves the result in the context. Between updates the
// context holds the five state words, a byte count and up to 63 bytes of an incomplete block; full
// blocks are mixed into the state by rmd160_compress and not kept. The two hex functions work on a
// bare 20-byte digest and need no context.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Builds the word from single bytes, so the result does not depend on the byte order or alignment
// rules of the machine: bytes 01 02 03 04 give 0x04030201. The casts come before the shifts
// because a plain uint8_t is promoted to a signed int, which a shift by 24 could overflow.
inline uint32_t load_le(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The inverse of load_le, lowest byte first; used for the bit length in the padding and for the
// digest itself.
inline void store_le(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Gives 0 to 15, or -1 for a character that is not a hex digit. The terminating zero of a text
// also gives -1, which is how rmd160_matches_hex notices a text that ends early.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The five mixing functions work on all 32 bits at once. F2 uses x to choose between y and z bit
// by bit, and F4 uses z to choose between x and y. The left line runs them from F1 to F5 and the
// right line from F5 to F1.
#define F1(x, y, z) ((x) ^ (y) ^ (z))
#define F2(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define F3(x, y, z) (((x) | ~(y)) ^ (z))
#define F4(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define F5(x, y, z) ((x) ^ ((y) | ~(z)))

// One step; the callers rotate the variable names instead of moving values.
#define STEP(f, a, b, c, d, e, w, k, s) \
    do { \
        a += f(b, c, d) + (w) + (k); \
        a = rol(a, s) + e; \
        c = rol(c, 10); \
    } while (0)

// Mixes one block into the state. Both lines start from the same five words, run 80 steps each
// over the same 16 message words, and are then added together with the old state. It touches no
// context, so rmd160_update can pass it the caller's bytes directly.
void rmd160_compress(uint32_t state[5], const uint8_t block[RMD160_BLOCK_BYTES]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) x[i] = load_le(block + 4 * i);

    // The state array stays unchanged until the final additions, which still need its old values;
    // the steps work on these copies.
    uint32_t la = state[0], lb = state[1], lc = state[2], ld = state[3], le = state[4];
    uint32_t ra = la, rb = lb, rc = lc, rd = ld, re = le;

    // round 1
    STEP(F1, la, lb, lc, ld, le, x[0], 0x00000000u, 11);
    // A step changes only its first and third variable, so the next step names the five variables
    // one place further round, and le now takes the part la had. The names are back in their first
    // arrangement after five steps. The steps depend on each other's results and cannot be
    // reordered.
    STEP(F1, le, la, lb, lc, ld, x[1], 0x00000000u, 14);
    STEP(F1, ld, le, la, lb, lc, x[2], 0x00000000u, 15);
    STEP(F1, lc, ld, le, la, lb, x[3], 0x00000000u, 12);
    STEP(F1, lb, lc, ld, le, la, x[4], 0x00000000u, 5);
    STEP(F1, la, lb, lc, ld, le, x[5], 0x00000000u, 8);
    STEP(F1, le, la, lb, lc, ld, x[6], 0x00000000u, 7);
    STEP(F1, ld, le, la, lb, lc, x[7], 0x00000000u, 9);
    STEP(F1, lc, ld, le, la, lb, x[8], 0x00000000u, 11);
    STEP(F1, lb, lc, ld, le, la, x[9], 0x00000000u, 13);
    STEP(F1, la, lb, lc, ld, le, x[10], 0x00000000u, 14);
    STEP(F1, le, la, lb, lc, ld, x[11], 0x00000000u, 15);
    STEP(F1, ld, le, la, lb, lc, x[12], 0x00000000u, 6);
    STEP(F1, lc, ld, le, la, lb, x[13], 0x00000000u, 7);
    STEP(F1, lb, lc, ld, le, la, x[14], 0x00000000u, 9);
    STEP(F1, la, lb, lc, ld, le, x[15], 0x00000000u, 8);
    // round 2
    STEP(F2, le, la, lb, lc, ld, x[7], 0x5a827999u, 7);
    // Each round uses all 16 message words once, in a new order. The order of this round (7, 4,
    // 13, 1, ...) also serves as a lookup table for the later ones: round 3 starts with entry 7 of
    // it, which is 3, then entry 4, which is 10.
    STEP(F2, ld, le, la, lb, lc, x[4], 0x5a827999u, 6);
    STEP(F2, lc, ld, le, la, lb, x[13], 0x5a827999u, 8);
    STEP(F2, lb, lc, ld, le, la, x[1], 0x5a827999u, 13);
    STEP(F2, la, lb, lc, ld, le, x[10], 0x5a827999u, 11);
    STEP(F2, le, la, lb, lc, ld, x[6], 0x5a827999u, 9);
    STEP(F2, ld, le, la, lb, lc, x[15], 0x5a827999u, 7);
    STEP(F2, lc, ld, le, la, lb, x[3], 0x5a827999u, 15);
    STEP(F2, lb, lc, ld, le, la, x[12], 0x5a827999u, 7);
    STEP(F2, la, lb, lc, ld, le, x[0], 0x5a827999u, 12);
    STEP(F2, le, la, lb, lc, ld, x[9], 0x5a827999u, 15);
    STEP(F2, ld, le, la, lb, lc, x[5], 0x5a827999u, 9);
    STEP(F2, lc, ld, le, la, lb, x[2], 0x5a827999u, 11);
    STEP(F2, lb, lc, ld, le, la, x[14], 0x5a827999u, 7);
    STEP(F2, la, lb, lc, ld, le, x[11], 0x5a827999u, 13);
    STEP(F2, le, la, lb, lc, ld, x[8], 0x5a827999u, 12);
    // round 3
    STEP(F3, ld, le, la, lb, lc, x[3], 0x6ed9eba1u, 11);
    // A round has 16 steps, one more than three full turns of the five names, so each round starts
    // one name further on: la, le, ld, lc, lb.
    STEP(F3, lc, ld, le, la, lb, x[10], 0x6ed9eba1u, 13);
    STEP(F3, lb, lc, ld, le, la, x[14], 0x6ed9eba1u, 6);
    STEP(F3, la, lb, lc, ld, le, x[4], 0x6ed9eba1u, 7);
    STEP(F3, le, la, lb, lc, ld, x[9], 0x6ed9eba1u, 14);
    STEP(F3, ld, le, la, lb, lc, x[15], 0x6ed9eba1u, 9);
    STEP(F3, lc, ld, le, la, lb, x[8], 0x6ed9eba1u, 13);
    STEP(F3, lb, lc, ld, le, la, x[1], 0x6ed9eba1u, 15);
    STEP(F3, la, lb, lc, ld, le, x[2], 0x6ed9eba1u, 14);
    STEP(F3, le, la, lb, lc, ld, x[7], 0x6ed9eba1u, 8);
    STEP(F3, ld, le, la, lb, lc, x[0], 0x6ed9eba1u, 13);
    STEP(F3, lc, ld, le, la, lb, x[6], 0x6ed9eba1u, 6);
    STEP(F3, lb, lc, ld, le, la, x[13], 0x6ed9eba1u, 5);
    STEP(F3, la, lb, lc, ld, le, x[11], 0x6ed9eba1u, 12);
    STEP(F3, le, la, lb, lc, ld, x[5], 0x6ed9eba1u, 7);
    STEP(F3, ld, le, la, lb, lc, x[12], 0x6ed9eba1u, 5);
    // round 4
    STEP(F4, lc, ld, le, la, lb, x[1], 0x8f1bbcdcu, 11);
    STEP(F4, lb, lc, ld, le, la, x[9], 0x8f1bbcdcu, 12);
    STEP(F4, la, lb, lc, ld, le, x[11], 0x8f1bbcdcu, 14);
    STEP(F4, le, la, lb, lc, ld, x[10], 0x8f1bbcdcu, 15);
    STEP(F4, ld, le, la, lb, lc, x[0], 0x8f1bbcdcu, 14);
    STEP(F4, lc, ld, le, la, lb, x[8], 0x8f1bbcdcu, 15);
    STEP(F4, lb, lc, ld, le, la, x[12], 0x8f1bbcdcu, 9);
    STEP(F4, la, lb, lc, ld, le, x[4], 0x8f1bbcdcu, 8);
    STEP(F4, le, la, lb, lc, ld, x[13], 0x8f1bbcdcu, 9);
    STEP(F4, ld, le, la, lb, lc, x[3], 0x8f1bbcdcu, 14);
    STEP(F4, lc, ld, le, la, lb, x[7], 0x8f1bbcdcu, 5);
    STEP(F4, lb, lc, ld, le, la, x[15], 0x8f1bbcdcu, 6);
    STEP(F4, la, lb, lc, ld, le, x[14], 0x8f1bbcdcu, 8);
    STEP(F4, le, la, lb, lc, ld, x[5], 0x8f1bbcdcu, 6);
    STEP(F4, ld, le, la, lb, lc, x[6], 0x8f1bbcdcu, 5);
    STEP(F4, lc, ld, le, la, lb, x[2], 0x8f1bbcdcu, 12);
    // round 5
    STEP(F5, lb, lc, ld, le, la, x[4], 0xa953fd4eu, 9);
    STEP(F5, la, lb, lc, ld, le, x[0], 0xa953fd4eu, 15);
    STEP(F5, le, la, lb, lc, ld, x[5], 0xa953fd4eu, 5);
    STEP(F5, ld, le, la, lb, lc, x[9], 0xa953fd4eu, 11);
    STEP(F5, lc, ld, le, la, lb, x[7], 0xa953fd4eu, 6);
    STEP(F5, lb, lc, ld, le, la, x[12], 0xa953fd4eu, 8);
    STEP(F5, la, lb, lc, ld, le, x[2], 0xa953fd4eu, 13);
    STEP(F5, le, la, lb, lc, ld, x[10], 0xa953fd4eu, 12);
    STEP(F5, ld, le, la, lb, lc, x[14], 0xa953fd4eu, 5);
    STEP(F5, lc, ld, le, la, lb, x[1], 0xa953fd4eu, 12);
    STEP(F5, lb, lc, ld, le, la, x[3], 0xa953fd4eu, 13);
    STEP(F5, la, lb, lc, ld, le, x[8], 0xa953fd4eu, 14);
    STEP(F5, le, la, lb, lc, ld, x[11], 0xa953fd4eu, 11);
    STEP(F5, ld, le, la, lb, lc, x[6], 0xa953fd4eu, 8);
    STEP(F5, lc, ld, le, la, lb, x[15], 0xa953fd4eu, 5);
    // Step 80 of the left line. As 80 is a multiple of five, la to le are in their original places
    // again, which the additions at the end rely on.
    STEP(F5, lb, lc, ld, le, la, x[13], 0xa953fd4eu, 6);
    // round 1
    STEP(F5, ra, rb, rc, rd, re, x[5], 0x50a28be6u, 8);
    // The right line has its own word order, constants and rotations. In its first round the word
    // index grows by 9 modulo 16: 5, 14, 7, 0, 9, 2 and so on.
    STEP(F5, re, ra, rb, rc, rd, x[14], 0x50a28be6u, 9);
    STEP(F5, rd, re, ra, rb, rc, x[7], 0x50a28be6u, 9);
    STEP(F5, rc, rd, re, ra, rb, x[0], 0x50a28be6u, 11);
    STEP(F5, rb, rc, rd, re, ra, x[9], 0x50a28be6u, 13);
    STEP(F5, ra, rb, rc, rd, re, x[2], 0x50a28be6u, 15);
    STEP(F5, re, ra, rb, rc, rd, x[11], 0x50a28be6u, 15);
    STEP(F5, rd, re, ra, rb, rc, x[4], 0x50a28be6u, 5);
    STEP(F5, rc, rd, re, ra, rb, x[13], 0x50a28be6u, 7);
    STEP(F5, rb, rc, rd, re, ra, x[6], 0x50a28be6u, 7);
    STEP(F5, ra, rb, rc, rd, re, x[15], 0x50a28be6u, 8);
    STEP(F5, re, ra, rb, rc, rd, x[8], 0x50a28be6u, 11);
    STEP(F5, rd, re, ra, rb, rc, x[1], 0x50a28be6u, 14);
    STEP(F5, rc, rd, re, ra, rb, x[10], 0x50a28be6u, 14);
    STEP(F5, rb, rc, rd, re, ra, x[3], 0x50a28be6u, 12);
    STEP(F5, ra, rb, rc, rd, re, x[12], 0x50a28be6u, 6);
    // round 2
    STEP(F4, re, ra, rb, rc, rd, x[6], 0x5c4dd124u, 9);
    // The word order again comes from sending the previous round's indexes through the left line's
    // round 2 order: 5 becomes 6, 14 becomes 11, 7 becomes 3.
    STEP(F4, rd, re, ra, rb, rc, x[11], 0x5c4dd124u, 13);
    STEP(F4, rc, rd, re, ra, rb, x[3], 0x5c4dd124u, 15);
    STEP(F4, rb, rc, rd, re, ra, x[7], 0x5c4dd124u, 7);
    STEP(F4, ra, rb, rc, rd, re, x[0], 0x5c4dd124u, 12);
    STEP(F4, re, ra, rb, rc, rd, x[13], 0x5c4dd124u, 8);
    STEP(F4, rd, re, ra, rb, rc, x[5], 0x5c4dd124u, 9);
    STEP(F4, rc, rd, re, ra, rb, x[10], 0x5c4dd124u, 11);
    STEP(F4, rb, rc, rd, re, ra, x[14], 0x5c4dd124u, 7);
    STEP(F4, ra, rb, rc, rd, re, x[15], 0x5c4dd124u, 7);
    STEP(F4, re, ra, rb, rc, rd, x[8], 0x5c4dd124u, 12);
    STEP(F4, rd, re, ra, rb, rc, x[12], 0x5c4dd124u, 7);
    STEP(F4, rc, rd, re, ra, rb, x[4], 0x5c4dd124u, 6);
    STEP(F4, rb, rc, rd, re, ra, x[9], 0x5c4dd124u, 15);
    STEP(F4, ra, rb, rc, rd, re, x[1], 0x5c4dd124u, 13);
    STEP(F4, re, ra, rb, rc, rd, x[2], 0x5c4dd124u, 11);
    // round 3
    STEP(F3, rd, re, ra, rb, rc, x[15], 0x6d703ef3u, 9);
    STEP(F3, rc, rd, re, ra, rb, x[5], 0x6d703ef3u, 7);
    STEP(F3, rb, rc, rd, re, ra, x[1], 0x6d703ef3u, 15);
    STEP(F3, ra, rb, rc, rd, re, x[3], 0x6d703ef3u, 11);
    STEP(F3, re, ra, rb, rc, rd, x[7], 0x6d703ef3u, 8);
    STEP(F3, rd, re, ra, rb, rc, x[14], 0x6d703ef3u, 6);
    STEP(F3, rc, rd, re, ra, rb, x[6], 0x6d703ef3u, 6);
    STEP(F3, rb, rc, rd, re, ra, x[9], 0x6d703ef3u, 14);
    STEP(F3, ra, rb, rc, rd, re, x[11], 0x6d703ef3u, 12);
    STEP(F3, re, ra, rb, rc, rd, x[8], 0x6d703ef3u, 13);
    STEP(F3, rd, re, ra, rb, rc, x[12], 0x6d703ef3u, 5);
    STEP(F3, rc, rd, re, ra, rb, x[2], 0x6d703ef3u, 14);
    STEP(F3, rb, rc, rd, re, ra, x[10], 0x6d703ef3u, 13);
    STEP(F3, ra, rb, rc, rd, re, x[0], 0x6d703ef3u, 13);
    STEP(F3, re, ra, rb, rc, rd, x[4], 0x6d703ef3u, 7);
    STEP(F3, rd, re, ra, rb, rc, x[13], 0x6d703ef3u, 5);
    // round 4
    STEP(F2, rc, rd, re, ra, rb, x[8], 0x7a6d76e9u, 15);
    STEP(F2, rb, rc, rd, re, ra, x[6], 0x7a6d76e9u, 5);
    STEP(F2, ra, rb, rc, rd, re, x[4], 0x7a6d76e9u, 8);
    STEP(F2, re, ra, rb, rc, rd, x[1], 0x7a6d76e9u, 11);
    STEP(F2, rd, re, ra, rb, rc, x[3], 0x7a6d76e9u, 14);
    STEP(F2, rc, rd, re, ra, rb, x[11], 0x7a6d76e9u, 14);
    STEP(F2, rb, rc, rd, re, ra, x[15], 0x7a6d76e9u, 6);
    STEP(F2, ra, rb, rc, rd, re, x[0], 0x7a6d76e9u, 14);
    STEP(F2, re, ra, rb, rc, rd, x[5], 0x7a6d76e9u, 6);
    STEP(F2, rd, re, ra, rb, rc, x[12], 0x7a6d76e9u, 9);
    STEP(F2, rc, rd, re, ra, rb, x[2], 0x7a6d76e9u, 12);
    STEP(F2, rb, rc, rd, re, ra, x[13], 0x7a6d76e9u, 9);
    STEP(F2, ra, rb, rc, rd, re, x[9], 0x7a6d76e9u, 12);
    STEP(F2, re, ra, rb, rc, rd, x[7], 0x7a6d76e9u, 5);
    STEP(F2, rd, re, ra, rb, rc, x[10], 0x7a6d76e9u, 15);
    STEP(F2, rc, rd, re, ra, rb, x[14], 0x7a6d76e9u, 8);
    // round 5
    STEP(F1, rb, rc, rd, re, ra, x[12], 0x00000000u, 8);
    STEP(F1, ra, rb, rc, rd, re, x[15], 0x00000000u, 5);
    STEP(F1, re, ra, rb, rc, rd, x[10], 0x00000000u, 12);
    STEP(F1, rd, re, ra, rb, rc, x[4], 0x00000000u, 9);
    STEP(F1, rc, rd, re, ra, rb, x[1], 0x00000000u, 12);
    STEP(F1, rb, rc, rd, re, ra, x[5], 0x00000000u, 5);
    STEP(F1, ra, rb, rc, rd, re, x[8], 0x00000000u, 14);
    STEP(F1, re, ra, rb, rc, rd, x[7], 0x00000000u, 6);
    STEP(F1, rd, re, ra, rb, rc, x[6], 0x00000000u, 8);
    STEP(F1, rc, rd, re, ra, rb, x[2], 0x00000000u, 13);
    STEP(F1, rb, rc, rd, re, ra, x[13], 0x00000000u, 6);
    STEP(F1, ra, rb, rc, rd, re, x[14], 0x00000000u, 5);
    STEP(F1, re, ra, rb, rc, rd, x[0], 0x00000000u, 15);
    STEP(F1, rd, re, ra, rb, rc, x[3], 0x00000000u, 13);
    STEP(F1, rc, rd, re, ra, rb, x[9], 0x00000000u, 11);
    STEP(F1, rb, rc, rd, re, ra, x[11], 0x00000000u, 11);

    // Each new word adds the old state word one place on, the left word two places on and the
    // right word three places on, counted round the five. The old state[0] is still needed for
    // state[4], so the new value for it waits in t until the end.
    uint32_t t = state[1] + lc + rd;
    state[1] = state[2] + ld + re;
    state[2] = state[3] + le + ra;
    state[3] = state[4] + la + rb;
    state[4] = state[0] + lb + rc;
    state[0] = t;
}

#undef STEP
#undef F1
#undef F2
#undef F3
#undef F4
#undef F5

// The block bytes need no clearing, because buffered = 0 marks them as empty and they are written
// before they are read. Calling this on a used context drops its digest and any data collected.
rmd160_ctx *rmd160_init(rmd160_ctx *ctx) {
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
    ctx->state[4] = 0xc3d2e1f0u;
    std::memset(ctx->digest, 0, sizeof ctx->digest);
    ctx->count[0] = ctx->count[1] = 0;
    ctx->buffered = 0;
    return ctx;
}

// How the data is cut into calls does not affect the digest. The bytes are hashed or copied before
// the return, so the caller may reuse its buffer. With a count of zero the pointer is not looked
// at.
void rmd160_update(rmd160_ctx *ctx, const void *bytes, uint32_t count) {
    if (!count) return;
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    uint32_t low = ctx->count[0] + count;
    // The byte count is 64 bits in two words. A sum smaller than the old low word has wrapped, so
    // one is carried: 0xfffffff0 + 0x20 gives 0x10 and raises the high word.
    if (low < ctx->count[0]) ctx->count[1]++;
    ctx->count[0] = low;

    if (ctx->buffered) {
        // Tops up the partly filled block first, since earlier bytes must be hashed before later
        // ones. With 60 bytes waiting and 10 arriving, 4 complete the block and 6 are left for the
        // code below.
        uint32_t take = RMD160_BLOCK_BYTES - ctx->buffered;
        if (take > count) take = count;
        std::memcpy(ctx->block + ctx->buffered, in, take);
        ctx->buffered += take;
        in += take;
        count -= take;
        // Still short of a full block means that all the input was used up, so there is nothing
        // more to do.
        if (ctx->buffered < RMD160_BLOCK_BYTES) return;
        rmd160_compress(ctx->state, ctx->block);
        ctx->buffered = 0;
    }
    // Whole blocks straight from the caller's bytes.
    while (count >= RMD160_BLOCK_BYTES) {
        rmd160_compress(ctx->state, in);
        in += RMD160_BLOCK_BYTES;
        count -= RMD160_BLOCK_BYTES;
    }
    // Fewer than 64 bytes remain and the block is empty at this point, so they go to its start.
    if (count) {
        std::memcpy(ctx->block, in, count);
        ctx->buffered = count;
    }
}

const uint8_t *rmd160_final(rmd160_ctx *ctx) {
    // The padding records the length in bits, so the 64-bit byte count is multiplied by 8 across
    // both words. The top three bits of the low word move into the high one: 0x20000000 bytes give
    // low 0 and high 1.
    uint32_t bits_low = ctx->count[0] << 3;
    uint32_t bits_high = (ctx->count[1] << 3) | (ctx->count[0] >> 29);

    uint32_t n = ctx->buffered;
    // There is room for this byte because rmd160_update leaves at most 63 bytes waiting. It is
    // added even when the data ended exactly on a block boundary.
    ctx->block[n++] = 0x80;
    // The last 8 bytes of the final block belong to the length. With 55 bytes waiting, n is now 56
    // and one block is enough; with 56 waiting, n is 57, so this block is filled with zeros and
    // hashed, and the length goes into another.
    if (n > 56) {
        std::memset(ctx->block + n, 0, RMD160_BLOCK_BYTES - n);
        rmd160_compress(ctx->state, ctx->block);
        n = 0;
    }
    std::memset(ctx->block + n, 0, 56 - n);
    // The low word of the length comes first, matching the byte order of the message words.
    store_le(ctx->block + 56, bits_low);
    store_le(ctx->block + 60, bits_high);
    rmd160_compress(ctx->state, ctx->block);
    ctx->buffered = 0;

    for (int i = 0; i < 5; i++) store_le(ctx->digest + 4 * i, ctx->state[i]);
    // The pointer leads into the context, so it is good only as long as the context exists and is
    // not initialised again.
    return ctx->digest;
}

// Reads at most 40 characters and stops at the first pair that differs, so whatever follows the
// 40th has no influence on the result.
int rmd160_matches_hex(const char *hex, const uint8_t digest[RMD160_DIGEST_BYTES]) {
    for (int i = 0; i < RMD160_DIGEST_BYTES; i++) {
        int hi = hex_value(hex[2 * i]);
        // The first digit is checked before the second is read, so a text ending here is not read
        // beyond its terminating zero.
        if (hi < 0) return 0;
        int lo = hex_value(hex[2 * i + 1]);
        if (lo < 0) return 0;
        if (((hi << 4) | lo) != digest[i]) return 0;
    }
    return 1;
}

void rmd160_to_hex(const uint8_t digest[RMD160_DIGEST_BYTES], char hex[2 * RMD160_DIGEST_BYTES + 1]) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < RMD160_DIGEST_BYTES; i++) {
        // The high half of the byte is written first: 0x3a becomes "3a".
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 15];
    }
    hex[2 * RMD160_DIGEST_BYTES] = 0;
}
