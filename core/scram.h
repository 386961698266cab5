// Scrambled data files (".scram", ".gz.scram"): AES-256 decrypted block by
// block as the bytes are asked for.
//
// Layout: a 24-byte header, then the encrypted blocks without gaps.
//   bytes 0-3    "RVSC"
//   bytes 4-7    plaintext length, 32-bit little-endian (0 to 2^31 - 1)
//   bytes 8-23   the check block: the text "RVSCRAMBLE-CHECK" encrypted with
//                the file's key, so a wrong key is refused at open
// Block k (from 0) holds plaintext bytes 16k to 16k + 15: plaintext block k is
// the AES-256 decryption of stored block k with its first four bytes XORed
// with 16k (little-endian). The last block may run past the length; its extra
// bytes are never delivered.
//
// The key is the setting "RV_SCRAM_KEY" (64 hexadecimal digits) when it is
// set; otherwise the built-in key, which is derived at run time with the
// big-number routines below.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/aes.h"

enum { SCRAM_HEADER_BYTES = 24, BIGNUM_BYTES = 132 };

struct scram_reader {
    FILE *file;         // the stream's file, at the next encrypted block
    aes256_ctx cipher;  // this file's key
    uint8_t block[16];  // the most recently decrypted block
    int32_t position;   // plaintext bytes delivered so far
    int32_t length;     // plaintext bytes in the file
};

// Reads the header from the file's current position and returns a reader at
// plaintext position 0, with the file at the first encrypted block. available
// is how many bytes the scrambled data may occupy from that position (an
// archive member's size), or -1 for "to the end of the file". Null when the
// header is malformed, the key is refused, the blocks would not fit in the
// available bytes, or memory is short.
[[nodiscard]] scram_reader *scram_open(FILE *file, int64_t available);
// Delivers up to count plaintext bytes; how many (fewer at the end of the data).
int scram_read(scram_reader *reader, void *destination, int count);
// Clears the key and frees the reader; the file stays open.
void scram_free(scram_reader *reader);

// The key that scram_open uses now: "RV_SCRAM_KEY" or the built-in one.
// 1, or 0 when "RV_SCRAM_KEY" is set but is not 64 hexadecimal digits.
[[nodiscard]] int scram_current_key(uint8_t key[32]);
// Builds a scrambled file's bytes from plaintext with the given key (null:
// the current key). The result comes from malloc; the caller frees it.
// 1, or 0 when the key can't be had, the length is too large or memory is short.
[[nodiscard]] int scram_encode(const void *plain, int32_t length, const uint8_t *key, uint8_t **out, size_t *out_size);

// Unsigned numbers of 132 bytes, least significant byte first.
struct bignum_modulus {
    uint8_t modulus[BIGNUM_BYTES];
    uint8_t reciprocal[BIGNUM_BYTES + 4];  // floor(2^(2n) / modulus), n the modulus' bit length
    int shift_low;                         // n - 1
    int shift_high;                        // n + 1
};
// Prepares the Barrett reciprocal and its shift counts; 0 for a zero modulus.
[[nodiscard]] int bignum_setup(bignum_modulus *m, const uint8_t modulus[BIGNUM_BYTES]);
// result = a * b mod m (a and b below the modulus). result may alias a or b.
void bignum_mulmod(uint8_t result[BIGNUM_BYTES], const uint8_t a[BIGNUM_BYTES], const uint8_t b[BIGNUM_BYTES],
                   const bignum_modulus *m);
// result = base ^ exponent mod m, square-and-multiply over the exponent's
// 1056 bits from the lowest. base below the modulus.
void bignum_powmod(uint8_t result[BIGNUM_BYTES], const uint8_t base[BIGNUM_BYTES], const uint8_t exponent[BIGNUM_BYTES],
                   const bignum_modulus *m);
