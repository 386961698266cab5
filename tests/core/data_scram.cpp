// Scrambled data files: the reader, its header and key, and the big-number
// routines behind the built-in key.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "core/scram.h"
#include "core/stream.h"
#include "support/test_support.h"

namespace {

struct scram_fixture : ::testing::Test {
    rvtest::temp_dir user, data;
    void SetUp() override {
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("RV_HOME", data.path.c_str(), 1);
        unsetenv("RV_SCRAM_KEY");
    }
};

// A null key leaves the choice to scram_encode; the tests expect such files to open with the
// built-in key. The encoder hands over a malloc'ed buffer, so it is copied with its explicit size,
// zero bytes included, and then freed here.
std::string scrambled(const std::string &plain, const uint8_t *key = nullptr) {
    uint8_t *out = nullptr;
    size_t size = 0;
    EXPECT_EQ(scram_encode(plain.data(), (int32_t)plain.size(), key, &out, &size), 1);
    std::string s((const char *)out, size);
    free(out);
    return s;
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 256 shifts each following page by one, so
    // byte 0 is 0 and byte 256 is 1. Data taken from the wrong offset therefore shows up in a
    // comparison.
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 7 + i / 256);
    return s;
}

std::string read_all(data_stream *s) {
    std::string out;
    // The sign is tested on the int, before the narrowing to char, so bytes of 0x80 and above do
    // not end the loop.
    for (int c; (c = stream_getc(s)) >= 0;) out += (char)c;
    return out;
}

std::string read_name(const std::string &name) {
    data_stream *s = stream_open(name.c_str(), "rb");
    // The marker keeps a failed open apart from a stream that opens and holds nothing, which gives
    // an empty string.
    if (!s) return "<none>";
    std::string out = read_all(s);
    stream_close(s);
    return out;
}

std::string hex(const uint8_t *b, int n) {
    std::string s;
    // Two digits and the terminator for one byte. Bytes print in memory order, so a big number
    // appears with its lowest byte first.
    char t[3];
    for (int i = 0; i < n; i++) {
        std::snprintf(t, sizeof t, "%02x", b[i]);
        s += t;
    }
    return s;
}

}  // namespace

TEST_F(scram_fixture, PiecesGiveTheSameBytesAsOneRead) {
    std::string plain = pattern(1000);  // not a multiple of 16
    ASSERT_TRUE(rvtest::write_file(data.file("s.bin.scram"), scrambled(plain)));
    // 1000 bytes are 62 full blocks and 8 bytes of a 63rd. The sizes fall just below, on and just
    // above the 16-byte block, and 4096 asks for more than the whole file at once.
    for (int piece : {1, 15, 16, 17, 1000, 4096}) {
        SCOPED_TRACE(piece);
        data_stream *s = stream_open("@s.bin", "rb");
        ASSERT_NE(s, nullptr);
        std::string got;
        std::string buf(piece, '\0');
        for (int n; (n = stream_read(s, buf.data(), piece)) > 0;) got.append(buf, 0, (size_t)n);
        EXPECT_TRUE(got == plain) << got.size();
        EXPECT_EQ(stream_getc(s), -1);
        // Scrambled streams are expected to refuse seeking, even back to the start.
        EXPECT_EQ(stream_seek(s, 0), 0);
        stream_close(s);
    }
    // A read past the end gives exactly the rest, never the padding.
    data_stream *s = stream_open("@s.bin", "rb");
    ASSERT_NE(s, nullptr);
    char buf[1100];
    // 990 is 61 * 16 + 14, so this read stops inside a block. The next one must first hand out the
    // 2 decoded bytes left over and then the 8 real bytes of the last block, 10 in all.
    ASSERT_EQ(stream_read(s, buf, 990), 990);
    EXPECT_EQ(stream_read(s, buf, 100), 10);
    EXPECT_EQ(std::string(buf, 10), plain.substr(990));
    stream_close(s);
    EXPECT_TRUE(read_name("@s.bin") == plain);
}

TEST_F(scram_fixture, BlockPositionIsPartOfTheTransform) {
    std::string plain = pattern(64);
    std::string bytes = scrambled(plain);
    // Swap stored blocks 1 and 2: their bytes 4-15 move along, bytes 0-3 do not decode.
    std::string swapped = bytes;
    // Both copies take their source from the unchanged bytes; reading from swapped the second time
    // would copy back what the first replace had just written.
    swapped.replace(SCRAM_HEADER_BYTES + 16, 16, bytes, SCRAM_HEADER_BYTES + 32, 16);
    swapped.replace(SCRAM_HEADER_BYTES + 32, 16, bytes, SCRAM_HEADER_BYTES + 16, 16);
    ASSERT_TRUE(rvtest::write_file(data.file("w.scram"), swapped));
    std::string got = read_name("@w");
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got.substr(0, 16), plain.substr(0, 16));
    // Output 16-31 now comes from stored block 2, whose plain text began at 32. Its bytes 4-15 are
    // therefore plain 36-47, seen at 20-31.
    EXPECT_EQ(got.substr(20, 12), plain.substr(36, 12));
    EXPECT_NE(got.substr(16, 4), plain.substr(32, 4));
}

