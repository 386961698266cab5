// AES-256 block cipher with the round keys derived on the fly.

#include "core/aes.h"

#include <array>
#include <cstring>

namespace {

constexpr uint8_t gf_double(uint8_t x) { return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// The S-box from its definition: multiplicative inverse in GF(2^8) followed by
// the affine transform; built at compile time, so no table can be mistyped.
// The inverses come from the powers of the generator 3 (x^-1 = 3^(255 - log x)),
// a few hundred steps in all.
struct sbox_tables {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> inverse{};
};

constexpr sbox_tables make_sboxes() {
    std::array<uint8_t, 256> power{}, log{};
    uint8_t p = 1;
    for (int i = 0; i < 255; i++) {
        power[i] = p;
        log[p] = (uint8_t)i;
        p = (uint8_t)(p ^ gf_double(p));  // times 3
    }
    sbox_tables t{};
    for (int x = 0; x < 256; x++) {
        uint8_t inv = x ? power[(255 - log[x]) % 255] : 0;
        uint8_t s = inv;
        for (int k = 1; k <= 4; k++) s ^= (uint8_t)((inv << k) | (inv >> (8 - k)));
        s ^= 0x63;
        t.forward[x] = s;
        t.inverse[s] = (uint8_t)x;
    }
    return t;
}

constexpr sbox_tables sboxes = make_sboxes();
static_assert(sboxes.forward[0x00] == 0x63 && sboxes.forward[0x53] == 0xed);

inline uint8_t sub(uint8_t x) { return sboxes.forward[x]; }
inline uint8_t inv_sub(uint8_t x) { return sboxes.inverse[x]; }

// One step of the AES-256 key expansion: words 8j..8j+7 become 8j+8..8j+15.
void expand_forward(uint8_t *k, uint8_t rcon) {
    k[0] ^= (uint8_t)(sub(k[29]) ^ rcon);
    k[1] ^= sub(k[30]);
    k[2] ^= sub(k[31]);
    k[3] ^= sub(k[28]);
    for (int i = 4; i < 16; i++) k[i] ^= k[i - 4];
    k[16] ^= sub(k[12]);
    k[17] ^= sub(k[13]);
    k[18] ^= sub(k[14]);
    k[19] ^= sub(k[15]);
    for (int i = 20; i < 32; i++) k[i] ^= k[i - 4];
}

// The inverse step: words 8j+8..8j+15 become 8j..8j+7.
void expand_backward(uint8_t *k, uint8_t rcon) {
    for (int i = 31; i >= 20; i--) k[i] ^= k[i - 4];
    k[16] ^= sub(k[12]);
    k[17] ^= sub(k[13]);
    k[18] ^= sub(k[14]);
    k[19] ^= sub(k[15]);
    for (int i = 15; i >= 4; i--) k[i] ^= k[i - 4];
    k[0] ^= (uint8_t)(sub(k[29]) ^ rcon);
    k[1] ^= sub(k[30]);
    k[2] ^= sub(k[31]);
    k[3] ^= sub(k[28]);
}

inline void add_round_key(uint8_t *s, const uint8_t *rk) {
    for (int i = 0; i < 16; i++) s[i] ^= rk[i];
}

// The state is column-major as in the standard: byte 4c + r is row r, column c.
inline void sub_shift(uint8_t *s) {
    uint8_t t[16];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) t[4 * c + r] = sub(s[4 * ((c + r) & 3) + r]);
    std::memcpy(s, t, 16);
}

inline void inv_shift_sub(uint8_t *s) {
    uint8_t t[16];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) t[4 * ((c + r) & 3) + r] = inv_sub(s[4 * c + r]);
    std::memcpy(s, t, 16);
}

inline void mix_columns(uint8_t *s) {
    for (int c = 0; c < 4; c++) {
        uint8_t *col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        uint8_t all = (uint8_t)(a0 ^ a1 ^ a2 ^ a3);
        col[0] = (uint8_t)(a0 ^ all ^ gf_double((uint8_t)(a0 ^ a1)));
        col[1] = (uint8_t)(a1 ^ all ^ gf_double((uint8_t)(a1 ^ a2)));
        col[2] = (uint8_t)(a2 ^ all ^ gf_double((uint8_t)(a2 ^ a3)));
        col[3] = (uint8_t)(a3 ^ all ^ gf_double((uint8_t)(a3 ^ a0)));
    }
}

