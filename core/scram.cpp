// Scrambled data files: the header, the key and the block-by-block reader.
#include "core/scram.h"

#include <cstdlib>
#include <cstring>

#include "platform/assert.h"

// Turns a scrambled file back into plaintext as it is read, and builds such files. scram_open
// checks the header, gets the key from scram_current_key and proves it on the check block;
// scram_read then decrypts 16 bytes at a time, with the plaintext position deciding both the next
// byte and what is XORed into a block. scram_encode does the same steps in reverse, so a change to
// the layout or the mixing has to be made on both sides. The big-number routines serve the
// built-in key.
static const char scram_magic[4] = {'R', 'V', 'S', 'C'};
static const char scram_check_text[17] = "RVSCRAMBLE-CHECK";

// ---- Big numbers -------------------------------------------------------
// Internally 32-bit limbs, least significant first; wide enough for the
// product of two 1056-bit numbers and the Barrett intermediates.

enum { BN_LIMBS = BIGNUM_BYTES / 4, BN_WIDE = 2 * BN_LIMBS + 4 };

// 70 limbs, or 2240 bits. The largest product in bn_reduce has two factors of at most 2^1057 and
// needs 2115 bits, so it isn't cut off.
struct bn_wide {
    uint32_t w[BN_WIDE];
};

static void bn_from_bytes(bn_wide *x, const uint8_t *bytes, int count) {
    std::memset(x, 0, sizeof *x);
    for (int i = 0; i < count; i++) x->w[i / 4] |= (uint32_t)bytes[i] << (8 * (i % 4));
}

static void bn_to_bytes(uint8_t *bytes, int count, const bn_wide *x) {
    for (int i = 0; i < count; i++) bytes[i] = (uint8_t)(x->w[i / 4] >> (8 * (i % 4)));
}

static int bn_compare(const bn_wide *a, const bn_wide *b) {
    for (int i = BN_WIDE - 1; i >= 0; i--)
        if (a->w[i] != b->w[i]) return a->w[i] < b->w[i] ? -1 : 1;
    return 0;
}

// When a limb goes below zero the 64-bit difference wraps and bit 32 comes out set: 0 - 1 leaves
// 0xffffffff and a borrow of 1. With a below b the last borrow would be lost.
static void bn_subtract(bn_wide *a, const bn_wide *b) {  // a -= b, a >= b
    uint64_t borrow = 0;
    for (int i = 0; i < BN_WIDE; i++) {
        uint64_t d = (uint64_t)a->w[i] - b->w[i] - borrow;
        a->w[i] = (uint32_t)d;
        borrow = (d >> 32) & 1;
    }
}

static int bn_bit_length(const bn_wide *x) {
    for (int i = BN_WIDE - 1; i >= 0; i--)
        if (x->w[i])
            for (int b = 31; b >= 0; b--)
                if (x->w[i] >> b & 1) return 32 * i + b + 1;
    return 0;
}

static void bn_shift_left_1(bn_wide *x, uint32_t bit_in) {
    for (int i = BN_WIDE - 1; i > 0; i--) x->w[i] = x->w[i] << 1 | x->w[i - 1] >> 31;
    x->w[0] = x->w[0] << 1 | bit_in;
}

// Reads limbs at i and above before writing limb i, so out may be x itself, as in bn_reduce.
static void bn_shift_right(bn_wide *out, const bn_wide *x, int bits) {
    int limbs = bits / 32, rest = bits % 32;
    for (int i = 0; i < BN_WIDE; i++) {
        uint64_t lo = i + limbs < BN_WIDE ? x->w[i + limbs] : 0;
        uint64_t hi = i + limbs + 1 < BN_WIDE ? x->w[i + limbs + 1] : 0;
        out->w[i] = rest ? (uint32_t)((lo >> rest) | (hi << (32 - rest))) : (uint32_t)lo;
    }
}