TEST_F(scram_fixture, GzipInsideScrambledInAnArchive) {
    std::string plain = pattern(30000);
    z_stream z{};
    // Window bits of 31 are 15 for the largest window plus 16, which makes zlib write a gzip
    // header and trailer instead of its own.
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string gz(deflateBound(&z, plain.size()) + 32, '\0');
    z.next_in = (Bytef *)plain.data();
    z.avail_in = (uInt)plain.size();
    z.next_out = (Bytef *)gz.data();
    z.avail_out = (uInt)gz.size();
    // One call with Z_FINISH has to take all the input; the output was sized from deflateBound for
    // that, and the string is cut to the real length afterwards.
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    gz.resize(z.total_out);
    deflateEnd(&z);
    std::string member = scrambled(gz);
    // The directory has one "size name" line for each member and ends with "-"; the bodies follow
    // in the same order without gaps. A wrong size for the first member would shift where "next"
    // begins.
    std::string dir = std::to_string(member.size()) + " t/data.bin.gz.scram\n4 next\n-\n";
    ASSERT_TRUE(rvtest::write_file(data.file("pack.saf"), dir + member + "NEXT"));
    // The name leaves out both suffixes, so the open has to find the .gz.scram member, unscramble
    // it and inflate the result.
    EXPECT_TRUE(read_name("@t/data.bin") == plain);
    EXPECT_EQ(read_name("@next"), "NEXT");
}

TEST_F(scram_fixture, MalformedFilesFailToOpenOrEndEarly) {
    // 100 bytes take 7 blocks, 112 bytes as stored. The length sits in header bytes 4-7, lowest
    // first, which is why the cases below patch byte 4 to change its value and byte 7 to set its
    // sign.
    std::string good = scrambled(pattern(100));
    uint8_t other_key[32];
    for (int i = 0; i < 32; i++) other_key[i] = (uint8_t)(0xa0 + i);
    std::string negative = good;
    negative[7] = (char)0x80;
    std::string longer = good;
    // 200 bytes would need 13 blocks, but 7 are stored. The loose file still opens and gives all
    // 112 decoded bytes, padding included, because the claimed length no longer cuts them off.
    longer[4] = (char)200;  // claims more blocks than there are
    std::string bad_magic = good;
    bad_magic[0] = 'X';
    struct {
        const char *what;
        std::string bytes;
        const char *result;  // "<none>" when the open fails, else the bytes' size
    } cases[] = {
        {"good", good, "100"},
        {"empty", "", "<none>"},
        {"header cut short", good.substr(0, 20), "<none>"},
        {"bad magic", bad_magic, "<none>"},
        {"negative length", negative, "<none>"},
        {"another key", scrambled(pattern(100), other_key), "<none>"},
        {"blocks missing in a loose file", longer, "112"},
        {"last block cut", good.substr(0, good.size() - 3), "96"},
        {"no blocks at all", good.substr(0, SCRAM_HEADER_BYTES), "0"},
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "m" + std::to_string(i++);
        ASSERT_TRUE(rvtest::write_file(data.file(name + ".scram"), c.bytes));
        std::string got = read_name("@" + name);
        EXPECT_EQ(got == "<none>" ? got : std::to_string(got.size()), c.result);
    }
}

TEST_F(scram_fixture, MemberNeverReadsPastItsMember) {
    // The header claims 100 bytes, but the member holds only two blocks; the
    // next member's bytes must not be decrypted as part of it.
    std::string full = scrambled(pattern(100));
    // The cut falls on a block boundary, and the 5 remaining blocks follow at once as the next
    // member. A reader that ignored the member's size would find well-formed data there, so only
    // the size check can make this open fail.
    std::string cut = full.substr(0, SCRAM_HEADER_BYTES + 32);
    std::string after = full.substr(SCRAM_HEADER_BYTES + 32);
    std::string dir = std::to_string(cut.size()) + " short.scram\n" + std::to_string(after.size()) + " after\n-\n";
    ASSERT_TRUE(rvtest::write_file(data.file("x.saf"), dir + cut + after));
    EXPECT_EQ(read_name("@short"), "<none>");
    // Without a .scram suffix the bytes come back as stored, all 80 of them.
    EXPECT_EQ(read_name("@after").size(), after.size());
}

