#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/aes.h"

namespace {

std::vector<uint8_t> hex(const char *text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        out.push_back((uint8_t)std::stoi(std::string(text + i, 2), nullptr, 16));
    return out;
}

std::string to_hex(const uint8_t *bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < count; i++) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

struct block_case {
    const char *key, *plain, *cipher;
};

// FIPS-197 appendix C.3, and the four ECB-AES256 blocks of NIST SP 800-38A F.1.5.
const block_case cases[] = {
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "6bc1bee22e409f96e93d7e117393172a",
     "f3eed1bdb5d2a03c064b5a7e3db181f8"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "ae2d8a571e03ac9c9eb76fac45af8e51",
     "591ccb10d410ed26dc5ba74a31362870"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "30c81c46a35ce411e5fbc1191a0a52ef",
     "b6ed21b99ca6f4f9f153e7b1beafed1d"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "f69f2445df4f9b17ad2b417be66c3710",
     "23304b7a39f9f3ff067d8d8f9e24ecc7"},
};

}  // namespace

TEST(Aes256, PublishedBlocksBothDirections) {
    for (const block_case &c : cases) {
        SCOPED_TRACE(c.plain);
        aes256_ctx ctx;
        aes256_set_key(&ctx, hex(c.key).data());
        std::vector<uint8_t> block = hex(c.plain);
        aes256_encrypt_block(&ctx, block.data());
        EXPECT_EQ(to_hex(block.data(), 16), c.cipher);
        aes256_decrypt_block(&ctx, block.data());
        EXPECT_EQ(to_hex(block.data(), 16), c.plain);
        // The context keeps its start keys: a second decryption of the
        // ciphertext with the same context still gives the plaintext.
        block = hex(c.cipher);
        aes256_decrypt_block(&ctx, block.data());
        EXPECT_EQ(to_hex(block.data(), 16), c.plain);
    }
}

TEST(Aes256, KeyExpansionMatchesPublishedSchedule) {
    // FIPS-197 appendix A.3.
    std::vector<uint8_t> key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    uint8_t schedule[240];
    aes256_expand_key(key.data(), schedule);
    EXPECT_EQ(to_hex(schedule, 32), to_hex(key.data(), 32));
    // w[8] .. w[15]: the first step, with its RotWord, SubWord, Rcon and the
    // SubWord-only word in the middle of the step.
    EXPECT_EQ(to_hex(schedule + 32, 32), "9ba354118e6925afa51a8b5f2067fcdea8b09c1a93d194cdbe49846eb75d5b9a");
    // w[56] .. w[59]: the last round key.
    EXPECT_EQ(to_hex(schedule + 224, 16), "fe4890d1e6188d0b046df344706c631e");

    // The decryption start key is the tail of the same schedule.
    aes256_ctx ctx;
    aes256_set_key(&ctx, key.data());
    EXPECT_EQ(to_hex(ctx.enc_key, 32), to_hex(key.data(), 32));
    EXPECT_EQ(to_hex(ctx.dec_key, 16), to_hex(schedule + 224, 16));
}

TEST(Aes256, ManyKeysRoundTripAndClearWipes) {
    // Keys and blocks from a simple generator: decryption undoes encryption
    // for every rcon/S-box path, and the two init names give the same cipher.
    uint32_t x = 12345;
    auto next = [&x]() { return (uint8_t)((x = x * 1103515245u + 12345u) >> 16); };
    for (int trial = 0; trial < 200; trial++) {
        uint8_t key[32], plain[16], block[16];
        for (uint8_t &b : key) b = next();
        for (uint8_t &b : plain) b = next();
        aes256_key enc, dec;
        aes256_init_encrypt(&enc, key);
        aes256_init_decrypt(&dec, key);
        std::memcpy(block, plain, 16);
        aes256_encrypt_block(&enc, block);
        EXPECT_NE(std::memcmp(block, plain, 16), 0);
        aes256_decrypt_block(&dec, block);
        ASSERT_EQ(std::memcmp(block, plain, 16), 0) << "trial " << trial;
    }
    aes256_ctx ctx;
    aes256_set_key(&ctx, hex(cases[0].key).data());
    aes256_clear(&ctx);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&ctx);
    for (size_t i = 0; i < sizeof ctx; i++) ASSERT_EQ(p[i], 0) << i;
}