inline void inv_mix_columns(uint8_t *s) {
    // Inverse mixing = a pre-step that folds in the 4x terms, then the forward mix.
    for (int c = 0; c < 4; c++) {
        uint8_t *col = s + 4 * c;
        uint8_t u = gf_double(gf_double((uint8_t)(col[0] ^ col[2])));
        uint8_t v = gf_double(gf_double((uint8_t)(col[1] ^ col[3])));
        col[0] ^= u;
        col[1] ^= v;
        col[2] ^= u;
        col[3] ^= v;
    }
    mix_columns(s);
}

}  // namespace

void aes256_set_key(aes256_ctx *ctx, const uint8_t key[AES256_KEY_BYTES]) {
    std::memcpy(ctx->enc_key, key, AES256_KEY_BYTES);
    std::memcpy(ctx->dec_key, key, AES256_KEY_BYTES);
    uint8_t rcon = 1;
    for (int step = 0; step < 7; step++) {
        expand_forward(ctx->dec_key, rcon);
        rcon = gf_double(rcon);
    }
    std::memcpy(ctx->key, ctx->enc_key, AES256_KEY_BYTES);
}

void aes256_encrypt_block(aes256_ctx *ctx, uint8_t block[AES256_BLOCK_BYTES]) {
    uint8_t *k = ctx->key;
    std::memcpy(k, ctx->enc_key, AES256_KEY_BYTES);
    add_round_key(block, k);
    uint8_t rcon = 1;
    for (int round = 1; round < AES256_ROUNDS; round++) {
        sub_shift(block);
        mix_columns(block);
        if (round & 1) {
            add_round_key(block, k + 16);
        } else {
            expand_forward(k, rcon);
            rcon = gf_double(rcon);
            add_round_key(block, k);
        }
    }
    sub_shift(block);
    expand_forward(k, rcon);
    add_round_key(block, k);
}

void aes256_decrypt_block(aes256_ctx *ctx, uint8_t block[AES256_BLOCK_BYTES]) {
    uint8_t *k = ctx->key;
    std::memcpy(k, ctx->dec_key, AES256_KEY_BYTES);
    add_round_key(block, k);
    uint8_t rcon = 0x40;
    for (int round = AES256_ROUNDS - 1; round > 0; round--) {
        inv_shift_sub(block);
        if (round & 1) {
            expand_backward(k, rcon);
            rcon >>= 1;
            add_round_key(block, k + 16);
        } else {
            add_round_key(block, k);
        }
        inv_mix_columns(block);
    }
    inv_shift_sub(block);
    add_round_key(block, k);
}

void aes256_clear(aes256_ctx *ctx) {
    // Through a volatile pointer so the wipe is not dropped as a dead store.
    volatile uint8_t *p = reinterpret_cast<volatile uint8_t *>(ctx);
    for (size_t i = 0; i < sizeof *ctx; i++) p[i] = 0;
}

void aes256_expand_key(const uint8_t key[AES256_KEY_BYTES], uint8_t schedule[240]) {
    uint8_t k[AES256_KEY_BYTES];
    std::memcpy(k, key, AES256_KEY_BYTES);
    std::memcpy(schedule, k, AES256_KEY_BYTES);
    uint8_t rcon = 1;
    for (int step = 0; step < 7; step++) {
        expand_forward(k, rcon);
        rcon = gf_double(rcon);
        int at = 32 * (step + 1);
        std::memcpy(schedule + at, k, at + 32 <= 240 ? 32 : 240 - at);
    }
    volatile uint8_t *p = k;
    for (int i = 0; i < AES256_KEY_BYTES; i++) p[i] = 0;
}

void aes256_init_encrypt(aes256_key *ctx, const uint8_t key[AES256_KEY_BYTES]) { aes256_set_key(ctx, key); }
void aes256_init_decrypt(aes256_key *ctx, const uint8_t key[AES256_KEY_BYTES]) { aes256_set_key(ctx, key); }