TEST_F(scram_fixture, KeyComesFromTheSetting) {
    uint8_t builtin[32], key[32];
    // Fetched while the setting is still unset by SetUp, so this is the default key; it is needed
    // again at the end of the test.
    ASSERT_EQ(scram_current_key(builtin), 1);
    uint8_t mine[32];
    for (int i = 0; i < 32; i++) mine[i] = (uint8_t)(i * 9 + 1);
    std::string plain = pattern(50);
    ASSERT_TRUE(rvtest::write_file(data.file("k.scram"), scrambled(plain, mine)));
    EXPECT_EQ(read_name("@k"), "<none>");  // the built-in key is refused
    // The setting holds the 32 bytes as 64 hex digits. The test relies on a change taking effect
    // at the next call in the same process.
    setenv("RV_SCRAM_KEY", hex(mine, 32).c_str(), 1);
    ASSERT_EQ(scram_current_key(key), 1);
    EXPECT_EQ(hex(key, 32), hex(mine, 32));
    EXPECT_TRUE(read_name("@k") == plain);
    // One value is too short, one starts with letters that are not hex digits, and one has extra
    // digits at its end. Each must yield no key at all rather than a partly filled one.
    for (const char *bad : {"00", "zz00000000000000000000000000000000000000000000000000000000000000",
                            "0000000000000000000000000000000000000000000000000000000000000000ff"}) {
        setenv("RV_SCRAM_KEY", bad, 1);
        EXPECT_EQ(scram_current_key(key), 0) << bad;
        EXPECT_EQ(read_name("@k"), "<none>");
    }
    // The setting holding the built-in value reads what the default reads.
    setenv("RV_SCRAM_KEY", hex(builtin, 32).c_str(), 1);
    ASSERT_TRUE(rvtest::write_file(data.file("d.scram"), scrambled(plain, builtin)));
    EXPECT_TRUE(read_name("@d") == plain);
    unsetenv("RV_SCRAM_KEY");
    EXPECT_TRUE(read_name("@d") == plain);
}

namespace {

// Wide enough for the full product of two 64-bit numbers, which makes it an independent reference
// for moduli below 2^64.
typedef unsigned __int128 u128;

// Big numbers are stored lowest byte first; the bytes above the 16 written here stay zero.
void to_bn(uint8_t out[BIGNUM_BYTES], u128 v) {
    std::memset(out, 0, BIGNUM_BYTES);
    for (int i = 0; i < 16; i++) out[i] = (uint8_t)(v >> (8 * i));
}

u128 from_bn(const uint8_t in[BIGNUM_BYTES]) {
    u128 v = 0;
    // Starts at the highest of the 16 bytes so that each shift makes room for the next lower one.
    // Bytes from 16 up are not looked at, which is enough for results below a 64-bit modulus.
    for (int i = 15; i >= 0; i--) v = v << 8 | in[i];
    return v;
}

// a * b mod m by shifting and adding, one bit at a time: slow and simple.
void slow_mulmod(uint8_t out[BIGNUM_BYTES], const uint8_t a[BIGNUM_BYTES], const uint8_t b[BIGNUM_BYTES],
                 const uint8_t m[BIGNUM_BYTES]) {
    // Numbers one byte wider than the modulus hold the doubled values.
    const int W = BIGNUM_BYTES + 1;
    // Compares from the highest byte down. Equal numbers count as greater or equal, so a value
    // that reaches the modulus is reduced to 0.
    auto ge = [&](const uint8_t *x, const uint8_t *y) {
        for (int i = W - 1; i >= 0; i--)
            if (x[i] != y[i]) return x[i] > y[i];
        return true;
    };
    auto sub = [&](uint8_t *x, const uint8_t *y) {
        int borrow = 0;
        for (int i = 0; i < W; i++) {
            int d = x[i] - y[i] - borrow;
            borrow = d < 0;
            // The cast wraps a negative difference: 3 - 5 is -2, stored as 254 with a borrow of 1.
            // Callers check ge first, so no borrow is left at the end.
            x[i] = (uint8_t)d;
        }
    };
    // Both operands of a byte are read before it is written, so add(acc, acc) doubles a number in
    // place.
    auto add = [&](uint8_t *x, const uint8_t *y) {
        int carry = 0;
        for (int i = 0; i < W; i++) {
            int s = x[i] + y[i] + carry;
            carry = s >> 8;
            x[i] = (uint8_t)s;
        }
    };
    uint8_t acc[W] = {}, mm[W] = {}, bb[W] = {};
    std::memcpy(mm, m, BIGNUM_BYTES);
    std::memcpy(bb, b, BIGNUM_BYTES);
    // Goes from the highest bit of a down and keeps acc below m. Doubling or adding b, which must
    // itself be below m, stays under 2m, so one subtraction is enough. With a = 5, b = 3, m = 7,
    // acc runs 3, 6, then 12 - 7 = 5 and 5 + 3 - 7 = 1, which is 15 mod 7.
    for (int bit = 8 * BIGNUM_BYTES - 1; bit >= 0; bit--) {
        add(acc, acc);
        if (ge(acc, mm)) sub(acc, mm);
        if (a[bit / 8] >> (bit % 8) & 1) {
            add(acc, bb);
            if (ge(acc, mm)) sub(acc, mm);
        }
    }
    // acc is below m, so its extra top byte is zero and can be dropped. Writing out only now lets
    // a caller pass the same array as input and output.
    std::memcpy(out, acc, BIGNUM_BYTES);
}

}  // namespace