// The low BN_WIDE limbs of a * b.
static void bn_multiply(bn_wide *out, const bn_wide *a, const bn_wide *b) {
    // The product is gathered in a local, so out may be a or b.
    bn_wide r;
    std::memset(&r, 0, sizeof r);
    int la = BN_WIDE, lb = BN_WIDE;
    while (la > 0 && !a->w[la - 1]) la--;
    while (lb > 0 && !b->w[lb - 1]) lb--;
    for (int i = 0; i < la; i++) {
        uint64_t carry = 0;
        for (int j = 0; j < lb && i + j < BN_WIDE; j++) {
            uint64_t t = (uint64_t)a->w[i] * b->w[j] + r.w[i + j] + carry;
            r.w[i + j] = (uint32_t)t;
            carry = t >> 32;
        }
        // Earlier rows reached no further than limb i + lb - 1, so this limb is still zero and the
        // carry can be stored rather than added.
        if (i + lb < BN_WIDE) r.w[i + lb] = (uint32_t)carry;
    }
    *out = r;
}

int bignum_setup(bignum_modulus *m, const uint8_t modulus[BIGNUM_BYTES]) {
    bn_wide mod;
    bn_from_bytes(&mod, modulus, BIGNUM_BYTES);
    int n = bn_bit_length(&mod);
    if (n == 0) return 0;
    std::memcpy(m->modulus, modulus, BIGNUM_BYTES);
    // reciprocal = floor(2^(2n) / modulus) by long division, one bit at a time.
    bn_wide quotient, remainder;
    std::memset(&quotient, 0, sizeof quotient);
    std::memset(&remainder, 0, sizeof remainder);
    // The dividend is a 1 followed by 2n zeros, fed in from the top. For the modulus 5, n is 3 and
    // 64 / 5 gives the reciprocal 12, with shifts 2 and 4.
    for (int bit = 2 * n; bit >= 0; bit--) {
        bn_shift_left_1(&remainder, bit == 2 * n ? 1 : 0);
        bn_shift_left_1(&quotient, 0);
        if (bn_compare(&remainder, &mod) >= 0) {
            bn_subtract(&remainder, &mod);
            quotient.w[0] |= 1;
        }
    }
    // For the modulus 2^(n - 1) the quotient is 2^(n + 1), which takes n + 2 bits; at n = 1056
    // that is more than 132 bytes hold, hence the 4 extra.
    bn_to_bytes(m->reciprocal, BIGNUM_BYTES + 4, &quotient);
    m->shift_low = n - 1;
    m->shift_high = n + 1;
    return 1;
}

// Estimates x / modulus with shifts and a multiplication. The estimate never exceeds the true
// quotient, so the subtraction can't go below zero; for x below 2^(2n) it is at most slightly
// short, which the final loop makes good. With modulus 5 and x = 16: 16 >> 2 is 4, 4 * 12 = 48, 48
// >> 4 is 3, and 16 - 15 leaves 1.
static void bn_reduce(bn_wide *x, const bignum_modulus *m) {
    bn_wide mod, mu, q, t;
    bn_from_bytes(&mod, m->modulus, BIGNUM_BYTES);
    bn_from_bytes(&mu, m->reciprocal, BIGNUM_BYTES + 4);
    bn_shift_right(&q, x, m->shift_low);
    bn_multiply(&q, &q, &mu);
    bn_shift_right(&q, &q, m->shift_high);
    bn_multiply(&t, &q, &mod);
    bn_subtract(x, &t);
    while (bn_compare(x, &mod) >= 0) bn_subtract(x, &mod);
}

void bignum_mulmod(uint8_t result[BIGNUM_BYTES], const uint8_t a[BIGNUM_BYTES], const uint8_t b[BIGNUM_BYTES],
                   const bignum_modulus *m) {
    bn_wide x, y;
    bn_from_bytes(&x, a, BIGNUM_BYTES);
    bn_from_bytes(&y, b, BIGNUM_BYTES);
    bn_multiply(&x, &x, &y);
    bn_reduce(&x, m);
    bn_to_bytes(result, BIGNUM_BYTES, &x);
}

