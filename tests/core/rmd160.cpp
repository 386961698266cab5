/*
 * Runs the RIPEMD-160 code through known digests and through its streaming state. Each digest
 * takes the same path: init sets up the context, update feeds bytes through a 64-byte block
 * buffer, final pads and returns the raw digest, and rmd160_to_hex turns that into text.
 * digest_hex does this in one update and serves as the reference for input cut into pieces. Other
 * tests read or set the context's count, buffered and state fields directly, so they depend on
 * when a block is compressed as well as on the final result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/rmd160.h"

namespace {

std::string digest_hex(const std::string &data) {
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, data.data(), (uint32_t)data.size());
    // 20 digest bytes make 40 hex digits, plus the terminator.
    char hex[41];
    rmd160_to_hex(rmd160_final(&ctx), hex);
    return hex;
}

struct vector_case {
    std::string input;
    const char *digest;
};

}  // namespace

TEST(Rmd160, PublishedVectors) {
    // Lengths 0..80 cover one final block (up to 55 bytes buffered) and the
    // extra padding block (56, 62 and 80 bytes).
    const vector_case cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    };
    for (const vector_case &c : cases) EXPECT_EQ(digest_hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Rmd160, MillionAInOddPieces) {
    // Pieces of 1, 3, 7, ... bytes: every position of the block buffer is
    // crossed, with whole blocks taken straight from the caller's bytes.
    std::string a(1000000, 'a');
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    // One round of these pieces is 5429 bytes, which is 53 more than a multiple of 64, so each
    // round starts at a different place in the block.
    const uint32_t pieces[] = {1, 3, 7, 63, 64, 65, 127, 1000, 4099};
    size_t done = 0;
    for (int i = 0; done < a.size(); i++) {
        uint32_t n = pieces[i % 9];
        // Cuts the last piece to what is left. After 184 full rounds and seven more pieces 734
        // bytes remain, so the 1000-byte piece shrinks to 734.
        if (n > a.size() - done) n = (uint32_t)(a.size() - done);
        rmd160_update(&ctx, a.data() + done, n);
        done += n;
    }
    char hex[41];
    rmd160_to_hex(rmd160_final(&ctx), hex);
    EXPECT_STREQ(hex, "52783243c1697bdbe16d37f97f68f08325dc1528");
    // Read after final: the padding isn't added to the count, which still holds just the message
    // bytes.
    EXPECT_EQ(ctx.count[0], 1000000u);
    EXPECT_EQ(ctx.count[1], 0u);
}

TEST(Rmd160, EverySplitMatchesOneUpdate) {
    std::string data;
    // The step 37 is odd, so no two of the 140 bytes are equal and a byte lost or moved at a split
    // changes the digest.
    for (int i = 0; i < 140; i++) data += (char)(i * 37 + 11);
    // 55 is the longest tail that shares a block with its padding (55 + 1 + 8 = 64), and 56 needs
    // another block. 119 and 120 are the same pair one block later.
    for (size_t len : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 140}) {
        std::string whole = digest_hex(data.substr(0, len));
        for (size_t split = 0; split <= len; split++) {
            rmd160_ctx ctx;
            rmd160_init(&ctx);
            rmd160_update(&ctx, data.data(), (uint32_t)split);
            // A null pointer with length 0 has to leave the context alone, even with a partly
            // filled buffer.
            rmd160_update(&ctx, nullptr, 0);
            rmd160_update(&ctx, data.data() + split, (uint32_t)(len - split));
            char hex[41];
            rmd160_to_hex(rmd160_final(&ctx), hex);
            ASSERT_EQ(whole, hex) << "len " << len << " split " << split;
        }
    }
}

TEST(Rmd160, BlockIsCompressedExactlyWhenFull) {
    rmd160_ctx ctx, fresh;
    rmd160_init(&ctx);
    rmd160_init(&fresh);
    uint8_t bytes[64];
    for (int i = 0; i < 64; i++) bytes[i] = (uint8_t)i;

    rmd160_update(&ctx, bytes, 0);
    // 0 bytes change nothing.
    EXPECT_EQ(std::memcmp(ctx.state, fresh.state, sizeof ctx.state), 0);
    EXPECT_EQ(ctx.count[0], 0u);
    EXPECT_EQ(ctx.buffered, 0u);

    rmd160_update(&ctx, bytes, 63);
    EXPECT_EQ(ctx.buffered, 63u);
    EXPECT_EQ(std::memcmp(ctx.state, fresh.state, sizeof ctx.state), 0);
    // The 64th byte triggers the compression at once, not at the next update or in final. The
    // expected state comes from compressing the same block by hand from the initial state.
    rmd160_update(&ctx, bytes + 63, 1);
    EXPECT_EQ(ctx.buffered, 0u);
    uint32_t expected[5];
    std::memcpy(expected, fresh.state, sizeof expected);
    rmd160_compress(expected, bytes);
    EXPECT_EQ(std::memcmp(ctx.state, expected, sizeof expected), 0);
    EXPECT_EQ(ctx.count[0], 64u);
}

TEST(Rmd160, ByteCountCarriesIntoHighWord) {
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    // The count starts 64 below 2^32. Adding 100 wraps the low word to 36 and carries 1 into the
    // high word.
    ctx.count[0] = 0xffffffc0u;
    uint8_t bytes[100] = {};
    rmd160_update(&ctx, bytes, 100);
    EXPECT_EQ(ctx.count[1], 1u);
    EXPECT_EQ(ctx.count[0], 100u - 0x40u);
}

TEST(Rmd160, MatchesHex) {
    rmd160_ctx ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, "abc", 3);
    const uint8_t *d = rmd160_final(&ctx);
    struct {
        const char *hex;
        int matches;
    } cases[] = {
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 1},
        {"8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", 1},
        {"8eB208f7E05d987a9b044a8e98c6b087f15a0bFC", 1},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", 0},  // last digit
        {"9eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 0},  // first digit
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bf", 0},   // one digit short
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bgc", 0},  // not a hex digit
        {"", 0},
    };
    // The short and the empty text end early, so the comparison has to stop at the terminator
    // instead of reading 40 digits regardless.
    for (const auto &c : cases) EXPECT_EQ(rmd160_matches_hex(c.hex, d), c.matches) << c.hex;
}
