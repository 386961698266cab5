// The texture upload rules read back from OpenGL, and the texture manager's
// cache: names, case, links, load generations and the purge.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/util.h"
#include "gfx/anim.h"
#include "gfx/glprobe.h"
#include "gfx/image.h"
#include "gfx/texture.h"
#include "platform/array.h"
#include "support/gl_context.h"
#include "support/test_support.h"

namespace {

// A GL context plus a data root of fixtures ("@" names) and a private home.
struct texture_fixture : ::testing::Test {
    // Both directories are members, so they outlast the context: TearDown deletes gl before the
    // members are destroyed.
    rvtest::temp_dir home, data;
    rvtest::gl_context *gl = nullptr;
    void SetUp() override {
        // The last argument makes setenv replace a value left by an earlier test, since each test
        // has directories of its own.
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        setenv("RV_HOME", data.path.c_str(), 1);
        gl = new rvtest::gl_context();
        ASSERT_TRUE(gl->ok()) << gl->error;
        // Asking OpenGL about itself needs a current context, so the probe comes after the check.
        // A failed check returns from SetUp, and GoogleTest then skips the test body.
        gl_probe();
    }
    // This runs even when SetUp stopped early; gl is either the new context or still null, and
    // deleting null does nothing.
    void TearDown() override { delete gl; }