void bignum_powmod(uint8_t result[BIGNUM_BYTES], const uint8_t base[BIGNUM_BYTES], const uint8_t exponent[BIGNUM_BYTES],
                   const bignum_modulus *m) {
    uint8_t acc[BIGNUM_BYTES] = {1};
    uint8_t square[BIGNUM_BYTES];
    std::memcpy(square, base, BIGNUM_BYTES);
    // Stays -1 for the exponent 0, so the loop below doesn't run and the initial value is the
    // result.
    int top = -1;
    for (int bit = 0; bit < 8 * BIGNUM_BYTES; bit++)
        if (exponent[bit / 8] >> (bit % 8) & 1) top = bit;
    // The modulus 1 leaves nothing: everything is 0 modulo 1.
    bn_wide mod;
    bn_from_bytes(&mod, m->modulus, BIGNUM_BYTES);
    if (bn_bit_length(&mod) == 1) acc[0] = 0;
    for (int bit = 0; bit <= top; bit++) {
        if (exponent[bit / 8] >> (bit % 8) & 1) bignum_mulmod(acc, acc, square, m);
        if (bit < top) bignum_mulmod(square, square, square, m);
    }
    std::memcpy(result, acc, BIGNUM_BYTES);
}

// ---- The key -----------------------------------------------------------

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The built-in key: the low 32 bytes of seed^65537 modulo a fixed 1056-bit
// number, worked out when it is needed.
static void scram_builtin_key(uint8_t key[32]) {
    uint8_t modulus[BIGNUM_BYTES], seed[BIGNUM_BYTES], exponent[BIGNUM_BYTES] = {};
    uint32_t x = 0x52757476;  // a fixed linear congruential walk fills both numbers
    // The two numbers take turns drawing from the walk, so the order of these steps is part of the
    // key: with another order, files made with the built-in key would be refused.
    for (int i = 0; i < BIGNUM_BYTES; i++) {
        x = x * 1664525u + 1013904223u;
        modulus[i] = (uint8_t)(x >> 24);
        x = x * 1664525u + 1013904223u;
        seed[i] = (uint8_t)(x >> 24);
    }
    // The top bit gives the modulus its full 1056 bits. Clearing the seed's top two bits keeps it
    // below the modulus, as bignum_powmod requires.
    modulus[0] |= 1;
    modulus[BIGNUM_BYTES - 1] |= 0x80;
    seed[BIGNUM_BYTES - 1] &= 0x3f;
    exponent[0] = 0x01;
    exponent[2] = 0x01;
    bignum_modulus m;
    const int modulus_usable = bignum_setup(&m, modulus);
    RV_ASSERT(modulus_usable, "the built-in modulus is zero");
    uint8_t out[BIGNUM_BYTES];
    bignum_powmod(out, seed, exponent, &m);
    std::memcpy(key, out, 32);
    std::memset(out, 0, sizeof out);
}

// An empty variable counts as unset. On failure key may already hold the bytes before the bad
// digit, so a caller must not use it.
int scram_current_key(uint8_t key[32]) {
    const char *text = std::getenv("RV_SCRAM_KEY");
    if (!text || !text[0]) {
        scram_builtin_key(key);
        return 1;
    }
    if (std::strlen(text) != 64) return 0;
    for (int i = 0; i < 32; i++) {
        int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return 0;
        key[i] = (uint8_t)(hi << 4 | lo);
    }
    return 1;
}

// ---- Reading -----------------------------------------------------------

static inline void unmix_block(scram_reader *r, uint8_t *block, int32_t position) {
    // Decrypts first and XORs second, undoing scram_encode's order. position is the start of the
    // block: block 3 uses 48, which changes only its first byte.
    aes256_decrypt_block(&r->cipher, block);
    uint32_t p = (uint32_t)position;
    block[0] ^= (uint8_t)p;
    block[1] ^= (uint8_t)(p >> 8);
    block[2] ^= (uint8_t)(p >> 16);
    block[3] ^= (uint8_t)(p >> 24);
}