TEST(Bignum, SmallModuliAgainstWideIntegers) {
    // The list includes an even modulus, one just above 2^32 and one just below 2^64, whose
    // products use nearly all of the 128 bits.
    const uint64_t moduli[] = {2, 3, 97, 65537, 4294967311ull, 0xffffffffffffffc5ull, 1000000007ull};
    std::mt19937_64 rng(7);
    for (uint64_t mod : moduli) {
        uint8_t m[BIGNUM_BYTES], a[BIGNUM_BYTES], b[BIGNUM_BYTES], r[BIGNUM_BYTES], e[BIGNUM_BYTES];
        to_bn(m, mod);
        bignum_modulus bm;
        ASSERT_EQ(bignum_setup(&bm, m), 1);
        for (int k = 0; k < 20; k++) {
            uint64_t x = rng() % mod, y = rng() % mod, ex = rng() % 5000;
            to_bn(a, x);
            to_bn(b, y);
            bignum_mulmod(r, a, b, &bm);
            EXPECT_EQ((uint64_t)from_bn(r), (uint64_t)((u128)x * y % mod)) << mod;
            to_bn(e, ex);
            bignum_powmod(r, a, e, &bm);
            // Exponent 0 must give 1. Exponents stay below 5000, so multiplying one factor at a
            // time is affordable.
            u128 want = 1 % mod;
            for (uint64_t i = 0; i < ex; i++) want = want * x % mod;
            EXPECT_EQ((uint64_t)from_bn(r), (uint64_t)want) << mod << " ^" << ex;
        }
    }
    uint8_t zero[BIGNUM_BYTES] = {};
    bignum_modulus bm;
    EXPECT_EQ(bignum_setup(&bm, zero), 0);
}

TEST(Bignum, FullWidthAgainstShiftAndAdd) {
    std::mt19937 rng(11);
    for (int round = 0; round < 6; round++) {
        uint8_t m[BIGNUM_BYTES], a[BIGNUM_BYTES], b[BIGNUM_BYTES];
        int top = round % 2 ? BIGNUM_BYTES : BIGNUM_BYTES / 2 + round;  // full and shorter moduli
        std::memset(m, 0, sizeof m);
        for (int i = 0; i < top; i++) m[i] = (uint8_t)rng();
        // Setting the top bit fixes the length of the modulus at exactly top bytes. The operands
        // below fill one byte less, which keeps them under m as slow_mulmod needs.
        m[top - 1] |= 0x80;
        std::memset(a, 0, sizeof a);
        std::memset(b, 0, sizeof b);
        for (int i = 0; i < top - 1; i++) {
            a[i] = (uint8_t)rng();
            b[i] = (uint8_t)rng();
        }
        bignum_modulus bm;
        ASSERT_EQ(bignum_setup(&bm, m), 1);
        uint8_t fast[BIGNUM_BYTES], slow[BIGNUM_BYTES];
        bignum_mulmod(fast, a, b, &bm);
        slow_mulmod(slow, a, b, m);
        EXPECT_EQ(hex(fast, BIGNUM_BYTES), hex(slow, BIGNUM_BYTES)) << round;
        // a^5 by the exponent routine and by repeated products.
        uint8_t e[BIGNUM_BYTES] = {5}, p[BIGNUM_BYTES], q[BIGNUM_BYTES];
        bignum_powmod(p, a, e, &bm);
        std::memcpy(q, a, sizeof q);
        // q starts as a, so four more products make a^5.
        for (int i = 1; i < 5; i++) slow_mulmod(q, q, a, m);
        EXPECT_EQ(hex(p, BIGNUM_BYTES), hex(q, BIGNUM_BYTES)) << round;
    }
}
