// AES-256 on single 16-byte blocks (the scrambled-file reader only decrypts).
// The key schedule is not stored per round: a context keeps the cipher key
// (the first two round keys) and the last two round keys, and the rounds in
// between are derived on the fly in the working key, forwards for encryption
// and backwards for decryption.
#pragma once

#include <cstdint>

enum { AES256_KEY_BYTES = 32, AES256_BLOCK_BYTES = 16, AES256_ROUNDS = 14 };

struct aes256_ctx {
    uint8_t key[AES256_KEY_BYTES];      // working key: the current pair of round keys
    uint8_t enc_key[AES256_KEY_BYTES];  // where encryption starts: the cipher key
    uint8_t dec_key[AES256_KEY_BYTES];  // where decryption starts: the last two round keys
};

// Stores the key as both start keys, then runs the key expansion on the
// decryption start key to its end.
void aes256_set_key(aes256_ctx *ctx, const uint8_t key[AES256_KEY_BYTES]);
// In place, 14 rounds. The context's start keys are kept; it may be reused.
void aes256_encrypt_block(aes256_ctx *ctx, uint8_t block[AES256_BLOCK_BYTES]);
void aes256_decrypt_block(aes256_ctx *ctx, uint8_t block[AES256_BLOCK_BYTES]);
// Sets the whole context to zero (the key does not linger in memory).
void aes256_clear(aes256_ctx *ctx);

// The whole expanded key, 60 words (240 bytes) in the published byte order.
// Not used by the cipher itself; for checks against the published schedule.
void aes256_expand_key(const uint8_t key[AES256_KEY_BYTES], uint8_t schedule[240]);

// The same cipher under the names of the key-per-direction interface. Both
// directions are ready after either call; these only call aes256_set_key.
typedef aes256_ctx aes256_key;
void aes256_init_encrypt(aes256_key *ctx, const uint8_t key[AES256_KEY_BYTES]);
void aes256_init_decrypt(aes256_key *ctx, const uint8_t key[AES256_KEY_BYTES]);