scram_reader *scram_open(FILE *file, int64_t available) {
    uint8_t header[SCRAM_HEADER_BYTES];
    if (!file || std::fread(header, 1, sizeof header, file) != sizeof header) return nullptr;
    if (std::memcmp(header, scram_magic, 4) != 0) return nullptr;
    uint32_t length = header[4] | (uint32_t)header[5] << 8 | (uint32_t)header[6] << 16 | (uint32_t)header[7] << 24;
    if (length > 2147483647u) return nullptr;
    // Within an archive the blocks must lie inside the member.
    int64_t stored = ((int64_t)length + 15) / 16 * 16;
    // The last block is stored whole: a length of 17 rounds up to 32, so 56 bytes must be
    // available.
    if (available >= 0 && SCRAM_HEADER_BYTES + stored > available) return nullptr;
    uint8_t key[32];
    if (!scram_current_key(key)) return nullptr;
    scram_reader *r = (scram_reader *)std::calloc(1, sizeof(scram_reader));
    if (!r) {
        std::memset(key, 0, sizeof key);
        return nullptr;
    }
    aes256_set_key(&r->cipher, key);
    std::memset(key, 0, sizeof key);
    uint8_t check[16];
    std::memcpy(check, header + 8, 16);
    aes256_decrypt_block(&r->cipher, check);
    if (std::memcmp(check, scram_check_text, 16) != 0) {
        scram_free(r);
        return nullptr;
    }
    r->file = file;
    r->position = 0;
    r->length = (int32_t)length;
    return r;
}

int scram_read(scram_reader *r, void *destination, int count) {
    uint8_t *out = (uint8_t *)destination;
    int done = 0;
    while (done < count && (r->position & 15) && r->position < r->length) out[done++] = r->block[r->position++ & 15];
    // Whole blocks are decrypted directly in the destination. When this loop runs, the position is
    // at a block boundary, since the loop above stops short of one only when count or the data is
    // used up.
    while (count - done >= 16 && r->length - r->position >= 16) {
        if (std::fread(out + done, 1, 16, r->file) != 16) {
            r->position = r->length;  // the file ends early: so does the data
            return done;
        }
        unmix_block(r, out + done, r->position);
        r->position += 16;
        done += 16;
    }
    // The rest goes through r->block, which keeps undelivered bytes for the next call. With a
    // length of 40 and two reads of 20, the first takes block 0 directly and 4 bytes of block 1;
    // the second takes the other 12, then 8 from block 2.
    while (done < count && r->position < r->length) {
        if ((r->position & 15) == 0) {
            if (std::fread(r->block, 1, 16, r->file) != 16) {
                r->position = r->length;
                return done;
            }
            unmix_block(r, r->block, r->position);
        }
        out[done++] = r->block[r->position++ & 15];
    }
    return done;
}

void scram_free(scram_reader *r) {
    if (!r) return;
    aes256_clear(&r->cipher);
    std::memset(r->block, 0, sizeof r->block);
    std::free(r);
}

// ---- Writing (the data generator and tests) ----------------------------

int scram_encode(const void *plain, int32_t length, const uint8_t *key, uint8_t **out, size_t *out_size) {
    if (length < 0 || !out || !out_size) return 0;
    uint8_t k[32];
    if (key)
        std::memcpy(k, key, 32);
    else if (!scram_current_key(k))
        return 0;
    size_t stored = ((size_t)length + 15) / 16 * 16;
    // Zeroed memory pads the last block: 20 bytes of plaintext give 2 blocks and 56 bytes in
    // total.
    uint8_t *bytes = (uint8_t *)std::calloc(1, SCRAM_HEADER_BYTES + stored);
    if (!bytes) return 0;
    aes256_ctx ctx;
    aes256_set_key(&ctx, k);
    std::memset(k, 0, sizeof k);
    std::memcpy(bytes, scram_magic, 4);
    for (int i = 0; i < 4; i++) bytes[4 + i] = (uint8_t)((uint32_t)length >> (8 * i));
    std::memcpy(bytes + 8, scram_check_text, 16);
    aes256_encrypt_block(&ctx, bytes + 8);
    uint8_t *blocks = bytes + SCRAM_HEADER_BYTES;
    if (length) std::memcpy(blocks, plain, (size_t)length);
    for (size_t at = 0; at < stored; at += 16) {
        uint32_t p = (uint32_t)at;
        // The XOR has to come before the encryption, since unmix_block removes it after
        // decrypting.
        for (int i = 0; i < 4; i++) blocks[at + i] ^= (uint8_t)(p >> (8 * i));
        aes256_encrypt_block(&ctx, blocks + at);
    }
    aes256_clear(&ctx);
    *out = bytes;
    *out_size = SCRAM_HEADER_BYTES + stored;
    return 1;
}