    // An RGB or RGBA PNG of one colour, written under the data root.
    void png(const std::string &relative, int w, int h, std::vector<uint8_t> colour) {
        // The length of the colour picks the PNG type: {1, 2, 3, 99} gives RGBA, {1, 2, 3} gives
        // RGB. Callers must pass three or four bytes, because the type written below is RGB for
        // any length other than 4.
        const int channels = (int)colour.size();
        std::vector<uint8_t> px;
        for (int i = 0; i < w * h; i++) px.insert(px.end(), colour.begin(), colour.end());
        std::string out;
        png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(p);
        // libpng writes to a FILE by default. Here each encoded piece goes to the lambda, which
        // finds the string through the io pointer and appends to it; the flush callback is empty
        // since a string has nothing to flush.
        png_set_write_fn(
            p, &out,
            [](png_structp s, png_bytep d, png_size_t n) {
                static_cast<std::string *>(png_get_io_ptr(s))->append((const char *)d, n);
            },
            [](png_structp) {});
        png_set_IHDR(p, info, w, h, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The row pointers point into px, so px must not grow or go away before png_write_png
        // returns.
        std::vector<png_bytep> rows(h);
        for (int y = 0; y < h; y++) rows[y] = px.data() + (size_t)y * w * channels;
        png_set_rows(p, info, rows.data());
        png_write_png(p, info, PNG_TRANSFORM_IDENTITY, nullptr);
        png_destroy_write_struct(&p, &info);
        // A failed ASSERT in a helper returns from the helper only. The test is marked as failed
        // but goes on.
        ASSERT_TRUE(rvtest::write_file(data.file(relative), out));
    }
    // The string carries its own length, so a test can write contents with zero bytes in them, as
    // the D7 picture needs.
    void text(const std::string &relative, const std::string &bytes) {
        ASSERT_TRUE(rvtest::write_file(data.file(relative), bytes));
    }
};

// The size OpenGL reports for one mipmap level.
struct level_info {
    int width, height;
};

// Finds the levels a texture has by asking for the size of level 0, 1, 2 and so on until one is
// missing. A 16 x 16 texture with a full chain gives five entries, one without mipmaps gives one.
// Texture 0 is bound afterwards.
std::vector<level_info> levels_of(uint32_t texture) {
    std::vector<level_info> out;
    glBindTexture(GL_TEXTURE_2D, texture);
    for (int level = 0; level < 20; level++) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        // OpenGL reports a width of 0 for a level that was never given an image, which marks the
        // end of the chain.
        if (w == 0) break;
        out.push_back({w, h});
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// Reads one integer parameter by binding the texture for the query. Texture 0 is bound on return,
// so a test that needs the texture bound must bind it again.
GLint parameter(uint32_t texture, GLenum name) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Reads a level back as four bytes a texel whatever format the texture has; one without alpha
// comes back with 255 there. The caller must pass the level's real size, because glGetTexImage
// writes the whole level and the buffer is sized from w and h.
std::vector<uint8_t> read_level(uint32_t texture, int level, int w, int h) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

using rvtest::console_text;
using rvtest::count_of;

// A chain whose every level has its own grey value (the level number * 20).
std::vector<uint8_t> numbered_chain(int w, int h, int channels) {
    // The levels lie one after another without gaps, the largest first and 1 x 1 last, and `at` is
    // the start of the current one.
    std::vector<uint8_t> px(mip_chain_bytes(w, h, channels));
    size_t at = 0;
    for (int level = 0;; level++) {
        size_t bytes = (size_t)w * h * channels;
        // The value must fit a byte, which holds up to level 12 (240). The longest chain used
        // here, 512 x 256, has ten levels and ends at 180.
        std::memset(px.data() + at, level * 20, bytes);
        at += bytes;
        if (w == 1 && h == 1) break;
        // Each side halves on its own and stays at 1 once there, so 256 x 64 goes on through 4 x 1
        // and 2 x 1 to 1 x 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return px;
}

}  // namespace

using TextureUpload = texture_fixture;
using TextureCache = texture_fixture;

TEST_F(TextureUpload, EveryLevelOfTheChainFromItsOwnPlace) {
    std::vector<uint8_t> chain = numbered_chain(256, 64, 3);
    long before = texture_bytes_used;
    uint32_t t = texture_upload(chain.data(), 256, 64, 3, 0);
    ASSERT_NE(t, 0u);
    std::vector<level_info> levels = levels_of(t);
    ASSERT_EQ(levels.size(), 9u);
    const int want[9][2] = {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(levels[i].width, want[i][0]) << "level " << i;
        EXPECT_EQ(levels[i].height, want[i][1]) << "level " << i;
        // The grey value tells which part of the buffer was uploaded: level 3 must read 60, and a
        // start taken from a neighbouring level would read 40 or 80.
        EXPECT_EQ(read_level(t, i, want[i][0], want[i][1])[0], i * 20) << "level " << i;
    }
    // The nine levels hold 21847 texels, so at three bytes each the counter must grow by 65541.
    // The difference is taken because the counter is shared by all uploads.
    EXPECT_EQ(texture_bytes_used - before, (long)mip_chain_bytes(256, 64, 3));
    EXPECT_EQ(parameter(t, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(parameter(t, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(t, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(t, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(TextureUpload, FlagsChooseLevelsWrapAndFilters) {
    std::vector<uint8_t> chain = numbered_chain(16, 16, 4);
    // A 16 x 16 picture has five levels: 16, 8, 4, 2 and 1. Each direction without a repeat flag
    // is clamped, and the minifying filter may use mipmaps only when there are any.
    struct row {
        int flags;
        size_t levels;
        GLint min, wrap_s, wrap_t;
    } cases[] = {
        {TEXTURE_NO_MIPMAP, 1, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
        {TEXTURE_REPEAT_H | TEXTURE_REPEAT_V, 5, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_REPEAT},
        {TEXTURE_REPEAT_H, 5, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_CLAMP_TO_EDGE},
        {TEXTURE_REPEAT_V | TEXTURE_NO_MIPMAP, 1, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_REPEAT},
    };
    for (const row &c : cases) {
        long before = texture_bytes_used;
        uint32_t t = texture_upload(chain.data(), 16, 16, 4, c.flags);
        EXPECT_EQ(levels_of(t).size(), c.levels) << "flags " << c.flags;
        EXPECT_EQ(parameter(t, GL_TEXTURE_MIN_FILTER), c.min) << "flags " << c.flags;
        EXPECT_EQ(parameter(t, GL_TEXTURE_WRAP_S), c.wrap_s) << "flags " << c.flags;
        EXPECT_EQ(parameter(t, GL_TEXTURE_WRAP_T), c.wrap_t) << "flags " << c.flags;
        // One level counts 1024 bytes. The full chain has 341 texels and counts 1364.
        long want = c.levels == 1 ? 16 * 16 * 4 : (long)mip_chain_bytes(16, 16, 4);
        EXPECT_EQ(texture_bytes_used - before, want) << "flags " << c.flags;
    }
}

TEST_F(TextureUpload, BorderColourIsTheCommonestBorderBin) {
    // Eight bins a channel give the indices 0 to 7, and the index divided by 7 is the colour: 146
    // * 8 / 256 is 4, so 4/7, and 255 is in bin 7, so 1. The fourth component is 0 in every case.
    struct row {
        std::vector<uint8_t> border, inside;
        float want[4];
    } cases[] = {
        {{255, 0, 0}, {0, 255, 0}, {1, 0, 0, 0}},
        {{255, 255, 255}, {0, 0, 0}, {1, 1, 1, 0}},
        // 146 falls in bin 4 of 8.
        {{0, 146, 255}, {255, 255, 255}, {0, 4 / 7.0f, 1, 0}},
    };
    for (const row &c : cases) {
        std::vector<uint8_t> px(mip_chain_bytes(8, 8, 3));
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                // The border has 28 of the 64 texels and the inside 36, so a count over the whole
                // picture would choose the inside colour and fail.
                bool edge = x == 0 || y == 0 || x == 7 || y == 7;
                std::memcpy(&px[(y * 8 + x) * 3], (edge ? c.border : c.inside).data(), 3);
            }
        // Only the first level has been painted so far; the buffer is sized for the whole chain,
        // which the upload without TEXTURE_NO_MIPMAP reads.
        mip_chain_rgb(px.data(), 8, 8);
        uint32_t t = texture_upload(px.data(), 8, 8, 3, 0);
        // No expected component is -1, so a query that wrote nothing cannot pass.
        float got[4] = {-1, -1, -1, -1};
        glBindTexture(GL_TEXTURE_2D, t);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, got);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], c.want[i], 1e-3) << "channel " << i;
    }
    // A four-channel picture gets no border colour from its texels: every byte here is 200, yet
    // zeros are read back.
    std::vector<uint8_t> rgba(mip_chain_bytes(4, 4, 4), 200);
    uint32_t t = texture_upload(rgba.data(), 4, 4, 4, 0);
    float got[4] = {-1, -1, -1, -1};
    glBindTexture(GL_TEXTURE_2D, t);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, got);
    EXPECT_EQ(got[0] + got[1] + got[2] + got[3], 0.0f);
}

TEST_F(TextureUpload, CompressionNeedsAVersionTwoDriver) {
    std::vector<uint8_t> chain = numbered_chain(64, 64, 4);
    // The first half needs a driver the loader agrees to compress on. Without this check a 1.x
    // driver would fail further down with a less clear message.
    ASSERT_GT(gl_caps.major, 1);
    long before = texture_bytes_used;
    // With a single level, the compressed size of level 0 is everything the upload may add to the
    // byte counter.
    uint32_t t = texture_upload(chain.data(), 64, 64, 4, TEXTURE_COMPRESS | TEXTURE_NO_MIPMAP);
    GLint compressed = 0, size = 0;
    glBindTexture(GL_TEXTURE_2D, t);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
    // This has to stop the test, since OpenGL allows the size query below only on a compressed
    // image.
    ASSERT_EQ(compressed, GL_TRUE);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
    // The counter takes the size the driver reports, not width * height * channels, which would be
    // 16384.
    EXPECT_EQ(texture_bytes_used - before, size);
    EXPECT_LT(size, 64 * 64 * 4);

    // Only the stored version number changes. The driver is the same and could still compress, so
    // a plain texture shows that the number decides.
    gl_caps.major = 1;  // as on a 1.x driver
    before = texture_bytes_used;
    t = texture_upload(chain.data(), 64, 64, 4, TEXTURE_COMPRESS | TEXTURE_NO_MIPMAP);
    glBindTexture(GL_TEXTURE_2D, t);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
    EXPECT_EQ(compressed, GL_FALSE);
    EXPECT_EQ(texture_bytes_used - before, 64 * 64 * 4);
}

TEST_F(TextureUpload, DetailDropAndPowerOfTwoResampling) {
    // Each side is raised to a power of two by itself, 300 to 512 and 200 to 256, and whole levels
    // are dropped after that. The limit applies to the shorter side: from 256 x 128 a second drop
    // would give 128 x 64.
    struct row {
        int w, h, drop, want_w, want_h;
    } cases[] = {
        {512, 256, 2, 256, 128},  // 256 x 128 stops the dropping
        {128, 128, 3, 128, 128},  // never below 128
        {300, 200, 0, 512, 256},  // resampled
        {300, 200, 1, 256, 128},  // resampled, then one level dropped
    };
    for (const row &c : cases) {
        std::vector<uint8_t> px(mip_chain_bytes(c.w, c.h, 3), 90);
        uint32_t t = texture_upload_pow2(px.data(), c.w, c.h, 3, c.drop, 0);
        std::vector<level_info> levels = levels_of(t);
        // The next lines read levels[0], so an empty list must end the test here.
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels[0].width, c.want_w) << c.w << "x" << c.h << " drop " << c.drop;
        EXPECT_EQ(levels[0].height, c.want_h) << c.w << "x" << c.h << " drop " << c.drop;
    }

    // Nearest-texel resampling takes source texel (x * w / W, y * h / H).
    std::vector<uint8_t> src(mip_chain_bytes(3, 1, 3));
    // The three texels differ only in red, so the first byte of each texel read back names its
    // source.
    const uint8_t row3[9] = {10, 0, 0, 20, 0, 0, 30, 0, 0};
    std::memcpy(src.data(), row3, 9);
    uint32_t t = texture_upload_pow2(src.data(), 3, 1, 3, 0, TEXTURE_NO_MIPMAP);
    std::vector<uint8_t> back = read_level(t, 0, 4, 1);
    // Three texels become four, and x * 3 / 4 in whole numbers gives the sources 0, 0, 1 and 2,
    // hence 10, 10, 20 and 30. The indices go in steps of four because read_level returns RGBA.
    EXPECT_EQ((std::vector<uint8_t>{back[0], back[4], back[8], back[12]}), (std::vector<uint8_t>{10, 10, 20, 30}));

    // image_reduce_pow2: the same buffer when nothing changes, the rest of the chain otherwise.
    uint8_t *same = static_cast<uint8_t *>(xmalloc(mip_chain_bytes(64, 64, 4)));
    int w = 64, h = 64;
    // A 64 x 64 picture is already below the limit, so a drop of 3 changes nothing and the pointer
    // passed in comes back.
    EXPECT_EQ(image_reduce_pow2(same, &w, &h, 4, 3), same);
    std::free(same);
    std::vector<uint8_t> numbered = numbered_chain(512, 256, 3);
    uint8_t *big = static_cast<uint8_t *>(xmalloc(numbered.size()));
    std::memcpy(big, numbered.data(), numbered.size());
    w = 512, h = 256;
    // The sizes are updated in place, and the caller goes on with the returned pointer alone: big
    // is not used or freed after this call. The drop of 2 ends after one level, at 256 x 128.
    uint8_t *reduced = image_reduce_pow2(big, &w, &h, 3, 2);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    // 20 is the mark of level 1, so the picture now starts with what was the second level.
    EXPECT_EQ(reduced[0], 20);
    // Both chains end with the same 1 x 1 level, so the last byte must match too. This shows that
    // the rest of the chain came along, not just one level.
    EXPECT_EQ(reduced[mip_chain_bytes(256, 128, 3) - 1], numbered.back());
    std::free(reduced);
}

TEST_F(TextureUpload, PlateRingIsTransparentWhiteOnEveryLevel) {
    const uint8_t bg[3] = {10, 20, 30}, fg[3] = {200, 100, 0};
    long before = texture_bytes_used;
    uint32_t t = texture_create_plate("12", 128, 128, bg, fg);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(texture_bytes_used - before, (long)mip_chain_bytes(128, 128, 4));
    // The plate is square, so w serves as both sides. It runs from 128 down to 1, eight levels,
    // and ends when 1 / 2 gives 0.
    int w = 128;
    for (int level = 0; w >= 1; level++, w /= 2) {
        std::vector<uint8_t> px = read_level(t, level, w, w);
        EXPECT_EQ((std::vector<uint8_t>(px.begin(), px.begin() + 4)), (std::vector<uint8_t>{255, 255, 255, 0}))
            << "level " << level;
        // Texel (1, 1) lies inside the ring only from 4 x 4 up; at 2 x 2 it is a ring texel
        // itself. Only the colour is compared there, not the alpha.
        if (w >= 4) {
            const uint8_t *inside = &px[(1 * w + 1) * 4];
            EXPECT_EQ(std::vector<uint8_t>(inside, inside + 3), std::vector<uint8_t>(bg, bg + 3)) << "level " << level;
        }
    }
}

TEST_F(TextureCache, CaseBangAndRepeatNames) {
    png("t/a.png", 4, 4, {1, 2, 3});
    uint32_t a = texture_load("@t/a.png");
    ASSERT_NE(a, 0u);
    // The count is taken after the first load, so the other spelling must find that entry and not
    // add one.
    int made = texture_cache.count;
    EXPECT_EQ(texture_load("@T/A.png"), a);
    EXPECT_EQ(texture_cache.count, made);
    EXPECT_EQ(count_of(console_text(), "Warning: case mismatch on '@T/A.png'"), 1);

    // "!" and the plain name share one entry named without the "!".
    texture_settings.model_texture_detail = 2;
    png("big.png", 512, 512, {9, 9, 9});
    uint32_t bang = texture_load("!@big.png");
    EXPECT_EQ(texture_load("@big.png"), bang);
    EXPECT_STREQ(texture_get_name(bang), "@big.png");
    EXPECT_EQ(levels_of(bang)[0].width, 512);  // the first request decided: full detail
    // A second file is needed because "@big.png" is already cached at full size. Loaded by its
    // plain name with detail 2, this one goes from 512 through 256 to 128.
    png("big2.png", 512, 512, {9, 9, 9});
    EXPECT_EQ(levels_of(texture_load("@big2.png"))[0].width, 128);

    // The wrap mode is read from tags in the file name. A tag starts with a hyphen, so "xrepeat"
    // is an ordinary name and stays clamped, and one name can carry a tag for each direction.
    struct row {
        const char *name;
        GLint s, t;
    } cases[] = {
        {"@w/x-hrepeat.png", GL_REPEAT, GL_CLAMP_TO_EDGE},      {"@w/x-vrepeat.png", GL_CLAMP_TO_EDGE, GL_REPEAT},
        {"@w/x-hrepeat.-vrepeat.png", GL_REPEAT, GL_REPEAT},    {"@w/x-repeat.png", GL_REPEAT, GL_REPEAT},
        {"@w/xrepeat.png", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
    };
    for (const row &c : cases) {
        // Adding 1 skips the "@", because png takes a path relative to the data root.
        png(c.name + 1, 4, 4, {5, 5, 5});
        uint32_t t = texture_load(c.name);
        EXPECT_EQ(parameter(t, GL_TEXTURE_WRAP_S), c.s) << c.name;
        EXPECT_EQ(parameter(t, GL_TEXTURE_WRAP_T), c.t) << c.name;
    }
}

TEST_F(TextureCache, FileKindsAndTheirWarnings) {
    // 100 x 60 is raised to 128 x 64, with a warning that gives the name.
    png("npot.png", 100, 60, {4, 5, 6});
    uint32_t npot = texture_load("@npot.png");
    ASSERT_NE(npot, 0u);
    EXPECT_EQ(levels_of(npot)[0].width, 128);
    EXPECT_EQ(levels_of(npot)[0].height, 64);
    EXPECT_NE(console_text().find("Warning: Non power of 2 texture '@npot.png'"), std::string::npos);

    // The explicit lengths keep the raw bytes apart from the text. After the seven-byte header
    // come 16 bytes, four for each of the 2 x 2 texels: 1, 2, 3, 4 for the first and zeros for the
    // others.
    text("d7.tex", std::string("D7\n2 2\n", 7) + std::string("\x01\x02\x03\x04", 4) + std::string(12, '\0'));
    uint32_t d7 = texture_load("@d7.tex");
    ASSERT_NE(d7, 0u);
    std::vector<uint8_t> px = read_level(d7, 0, 2, 2);
    // The first texel of the file comes back as the last one of the texture, at bytes 12 to 15.
    EXPECT_EQ(std::vector<uint8_t>(px.begin() + 12, px.end()), (std::vector<uint8_t>{1, 2, 3, 4}));

    // A 1 x 1 picture with three colour bytes; the fourth byte read back is the 255 of a texture
    // without alpha.
    text("p.ppm", "P6\n1 1\n255\n\x07\x08\x09");
    uint32_t ppm = texture_load("@p.ppm");
    ASSERT_NE(ppm, 0u);
    EXPECT_EQ(read_level(ppm, 0, 1, 1), (std::vector<uint8_t>{7, 8, 9, 255}));

    // The info text stays with the texture; "[compress]" asks for compression.
    png("c.png", 16, 16, {1, 1, 1});
    // The info file has the full name of the picture, extension included, with ".info" added.
    text("c.png.info", "[compress]");
    uint32_t c = texture_load("@c.png");
    EXPECT_STREQ(texture_get_info(c), "[compress]");
    GLint compressed = 0;
    glBindTexture(GL_TEXTURE_2D, c);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
    EXPECT_EQ(compressed, GL_TRUE);
    texture_settings.texture_compression = 0;
    // Another file is used because "@c.png" is cached, and a repeated load would return the
    // compressed texture already made.
    png("c2.png", 16, 16, {1, 1, 1});
    text("c2.png.info", "[compress]");
    glBindTexture(GL_TEXTURE_2D, texture_load("@c2.png"));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
    EXPECT_EQ(compressed, GL_FALSE);

    // Missing and unreadable files give 0 and make no entry; the message needs debug.
    int entries = texture_cache.count;
    EXPECT_EQ(texture_load("@missing.png"), 0u);
    EXPECT_EQ(console_text().find("Can't open texture"), std::string::npos);
    // A failed load leaves no entry, so asking for the same name again goes through the whole
    // attempt and can now print its message.
    texture_settings.debug_level = 1;
    EXPECT_EQ(texture_load("@missing.png"), 0u);
    EXPECT_NE(console_text().find("Can't open texture \"@missing.png\""), std::string::npos);
    text("junk.png", "this is no picture");
    text("empty.png", "");
    EXPECT_EQ(texture_load("@junk.png"), 0u);
    EXPECT_EQ(texture_load("@empty.png"), 0u);
    EXPECT_EQ(texture_cache.count, entries);
}

TEST_F(TextureCache, CompressionSettingFiltersWhatTheFileAsks) {
    // "No" clears the file's "[compress]", "Always" sets it, "Yes" keeps the file's choice.
    struct row {
        // 0 is "No", 1 is "Yes" and 2 is "Always".
        int setting;
        bool tagged;
        GLint compressed;
    } cases[] = {
        {0, true, GL_FALSE}, {1, true, GL_TRUE}, {1, false, GL_FALSE}, {2, false, GL_TRUE}, {2, true, GL_TRUE},
    };
    int n = 0;
    for (const row &c : cases) {
        // Each case gets a name of its own, k0.png to k4.png. With a shared name the cache would
        // answer with the texture made under an earlier setting.
        std::string name = "k" + std::to_string(n++) + ".png";
        png(name, 16, 16, {7, 7, 7});
        if (c.tagged) text(name + ".info", "[compress]");
        texture_settings.texture_compression = c.setting;
        uint32_t t = texture_load(("@" + name).c_str());
        ASSERT_NE(t, 0u);
        GLint compressed = -1;
        glBindTexture(GL_TEXTURE_2D, t);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(compressed, c.compressed) << "setting " << c.setting << (c.tagged ? " tagged" : "");
    }
    // Only PNG pictures are compressed: a PPM under "Always" stays plain.
    text("always.ppm", "P6\n4 4\n255\n" + std::string(48, '\x20'));
    // The setting is still 2, left by the last case of the loop.
    uint32_t ppm = texture_load("@always.ppm");
    GLint compressed = -1;
    glBindTexture(GL_TEXTURE_2D, ppm);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(compressed, GL_FALSE);
}

TEST_F(TextureCache, LinksRedirectAndEndAtWhiteWhenTheyLoop) {
    // Loads that go round in a circle return the texture of this file, so it has to exist in the
    // data root.
    png("colors/white.png", 2, 2, {255, 255, 255});
    png("t/b.png", 4, 4, {0, 0, 200});
    text("self.link", "LINK @self.link\n");
    // Blank lines and spaces around the target are skipped, so this still names "@t/b.png".
    text("b.link", "LINK\n\n  @t/b.png \n");
    text("away.link", "LINK /etc/passwd\n");
    text("up.link", "LINK @../outside.png\n");

    uint32_t white = texture_load("@colors/white.png");
    EXPECT_EQ(texture_load("@self.link"), white);

    uint32_t b = texture_load("@b.link");
    // A link adds no texture of its own: both names give the same id, and the id is known by the
    // target's name.
    EXPECT_EQ(b, texture_load("@t/b.png"));
    EXPECT_STREQ(texture_get_name(b), "@t/b.png");
    std::remove(data.file("b.link").c_str());
    EXPECT_EQ(texture_load("@b.link"), b);  // served by the link, the file is not opened again

    // Targets from a link file must be "@" names without "..".
    EXPECT_EQ(texture_load("@away.link"), 0u);
    // This target does begin with "@", so it is the ".." that makes it fail.
    EXPECT_EQ(texture_load("@up.link"), 0u);
    EXPECT_NE(console_text().find("'/etc/passwd'"), std::string::npos);
    EXPECT_EQ(texture_load("@away.link"), white);  // later loads of a failed link end at white
}

TEST_F(TextureCache, NamesFromOutsideMustBeDataNames) {
    // An optional "!" and then "@" must open the name, with no slash right after. ".." is refused
    // only as a whole path part, so "a..b" passes while "t/.." does not, and a backslash is
    // refused as well.
    struct row {
        const char *name;
        int safe;
    } cases[] = {
        {"@t/a.png", 1},     {"!@t/a.png", 1}, {"@t/a..b.png", 1},    {"/etc/passwd", 0},
        {"t/a.png", 0},      {"@../a.png", 0}, {"@t/../../a.png", 0}, {"@t/..", 0},
        {"@/etc/passwd", 0}, {"@t\\a.png", 0}, {"!/etc/passwd", 0},   {"", 0},
    };
    for (const row &c : cases) EXPECT_EQ(texture_name_is_safe(c.name), c.safe) << c.name;
    png("t/a.png", 4, 4, {1, 2, 3});
    EXPECT_NE(texture_load_external("@t/a.png"), 0u);
    std::string outside = home.file("x.png");
    // The outside file is a byte copy of a picture that loads, so the refusals below can come only
    // from its name.
    ASSERT_TRUE(rvtest::write_file(outside, rvtest::read_file(data.file("t/a.png"))));
    EXPECT_NE(texture_load(outside.c_str()), 0u);  // the program's own names may be paths
    EXPECT_EQ(texture_load_external(outside.c_str()), 0u);
    uint8_t *px;
    int w, h;
    // Only the result is checked. On a refusal px, w and h may be left unset, so they must not be
    // read.
    EXPECT_EQ(image_load_cached_external(outside.c_str(), &px, &w, &h), 0);
    EXPECT_NE(console_text().find("Refusing texture name '" + outside + "'"), std::string::npos);
}

TEST_F(TextureCache, GenerationsDecideWhatThePurgeDeletes) {
    png("start.png", 4, 4, {1, 1, 1});
    png("old.png", 4, 4, {2, 2, 2});
    png("kept.png", 4, 4, {3, 3, 3});
    uint32_t start = texture_load("@start.png");  // generation 0
    texture_generation = 1;
    texture_bytes_used = 0;
    uint32_t old = texture_load("@old.png");
    uint32_t kept = texture_load("@kept.png");
    // The levels of a 4 x 4 picture have 16 + 4 + 1 = 21 texels, 63 bytes in RGB.
    const long kept_bytes = (long)mip_chain_bytes(4, 4, 3);

    // The next track: only "kept" is asked for again; its bytes count once more.
    texture_generation = 2;
    texture_bytes_used = 0;
    // A cache hit returns the same id but also moves the entry to the current generation and
    // counts its bytes again, so the counter shows what the present track uses.
    EXPECT_EQ(texture_load("@kept.png"), kept);
    EXPECT_EQ(texture_bytes_used, kept_bytes);
    EXPECT_EQ(texture_load("@start.png"), start);
    EXPECT_EQ(texture_bytes_used, kept_bytes);  // generation 0 is never re-stamped

    // An animation on the old texture goes with it; one on a kept texture stays.
    anim_texture *gone = static_cast<anim_texture *>(std::calloc(1, sizeof(anim_texture)));
    anim_texture *stays = static_cast<anim_texture *>(std::calloc(1, sizeof(anim_texture)));
    gone->texture = old;
    stays->texture = kept;
    // The array stores pointers, so append is given the address of the pointer variable.
    ASSERT_TRUE(growable_array_append(&anim_textures, &gone));
    ASSERT_TRUE(growable_array_append(&anim_textures, &stays));

    // The two "deleting" lines checked below are looked for with debugging on.
    texture_settings.debug_level = 1;
    // Now start has generation 0, old has 1 and kept has 2. What is neither 0 nor the current
    // generation is deleted, so only old goes.
    texture_purge_unused();
    EXPECT_EQ(texture_get_name(old), nullptr);
    // The OpenGL object has to be gone as well, not just its cache entry.
    EXPECT_FALSE(glIsTexture(old));
    EXPECT_STREQ(texture_get_name(kept), "@kept.png");
    EXPECT_STREQ(texture_get_name(start), "@start.png");
    EXPECT_EQ(texture_cache.count, 2);
    // The order of the others is kept.
    EXPECT_EQ((*growable_array_at<texture_entry *>(&texture_cache, 0))->texture, start);
    ASSERT_EQ(anim_textures.count, 1);
    EXPECT_EQ(*growable_array_at<anim_texture *>(&anim_textures, 0), stays);
    std::string log = console_text();
    EXPECT_NE(log.find("deleting tid " + std::to_string(old) + " (@old.png)"), std::string::npos);
    // The 0 is the position the animation had in the array before it was removed.
    EXPECT_NE(log.find("deleting anim 0 for tid " + std::to_string(old)), std::string::npos);

    // A purged name loads afresh.
    uint32_t again = texture_load("@old.png");
    // The id is not compared with the old one, because OpenGL may hand out a freed number again.
    EXPECT_NE(again, 0u);
    EXPECT_EQ(texture_cache.count, 3);
}

TEST_F(TextureCache, CachedImagesAreRgbaWithTheirChain) {
    // The images must belong to a generation above 0, so that the purge at generation 5 finds them
    // out of date.
    texture_generation = 1;
    text("p.ppm", "P6\n4 2\n255\n" + std::string(24, '\x40'));
    uint8_t *px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(image_load_cached("@p.ppm", &px, &w, &h), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    // All levels are checked, 8 + 2 + 1 = 11 texels. The file has only colour, so each texel must
    // have gained an alpha of 255.
    for (size_t i = 0; i < mip_chain_texels(4, 2); i++) {
        ASSERT_EQ(px[4 * i + 3], 255) << "texel " << i;
        ASSERT_EQ(px[4 * i], 0x40) << "texel " << i;
    }
    EXPECT_STREQ(image_get_name(px), "@p.ppm");
    uint8_t *again = nullptr;
    // Neither the "!" nor the different case leads to a second copy: the same buffer is returned.
    EXPECT_EQ(image_load_cached("!@P.ppm", &again, &w, &h), 1);
    EXPECT_EQ(again, px);
    EXPECT_NE(console_text().find("Warning: case mismatch on '@P.ppm'"), std::string::npos);

    // Non-power-of-two pictures are resampled; RGBA PNGs keep their alpha.
    png("n.png", 6, 3, {1, 2, 3, 99});
    // 6 x 3 is raised to 8 x 4, and the alpha of 99 must survive the resampling.
    ASSERT_EQ(image_load_cached("@n.png", &px, &w, &h), 1);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(px[3], 99);

    // Images of an older generation are purged too.
    texture_generation = 5;
    texture_purge_unused();
    EXPECT_EQ(image_cache.count, 0);
    // px serves only as a key to look up here; its pixels must not be read after the purge.
    EXPECT_EQ(image_get_name(px), nullptr);
}
